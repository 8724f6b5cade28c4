#!/usr/bin/env bash
# Runs window tests once more with the screen at another DPI: Wine takes the
# DPI of every program it starts from the user's LogPixels value.
#   at-dpi.sh DPI WINE-RUN UI-TESTS-EXE FILTER
set -u
dpi=$1
wine_run=$2
tests=$3
filter=$4
key='HKCU\Control Panel\Desktop'
# A renamed test would leave the filter selecting nothing: that fails too.
selected=$("$wine_run" "$tests" --gtest_list_tests --gtest_filter="$filter" 2>/dev/null | grep -c '^  ')
if [ "$selected" -eq 0 ]; then
  echo "at-dpi.sh: the filter selects no test" >&2
  exit 1
fi
restore() { "$wine_run" reg delete "$key" /v LogPixels /f >/dev/null 2>&1; }
trap restore EXIT
"$wine_run" reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
KEL_UI_DPI=$dpi "$wine_run" "$tests" --gtest_filter="$filter"
status=$?
exit $status
