#!/usr/bin/env bash
# Runs a command with N Wine lanes for each Wine test bed, so that Win32 tests that show windows,
# move the mouse or kill their wineserver can run side by side: each lane is a copy of that
# Wine's prefix (so a wineserver of its own) and an Xvfb of its own. Whatever sources
# scripts/wine-env.sh under the command (scripts/wine-run.sh, the CTest emulator, and
# tests/e2e/e2e.sh) takes a free lane of its Wine (SD_WINE) and keeps it while it runs; with no
# lane free it waits. The lanes of both Wines are CTest resources too, wine8 and wine10 with N
# slots each, in the resource file $SD_LANES/resources.json that scripts/test.sh hands CTest: it then
# starts a test only when a lane of its Wine is free (RESOURCE_GROUPS, cmake/SetupDownload.cmake).
#   scripts/lanes.sh N COMMAND...     e.g. scripts/lanes.sh 4 ctest --preset win32 -j 4
#   SD_LANE_WINES     the Wines to make lanes for: "8 10" (the default), "8" or "10"
set -euo pipefail
[ $# -ge 2 ] || { sed -n 2,11p "$0" >&2; exit 2; }
n=$1
shift
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
unset SD_LANES SD_LANE SD_WINE_COPY
. "$here/xvfb.sh"
read -r -a wines <<<"${SD_LANE_WINES:-8 10}"

lanes="$(mktemp -d "${TMPDIR:-/tmp}/sd-lanes.XXXXXX")"
readlink /proc/self/ns/net >"$lanes/netns"
xvfb_pids=() warm=()
# in_lane WINE LANE COMMAND...: the command with the lane's Wine, display and prefix.
in_lane() {
  (
    export SD_WINE=$1 SD_LANE=$2 SD_WINE_VERSION=
    shift 2
    . "$here/wine-env.sh"
    "$@"
  )
}
warm_lane() { sd_wine_prefix_ready && sd_wine_server_up 600 && wine cmd /c exit; }
stop_lane() {
  local p
  for p in "$SD_LANE"/wine32*/; do
    [ -d "$p" ] && WINEPREFIX="$p" wineserver -k
  done
}
cleanup() {
  local lane p kills=()
  for lane in "$lanes"/wine*/lane*/; do
    [ -d "$lane" ] || continue
    in_lane "$(cat "$lane/sd_wine")" "${lane%/}" stop_lane >/dev/null 2>&1 &
    kills+=($!)
  done
  for p in "${kills[@]}"; do wait "$p" || true; done
  for p in "${xvfb_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  # Some GB of prefixes: nobody waits for them to go.
  rm -rf "$lanes" </dev/null >/dev/null 2>&1 &
}
trap cleanup EXIT

display="${DISPLAY:-}"
pools=""
for wine in "${wines[@]}"; do
  slots=""
  for ((i = 0; i < n; i++)); do
    lane="$lanes/wine$wine/lane$i"
    mkdir -p "$lane"
    echo "$wine" >"$lane/sd_wine"
    sd_start_xvfb
    xvfb_pids+=("$sd_xvfb_pid")
    echo "$DISPLAY" >"$lane/display"
    slots+="${slots:+, }{\"id\": \"$i\", \"slots\": 1}"
  done
  pools+="${pools:+, }\"wine$wine\": [$slots]"
done
echo "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{$pools}]}" >"$lanes/resources.json"
if [ -n "$display" ]; then DISPLAY="$display"; else unset DISPLAY; fi
# Each lane's prefix copied and its wineserver and desktop started, all at once: the first test
# in a lane does not pay for them. Nothing of this run's output reaches the lanes' processes,
# which outlive the command that starts them.
for lane in "$lanes"/wine*/lane*; do
  in_lane "$(cat "$lane/sd_wine")" "$lane" warm_lane >"$lane/warm.log" 2>&1 </dev/null &
  warm+=("$!:$lane")
done
for p in "${warm[@]}"; do
  wait "${p%%:*}" || { echo "lanes.sh: the Wine $(cat "${p#*:}/sd_wine") lane ${p#*:} did not start: $(tail -1 "${p#*:}/warm.log")" >&2; exit 1; }
done

SD_LANES="$lanes" "$@"
