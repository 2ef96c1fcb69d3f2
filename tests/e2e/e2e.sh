#!/usr/bin/env bash
# One end-to-end scenario: SetupDownload.exe under Wine, clicked by sd_driver, against the
# support server. Usage: e2e.sh SCENARIO SETUPDOWNLOAD_EXE SD_DRIVER_EXE DEMO_SETUP_EXE OUT_DIR
# Each scenario works in OUT_DIR/SCENARIO, where its screen shots and the server log stay.
# Environment: SD_E2E_DISPLAY to run on that display, SD_E2E_WINEPREFIX for another prefix.
# e2e.sh --list prints the scenarios, NAME [TAG...] a line, as tests/e2e/CMakeLists.txt reads them.
# shellcheck disable=SC1090,SC2034 # the groups' files, sourced by their names, use what this sets
set -u
here="$(cd "$(dirname "$0")" && pwd)"

# Every scenario, a row each: NAME GROUP [TAG...]. Its steps are scenario_NAME in
# scenarios/GROUP.sh, beside the support server's options it needs (server_options[NAME]; none
# if not given). CMake registers it as the test e2e_NAME (label e2e) under each Wine. Its tags:
# wine and linux are labels that leave it out on Windows itself, for what only Wine has (its DLL
# overrides, its registry and restart for 120 dpi) and what Linux's tools do (osslsigncode,
# Debian's web servers); win10 runs it once more as e2e_NAME_win10, in a prefix that reports
# Windows 10, for what depends on the Windows version (the gauge's live region, the DLL search).
scenario_table="
start_layout                   window
scaled_120dpi                  window   wine
window_menu                    window
drag_and_resize                window
hover                          window
hangul_english_locale          window
action1_success                transfer
action2_success                transfer
action2_404                    transfer
action2_corrupt                transfer
close_button_during_transfer   close
alt_f4_during_transfer         close
task_bar_close_during_transfer close
task_bar_close_idle            close
click_during_transfer          input
keys                           input
keys_during_transfer           input
access_keys                    input
input_during_wait              input
accessible                     input    win10
socket_library_missing         trust    wine
planted_dlls                   trust    win10
planted_settings               trust
relocated_resources            trust
crafted_resource_ids           trust
unstamped_exe                  trust
stamped_and_signed             release  linux
nginx_php_fpm                  release  linux
apache_mod_php                 release  linux
"
declare -A server_options=()
SLOW_RATE=150000
# The transfers whose checks run while they are under way: the server holds a body past its
# first quarter (a byte now and then) until the scenario opens the gate, so the checks find the
# transfer running however long a loaded machine makes them take.
GATED="--rate $SLOW_RATE --gate GATE"

