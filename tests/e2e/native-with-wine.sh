#!/usr/bin/env bash
# The player situations of the native kel whose games Wine starts (the
# NativeWithWine rows of the linux preset's e2e tests), with this build's
# stand-in game as the Windows game, in the display and prefix of this
# test's group:
#   native-with-wine.sh NATIVE_BUILD_DIR WINDOWS_STANDIN_EXE
# Exits 77 (skipped) without the native build.
set -uo pipefail
native=$1 standin=$2
tests=$native/tests/e2e_tests
[ -x "$tests" ] || { echo "no native build at $native (build the linux preset first)"; exit 77; }
. "$(dirname "$0")/../../scripts/wine-env.sh"
kel_start_wine
# The first `start` in a fresh prefix brings up Wine's console and start
# programs; once in a while that stalls for a minute. Done once here, the
# rows time kel, not Wine's first start.
timeout 60 wine cmd /c start /wait cmd /c exit >/dev/null 2>&1 || true
filter='NativeWithWine/*'
# A native build older than these rows would pass by running none.
"$tests" --gtest_list_tests --gtest_filter="$filter" | grep -q '^  ' ||
  { echo "the native build at $native has no $filter rows (build the linux preset again)"; exit 1; }
KEL_WINE_STANDIN=$standin exec "$tests" --gtest_filter="$filter"
