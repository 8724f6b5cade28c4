#!/usr/bin/env bash
# The concurrency campaign on one game folder with launches of the native kel
# and of kel.exe from two Wine prefixes ($WINEPREFIX and a second one beside
# it), some killed; both presets must be built. The test suite runs a short
# one of 12 trials.
#   scripts/mixed-campaign.sh [TRIALS] [more kill_campaign options]
#   (default 200; e.g. --seed N to repeat a campaign's choices)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/wine-env.sh
kel_start_display
exec bash tests/reliability/mixed-campaign.sh build/windows/kel.exe \
  build/windows/tests/reliability/campaign_shim.exe build/linux "${1:-200}" "${@:2}"
