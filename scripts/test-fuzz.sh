#!/usr/bin/env bash
# The sanitizer part of the test suite: a native clang build with ASan and
# UBSan (KEL_BUILD_FUZZ=ON), its core tests, then every fuzz target for a few
# seconds.
#   scripts/test-fuzz.sh [BUILD_DIR] [SECONDS_EACH]   (defaults: build/fuzz, 5)
# KEL_SANITIZE_ALL=1 runs every test of that build (end-to-end, kill
# campaign) instead of the core tests only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/fuzz}")
seconds=${2:-5}

# shellcheck source=scripts/wine-env.sh
. "$root/scripts/wine-env.sh"
kel_configure_fuzz "$root" "$build"
cmake --build "$build" -j"$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
echo "== Core tests under ASan and UBSan"
if [ "${KEL_SANITIZE_ALL:-0}" = 1 ]; then
  (cd "$build" && ctest -j"$(nproc)" --output-on-failure) || status=1
else
  (cd "$build" && ctest -j"$(nproc)" --output-on-failure -R '^core\.') || status=1
fi

echo "== Fuzzing, ${seconds} s per target"
bash "$root/fuzz/run.sh" "$build" "$seconds" || status=1
exit $status
