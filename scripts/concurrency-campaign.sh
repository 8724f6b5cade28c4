#!/usr/bin/env bash
# The full concurrency campaign: pairs and triples of launches of kel,
# natively built, started together or up to 2 s apart, some of them killed;
# one launch at a time may run a game, the others must be refused, and every
# replay must survive. The test suite runs a short one of 20 trials.
#   scripts/concurrency-campaign.sh [BUILD_DIR] [TRIALS] [more kill_campaign options]
#   (defaults: build/linux, 200; e.g. --seed N to repeat a campaign's choices)
set -euo pipefail
# The same program and build as the kill campaign, in its concurrent mode.
exec bash "$(dirname "$0")/kill-campaign.sh" "${1:-}" "${2:-200}" --concurrent "${@:3}"
