#!/usr/bin/env bash
# Runs a command with N Wine lanes, so that Win32 tests that show windows, move the mouse or kill
# their wineserver can run side by side: each lane is a copy of the project's prefix (so a
# wineserver of its own) and an Xvfb of its own. Whatever sources scripts/wine-env.sh under the
# command (scripts/wine-run.sh, the CTest emulator, and tests/e2e/e2e.sh) takes a free lane and
# keeps it while it runs; with no lane free it waits. Run at most N such tests at once.
#   scripts/lanes.sh N COMMAND...     e.g. scripts/lanes.sh 4 ctest --preset win32 -j 4
set -euo pipefail
[ $# -ge 2 ] || { sed -n 2,7p "$0" >&2; exit 2; }
n=$1
shift
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
unset SD_LANES SD_LANE SD_WINE_COPY
. "$here/xvfb.sh"

lanes="$(mktemp -d "${TMPDIR:-/tmp}/sd-lanes.XXXXXX")"
readlink /proc/self/ns/net >"$lanes/netns"
xvfb_pids=() warm=()
cleanup() {
  local p kills=()
  for p in "$lanes"/lane*/wine32*/; do
    [ -d "$p" ] || continue
    WINEPREFIX="$p" wineserver -k >/dev/null 2>&1 &
    kills+=($!)
  done
  for p in "${kills[@]}"; do wait "$p" || true; done
  for p in "${xvfb_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  # Some GB of prefixes: nobody waits for them to go.
  rm -rf "$lanes" </dev/null >/dev/null 2>&1 &
}
trap cleanup EXIT

display="${DISPLAY:-}"
for ((i = 0; i < n; i++)); do
  mkdir "$lanes/lane$i"
  sd_start_xvfb
  xvfb_pids+=("$sd_xvfb_pid")
  echo "$DISPLAY" >"$lanes/lane$i/display"
done
if [ -n "$display" ]; then DISPLAY="$display"; else unset DISPLAY; fi
# Each lane's prefix copied and its wineserver and desktop started, all at once: the first test
# in a lane does not pay for them. Nothing of this run's output reaches the lanes' processes,
# which outlive the command that starts them.
for ((i = 0; i < n; i++)); do
  (
    export SD_LANE="$lanes/lane$i" SD_WINE_VERSION=
    . "$here/wine-env.sh"
    sd_wine_prefix_ready && sd_wine_server_up 600 && wine cmd /c exit
  ) >/dev/null 2>&1 </dev/null &
  warm+=($!)
done
for p in "${warm[@]}"; do wait "$p"; done

SD_LANES="$lanes" "$@"
