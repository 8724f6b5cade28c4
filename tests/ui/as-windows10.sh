#!/usr/bin/env bash
# Runs the window tests that touch the DPI, layout and launch paths once more
# with Wine telling kel.exe it runs on Windows 10 (as it comes, Wine reports
# Windows 7, where the newer DPI functions take their fallbacks).
#   as-windows10.sh WINE-RUN UI-TESTS-EXE
set -u
wine_run=$1
tests=$2
key='HKCU\Software\Wine\AppDefaults\kel.exe'
"$wine_run" reg add "$key" /v Version /d win10 /f >/dev/null 2>&1
"$wine_run" "$tests" --gtest_filter='WindowTest.ControlsSitAtTheirPlaces:WindowTest.LoadListsTheSetsBreadthFirstAndSelectsTheFirst:WindowTest.ClickingAReplayShowsItsDetailsAndAnUntaggedFileClearsThem:*/EitherButton.*:*/UsageWindow.*:*/WindowModeByte.*'
status=$?
"$wine_run" reg delete "$key" /f >/dev/null 2>&1
exit $status
