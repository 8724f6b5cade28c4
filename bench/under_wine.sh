#!/usr/bin/env bash
# kel.exe under Wine, as a Linux player runs it: a launch that changes
# nothing, with a set of 1,000 replays that replay/ already mirrors, timed
# as a whole process next to what it cannot do without: listing the two
# folders (`wine cmd /c dir`) and starting the same game under the same Wine.
# The Wine server is kept up, as a player's desktop keeps it.
#   bash bench/under_wine.sh WINDOWS_BUILD_DIR WORKLOADS REPS ROWS_FILE
set -euo pipefail
cd "$(dirname "$0")/.."
wbuild=$1 work=$2 reps=$3 rows=$4

. scripts/wine-env.sh
prefix_dir=$(mktemp -d "${TMPDIR:-/tmp}/kel-bench-wine-XXXXXX")
export WINEPREFIX=$prefix_dir/prefix
kel_start_display
kel_start_wine
game="$work/wine-launch"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$prefix_dir" "$game"
  kel_stop_displays 2>/dev/null || true
}
trap cleanup EXIT

now_ns() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
timed() {
  local t0 t1
  sync
  t0=$(now_ns); "$@" >/dev/null 2>&1; t1=$(now_ns)
  echo $(( (t1 - t0) / 1000 ))
}

rm -rf "$game"
mkdir -p "$game"
cp "$wbuild/kel.exe" "$game/kel.exe"
cp "$wbuild/standin_game.exe" "$game/th08.exe"
printf 'kt\r\nth08.exe\r\n0\r\n' > "$game/kel.cfg"
cp -a "$work/sets/set1000" "$game/＠A"
: > "$game/th08.script"
run_kel() { (cd "$game" && LANG=$LANG_FOR_WINE wine kel.exe "＠A"); }
reference() {
  (cd "$game" && LANG=$LANG_FOR_WINE wine cmd /c "dir /a replay & dir /a ＠A" >/dev/null &&
    LANG=$LANG_FOR_WINE wine th08.exe)
}
# replay/ mirrors ＠A before the first timed round.
run_kel >/dev/null 2>&1
kel=() ref=()
for _ in $(seq "$reps"); do
  kel+=($(timed run_kel))
  ref+=($(timed reference))
done
if [ -n "$(find "$game" -maxdepth 2 -name '.kel-*' ! -name .kel-copies -print -quit)" ] ||
  [ -n "$(find "$game" -maxdepth 1 -name '＠退避*' -print -quit)" ]; then
  echo "under_wine: the launches left temporaries or rescue sets" >&2
  exit 1
fi
kel_us=$(printf '%s\n' "${kel[@]}" | median)
ref_us=$(printf '%s\n' "${ref[@]}" | median)
awk -v k="$kel_us" -v r="$ref_us" 'BEGIN {
  printf "| kel.exe under Wine, launch that changed nothing, set of 1,000 (vs wine cmd /c dir of replay/ and the set, and the same game under Wine) | %.2f ms | %.2f ms | %.2fx | <= 1.5x | %s |\n",
    k / 1000, r / 1000, k / r, (k / r <= 1.5) ? "yes" : "no" }' >> "$rows"
