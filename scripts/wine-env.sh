# Sourced by the scripts: one X display and one Wine server for the whole run.
# The server keeps Wine's background services up, so each program start under
# Wine is quick, and they keep the display they started with.
export WINEPREFIX=${WINEPREFIX:-$HOME/.wine-pindrel}
export WINEDEBUG=${WINEDEBUG:--all}
export LANG_FOR_WINE=ja_JP.UTF-8

kel_start_display() {
  if [ -z "${DISPLAY:-}" ] || [ "${CI:-}" = "true" ]; then
    export DISPLAY=:99
    if ! xdpyinfo -display "$DISPLAY" >/dev/null 2>&1; then
      Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
      KEL_XVFB_PID=$!
      for _ in $(seq 50); do xdpyinfo -display "$DISPLAY" >/dev/null 2>&1 && break; sleep 0.1; done
    fi
  fi
}

kel_start_wine() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    # No Mono or Gecko: kel needs neither, and their installers would ask.
    WINEDLLOVERRIDES="mscoree,mshtml=" LANG=ja_JP.UTF-8 wineboot -i >/dev/null 2>&1 || true
    wineserver -w || true
  fi
  LANG=ja_JP.UTF-8 wineserver -p >/dev/null 2>&1 || true
  LANG=ja_JP.UTF-8 wine wineboot >/dev/null 2>&1 || true
}

kel_stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "${KEL_XVFB_PID:-}" ]; then kill "$KEL_XVFB_PID" 2>/dev/null || true; fi
}
