#!/usr/bin/env bash
# kel.exe killed while its game runs, as a closed terminal or a task manager
# kills it (SIGKILL of its Wine process, TerminateProcess from another
# program of its prefix): until that game has ended, a launch of kel.exe from
# a second Wine prefix and one of the native kel are refused, run no game
# and change no set; once it has ended, the next launch (of either) runs and
# puts the cut-off game's replay into its set. Over all rounds no replay is
# lost.
#   kel-exe-killed-during-game.sh WINDOWS_BUILD_DIR NATIVE_BUILD_DIR SHIM_EXE [ROUNDS]
# SHIM_EXE is the campaigns' stand-in (tests/reliability/campaign_shim.cpp),
# which answers kel.exe's message boxes. Needs both builds and wine; exits 77
# (skipped) without the native build.
set -uo pipefail
win=$1 native=$2 shim=$3 rounds=${4:-20}
export WINEDEBUG=-all
# Under the test command: the display and prefixes of this test's group.
. "$(dirname "$0")/../../scripts/wine-env.sh"
kel_need_native "$native" kel standin_game tests/lock_holder
kel_two_prefixes

work=$(mktemp -d "${TMPDIR:-/tmp}/kel-killed-XXXXXX")
closers=()
cleanup() {
  local pid
  for pid in "${closers[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A refused kel.exe tells so in a message box; a closer in each prefix
# answers them.
for prefix in "$first" "$second"; do
  WINEPREFIX=$prefix wine "$shim" --close-boxes >/dev/null 2>&1 &
  closers+=($!)
done

game=$work/game
mkdir -p "$game/＠A" "$game/＠B"
cp "$win/kel.exe" "$game/"
cp "$win/standin_game.exe" "$game/game.exe"
cp "$native/kel" "$game/"
cp "$native/standin_game" "$game/game"
printf '#!/bin/sh\nexec ./game\n' >"$game/th08.sh"
chmod +x "$game/th08.sh"
printf 'A one' >"$game/＠A/th08_01.rpy"
printf 'B one' >"$game/＠B/th08_01.rpy"
touch -d '3 days ago' "$game/＠A/th08_01.rpy" "$game/＠B/th08_01.rpy"
# Each build its own launcher: the stand-in itself for kel.exe, a script
# for the native kel.
launcher() { printf 'tag\r\n%s\r\n0\r\n' "$1" >"$game/kel.cfg"; }
wait_for() {
  for _ in $(seq 600); do [ -e "$1" ] && return 0; sleep 0.05; done
  return 1
}
runs() { wc -l <"$game/runs.txt" 2>/dev/null || echo 0; }
set_b() { (cd "$game/＠B" && ls -l --time-style=full-iso && cat ./*); }
kel_exe() { # PREFIX SET: kel.exe's exit code
  (cd "$game" && WINEPREFIX=$1 exec wine kel.exe "$2") >>"$work/kel.log" 2>&1
}
native_kel() { (cd "$game" && exec ./kel "$1") >>"$work/kel.log" 2>&1; }

b_before=$(set_b)
for round in $(seq "$rounds"); do
  slot=$(printf '%02d' $((round + 10)))
  rm -f "$game/started" "$game/go" "$game/done" "$game/kel.pid"
  printf 'count runs.txt\nparent kel.pid\ntouch started\nwait go\nsave th08_%s.rpy round %s\ntouch done\n' \
    "$slot" "$round" >"$game/game.script"
  launcher game.exe
  (cd "$game" && WINEPREFIX=$first exec wine kel.exe ＠A) >>"$work/kel.log" 2>&1 &
  kel_pid=$!
  if ! wait_for "$game/started"; then
    fail "round $round: the game did not start: $(tail -5 "$work/kel.log")"
    kill -KILL "$kel_pid" 2>/dev/null
    break
  fi
  if [ $((round % 2)) -eq 1 ]; then
    how=SIGKILL
    kill -KILL "$kel_pid"
  else
    how=TerminateProcess
    WINEPREFIX=$first wine taskkill /f /pid "$(cat "$game/kel.pid")" >/dev/null 2>&1
  fi
  wait "$kel_pid" 2>/dev/null
  ran=$(runs)

  # While the game runs on: refused, from the other prefix and the native build.
  kel_exe "$second" ＠B && fail "round $round ($how): kel.exe of another prefix ran beside the game"
  native_kel ＠B && fail "round $round ($how): the native kel ran beside the game"
  [ "$(runs)" = "$ran" ] || fail "round $round ($how): a refused launch ran a game"
  [ "$(set_b)" = "$b_before" ] || fail "round $round ($how): a refused launch changed ＠B"

  touch "$game/go"
  wait_for "$game/done" || fail "round $round ($how): the game did not end"
  # The game's process ends just after its last line; then the lock is free.
  for _ in $(seq 100); do
    KEL_TEST_LOCK_FOLDER=$game KEL_TEST_LOCK_EXPECT=held "$native/tests/lock_holder" state \
      >/dev/null 2>&1 && break
    sleep 0.05
  done

  # The next launch, of one build or the other, completes the cut-off one.
  printf 'count runs.txt\n' >"$game/game.script"
  if [ $((round % 4)) -lt 2 ]; then
    launcher game.exe
    kel_exe "$second" ＠A || fail "round $round ($how): kel.exe of another prefix failed afterwards"
  else
    launcher th08.sh
    native_kel ＠A || fail "round $round ($how): the native kel failed afterwards"
  fi
  [ "$(runs)" = $((ran + 1)) ] || fail "round $round ($how): the launch after the game ran no game"
  [ "$(cat "$game/＠A/th08_$slot.rpy" 2>/dev/null)" = "round $round" ] ||
    fail "round $round ($how): the cut-off game's replay is not in its set"
done

lost=0
for round in $(seq "$rounds"); do
  slot=$(printf '%02d' $((round + 10)))
  grep -rqx --include="th08_$slot.rpy" "round $round" "$game" || lost=$((lost + 1))
done
[ "$lost" -eq 0 ] || fail "$lost of $rounds replays lost"
if ls -d "$game/＠退避"* >/dev/null 2>&1; then fail "a rescue set was made: $(ls "$game")"; fi
[ -e "$game/.kel-lock" ] && fail "the lock file was left"
[ "$failures" -eq 0 ] && echo "all passed: $rounds rounds, 0 lost"
exit $((failures > 0))
