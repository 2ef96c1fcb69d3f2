# Sourced: the Wine settings every Win32 run of this project uses.
# A 32-bit prefix of our own, no Mono/Gecko prompts, quiet, and a Korean locale so Hangul renders.
export WINEARCH=win32
export WINEPREFIX="${SD_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/setupdownload/wine32}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
# SD_WINE_LANG=C.UTF-8 runs a program under an English locale instead.
export LANG="${SD_WINE_LANG:-ko_KR.UTF-8}" LC_ALL="${SD_WINE_LANG:-ko_KR.UTF-8}"

# Creates the prefix once; concurrent callers wait on the lock instead of racing wineboot.
sd_wine_prefix_ready() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.sd-ready" ]; then
      DISPLAY= wineboot -i >/dev/null 2>&1 || true
      wineserver -w
      touch "$WINEPREFIX/.sd-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
}

# Keeps one wineserver alive between runs: Debian's quits with its last client and a start
# during that shutdown stalls for seconds.
sd_wine_server_up() {
  wineserver -p"${1:-60}" >/dev/null 2>&1 || true
}
