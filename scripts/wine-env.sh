# Sourced: the Wine settings every Win32 run of this project uses.
# A 32-bit prefix of our own, no Mono/Gecko prompts, quiet, and a Korean locale so Hangul renders.
#   SD_WINEPREFIX     the prefix wineboot makes (default ~/.cache/setupdownload/wine32); every other
#                     prefix below is a copy of it, made in well under a second
#   SD_LANES          set by scripts/lanes.sh: this process takes a free lane there (a prefix and an
#                     X display no other process uses meanwhile) and keeps it until it exits
#   SD_WINE_COPY      outside a lane, a prefix of the caller's own, copied from SD_WINEPREFIX
#   SD_WINE_VERSION   win10: the prefix's copy that reports Windows 10 (unset: Wine's Windows 7)
#   SD_WINE_LANG      C.UTF-8 runs a program under an English locale instead
#   SD_WINE           which Wine: 8, the host's (Debian 12, the default), or 10, Debian 13's in a
#                     root of its own (scripts/wine10.sh); each has prefixes and lanes of its own
export WINEARCH=win32
sd_wine_base="${SD_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/setupdownload/wine32}"
sd_wine_bin="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wine10"
PATH=":$PATH:"
PATH="${PATH//:$sd_wine_bin:/:}"
PATH="${PATH#:}"
PATH="${PATH%:}"
# What a prefix's marker holds: a prefix made by another Wine, from another root or by another
# recipe (sd_prefix_recipe, raised when the base's making changes) is made anew.
sd_prefix_recipe=2
case "${SD_WINE:-8}" in
  8) sd_wine_id="" sd_wine_tag="" ;;
  10)
    . "$(dirname "$sd_wine_bin")/wine10.sh"
    sd_wine_id=$sd_w10_id sd_wine_tag=-wine10
    sd_wine_base="$sd_wine_base-$sd_w10_id"
    # wine, wineserver and wineboot are then the root's.
    PATH="$sd_wine_bin:$PATH"
    ;;
  *) echo "wine-env.sh: SD_WINE is 8 or 10, not $SD_WINE" >&2; return 1 ;;
esac
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG="${SD_WINE_LANG:-ko_KR.UTF-8}" LC_ALL="${SD_WINE_LANG:-ko_KR.UTF-8}"

# A lane is free when the process that took it has ended; the lock only covers the choice, so
# nothing started later inherits it.
sd_take_lane() {
  local lane owner fd
  [ -d "$SD_LANES/wine${SD_WINE:-8}" ] ||
    { echo "wine-env.sh: no lanes of Wine ${SD_WINE:-8} in $SD_LANES (SD_LANE_WINES, scripts/lanes.sh)" >&2; return 1; }
  while :; do
    exec {fd}>"$SD_LANES/lock"
    flock "$fd"
    for lane in "$SD_LANES/wine${SD_WINE:-8}"/lane*; do
      owner=$(cat "$lane/owner" 2>/dev/null || true)
      if [ -z "$owner" ] || ! kill -0 "$owner" 2>/dev/null; then
        echo $$ >"$lane/owner"
        exec {fd}>&-
        export SD_LANE="$lane"
        return 0
      fi
    done
    exec {fd}>&-
    sleep 0.2
  done
}

# A process started by one that holds a lane works in the same lane.
if [ -n "${SD_LANES:-}" ] && [ -z "${SD_LANE:-}" ]; then sd_take_lane || exit 1; fi
if [ -n "${SD_LANE:-}" ]; then
  SD_LANE_DISPLAY=$(cat "$SD_LANE/display")
  export DISPLAY="$SD_LANE_DISPLAY"
  WINEPREFIX="$SD_LANE/wine32"
elif [ -n "${SD_WINE_COPY:-}" ]; then
  WINEPREFIX="$SD_WINE_COPY$sd_wine_tag"
else
  WINEPREFIX="$sd_wine_base"
fi
export WINEPREFIX="$WINEPREFIX${SD_WINE_VERSION:+-$SD_WINE_VERSION}"

# Makes the prefix once: the base by wineboot, any other as a copy of the base, with the Windows
# version set. Concurrent callers wait on the lock instead of racing.
sd_wine_prefix_ready() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.sd-ready" ] || [ "$(cat "$WINEPREFIX/.sd-ready")" != "$sd_prefix_recipe$sd_wine_id" ]; then
      if [ "$WINEPREFIX" = "$sd_wine_base" ]; then
        if [ -n "$sd_wine_id" ] && ! sd_w10_ready; then
          echo "wine-env.sh: no Debian 13 root for Wine 10 at $sd_w10_root (scripts/wine10.sh make)" >&2
          exit 1
        fi
        DISPLAY= wineboot -i >/dev/null 2>&1 || true
        # A crash ends the program at once instead of waiting on winedbg's dialog, which nobody
        # closes here: a crashing test fails in its own time, not at CTest's timeout.
        DISPLAY= wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
          >/dev/null 2>&1 </dev/null 9>&- || { echo "wine-env.sh: no crash dialog setting in $WINEPREFIX" >&2; exit 1; }
        # Copies are taken of the files, so the registry must be on disk.
        wineserver -w
        [ -f "$WINEPREFIX/system.reg" ] || { echo "wine-env.sh: wineboot made no prefix in $WINEPREFIX" >&2; exit 1; }
      else
        WINEPREFIX="$sd_wine_base" sd_wine_prefix_ready || exit 1
        rm -rf "$WINEPREFIX"
        cp -a "$sd_wine_base" "$WINEPREFIX"
        rm -f "$WINEPREFIX/.sd-ready"
        if [ -n "${SD_WINE_VERSION:-}" ]; then
          # Without the lock, which the wineserver would keep; then that wineserver ends, or its
          # desktop, made without a display, would take no windows.
          DISPLAY= wine reg add 'HKCU\Software\Wine' /v Version /d "$SD_WINE_VERSION" /f >/dev/null 2>&1 \
            </dev/null 9>&- || { echo "wine-env.sh: no Windows version set in $WINEPREFIX" >&2; exit 1; }
          wineserver -k && wineserver -w
        fi
      fi
      printf '%s' "$sd_prefix_recipe$sd_wine_id" >"$WINEPREFIX/.sd-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
}

# Keeps one wineserver alive between runs: Debian's quits with its last client and a start
# during that shutdown stalls for seconds.
sd_wine_server_up() {
  wineserver -p"${1:-60}" >/dev/null 2>&1 || true
}
