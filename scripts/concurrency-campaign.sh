#!/usr/bin/env bash
# The full concurrency campaign: pairs and triples of launches of kel,
# natively built, started together or up to 2 s apart, some of them killed;
# one launch at a time may run a game, the others must be refused, and every
# replay must survive. The test suite runs a short one of 20 trials.
#   scripts/concurrency-campaign.sh [BUILD_DIR] [TRIALS] [more kill_campaign options]
#   (defaults: build/linux, 200; e.g. --seed N to repeat a campaign's choices)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/linux}")
trials=${2:-200}
shift $(( $# > 2 ? 2 : $# ))

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target kel campaign_game kill_campaign >/dev/null
exec "$build/tests/reliability/kill_campaign" --concurrent --trials "$trials" \
  --kel "$build/kel" --game "$build/tests/reliability/campaign_game" "$@"
