#!/usr/bin/env bash
# Builds the benchmarks natively, writes the workloads, measures every figure
# against the plain tool that does the same job in the same run, and prints
# the table.
#   bash bench/run.sh [WORKLOAD-FOLDER]     (default /tmp/pindrel-bench)
# Environment: BUILD_DIR (default build/bench), REPS (repetitions, default 5),
# KEEP_WORKLOADS=1 keeps the workload folder (about 3.5 GB) for another run.
set -euo pipefail
cd "$(dirname "$0")/.."

work=${1:-/tmp/pindrel-bench}
build=${BUILD_DIR:-build/bench}
reps=${REPS:-5}

# Google Benchmark and the compilers, from Debian's packages.
bash scripts/deps.sh --only cmake make g++ libbenchmark-dev

# The workloads take about 3.5 GB and the transfer rounds as much again.
mkdir -p "$work"
free_kib=$(df -Pk "$work" | awk 'NR==2 {print $4}')
if [ "$free_kib" -lt $((8 * 1024 * 1024)) ]; then
  echo "bench: $work has $((free_kib / 1024)) MiB free; the benchmarks need 8 GiB." >&2
  exit 1
fi
# Only what this script writes is removed, whatever else the folder holds.
cleanup() {
  rm -rf "$work/sets" "$work/tree" "$work/work" "$work/game" "$work/whole" "$work/whole-ref" \
    "$work/held-switch-onesize" "$work/held-switch-sizes" "$work/held-launch" \
    "$work/no-line-end.rpy" "$work/wine-launch" "$work/browser" \
    "$work/.tree.done" "$work/.no-line-end.rpy.done" "$work/rows.md"
  rmdir "$work" 2>/dev/null || true
}
if [ "${KEEP_WORKLOADS:-0}" != 1 ]; then
  trap cleanup EXIT
fi

echo "== Building ($build)"
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target kel standin_game make_workloads kel_bench peak_memory browser_bench >/dev/null

echo "== Writing the workloads under $work"
"$build/bench/make_workloads" "$work"

echo "== Timing (each figure next to its reference, $reps repetitions, interleaved)"
rows="$work/rows.md"
"$build/bench/kel_bench" --workloads="$work" --rows="$rows" \
  --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true

echo "== The replay browser's catalog"
"$build/bench/browser_bench" "$work/browser" "$((reps > 7 ? reps : 7))" | tee /dev/stderr | grep '^| browser' >>"$rows"

echo "== Whole launches as processes"
bash bench/whole_launch.sh "$build" "$work" "$reps" "$rows"
# Launches of 15-30 ms, where a slower spell of the machine weighs: at least
# 15 rounds.
bash bench/held_elsewhere.sh "$build" "$work" "$((reps > 15 ? reps : 15))" "$rows"

echo "== kel.exe under Wine"
# The Windows build's kel.exe and stand-in game; Wine from Debian's packages.
bash scripts/deps.sh --build >/dev/null
bash scripts/deps.sh --run >/dev/null
cmake --preset windows >/dev/null
cmake --build --preset windows --target kel standin_game >/dev/null
bash bench/under_wine.sh build/windows "$work" "$reps" "$rows"

echo "== Peak memory"
# The real command-line kel in a game folder whose set holds 10,000 replays;
# the stand-in game saves one replay. Idle: the same kel stopped by the
# set-name guard before any transfer.
game="$work/game"
rm -rf "$game"
mkdir -p "$game"
cp "$build/kel" "$game/kel"
cp "$build/standin_game" "$game/th08"
printf 'kt\r\nth08\r\n0\r\n' > "$game/kel.cfg"
cp -al "$work/sets/set10000" "$game/＠大きいセット"
read -r launch_idle launch_peak < <("$build/bench/peak_memory" run "$game/kel" . -- "$game/kel" "＠大きいセット" |
  sed 's/idle=\([0-9]*\) peak=\([0-9]*\)/\1 \2/')
in_replay=$(find "$game/replay" -maxdepth 1 -name '*.rpy' | wc -l)
in_set=$(find "$game/＠大きいセット" -maxdepth 1 -name '*.rpy' | wc -l)
launch_note="replay/ $in_replay, set $in_set files after the launch"

read -r info_idle info_peak < <("$build/bench/peak_memory" read-info "$work/no-line-end.rpy" 2>/dev/null |
  sed 's/idle=\([0-9]*\) peak=\([0-9]*\)/\1 \2/')

mkdir -p "$work/work/memory-replay"
read -r transfer_idle transfer_peak < <("$build/bench/peak_memory" transfer "$work/sets/set10000" "$work/work/memory-replay" 2>/dev/null |
  sed 's/idle=\([0-9]*\) peak=\([0-9]*\)/\1 \2/')

memory_row() {  # what idle-KiB peak-KiB
  awk -v what="$1" -v idle="$2" -v peak="$3" 'BEGIN {
    above = peak - idle
    printf "| %s | %.1f MiB | %.1f MiB idle | +%.1f MiB | < 16 MiB above idle | %s |\n",
      what, peak / 1024, idle / 1024, above / 1024, (above < 16 * 1024) ? "yes" : "no" }'
}

echo
echo "== Results"
echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'),"\
     "$(df -PT "$work" | awk 'NR==2 {print $2 " on " $1}'), kernel $(uname -r)"
echo
echo "| Figure | Pindrel | Reference | Ratio | Target | Holds |"
echo "|---|---|---|---|---|---|"
cat "$rows"
memory_row "peak memory, ReadReplayInfo on the 1 GiB file" "$info_idle" "$info_peak"
memory_row "peak memory, TransferReplays of 10,000 replays into an empty folder" "$transfer_idle" "$transfer_peak"
memory_row "peak memory, whole kel launch with a 10,000-replay set ($launch_note)" "$launch_idle" "$launch_peak"
