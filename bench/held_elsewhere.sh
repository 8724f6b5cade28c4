#!/usr/bin/env bash
# What telling a replay held elsewhere costs, as whole command-line launches
# side by side:
#   a switch between two sets of 2,000 replays of one size, next to the same
#   switch between two sets of 2,000 replays of sizes of their own;
#   a launch whose game saved one replay (under a new name, or over a slot of
#   the set), next to a launch whose game saved nothing, with ten other sets
#   of 1,000 beside the set;
#   that launch that changed nothing, next to listing replay/ and the set
#   with sizes and times (find -printf) and running the same game.
#   bash bench/held_elsewhere.sh BUILD_DIR WORKLOADS REPS ROWS_FILE
set -euo pipefail
build=$1 work=$2 reps=$3 rows=$4

now_ns() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
# Microseconds the command takes, after the dirty pages reached the disk.
timed() {
  local t0 t1
  sync
  t0=$(now_ns); "$@" >/dev/null; t1=$(now_ns)
  echo $(( (t1 - t0) / 1000 ))
}
make_game() {  # FOLDER LAUNCHER
  rm -rf "$1"
  mkdir -p "$1"
  cp "$build/kel" "$1/kel"
  cp "$build/standin_game" "$1/th08"
  printf 'kt\r\n%s\r\n0\r\n' "$2" > "$1/kel.cfg"
}
row() {  # WHAT PINDREL-US REFERENCE-US TARGET-RATIO [RATIO]
  # RATIO, when given, is the median of the rounds' own ratios.
  awk -v what="$1" -v k="$2" -v r="$3" -v target="$4" -v ratio="${5:-}" 'BEGIN {
    q = (ratio == "") ? k / r : ratio
    printf "| %s | %.2f ms | %.2f ms | %.2fx | <= %.1fx | %s |\n",
      what, k / 1000, r / 1000, q, target, (q <= target) ? "yes" : "no" }' >> "$rows"
}
# The median of the ratios of two lists of times taken round by round: each
# pair ran within milliseconds of each other, so a slower spell of the
# machine weighs on both sides of a pair alike.
paired() {  # "PINDREL-US..." "REFERENCE-US..."
  paste <(printf '%s\n' $1) <(printf '%s\n' $2) | awk '{print $1 / $2}' | median
}

# Switches between two sets with no game (an empty launcher name): each round
# first switches the other set in, untimed.
switch_times() {  # KIND
  local game="$work/held-switch-$1" times=()
  make_game "$game" ""
  cp -a "$work/sets/${1}2000a" "$game/＠one"
  cp -a "$work/sets/${1}2000b" "$game/＠two"
  for _ in $(seq "$reps"); do
    "$game/kel" "＠one" >/dev/null
    times+=($(timed "$game/kel" "＠two"))
  done
  printf '%s\n' "${times[@]}" | median
  rm -rf "$game"
}
same_us=$(switch_times onesize)
sizes_us=$(switch_times sizes)
row "switch between two sets of 2,000 replays of one size (vs 2,000 of sizes of their own)" \
  "$same_us" "$sizes_us" 2

# One set of 1,000 launched with ten other sets of 1,000 beside it; replay/
# mirrors the set before the first timed round.
game="$work/held-launch"
make_game "$game" th08
cp -a "$work/sets/set1000" "$game/＠A"
for i in $(seq 1 10); do cp -al "$work/sets/other1000" "$game/＠other$i"; done
: > "$game/th08.script"
"$game/kel" "＠A" >/dev/null
nothing=() new=() slot=() listing=() lost=() reread=()
for round in $(seq "$reps"); do
  : > "$game/th08.script"
  # The launch after one whose game saved looks once more at the pairs that
  # save made, which were too recent to vouch for (and writes the record):
  # untimed, so the timed one is a launch after which nothing changed.
  "$game/kel" "＠A" >/dev/null
  nothing+=($(timed "$game/kel" "＠A"))
  listing+=($(timed sh -c 'cd "$1" && find replay ＠A -maxdepth 1 -printf "%s %T@ %f\n" >/dev/null && ./th08' sh "$game"))
  printf 'save th08_udnew%05d.rpy T8RP saved under a new name in round %d\n' "$round" "$round" > "$game/th08.script"
  new+=($(timed "$game/kel" "＠A"))
  printf 'save th08_udkt00007.rpy T8RP saved over a slot in round %d\n' "$round" > "$game/th08.script"
  slot+=($(timed "$game/kel" "＠A"))
  # The record lost: every pair of replay/ and the set is read once, and the
  # launch costs no more than reading both folders once beside a launch
  # that changed nothing.
  : > "$game/th08.script"
  "$game/kel" "＠A" >/dev/null
  rm -f "$game/.kel-copies"
  lost+=($(timed "$game/kel" "＠A"))
  reread+=($(timed sh -c 'cd "$1" && cat replay/* ＠A/* >/dev/null && ./kel ＠A' sh "$game"))
done
nothing_us=$(printf '%s\n' "${nothing[@]}" | median)
new_us=$(printf '%s\n' "${new[@]}" | median)
slot_us=$(printf '%s\n' "${slot[@]}" | median)
listing_us=$(printf '%s\n' "${listing[@]}" | median)
lost_us=$(printf '%s\n' "${lost[@]}" | median)
reread_us=$(printf '%s\n' "${reread[@]}" | median)
left=$(find "$game" -maxdepth 2 -name '.kel-*' ! -name .kel-copies | wc -l)
if [ "$left" -ne 0 ] || [ -n "$(find "$game" -maxdepth 1 -name '＠退避*' -print -quit)" ]; then
  echo "held_elsewhere: the launches left temporaries or rescue sets" >&2
  exit 1
fi
row "launch whose game saved a replay under a new name, ten other sets of 1,000 (vs a launch that changed nothing)" \
  "$new_us" "$nothing_us" 1.2 "$(paired "${new[*]}" "${nothing[*]}")"
row "launch whose game saved over a slot of the set, ten other sets of 1,000 (vs a launch that changed nothing)" \
  "$slot_us" "$nothing_us" 1.2 "$(paired "${slot[*]}" "${nothing[*]}")"
row "launch that changed nothing, set of 1,000 (vs find -printf of replay/ and the set, and the same game)" \
  "$nothing_us" "$listing_us" 1.5 "$(paired "${nothing[*]}" "${listing[*]}")"
row "first launch after the copy record was lost, set of 1,000 (vs reading replay/ and the set once, and a launch that changed nothing)" \
  "$lost_us" "$reread_us" 1.2 "$(paired "${lost[*]}" "${reread[*]}")"
rm -rf "$game"
