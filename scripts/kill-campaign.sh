#!/usr/bin/env bash
# The full kill campaign: kel, natively built, is stopped with SIGKILL at
# random moments of a launch with the campaign game, then launched again;
# every replay must survive. The test suite runs a short one of 30 trials.
#   scripts/kill-campaign.sh [BUILD_DIR] [TRIALS] [more kill_campaign options]
#   (defaults: build/linux, 200; e.g. --seed N to repeat a campaign's choices)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/linux}")
trials=${2:-200}
shift $(( $# > 2 ? 2 : $# ))

if [ ! -f "$build/CMakeCache.txt" ]; then
  (cd "$root" && cmake --preset linux -B "$build" >/dev/null)
fi
cmake --build "$build" -j"$(nproc)" --target kel campaign_game kill_campaign >/dev/null
exec "$build/tests/reliability/kill_campaign" --trials "$trials" \
  --kel "$build/kel" --game "$build/tests/reliability/campaign_game" "$@"
