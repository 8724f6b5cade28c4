#!/usr/bin/env bash
# Builds Pindrel natively, makes a demo game folder (demo/) with two replay
# sets and a stand-in game, switches and launches the set "＠慧音タソ", and
# shows what changed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh --minimal
cmake --preset linux >/dev/null
cmake --build --preset linux --target kel standin_game make_demo >/dev/null

demo=demo
rm -rf "$demo"
mkdir -p "$demo"
build/linux/make_demo "$demo" th08
cp build/linux/kel "$demo/kel"
cp build/linux/standin_game "$demo/th08"

list() { (cd "$demo" && find . -name '*.rpy' | sort | sed 's|^\./|  |'); }
echo "Demo game folder: $demo/   (kel.cfg names the stand-in game \"th08\")"
echo "Before:"; list > /tmp/pindrel-demo-before.txt; cat /tmp/pindrel-demo-before.txt
echo
echo "Running: (cd $demo && ./kel ＠慧音タソ)"
(cd "$demo" && ./kel ＠慧音タソ)
echo
echo "After:"; list > /tmp/pindrel-demo-after.txt; cat /tmp/pindrel-demo-after.txt
echo
echo "The game saw in replay/: $(tr '\n' ' ' < "$demo/seen-by-game.txt")"
echo "Changed:"
diff /tmp/pindrel-demo-before.txt /tmp/pindrel-demo-after.txt | sed -n 's/^</  removed/p; s/^>/  added  /p' || true
