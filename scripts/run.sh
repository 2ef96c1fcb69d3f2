#!/usr/bin/env bash
# The demo: builds SetupDownload.exe and two demo setup programs, serves those from a local
# support server on 127.0.0.1, stamps a copy of the exe with that server, its tokens and the
# setups' digests, and starts it under Wine. With a display ($DISPLAY) you click yourself and
# the demo ends when the window closes; without one (or with --headless) it runs in Xvfb, clicks
# through both buttons by itself and saves screen shots.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/win32"
demo="$build/demo"
# A few MiB at about 3 MB/s: long enough to watch the gauge move.
RATE=3000000
NOMIK_BYTES=$((6 * 1024 * 1024))
ORVANE_BYTES=$((8 * 1024 * 1024))

headless=0
[ "${1:-}" = --headless ] && headless=1
[ -n "${DISPLAY:-}" ] || headless=1

build_all() {
  "$root/scripts/deps.sh"
  # SD_WINE=10: the demo under Debian 13's Wine 10 (scripts/wine-env.sh), its root made once.
  [ "${SD_WINE:-8}" = 8 ] || "$root/scripts/wine10.sh" make
  cd "$root"
  cmake --preset win32 >/dev/null
  cmake --build --preset win32 --target SetupDownload sd_demo_setup sd_driver
}

prepare_demo() {
  rm -rf "$demo"
  mkdir -p "$demo/server"
  sd_make_setups "$demo/server" "$build/tools/demo_setup/sd_demo_setup.exe" "$NOMIK_BYTES" "$ORVANE_BYTES"
  sd_server_start "$demo/server" "$demo/server.log" --rate "$RATE" --lifetime 3600
  sd_stamp "$demo/server" "$build/app/SetupDownload.exe" "$demo/SetupDownload.exe" "$demo/release/settings.ini"
  echo "support server on 127.0.0.1:$SD_PORT, program in $demo"
}

start_program() {
  (cd "$demo" && exec wine SetupDownload.exe) &
  app_pid=$!
  sd_on_exit "$app_pid"
}

run_on_display() {
  start_program
  echo "SetupDownload runs on $DISPLAY; close its window to end the demo."
  wait "$app_pid" || true
}

percent_at_least() {
  local p
  p=$(drv children "$SD_TITLE" | awk -F'\t' '$3 ~ /[0-9]+%$/ { print $3; exit }' | sed -nE 's/.*[^0-9]([0-9]+)%$/\1/p')
  [ -n "$p" ] && [ "$p" -ge "$1" ]
}

wait_for() { # SECONDS COMMAND...
  local until=$((SECONDS + $1))
  shift
  until "$@" 2>/dev/null; do
    [ $SECONDS -lt $until ] || { echo "demo: gave up waiting for: $*" >&2; return 1; }
    sleep 0.1
  done
}

marker() { [ -s "$demo/$1.started" ]; }
shot() { sd_screenshot "$demo/$1" | sed 's/^/screenshot: /'; }

# Action 1, then action 2, with a picture before, during and after each.
click_through() {
  start_program
  drv wait-window "$SD_TITLE" 20000 >/dev/null
  sleep 0.5
  shot 1-start
  drv click-child "$SD_TITLE" "$SD_BUTTON1" >/dev/null
  wait_for 30 percent_at_least 30
  shot 2-nomik-transfer
  wait_for 60 drv wait-child-text "$SD_TITLE" "완료" 1000 >/dev/null
  wait_for 15 marker "$SD_NOMIK"
  sleep 0.5
  shot 3-nomik-done
  drv click-child "$SD_TITLE" "$SD_BUTTON2" >/dev/null
  wait_for 30 percent_at_least 30
  shot 4-orvane-transfer
  drv wait-gone "$SD_TITLE" 60000
  wait_for 15 marker "$SD_ORVANE"
  # Wine takes the window's pixels off the screen only when the process has ended.
  wait "$app_pid"
  sleep 0.5
  shot 5-orvane-done
  # Let the demo setups close their windows before the display goes.
  drv wait-gone "Nomik 3.0 데모 설치 프로그램" 10000 || true
  drv wait-gone "Orvane/Professional 데모 설치 프로그램" 10000 || true
  echo "both demo setups started: $(tr -d '\r' <"$demo/$SD_NOMIK.started" | head -n1), $(tr -d '\r' <"$demo/$SD_ORVANE.started" | head -n1)"
}

build_all
[ "$headless" = 1 ] && unset DISPLAY
SD_DRIVER="$build/tests/e2e/sd_driver.exe"
. "$root/scripts/e2e-lib.sh"
# On a display of our own, Wine's desktop process must go before it, or it reports the lost
# X connection on the way out.
finish() {
  [ -n "${sd_private_display:-}" ] && wineserver -k 2>/dev/null
  sd_cleanup
}
trap finish EXIT
prepare_demo
sd_display_up
sd_wine_up
if [ "$headless" = 1 ]; then click_through; else run_on_display; fi
