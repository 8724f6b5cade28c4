#!/usr/bin/env bash
# The concurrency campaign with launches of kel.exe from two Wine prefixes
# beside the native kel's, all on one game folder.
#   mixed-campaign.sh KEL_EXE CAMPAIGN_SHIM_EXE NATIVE_BUILD_DIR [TRIALS] [more options]
# The prefixes: $WINEPREFIX (default ~/.wine-pindrel) and $KEL_SECOND_WINEPREFIX
# (default: the first one's name with a 2), made when missing. Their servers
# are started first, outside the campaign, which waits for whatever else
# its launches leave running. Exits 77 (skipped) without the native build.
set -euo pipefail
kel_exe=$1 shim=$2 native=$3 trials=${4:-200}
shift $(($# < 4 ? $# : 4))
campaign=$native/tests/reliability/kill_campaign
export WINEDEBUG=-all
# Under the test command: the display and prefixes of this test's group.
. "$(dirname "$0")/../../scripts/wine-env.sh"
kel_need_native "$native" tests/reliability/kill_campaign kel tests/reliability/campaign_game
kel_two_prefixes both
# kel.exe tells what a launch did in a message box; a closer in each prefix
# answers them.
closers=()
trap 'kill "${closers[@]}" 2>/dev/null || true' EXIT
for prefix in "$first" "$second"; do
  WINEPREFIX=$prefix wine "$shim" --close-boxes &
  closers+=($!)
done
"$campaign" --concurrent --trials "$trials" --kel "$native/kel" \
  --game "$native/tests/reliability/campaign_game" --wine-kel "$kel_exe" --wine-game "$shim" \
  --wine-prefix "$first" --wine-prefix "$second" "$@"
