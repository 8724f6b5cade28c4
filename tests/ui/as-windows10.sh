#!/usr/bin/env bash
# Runs the window tests that touch the DPI, layout and launch paths once more
# with Wine telling kel.exe it runs on Windows 10 (as it comes, Wine reports
# Windows 7, where the newer DPI functions take their fallbacks).
#   as-windows10.sh WINE-RUN UI-TESTS-EXE
set -u
wine_run=$1
tests=$2
key='HKCU\Software\Wine\AppDefaults\kel.exe'
filter='WindowTest.ControlsSitAtTheirPlaces:WindowTest.LoadListsTheSetsBreadthFirstAndSelectsTheFirst:WindowTest.ClickingAReplayShowsItsDetailsAndAnUntaggedFileClearsThem:*/EitherButton.*:*/UsageWindow.*:*/WindowModeByte.*'
# A renamed test would leave the filter selecting nothing: that fails too.
selected=$("$wine_run" "$tests" --gtest_list_tests --gtest_filter="$filter" 2>/dev/null | grep -c '^  ')
if [ "$selected" -eq 0 ]; then
  echo "as-windows10.sh: the filter selects no test" >&2
  exit 1
fi
"$wine_run" reg add "$key" /v Version /d win10 /f >/dev/null 2>&1
"$wine_run" "$tests" --gtest_filter="$filter"
status=$?
"$wine_run" reg delete "$key" /f >/dev/null 2>&1
exit $status
