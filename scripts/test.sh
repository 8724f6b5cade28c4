#!/usr/bin/env bash
# Builds both presets and runs every test: natively, and the Windows build
# under Wine (with an X display for the window tests).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
. scripts/wine-env.sh
kel_start_display
kel_start_wine
trap kel_stop_wine EXIT

status=0
echo "== Formatting (clang-format)"
if ! git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror; then
  echo "Some files are not formatted: run clang-format -i on them." >&2
  status=1
fi

echo "== Native build (linux preset)"
cmake --preset linux >/dev/null
cmake --build --preset linux
ctest --preset linux || status=1

echo "== Windows build (windows preset), tests under Wine"
cmake --preset windows >/dev/null
cmake --build --preset windows
# Under load Wine now and then fails a program's start or is slow to show a
# window; a test that fails so gets one more run, and the log keeps both.
ctest --preset windows --repeat until-pass:2 || status=1

if [ -x scripts/test-fuzz.sh ]; then
  echo "== Sanitizer build and short fuzzing"
  bash scripts/test-fuzz.sh || status=1
fi

exit $status
