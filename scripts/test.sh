#!/usr/bin/env bash
# Builds the native, the Windows and the sanitizer build (warnings are errors)
# and runs every test: natively, the Windows build under Wine, the sanitizer
# build's tests and short fuzzing. The builds run side by side, and each test
# run starts once its build is there; each step's output is shown whole when
# it ends, and any failed step makes the exit status non-zero.
#
# Under Wine the window tests run in groups, one at a time in each group and
# the groups side by side: each group has an X display and a Wine prefix
# (with its server) of its own, and ctest hands every window test a free
# group. The other tests under Wine use one more display and prefix. All of
# them are this run's own (Xvfb on a free display number, prefixes copied
# from one booted once per machine), and all are stopped and removed at the
# end, so two runs on one machine do not meet.
#   KEL_UI_GROUPS=N sets the number of groups (default: three in four cores, at least 2).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
SECONDS=0
phase() { printf '== [%4d s] %s\n' "$SECONDS" "$*"; }

phase "Installing what the builds need (the rest comes while they run)"
bash scripts/deps.sh --build
. scripts/wine-env.sh

cores=$(nproc)
groups=${KEL_UI_GROUPS:-$((cores * 3 / 4))}
[ "$groups" -ge 2 ] || groups=2
build_jobs=$(((cores + 2) / 2)) # three builds at once
run=$(mktemp -d "${TMPDIR:-/tmp}/kel-test-XXXXXX")
run=$(cd "$run" && pwd)
export KEL_XVFB_PID_FILE=$run/xvfb.pids

declare -A step_pids=()
cleanup() {
  local pid prefix
  for pid in "${step_pids[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
  for prefix in "$run"/prefix-*; do
    [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
  done
  if [ -f "$KEL_XVFB_PID_FILE" ]; then
    for pid in $(cat "$KEL_XVFB_PID_FILE"); do kill "$pid" 2>/dev/null || true; done
  fi
  rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
trap 'echo "test.sh: line $LINENO failed (status $?); stopping" >&2' ERR

# step NAME COMMAND: runs COMMAND (a bash command line) in the background, in
# a process group of its own, its output kept for finish.
step() {
  setsid bash -c "$2" >"$run/$1.log" 2>&1 &
  step_pids[$1]=$!
}
# finish NAME TITLE: waits for the step, shows its output; its status.
finish() {
  local rc=0
  wait "${step_pids[$1]}" || rc=$?
  unset "step_pids[$1]"
  if [ "$rc" -eq 0 ]; then phase "$2: done"; else phase "$2: FAILED (status $rc)"; fi
  cat "$run/$1.log"
  return "$rc"
}

# The tests' other packages, then the displays, the prefixes and their
# servers: main.env (DISPLAY and WINEPREFIX of the tests that show no
# window), groups/gN.env for the window tests' groups and groups.json, the
# resource file that names them for ctest.
prepare_wine() {
  local rc=0 g env display spec sep= pids=()
  bash scripts/deps.sh --run || rc=$?
  echo "$rc" >"$run/run-deps.status"
  [ "$rc" -eq 0 ] || return "$rc"
  kel_new_display display
  printf 'export DISPLAY=%s WINEPREFIX=%s\n' "$display" "$run/prefix-main" >"$run/main.env"
  mkdir -p "$run/groups"
  spec='{"version": {"major": 1, "minor": 0}, "local": [{"display": ['
  for ((g = 0; g < groups; g++)); do
    kel_new_display display
    printf 'export DISPLAY=%s WINEPREFIX=%s KEL_SECOND_WINEPREFIX=%s\n' \
      "$display" "$run/prefix-g$g" "$run/prefix-g$g-2" >"$run/groups/g$g.env"
    spec+="$sep{\"id\": \"g$g\", \"slots\": 1}"
    sep=', '
  done
  echo "$spec]}]}" >"$run/groups.json"
  # The English-booted prefix of the tests in a player's English ~/.wine,
  # booted meanwhile.
  (kel_base_prefix en_US.UTF-8) &
  pids+=($!)
  kel_base_prefix
  for env in "$run/main.env" "$run"/groups/*.env; do
    (
      . "$env"
      kel_copy_prefix "$WINEPREFIX"
      [ -z "${KEL_SECOND_WINEPREFIX:-}" ] || kel_copy_prefix "$KEL_SECOND_WINEPREFIX"
      LANG=ja_JP.UTF-8 wineserver -p >/dev/null 2>&1
      LANG=ja_JP.UTF-8 wine wineboot >/dev/null 2>&1
      echo "$WINEPREFIX on $DISPLAY"
    ) &
    pids+=($!)
  done
  wait "${pids[@]}" # not the displays, which stay
}
# Waits until prepare_wine has installed the tests' packages; their status.
run_deps_ready() {
  while [ ! -f "$run/run-deps.status" ]; do sleep 1; done
  return "$(cat "$run/run-deps.status")"
}
export run groups
export -f prepare_wine run_deps_ready kel_new_display kel_base_prefix kel_copy_prefix

status=0
phase "Formatting (clang-format)"
if ! git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror; then
  echo "Some files are not formatted: run clang-format -i on them." >&2
  status=1
fi

phase "Builds: linux, windows and fuzz presets side by side, ${build_jobs} jobs each"
werror=-DCMAKE_COMPILE_WARNING_AS_ERROR=ON
step linux-build "cmake --preset linux $werror && cmake --build --preset linux -j $build_jobs"
step windows-build "cmake --preset windows $werror && cmake --build --preset windows -j $build_jobs"
step fuzz-build "cmake --preset fuzz $werror && cmake --build build/fuzz -j $build_jobs"

step wine "set -e; prepare_wine"

if finish linux-build "Native build (linux preset)"; then
  step linux-tests "run_deps_ready && ctest --preset linux -j $cores"
  linux_built=true
else
  status=1
  linux_built=false
fi

if finish windows-build "Windows build (windows preset)" && finish wine "Wine prefixes"; then
  # Under load Wine now and then fails a program's start or is slow to show a
  # window; a test that fails so gets one more run, and the log keeps both.
  $linux_built || echo "(the tests across both builds need the native build)"
  step windows-tests ". '$run/main.env'; export KEL_GROUPS_DIR='$run/groups'
    ctest --preset windows --repeat until-pass:2 -j $((cores + groups)) --resource-spec-file '$run/groups.json'"
else
  status=1
fi

if finish fuzz-build "Sanitizer build (fuzz preset)"; then
  step fuzz-tests "run_deps_ready && bash scripts/test-fuzz.sh"
else
  status=1
fi

for s in linux-tests:"Native tests" fuzz-tests:"Sanitizer tests and short fuzzing" \
  windows-tests:"Windows tests under Wine, window tests in $groups groups"; do
  name=${s%%:*}
  [ -n "${step_pids[$name]:-}" ] || continue
  finish "$name" "${s#*:}" || status=1
done

phase "All steps ended: $([ $status -eq 0 ] && echo passed || echo FAILED)"
exit $status