# NAME GROUP for each scenario_NAME that a group's file defines.
defined_scenarios() {
  local file
  for file in "$here"/scenarios/*.sh; do
    (
      set +u
      . "$file" >/dev/null
      declare -F | sed -n "s/^declare -f scenario_\(.*\)/\1 $(basename "$file" .sh)/p"
    )
  done
}

# The rows as NAME [TAG...], once each group's file is found to define its rows' scenarios and
# no other: a scenario without a row would never run.
list_scenarios() {
  local -x LC_ALL=C
  local faults
  faults=$(
    awk 'NF { print $1 }' <<<"$scenario_table" | sort | uniq -d | sed 's/$/: two rows/'
    awk 'NF { for (i = 3; i <= NF; i++) if ($i !~ /^(wine|linux|win10)$/) print $1 ": no tag " $i }' <<<"$scenario_table"
    comm -3 <(awk 'NF { print $1, $2 }' <<<"$scenario_table" | sort -u) <(defined_scenarios | sort) |
      awk -F'\t' '$1 != "" { split($1, r, " "); print r[1] ": no scenario_" r[1] " in scenarios/" r[2] ".sh" }
                  $2 != "" { split($2, d, " "); print "scenario_" d[1] " in scenarios/" d[2] ".sh: no row" }'
  )
  [ -z "$faults" ] || { sed 's/^/e2e.sh: /' <<<"$faults" >&2; return 1; }
  awk 'NF { $2 = ""; sub("  ", " "); sub(" $", ""); print }' <<<"$scenario_table"
}
if [ "$*" = --list ]; then list_scenarios; exit; fi

[ $# -eq 5 ] || { sed -n 2,6p "$0" >&2; exit 2; }
scenario=$1 app=$2 SD_DRIVER=$3 demo=$4 out=$5
group=$(awk -v s="$scenario" '$1 == s { print $2 }' <<<"$scenario_table")
[ -n "$group" ] || { echo "unknown scenario $scenario" >&2; exit 2; }

# Under Debian 13's Wine 10 (SD_WINE=10, scripts/wine-env.sh) in a folder of its own, OUT_DIR-wine10.
[ "${SD_WINE:-8}" = 8 ] || out="$out-wine$SD_WINE"
# A Wine prefix (so a wineserver) of its own: a lane's under scripts/lanes.sh, else one per build
# tree; windows of other Wine tests, or of another tree's e2e run at the same time, cannot be
# mistaken for the program's.
mkdir -p "$out"
export SD_WINE_COPY="${SD_E2E_WINEPREFIX:-$(cd "$out" && pwd)/wine32}"
. "$here/../../scripts/e2e-lib.sh"
# The scaled scenario changes the prefix's resolution, so it keeps a prefix of its own.
if [ "$scenario" = scaled_120dpi ]; then export WINEPREFIX="$WINEPREFIX-120dpi"; fi

TEXT_START="1~2 버튼을 클릭하여 설치 프로그램 을 다운로드합니다..."
TEXT_BUSY=" 파일 다운로드중..."
TEXT_DONE=" 파일 다운로드 완료..."
TEXT_FAILED="파일 다운로드를 실패하였습니다...다음에 진행하여 주시기 바랍니다..."
# The caption buttons' centres: this far from the right edge (close) and the left edge (menu).
CAPTION_BUTTON_INSET=18
CAPTION_BUTTON_Y=15

failures=0
check() { # DESCRIPTION COMMAND...: the command's status, so that what needs it can be skipped
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); return 1; fi
}

# Every wait for what the program does gives it 10 s or more: on a loaded machine each driver
# call alone can take a second or two.
poll() { # SECONDS COMMAND...: true as soon as the command is; quiet until the last try, which
  # comes at once when the program has ended before doing what is awaited of it
  local until=$((SECONDS + $1))
  shift
  while ! "$@" 2>/dev/null; do
    if [ $SECONDS -ge $until ] || ended_before "$1"; then "$@"; return; fi
    sleep 0.1
  done
}
# What is awaited beside the program or after it: the setup it started, the end itself, a file of
# another process.
BESIDE_THE_PROGRAM=" marker_names app_exited test "
ended_before() { # COMMAND: the program has ended, and the command awaits something of it
  [ -n "${app_pid:-}" ] && [[ "$BESIDE_THE_PROGRAM" != *" $1 "* ]] && ! kill -0 "$app_pid" 2>/dev/null || return 1
  local rc=0
  wait "$app_pid" || rc=$?
  echo "  the program has ended (exit status $rc)" >&2
}

children() { drv children "$SD_TITLE"; }
# The gauge is the child whose text ends in a percentage.
gauge_line() { children | awk -F'\t' '$3 ~ /[0-9]+%$/ { print; exit }'; }
gauge_text() { gauge_line | cut -f3; }
gauge_rect() { gauge_line | cut -f2; }
percent() { gauge_text | sed -nE 's/.*[^0-9]([0-9]+)%$/\1/p'; }
child_rect() { children | awk -F'\t' -v t="$1" '$3 == t { print $2; exit }'; }
window_rect() { drv window-rect "$SD_TITLE"; }

window_up() { drv window-rect "$SD_TITLE" >/dev/null 2>&1; }
app_running() { kill -0 "$app_pid" 2>/dev/null; }
app_exited() { ! app_running; }
gauge_is() { [ "$(gauge_text)" = "$1" ] || { echo "  gauge shows \"$(gauge_text)\"" >&2; return 1; }; }
gauge_starts() { case "$(gauge_text)" in "$1"*) ;; *) echo "  gauge shows \"$(gauge_text)\"" >&2; return 1 ;; esac; }
percent_at_least() { local p; p=$(percent); [ -n "$p" ] && [ "$p" -ge "$1" ]; }
same_file() { cmp -s "$1" "$2" || { echo "  $1 differs from $2" >&2; return 1; }; }
absent() { [ ! -e "$1" ] || { echo "  $1 exists" >&2; return 1; }; }
marker_names() { [ "$(head -n1 "$1.started" 2>/dev/null | tr -d '\r')" = "$(basename "$1")" ]; }
marker_appears() { poll 10 marker_names "$1"; }
no_marker_within() { sleep "$2"; absent "$1.started"; }
requests() { local n; n=$(grep -c '"head"' "$work/server.log" 2>/dev/null); echo "${n:-0}"; }
no_connection_in() { # SERVER_LOG: the server never saw a connection, not even one without a request
  local n
  n=$(grep -c '"accepted"' "$1" 2>/dev/null)
  [ "${n:-0}" = 0 ] || { echo "  $n connection(s) in $1" >&2; return 1; }
}
request_count_is() { [ "$(requests)" = "$1" ] || { echo "  $(requests) requests in the log" >&2; return 1; }; }

# The exact request head the program must send for ACTION (1 or 2), Host without the port, with
# the token of the settings the exe was stamped with.
request_head_is() { # INDEX ACTION
  python3 - "$work/server.log" "$1" "$2" "$settings" <<'EOF'
import configparser, json, os, sys
heads = [e["head"] for e in map(json.loads, open(sys.argv[1])) if "head" in e]
stamped = configparser.ConfigParser()
stamped.read(sys.argv[4], encoding="utf-8-sig")
section = {"1": "Nomik30", "2": "OrvanePro"}[sys.argv[3]]
ids = "&ct_id={}&pds_id={}&f={}".format(os.environ[f"SD_{section.upper()}_CT_ID"],
                                        os.environ[f"SD_{section.upper()}_PDS_ID"], stamped[section]["Token"])
want = ("GET " + os.environ["SD_DOWNLOAD_QUERY"] + ids + " HTTP/1.1\r\n"
        "Host: 127.0.0.1\r\nAccept: text/html, */*\r\n"
        "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\nContent-Type: text/html\r\n\r\n")
