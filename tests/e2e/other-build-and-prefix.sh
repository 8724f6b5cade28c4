#!/usr/bin/env bash
# One game folder used by kel.exe from two Wine prefixes and by the native
# kel, as a player's file manager, game manager and terminal do:
#   1. the launch lock of any of them is seen by the others;
#   2. a launch cut off in one build is completed by the other, the cut-off
#      game's replay going to its set;
#   3. the native kel with a launcher "wine game.exe" and no Wine server
#      running returns when the game ends, while Wine's server still runs,
#      and the next launch is not refused.
#   other-build-and-prefix.sh WINDOWS_BUILD_DIR NATIVE_BUILD_DIR
# Needs both builds and wine; exits 77 (skipped) without the native build.
set -uo pipefail
win=$1 native=$2
export WINEDEBUG=-all
# Under the test command: the display and prefixes of this test's group.
. "$(dirname "$0")/../../scripts/wine-env.sh"
kel_need_native "$native" kel standin_game tests/lock_holder
kel_two_prefixes

work=$(mktemp -d "${TMPDIR:-/tmp}/kel-across-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }

# ---- 1. The lock, seen across prefixes and builds
lock_state() {  # WHO EXPECT [KEEP_UNTIL]: WHO is first, second or native
  local who=$1 expect=$2 keep=${3:-} folder=$work/lock
  if [ "$who" = native ]; then
    KEL_TEST_LOCK_FOLDER=$folder KEL_TEST_LOCK_EXPECT=$expect KEL_TEST_LOCK_KEEP_UNTIL=$keep \
      "$native/tests/lock_holder" state >"$work/$who.log" 2>&1
  else
    local prefix=$first
    [ "$who" = second ] && prefix=$second
    [ -n "$keep" ] && keep=$(windows_path "$keep")
    KEL_TEST_LOCK_FOLDER=$(windows_path "$folder") KEL_TEST_LOCK_EXPECT=$expect \
      KEL_TEST_LOCK_KEEP_UNTIL=$keep WINEPREFIX=$prefix \
      wine "$win/tests/lock_holder.exe" state >"$work/$who.log" 2>&1
  fi
}
mkdir -p "$work/lock"
for holder in first second native; do
  rm -f "$work/release" "$work/release.held"
  lock_state "$holder" held "$work/release" &
  pid=$!
  for _ in $(seq 200); do [ -e "$work/release.held" ] && break; sleep 0.05; done
  [ -e "$work/release.held" ] || fail "$holder did not take the lock: $(cat "$work/$holder.log")"
  for other in first second native; do
    [ "$other" = "$holder" ] && continue
    lock_state "$other" busy || fail "$other took the lock $holder held"
  done
  touch "$work/release"
  wait "$pid" || fail "$holder: $(tail -5 "$work/$holder.log")"
  for other in first second native; do
    lock_state "$other" held || fail "$other found the lock busy after $holder released it"
  done
  [ -e "$work/lock/.kel-lock" ] && fail "$holder left its lock file"
done

# ---- 2. A launch cut off in one build, completed by the other
# Each build gets a launcher of its own in kel.cfg: a script for kel, the
# stand-in itself for kel.exe (Wine would run a host script as a host
# program, which gives it nothing to wait for).
make_folder() {
  rm -rf "$work/game"
  mkdir -p "$work/game/＠A" "$work/game/＠B"
  cp "$win/kel.exe" "$work/game/"
  cp "$win/standin_game.exe" "$work/game/game.exe"
  cp "$native/kel" "$work/game/"
  cp "$native/standin_game" "$work/game/game"
  printf '#!/bin/sh\nexec ./game\n' >"$work/game/th08.sh"
  chmod +x "$work/game/th08.sh"
  printf 'A one' >"$work/game/＠A/th08_01.rpy"
  printf 'A two' >"$work/game/＠A/th08_02.rpy"
  printf 'B one' >"$work/game/＠B/th08_01.rpy"
  touch -d '3 days ago' "$work/game/＠A/th08_01.rpy" "$work/game/＠B/th08_01.rpy"
  touch -d '2 days ago' "$work/game/＠A/th08_02.rpy"
}
start_kel() {  # BUILD SET: starts it in the background, its id in $kel_pid
  if [ "$1" = native ]; then
    printf 'tag\r\nth08.sh\r\n0\r\n' >"$work/game/kel.cfg"
    (cd "$work/game" && exec ./kel "$2") >>"$work/kel.log" 2>&1 &
  else
    printf 'tag\r\ngame.exe\r\n0\r\n' >"$work/game/kel.cfg"
    (cd "$work/game" && WINEPREFIX=$first exec wine kel.exe "$2") >>"$work/kel.log" 2>&1 &
  fi
  kel_pid=$!
}
wait_for() {
  for _ in $(seq 600); do [ -e "$1" ] && return 0; sleep 0.05; done
  return 1
}
for order in "native windows" "windows native"; do
  set -- $order
  make_folder
  printf 'pid game.pid\nsave th08_03.rpy A three, by the cut-off game\ntouch started\nwait go\ntouch done\n' \
    >"$work/game/game.script"
  start_kel "$1" ＠A
  wait_for "$work/game/started" || { fail "$1: the game did not start: $(cat "$work/kel.log")"; continue; }
  kill -KILL "$kel_pid"
  wait "$kel_pid" 2>/dev/null
  touch "$work/game/go"
  wait_for "$work/game/done" || fail "$1: the game did not end"
  sleep 1  # the game's process ends after its last line
  printf 'touch ran\n' >"$work/game/game.script"
  start_kel "$2" ＠A
  wait "$kel_pid" || fail "$1 cut off, $2 completing: kel failed: $(cat "$work/kel.log")"
  [ -e "$work/game/ran" ] || fail "$1 cut off, $2 completing: no game ran"
  [ "$(cat "$work/game/＠A/th08_03.rpy" 2>/dev/null)" = "A three, by the cut-off game" ] ||
    fail "$1 cut off, $2 completing: the cut-off game's replay is not in its set"
  if ls -d "$work/game/＠退避"* >/dev/null 2>&1; then
    fail "$1 cut off, $2 completing: a rescue set was made: $(ls "$work/game/")"
  fi
  [ "$(cat "$work/game/＠B/th08_01.rpy")" = "B one" ] || fail "$1 cut off, $2 completing: ＠B changed"
done

# ---- 3. The native kel with "wine game.exe", no Wine server running
make_folder
printf '#!/bin/sh\nexec wine game.exe\n' >"$work/game/th08.sh"
chmod +x "$work/game/th08.sh"
printf 'tag\r\nth08.sh\r\n0\r\n' >"$work/game/kel.cfg"
printf 'sleep 300\r\ntouch ended\r\n' >"$work/game/game.script"
WINEPREFIX=$second wineserver -k >/dev/null 2>&1
WINEPREFIX=$second wineserver -w
started=$(date +%s)
(cd "$work/game" && WINEPREFIX=$second exec ./kel ＠A) >"$work/kel.log" 2>&1 || fail "wine launcher: kel failed: $(cat "$work/kel.log")"
[ -e "$work/game/ended" ] || fail "wine launcher: the game did not run"
# Wine's server lingers a few seconds after its last program: still there.
WINEPREFIX=$second timeout 1 wineserver -w
[ $? -eq 124 ] || fail "wine launcher: kel returned only after Wine's server had ended ($(($(date +%s) - started)) s)"
rm -f "$work/game/ended"
(cd "$work/game" && WINEPREFIX=$second exec ./kel ＠B) >"$work/kel.log" 2>&1 ||
  fail "wine launcher: the next launch failed: $(cat "$work/kel.log")"
[ -e "$work/game/ended" ] || fail "wine launcher: the next launch ran no game"

[ "$failures" -eq 0 ] && echo "all passed"
exit $((failures > 0))
