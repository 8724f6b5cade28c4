#!/usr/bin/env bash
# Runs every fuzz target for a while, each on its own corpus kept in the build
# folder (so later runs go on from there), and prints the figures.
#   fuzz/run.sh [BUILD_DIR] [SECONDS_EACH]     (defaults: build/fuzz, 300)
# Builds BUILD_DIR with clang and KEL_BUILD_FUZZ=ON first. Exit status 1 when
# any target found a crash, a leak or a hang; the inputs are then in
# BUILD_DIR/fuzz-findings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/fuzz}")
seconds=${2:-300}

# shellcheck source=scripts/wine-env.sh
. "$root/scripts/wine-env.sh"
kel_configure_fuzz "$root" "$build"
mkdir -p "$build/fuzz-logs"
if ! cmake --build "$build" -j"$(nproc)" --target fuzz_targets >"$build/fuzz-logs/build.log" 2>&1; then
  tail -30 "$build/fuzz-logs/build.log"
  exit 1
fi
# The targets write their input to a file per run: keep that in memory.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

# target:dictionary:longest input
targets=(read_replay_info_fuzz:replay:8192 read_settings_fuzz:settings:8192
         convert_replay_name_fuzz:names:512 set_name_guard_fuzz:names:512
         replay_owner_fuzz:owner:2048 parse_shell_link_fuzz:shortcut:4096
         replay_fields_fuzz:fields:2048 zip_reader_fuzz:zip:4096
         read_info_block_fuzz:block:4096 copy_record_fuzz:record:4096)

seed() {  # small valid inputs, so every run starts past the first checks
  local corpus=$1 kind=$2
  case $kind in
    replay)
      { printf 'T8RP'; head -c 300 /dev/zero; printf 'USER\x19\x01\x12abc\r\n'; } >"$corpus/seed-tail"
      { printf 'T8RP'; head -c 300 /dev/zero | tr '\0' 'x'; printf "USER'\x01\x12de\n\0"; } >"$corpus/seed-b" ;;
    fields)
      { printf 'T8RP'; head -c 300 /dev/zero | tr '\0' 'x'; printf 'USER\xca\0\0\0\0\0\0\0a\tkelvin\r\nb\t2018/05/25 21:47:26\r\nc\t123\r\n'; } >"$corpus/seed-block" ;;
    block) # the header with the block's offset 0x10, the block of 0x2a bytes
      printf 'T8RP\0\1\0\0\0\0\0\0\x10\0\0\0USER\x2a\0\0\0\0\0\0\0a\tkelvin\r\nb\t2018/05/25 21:47:26\r\n' >"$corpus/seed-block" ;;
    settings) printf 'kt\r\nth08tr.exe\r\n1\r\n' >"$corpus/seed-cfg" ;;
    names) printf '\x05th08_01.rpykt' >"$corpus/seed-name"; printf '\xef\xbc\xa0A' >"$corpus/seed-set" ;;
    shortcut) # the header, IsUnicode and HasArguments, the arguments "ab", the terminal block
      { printf 'L\0\0\0\x01\x14\x02\0\0\0\0\0\xc0\0\0\0\0\0\0\x46\xa0\0\0\0'
        head -c 52 /dev/zero; printf '\x02\0a\0b\0\0\0\0\0'; } >"$corpus/seed-lnk" ;;
    zip) # a stored and a deflated replay, the second in a folder, names flagged UTF-8
      printf '\x50\x4b\x03\x04\x14\x00\x00\x08\x00\x00\x00\x00\x00\x00\xb9\x98\xc0\x3c\x08\x00\x00\x00\x08\x00\x00\x00\x0b\x00\x00\x00\x74\x68\x30\x38\x5f\x30\x31\x2e\x72\x70\x79\x54\x38\x52\x50\x20\x61\x62\x63\x50\x4b\x03\x04\x14\x00\x00\x08\x08\x00\x00\x00\x00\x00\x11\x3b\x58\x0b\x0b\x00\x00\x00\x0e\x00\x00\x00\x0d\x00\x00\x00\x70\x2f\x74\x68\x30\x38\x5f\x30\x32\x2e\x72\x70\x79\x0b\xb1\x08\x0a\x50\x48\x49\x4d\x83\x20\x00\x50\x4b\x01\x02\x14\x03\x14\x00\x00\x08\x00\x00\x00\x00\x00\x00\xb9\x98\xc0\x3c\x08\x00\x00\x00\x08\x00\x00\x00\x0b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x74\x68\x30\x38\x5f\x30\x31\x2e\x72\x70\x79\x50\x4b\x01\x02\x14\x03\x14\x00\x00\x08\x08\x00\x00\x00\x00\x00\x11\x3b\x58\x0b\x0b\x00\x00\x00\x0e\x00\x00\x00\x0d\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x31\x00\x00\x00\x70\x2f\x74\x68\x30\x38\x5f\x30\x32\x2e\x72\x70\x79\x50\x4b\x05\x06\x00\x00\x00\x00\x02\x00\x02\x00\x74\x00\x00\x00\x67\x00\x00\x00\x00\x00' >"$corpus/seed-zip" ;;
    record) printf 'kel copies 1\nreplay\tth08_01.rpy\t8\t1700000000\t1700000001\t77\t\xef\xbc\xa0A\tth08_01.rpy\t8\t1700000000\t1700000002\t78\tsettled\nend 1\n' >"$corpus/seed-record" ;;
    owner) printf 'kel launch note 2\ntoken 0123456789abcdef0123456789abcdef\nset \xef\xbc\xa0A\nset-id 2049 131\nreplay-id 2049 77\nfile 1 8 1700000000 8 1700000000 th08_01.rpy\nfile 0 9 1700000001 0 0 th08 02%%25.rpy\nend\n' >"$corpus/seed-note" ;;
  esac
}

mkdir -p "$build/fuzz-findings" "$build/fuzz-logs"
pids=()
for entry in "${targets[@]}"; do
  IFS=: read -r target dict maxlen <<<"$entry"
  corpus="$build/fuzz-corpus/$target"
  mkdir -p "$corpus"
  [ -n "$(ls -A "$corpus")" ] || seed "$corpus" "$dict"
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$maxlen" -dict="$root/fuzz/$dict.dict" -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-findings/$target-" "$corpus" \
    >"$build/fuzz-logs/$target.log" 2>&1 &
  pids+=($!)
done

status=0
total_runs=0
total_crashes=0
i=0
for entry in "${targets[@]}"; do
  IFS=: read -r target _ _ <<<"$entry"
  rc=0
  wait "${pids[$i]}" || rc=$?
  i=$((i + 1))
  log="$build/fuzz-logs/$target.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  crashes=0
  if [ "$rc" -ne 0 ]; then crashes=1; status=1; fi
  corpus_size=$(ls "$build/fuzz-corpus/$target" | wc -l)
  printf '%-26s %10s executions in %4s s, corpus %5s inputs, crashes %s\n' \
    "$target" "${runs:-?}" "${secs:-?}" "$corpus_size" "$crashes"
  if [ "$rc" -ne 0 ]; then
    grep -E 'ERROR|property broken|SUMMARY|Test unit written' "$log" | head -5 | sed 's/^/    /'
  fi
  total_runs=$((total_runs + ${runs:-0}))
  total_crashes=$((total_crashes + crashes))
done
echo "fuzzing: ${#targets[@]} targets, $total_runs executions, crashes: $total_crashes"
exit $status
