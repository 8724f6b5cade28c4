# Sourced by the scripts: X displays and Wine servers for a run. A server
# kept up keeps Wine's background services up, so each program start under
# Wine is quick, and they keep the display they started with.
#
# The test command gives each group of window tests an X display and a Wine
# prefix of its own; ctest hands a window test its group as a "display"
# resource, and the group's file sets DISPLAY and the prefixes for it.
kel_use_group() {
  local group=${CTEST_RESOURCE_GROUP_0_DISPLAY:-}
  [ -n "$group" ] && [ -n "${KEL_GROUPS_DIR:-}" ] || return 0
  group=${group#id:}
  group=${group%%,*}
  # shellcheck source=/dev/null
  . "$KEL_GROUPS_DIR/$group.env"
}
kel_use_group

export WINEPREFIX=${WINEPREFIX:-$HOME/.wine-pindrel}
export WINEDEBUG=${WINEDEBUG:--all}
export LANG_FOR_WINE=ja_JP.UTF-8

# Starts an Xvfb on a display number no other server holds and sets VAR to
# it (":N"): kel_new_display VAR. Its process id goes to KEL_XVFB_PIDS (for
# kel_stop_displays) and, when KEL_XVFB_PID_FILE names one, to that file.
kel_new_display() {
  local out=$1 fifo number pid
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/kel-xvfb-XXXXXX")
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  pid=$!
  number=$(timeout 30 head -n 1 "$fifo" || true)
  rm -f "$fifo"
  if [ -z "$number" ]; then
    kill "$pid" 2>/dev/null || true
    echo "Xvfb did not start" >&2
    return 1
  fi
  KEL_XVFB_PIDS="${KEL_XVFB_PIDS:-} $pid"
  if [ -n "${KEL_XVFB_PID_FILE:-}" ]; then echo "$pid" >>"$KEL_XVFB_PID_FILE"; fi
  printf -v "$out" ':%s' "$number"
}

# An X display for scripts run by hand: the caller's, else one of its own.
kel_start_display() {
  if [ -z "${DISPLAY:-}" ]; then
    kel_new_display DISPLAY
    export DISPLAY
  fi
}

# Boots WINEPREFIX when it is new and keeps its server up.
kel_start_wine() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    # No Mono or Gecko: kel needs neither, and their installers would ask.
    WINEDLLOVERRIDES="mscoree,mshtml=" LANG=ja_JP.UTF-8 wineboot -i >/dev/null 2>&1 || true
    wineserver -w || true
  fi
  LANG=ja_JP.UTF-8 wineserver -p >/dev/null 2>&1 || true
  LANG=ja_JP.UTF-8 wine wineboot >/dev/null 2>&1 || true
}

# Stops WINEPREFIX's server and the displays this shell started.
kel_stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
  kel_stop_displays
}

kel_stop_displays() {
  local pid
  for pid in ${KEL_XVFB_PIDS:-}; do kill "$pid" 2>/dev/null || true; done
  KEL_XVFB_PIDS=
}

# A booted prefix to copy, made once per machine: booting takes long, a copy
# a second (after a Wine upgrade, Wine brings each copy up to date at its
# first start). Made aside and moved into place, under a lock, so that two
# runs neither boot it twice nor copy a half-made one. Its own server is
# never left running. Booted under ja_JP.UTF-8, unless a locale is given
# (kel_base_prefix en_US.UTF-8): an English-speaking player's prefix, whose
# fonts and system settings Wine made for English, goes beside it.
kel_base_prefix() {
  local locale=${1:-ja_JP.UTF-8} base=${KEL_WINE_BASE:-$HOME/.cache/pindrel/wine-base}
  [ "$locale" = ja_JP.UTF-8 ] || base=$base-${locale%%.*}
  mkdir -p "$(dirname "$base")"
  (
    flock 9
    if [ ! -f "$base/system.reg" ]; then
      rm -rf "$base.new"
      WINEPREFIX=$base.new WINEDLLOVERRIDES="mscoree,mshtml=" LANG=$locale \
        wineboot -i >/dev/null 2>&1 || true
      WINEPREFIX=$base.new wineserver -w || true
      [ -f "$base.new/system.reg" ] || { echo "wineboot made no prefix" >&2; exit 1; }
      rm -rf "$base"
      mv "$base.new" "$base"
    fi
  ) 9>"$base.lock"
  KEL_BASE_PREFIX=$base
}

# Copies the base prefix to DEST. Wine's own DLLs (most of its size) are
# linked, not copied: Wine only reads them; everything it writes (the
# registry, the user's folders) is a copy of its own.
kel_copy_prefix() {
  local dest=$1 sys=drive_c/windows/system32
  mkdir -p "$dest/drive_c/windows"
  (cd "$KEL_BASE_PREFIX" && find . -mindepth 1 -maxdepth 1 ! -name drive_c -exec cp -a {} "$dest/" \;)
  (cd "$KEL_BASE_PREFIX/drive_c" && find . -mindepth 1 -maxdepth 1 ! -name windows -exec cp -a {} "$dest/drive_c/" \;)
  (cd "$KEL_BASE_PREFIX/drive_c/windows" && find . -mindepth 1 -maxdepth 1 ! -name system32 -exec cp -a {} "$dest/drive_c/windows/" \;)
  cp -al "$KEL_BASE_PREFIX/$sys" "$dest/$sys" 2>/dev/null || cp -a "$KEL_BASE_PREFIX/$sys" "$dest/$sys"
}

# The tests across two prefixes: sets `first` (WINEPREFIX) and `second`
# (KEL_SECOND_WINEPREFIX, else the first's path with a "2") and brings the
# second up, and with "both" the first too: kel_two_prefixes [both]
kel_two_prefixes() {
  first=${WINEPREFIX:-$HOME/.wine}
  second=${KEL_SECOND_WINEPREFIX:-${first%/}2}
  if [ "${1:-}" = both ]; then WINEPREFIX=$first kel_start_wine; fi
  WINEPREFIX=$second kel_start_wine
}

# Exits 77 (skipped) unless the native build DIR has every program named
# (relative to it): kel_need_native DIR PROGRAM...
kel_need_native() {
  local native=$1 program
  shift
  for program in "$@"; do
    [ -x "$native/$program" ] || {
      echo "no native build at $native (build the linux preset first)"
      exit 77
    }
  done
}

# Configures BUILD_DIR as the fuzz preset (clang, ASan and UBSan) unless it
# is already configured: kel_configure_fuzz ROOT BUILD_DIR
kel_configure_fuzz() {
  [ -f "$2/CMakeCache.txt" ] || (cd "$1" && cmake --preset fuzz -B "$2" >/dev/null)
}
