#!/usr/bin/env bash
# Runs window tests in a Wine prefix booted under en_US.UTF-8, as an
# English-speaking player's ~/.wine is, once in each locale given. The
# prefix is a copy of one booted once per machine, and goes at the end.
#   en-prefix.sh WINE-RUN UI-TESTS-EXE FILTER LOCALE...
set -u
wine_run=$1
tests=$2
filter=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/wine-env.sh"
# The group's display stays; its prefix is not the one to use here.
unset CTEST_RESOURCE_GROUP_0_DISPLAY
kel_base_prefix en_US.UTF-8 || exit 1
export WINEPREFIX
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/kel-en-prefix-XXXXXX")
cleanup() {
  wineserver -k >/dev/null 2>&1
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
kel_copy_prefix "$WINEPREFIX"
LANG=en_US.UTF-8 wineserver -p >/dev/null 2>&1
LANG=en_US.UTF-8 wine wineboot >/dev/null 2>&1
selected=$(KEL_WINE_LANG=en_US.UTF-8 "$wine_run" "$tests" --gtest_list_tests --gtest_filter="$filter" 2>/dev/null | grep -c '^  ')
if [ "$selected" -eq 0 ]; then
  echo "en-prefix.sh: the filter selects no test" >&2
  exit 1
fi
status=0
for locale in "$@"; do
  echo "== kel.exe in $locale, in a prefix booted under en_US.UTF-8"
  KEL_WINE_LANG=$locale "$wine_run" "$tests" --gtest_filter="$filter" || status=1
done
exit $status
