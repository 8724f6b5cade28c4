#!/usr/bin/env bash
# The whole command-line launch as the player starts it, timed as whole
# processes next to the literal remove-all + copy-all of both transfers:
#   kel ＠A                    (replay/ already mirrors ＠A; ten other sets)
#   rm replay/* && cp -p ＠A/* replay/ && game && rm ＠A/* && cp -p replay/* ＠A/
# Both run the same stand-in game, which saves one replay. Also the switch-in
# of ＠A into a replay/ that mirrors another set, against rm + cp -p.
#   bash bench/whole_launch.sh BUILD_DIR WORKLOADS REPS ROWS_FILE
set -euo pipefail
build=$1 work=$2 reps=$3 rows=$4

game="$work/whole"
rm -rf "$game"
mkdir -p "$game"
cp "$build/kel" "$game/kel"
cp "$build/standin_game" "$game/th08"
printf 'kt\r\nth08\r\n0\r\n' > "$game/kel.cfg"
cp -a "$work/sets/set1000" "$game/＠A"
for i in $(seq 1 10); do cp -al "$work/sets/other1000" "$game/＠other$i"; done
# The reference's own copy of the same folder layout.
ref="$work/whole-ref"
rm -rf "$ref"
cp -a "$game" "$ref"

# replay/ mirrors ＠A before the first timed round, on both sides.
"$game/kel" "＠A" >/dev/null
rm -rf "$ref/replay" && mkdir "$ref/replay" && cp -p "$ref/＠A/"* "$ref/replay/"

reference_launch() {
  (cd "$ref" && rm -f replay/* && cp -p ＠A/* replay/ && ./th08 && rm -f ＠A/* && cp -p replay/* ＠A/)
}

now_ns() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

kel_times=() ref_times=()
for _ in $(seq "$reps"); do
  sync
  t0=$(now_ns); "$game/kel" "＠A" >/dev/null; t1=$(now_ns)
  kel_times+=($(( (t1 - t0) / 1000 )))
  sync
  t0=$(now_ns); reference_launch; t1=$(now_ns)
  ref_times+=($(( (t1 - t0) / 1000 )))
done
kel_us=$(printf '%s\n' "${kel_times[@]}" | median)
ref_us=$(printf '%s\n' "${ref_times[@]}" | median)
left=$(find "$game" -maxdepth 2 -name '.kel-*' ! -name .kel-copies | wc -l)
awk -v k="$kel_us" -v r="$ref_us" -v left="$left" 'BEGIN {
  printf "| whole launch, 1,000 mirrored + 1 new, ten other sets of 1,000 (kel process vs rm + cp -p, both transfers) | %.2f ms | %.2f ms | %.1fx faster | >= 20x faster | %s |\n",
    k / 1000, r / 1000, r / k, (r / k >= 20 && left == 0) ? "yes" : "no" }' >> "$rows"

# Switch-in over another set: replay/ mirrors ＠other1, then kel ＠A with no
# game (an empty launcher name), against rm + cp -p of ＠A into replay/.
printf 'kt\r\n\r\n0\r\n' > "$game/kel.cfg"
in_times=() cp_times=()
for _ in $(seq "$reps"); do
  "$game/kel" "＠other1" >/dev/null
  sync
  t0=$(now_ns); "$game/kel" "＠A" >/dev/null; t1=$(now_ns)
  in_times+=($(( (t1 - t0) / 1000 )))
  rm -f "$ref/replay/"* && cp -p "$ref/＠other1/"* "$ref/replay/"
  sync
  t0=$(now_ns); (cd "$ref" && rm -f replay/* && cp -p ＠A/* replay/); t1=$(now_ns)
  cp_times+=($(( (t1 - t0) / 1000 )))
done
in_us=$(printf '%s\n' "${in_times[@]}" | median)
cp_us=$(printf '%s\n' "${cp_times[@]}" | median)
awk -v k="$in_us" -v r="$cp_us" 'BEGIN {
  printf "| whole switch-in, 1,000 over another set of 1,000 (kel process, no game, vs rm + cp -p) | %.2f ms | %.2f ms | %.2fx | <= 1.2x | %s |\n",
    k / 1000, r / 1000, k / r, (k / r <= 1.2) ? "yes" : "no" }' >> "$rows"
rm -rf "$game" "$ref"