got = heads[int(sys.argv[2])] if len(heads) > int(sys.argv[2]) else None
if got != want:
    print(f"  request was {got!r}\n  expected    {want!r}", file=sys.stderr)
    sys.exit(1)
EOF
}

exit_code_is() { # CODE: the program's exit status once it ended
  local rc=0
  wait "$app_pid" || rc=$?
  [ "$rc" = "$1" ] || { echo "  exit code $rc" >&2; return 1; }
}

as_shot_line() { sed 's/^/  screenshot: /'; }
shot() { sd_screenshot "$work/$1" | as_shot_line; }

start_app() { # [WINEDLLOVERRIDES for the program]
  (cd "$work" && WINEDLLOVERRIDES="${1:-$WINEDLLOVERRIDES}" SD_DEMO_SECONDS=2 exec ${SD_EMULATOR:+"$SD_EMULATOR"} ./SetupDownload.exe) &
  app_pid=$!
  sd_on_exit "$app_pid"
  poll 20 window_up || { echo "FAIL the window did not appear"; exit 1; }
  sleep 0.5
}

click() { drv click-child "$SD_TITLE" "$1" >/dev/null; }
click_close() {
  local l t r b
  read -r l t r b <<<"$(window_rect)"
  drv click-at "$SD_TITLE" $((r - l - CAPTION_BUTTON_INSET)) $CAPTION_BUTTON_Y >/dev/null
}

wait_busy() { poll 20 gauge_starts "$TEXT_BUSY" 2>/dev/null && poll 20 percent_at_least "$1"; }
open_gate() { touch "$work/gate"; }

# The window menu, a popup of class #32768: it shows within 3 s, or it is not there.
menu_open() { drv wait-popup "$SD_TITLE" "#32768" 10000 >/dev/null; }
menu_closed() { ! drv wait-popup "$SD_TITLE" "#32768" 0 >/dev/null 2>&1; }

# The scenario's steps, with its group's helpers and the server options it needs.
. "$here/scenarios/$group.sh"

# With a display of our own, Wine's desktop process must not outlive it: end this prefix's
# processes (demo setups included) before the display goes.
finish() {
  [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null
  [ -n "${sd_private_display:-}" ] && wineserver -k 2>/dev/null
  sd_cleanup
}

main() {
  trap finish EXIT
  work="$out/$scenario"
  rm -rf "$work"
  mkdir -p "$work"
  # A display of its own unless told otherwise: under ctest -j other tests' windows would share
  # the screen, take the real clicks and spoil the pictures. SD_E2E_DISPLAY=:0 to watch.
  if [ -n "${SD_E2E_DISPLAY:-}" ]; then export DISPLAY="$SD_E2E_DISPLAY"; else unset DISPLAY; fi
  sd_display_up || exit 1
  # Wine's desktop stays on the display it started on: a wineserver left by an earlier test in
  # this prefix goes first.
  [ -n "${sd_private_display:-}" ] && { wineserver -k && wineserver -w; } 2>/dev/null
  sd_wine_up
  drv wait-gone "$SD_TITLE" 10000 || { echo "FAIL a window of an earlier run is still open"; exit 1; }
  sd_make_setups "$work/served" "$demo"
  local options=${server_options[$scenario]:-}
  # shellcheck disable=SC2086 # the options are words
  sd_server_start "$work/served" "$work/server.log" ${options//GATE/$work/gate} || exit 1
  # The settings the exe is stamped with; kept in a folder of their own, not beside the exe.
  settings="$work/release/settings.ini"
  sd_stamp "$work/served" "$app" "$work/SetupDownload.exe" "$settings" || { echo "FAIL stamping the exe"; exit 1; }
  echo "scenario $scenario in $work (DISPLAY=${DISPLAY:-none}, server port $SD_PORT)"
  "scenario_$scenario"
  echo "$scenario: $failures failed check(s)"
  [ "$failures" -eq 0 ]
}

main
