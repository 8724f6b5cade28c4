#!/usr/bin/env bash
# Builds Pindrel, makes a demo game folder with two replay sets and a
# stand-in game, and
#   1. switches and launches the set "＠慧音タソ" from the command line
#      (native build) and shows what changed;
#   2. opens the main window of kel.exe on a second demo folder under Wine:
#      on this machine's display when there is one, otherwise on a virtual
#      display, saving a screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target kel standin_game make_demo >/dev/null

demo=demo/command-line
rm -rf demo
mkdir -p "$demo"
build/linux/make_demo "$demo" th08
cp build/linux/kel "$demo/kel"
cp build/linux/standin_game "$demo/th08"

list() { (cd "$demo" && find . -name '*.rpy' | sort | sed 's|^\./|  |'); }
echo "== 1. Command-line mode in $demo/ (kel.cfg names the stand-in game \"th08\")"
echo "Before:"; list > /tmp/pindrel-demo-before.txt; cat /tmp/pindrel-demo-before.txt
echo "Running: (cd $demo && ./kel ＠慧音タソ)"
(cd "$demo" && ./kel ＠慧音タソ)
echo "After:"; list > /tmp/pindrel-demo-after.txt; cat /tmp/pindrel-demo-after.txt
echo "The game saw in replay/: $(tr '\n' ' ' < "$demo/seen-by-game.txt")"
echo "Changed:"
diff /tmp/pindrel-demo-before.txt /tmp/pindrel-demo-after.txt | sed -n 's/^</  gone   /p; s/^>/  new    /p' || true
echo

echo "== 2. The main window (kel.exe under Wine)"
cmake --preset windows >/dev/null
cmake --build --preset windows --target kel standin_game >/dev/null
win=demo/window
mkdir -p "$win"
build/linux/make_demo "$win" th08.exe
cp build/windows/kel.exe "$win/"
cp build/windows/standin_game.exe "$win/th08.exe"

. scripts/wine-env.sh
export LANG=ja_JP.UTF-8
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "Opening the window on $DISPLAY; close it to end the demo."
  (cd "$win" && wine kel.exe)
else
  unset DISPLAY # none, or one that does not answer: a virtual one of its own
  kel_start_display
  kel_start_wine
  trap kel_stop_wine EXIT
  (cd "$win" && wine kel.exe >/dev/null 2>&1 &)
  for _ in $(seq 100); do
    xwininfo -root -tree 2>/dev/null | grep -q '"Pindrel"' && break
    sleep 0.2
  done
  sleep 2
  mkdir -p build
  geometry=$(xwininfo -name Pindrel 2>/dev/null |
    awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2}
         END{if (w) printf "%dx%d+%d+%d", w, h, x, y}')
  if [ -n "$geometry" ]; then
    import -window root -crop "$geometry" +repage build/demo-window.png
  else
    import -window root build/demo-window.png
  fi
  wineserver -k >/dev/null 2>&1 || true
  echo "No display here: the window ran on a virtual display; screenshot saved to build/demo-window.png"
fi
