#!/usr/bin/env bash
# One end-to-end scenario: SetupDownload.exe under Wine, clicked by sd_driver, against the
# support server. Usage: e2e.sh SCENARIO SETUPDOWNLOAD_EXE SD_DRIVER_EXE DEMO_SETUP_EXE OUT_DIR
# Each scenario works in OUT_DIR/SCENARIO, where its screen shots and the server log stay.
# Environment: SD_E2E_DISPLAY to run on that display, SD_E2E_WINEPREFIX for another prefix.
set -u
[ $# -eq 5 ] || { sed -n 2,5p "$0" >&2; exit 2; }
scenario=$1 app=$2 SD_DRIVER=$3 demo=$4 out=$5
# Under Debian 13's Wine 10 (SD_WINE=10, scripts/wine-env.sh) in a folder of its own, OUT_DIR-wine10.
[ "${SD_WINE:-8}" = 8 ] || out="$out-wine$SD_WINE"
here="$(cd "$(dirname "$0")" && pwd)"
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
SLOW_RATE=150000
# How long the server holds action 1's answer back while the program waits without pumping.
HOLD_SECONDS=6

# scenario -> support server options
declare -A server_options=(
  [start_layout]=""
  [action1_success]=""
  [action2_success]=""
  [action2_404]="--fail 404"
  [action2_corrupt]="--fail corrupt"
  [close_button_during_transfer]="--rate $SLOW_RATE"
  [alt_f4_during_transfer]="--rate $SLOW_RATE"
  [task_bar_close_during_transfer]="--rate $SLOW_RATE"
  [task_bar_close_idle]=""
  [click_during_transfer]="--rate $SLOW_RATE"
  [socket_library_missing]=""
  [planted_dlls]=""
  [scaled_120dpi]=""
  [window_menu]=""
  [drag_and_resize]=""
  [hover]=""
  [stamped_and_signed]=""
  [planted_settings]=""
  [relocated_resources]=""
  [crafted_resource_ids]=""
  [unstamped_exe]=""
  [keys]=""
  [keys_during_transfer]="--rate $SLOW_RATE"
  [access_keys]="--fail 404"
  [input_during_wait]="--fail 404 --hold-head $SD_NOMIK=$HOLD_SECONDS"
  [accessible]="--rate $((SLOW_RATE / 3))"
  [hangul_english_locale]=""
)
# The release served by the reference endpoint under nginx and Apache.
. "$here/web_servers.sh"

failures=0
check() { # DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

poll() { # SECONDS COMMAND...: true as soon as the command is; quiet until the last try
  local until=$((SECONDS + $1))
  shift
  while ! "$@" 2>/dev/null; do
    [ $SECONDS -lt $until ] || { "$@"; return; }
    sleep 0.1
  done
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
window_absent() { ! window_up; }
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
sent_before() { # UNIX_TIME: the server had begun sending the body's last piece by then
  python3 - "$work/server.log" "$1" <<'EOF'
import json, sys
done = [e["time"] for e in map(json.loads, open(sys.argv[1])) if "done" in e]
if not done or done[0] > float(sys.argv[2]):
    print(f"  body sent at {done[0] if done else 'never'}, window gone at {sys.argv[2]}", file=sys.stderr)
    sys.exit(1)
EOF
}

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

size_of() { local l t r b; read -r l t r b <<<"$1"; echo "$((r - l)) $((b - t))"; }

# Window-relative expectations at 96 dpi: 7 px frame, 30 px caption, panel at client y 67.
offset_is() { # RECT DX DY W H
  local l t r b wl wt
  read -r l t r b <<<"$1"
  read -r wl wt _ _ <<<"$(window_rect)"
  [ "$((l - wl)) $((t - wt)) $((r - l)) $((b - t))" = "$2 $3 $4 $5" ] ||
    { echo "  at $((l - wl)),$((t - wt)) size $((r - l))x$((b - t)), want $2,$3 size $4x$5" >&2; return 1; }
}

# The designed client size or the designed outer size may be the one kept.
outer_size_ok() {
  local size
  size=$(size_of "$(window_rect)")
  case "$size" in "673 157" | "675 157") ;; *) echo "  outer size $size" >&2; return 1 ;; esac
}

as_shot_line() { sed 's/^/  screenshot: /'; }
shot() { sd_screenshot "$work/$1" | as_shot_line; }

start_app() { # [WINEDLLOVERRIDES for the program]
  (cd "$work" && WINEDLLOVERRIDES="${1:-$WINEDLLOVERRIDES}" SD_DEMO_SECONDS=2 exec ${SD_EMULATOR:+"$SD_EMULATOR"} ./SetupDownload.exe) &
  app_pid=$!
  sd_on_exit "$app_pid"
  drv wait-window "$SD_TITLE" 20000 >/dev/null || { echo "FAIL the window did not appear"; exit 1; }
  sleep 0.5
}

click() { drv click-child "$SD_TITLE" "$1" >/dev/null; }
click_close() {
  local l t r b
  read -r l t r b <<<"$(window_rect)"
  drv click-at "$SD_TITLE" $((r - l - CAPTION_BUTTON_INSET)) $CAPTION_BUTTON_Y >/dev/null
}

wait_busy() { poll 20 gauge_starts "$TEXT_BUSY" 2>/dev/null && poll 20 percent_at_least "$1"; }

scenario_start_layout() {
  shot before
  start_app
  shot start
  check "initial gauge text" gauge_is "${TEXT_START}0%"
  check "outer size 673 x 157 (client 659 x 120) or 675 x 157" outer_size_ok
  check "left button at client 6,72, 316 x 39" offset_is "$(child_rect "$SD_BUTTON1")" 13 102 316 39
  check "right button at client 333,72, 316 x 39" offset_is "$(child_rect "$SD_BUTTON2")" 340 102 316 39
  check "gauge fills its panel inset by 2" offset_is "$(gauge_rect)" 9 32 655 63
  check "corners cut by the outline mask" python3 "$here/pixels.py" corners "$work/start.bmp" "$work/before.bmp" "$(window_rect)"
  local panel
  read -r wl wt wr _ <<<"$(window_rect)"
  panel="$((wl + 7)) $((wt + 30 + 67)) $((wr - 7)) $((wt + 30 + 120))"
  check "two buttons drawn at their places" python3 "$here/pixels.py" buttons "$work/start.bmp" "$panel" \
    "$(child_rect "$SD_BUTTON1")" "$(child_rect "$SD_BUTTON2")"
  check "gauge outline, empty bar" python3 "$here/pixels.py" gauge "$work/start.bmp" "$(gauge_rect)" \
    "$(drv syscolor btnshadow)" "$(drv syscolor window)" 0 0
  click_close
  check "close button with no transfer ends the program at once" poll 5 app_exited
  check "exit code 0" exit_code_is 0
}

scenario_action1_success() {
  start_app
  click "$SD_BUTTON1"
  check "completion text" poll 30 gauge_is "${TEXT_DONE}0%"
  shot done
  check "downloaded file equals the served one" same_file "$work/$SD_NOMIK" "$work/served/$SD_NOMIK"
  check "the started setup left its marker" marker_appears "$work/$SD_NOMIK"
  check "request bytes" request_head_is 0 1
  check "one request" request_count_is 1
  check "nothing of action 2" absent "$work/$SD_ORVANE"
  sleep 1
  check "window stays after action 1" window_up
  check "program still runs" app_running
  drv key "$SD_TITLE" alt+f4
  check "Alt+F4 with no transfer ends the program" poll 5 app_exited
}

scenario_action2_success() {
  start_app
  click "$SD_BUTTON2"
  check "window closes after action 2" drv wait-gone "$SD_TITLE" 30000
  check "program ends" poll 10 app_exited
  check "exit code 0" exit_code_is 0
  check "downloaded file equals the served one" same_file "$work/$SD_ORVANE" "$work/served/$SD_ORVANE"
  check "the started setup left its marker" marker_appears "$work/$SD_ORVANE"
  check "request bytes" request_head_is 0 2
  check "one request" request_count_is 1
}

failed_action2() {
  start_app
  click "$SD_BUTTON2"
  check "failure text" poll 30 gauge_is "${TEXT_FAILED}0%"
  shot failed
  check "no setup started" no_marker_within "$work/$SD_ORVANE" 2
  check "window stays open after a failed action 2" window_up
  check "program still runs" app_running
  check "one request" request_count_is 1
}

scenario_action2_404() {
  failed_action2
  check "file keeps the error page" grep -q "404" "$work/$SD_ORVANE"
}

# The server's corrupt mode sends every byte of the file XOR 0x5A.
holds_corrupted_copy() { # FILE SERVED
  python3 -c 'import sys; a, b = (open(p, "rb").read() for p in sys.argv[1:]); sys.exit(a != bytes(x ^ 0x5A for x in b))' "$1" "$2" ||
    { echo "  $1 is not the corrupted copy of $2" >&2; return 1; }
}

scenario_action2_corrupt() {
  failed_action2
  check "file holds the served (wrong) bytes" holds_corrupted_copy "$work/$SD_ORVANE" "$work/served/$SD_ORVANE"
}

# The gauge's picture mid-transfer: the fill must match the percentage read around the shot. On a
# busy machine the screen can be a paint behind the text, so a few shots; a wrong fill fails each.
gauge_picture_fits() {
  local texts before after
  texts=$(drv screenshot-window "$(sd_winpath "$work")\\mid.bmp" "$SD_TITLE")
  before=$(awk -F'\t' '$1 == "before" && $2 ~ /[0-9]+%$/' <<<"$texts" | sed -nE 's/.*[^0-9]([0-9]+)%$/\1/p')
  after=$(awk -F'\t' '$1 == "after" && $2 ~ /[0-9]+%$/' <<<"$texts" | sed -nE 's/.*[^0-9]([0-9]+)%$/\1/p')
  python3 "$here/pixels.py" gauge "$work/mid.bmp" "$(gauge_rect)" \
    "$(drv syscolor btnshadow)" "$(drv syscolor window)" "$before" "$after"
}
check_gauge_picture() {
  check "gauge outline and fill mid-transfer" poll 3 gauge_picture_fits
  sd_png_of "$work/mid" | as_shot_line
}

# Closing mid-transfer: the window stays, keeps working, and goes once the action is done.
closed_during_transfer() { # CLOSE_COMMAND
  start_app
  click "$SD_BUTTON1"
  check "transfer under way" wait_busy 5
  [ "$scenario" = close_button_during_transfer ] && check_gauge_picture
  "$1"
  sleep 0.5
  local p1
  p1=$(percent)
  check "window still there after closing mid-transfer" window_up
  check "and it answers messages" drv answers "$SD_TITLE"
  check "transfer still shown" gauge_starts "$TEXT_BUSY"
  check "the gauge moves on after the close" poll 10 percent_at_least $((p1 + 1))
  check "the window goes in the end" drv wait-gone "$SD_TITLE" 30000
  local gone
  gone=$(date +%s.%N)
  check "the window stayed until the whole file was sent" sent_before "$gone"
  check "file complete" same_file "$work/$SD_NOMIK" "$work/served/$SD_NOMIK"
  check "setup started before the end" marker_appears "$work/$SD_NOMIK"
  check "program ends" poll 10 app_exited
  check "exit code 0" exit_code_is 0
}

scenario_close_button_during_transfer() { closed_during_transfer click_close; }
scenario_alt_f4_during_transfer() { closed_during_transfer press_alt_f4; }
press_alt_f4() { drv key "$SD_TITLE" alt+f4; }

# The task bar button belongs to the main window's owner: its "Close window" goes there.
close_from_task_bar() { drv owner "$SD_TITLE" close >/dev/null; }
scenario_task_bar_close_during_transfer() { closed_during_transfer close_from_task_bar; }
scenario_task_bar_close_idle() {
  start_app
  check "a click on the task bar button gives the main window the keyboard" \
    [ "$(drv owner "$SD_TITLE" activate)" = "$SD_TITLE" ]
  close_from_task_bar
  check "the task bar's close with no transfer ends the program at once" poll 5 app_exited
  check "exit code 0" exit_code_is 0
}

scenario_click_during_transfer() {
  start_app
  click "$SD_BUTTON1"
  check "transfer under way" wait_busy 5
  click "$SD_BUTTON2"
  sleep 1
  check "second click leaves the transfer running" gauge_starts "$TEXT_BUSY"
  check "completion text" poll 30 gauge_is "${TEXT_DONE}0%"
  check "one request only" request_count_is 1
  check "request bytes of action 1" request_head_is 0 1
  check "file complete" same_file "$work/$SD_NOMIK" "$work/served/$SD_NOMIK"
  check "action 1's setup started" marker_appears "$work/$SD_NOMIK"
  check "no file of action 2" absent "$work/$SD_ORVANE"
  check "no setup of action 2" no_marker_within "$work/$SD_ORVANE" 1
  check "window stays" window_up
}

# Without the socket library the program stops before its window, with the classic box.
box_says() { # TEXT...: every text stands in the failure box
  local all
  all=$(drv children "Application Error")
  for text in "$@"; do
    grep -qF -- "$text" <<<"$all" || { echo "  box shows: $all" >&2; return 1; }
  done
}
box_appears() { drv wait-window "Application Error" 20000 >/dev/null; }
scenario_socket_library_missing() {
  (cd "$work" && WINEDLLOVERRIDES="$WINEDLLOVERRIDES;wsock32=d" exec wine SetupDownload.exe) &
  app_pid=$!
  sd_on_exit "$app_pid"
  check "the start-up failure box appears" box_appears
  shot failure
  check "it names the failure" box_says "Exception ESocketLibraryError in module SetupDownload.exe at " \
    "wsock32.dll could not be loaded."
  check "the main window is never shown" window_absent
  drv key "Application Error" alt+f4
  check "program ends" poll 10 app_exited
  check "exit code 1" exit_code_is 1
}

# DLLs planted beside the program under the names of system DLLs it uses or that system code
# loads by name. Native-first overrides make Wine search the program's folder first for them,
# as Windows does. Left out: what Wine loads itself before the program runs (version, imm32 by
# its user32, advapi32, sechost, win32u), all of them taken from the system on Windows.
planted_names=(msimg32 comctl32 shell32 wsock32 ws2_32 mswsock uxtheme dwmapi cryptbase cryptsp winmm profapi
  userenv propsys sspicli secur32 apphelp ntmarta shlwapi shcore ole32 oleaut32 combase rpcrt4 dnsapi iphlpapi nsi
  setupapi oleacc msacm32 windowscodecs)
loaded_by() { # EXE_NAME: the planted DLLs that this program loaded
  grep -l -F -- "\\$1" "$work"/*.loaded 2>/dev/null | sed 's|.*/||; s|\.loaded$||'
}
none_loaded_by() {
  local loaded
  loaded=$(loaded_by "$1")
  [ -z "$loaded" ] || { echo "  loaded: $(tr '\n' ' ' <<<"$loaded")" >&2; return 1; }
}
planted_loaded_by() { # EXE_NAME DLL_NAME
  loaded_by "$1" | grep -qxF "$2" || { echo "  $1 loaded: $(loaded_by "$1" | tr '\n' ' ')" >&2; return 1; }
}
answers_as_push_button() { drv acc "$SD_TITLE" "$1" | grep -qx "role=43"; }
scenario_planted_dlls() {
  local planted name list=""
  planted="$(dirname "$SD_DRIVER")/sd_planted.dll"
  for name in "${planted_names[@]}"; do
    cp "$planted" "$work/$name.dll"
    list="$list${list:+,}$name"
  done
  start_app "$WINEDLLOVERRIDES;$list=n,b"
  # A screen reader's first question makes the program load oleacc and COM.
  check "the program answers an accessibility client" answers_as_push_button "$SD_BUTTON1"
  click "$SD_BUTTON1"
  check "completion text" poll 30 gauge_is "${TEXT_DONE}0%"
  check "downloaded file equals the served one" same_file "$work/$SD_NOMIK" "$work/served/$SD_NOMIK"
  check "the started setup left its marker" marker_appears "$work/$SD_NOMIK"
  drv key "$SD_TITLE" alt+f4
  check "program ends" poll 5 app_exited
  check "exit code 0" exit_code_is 0
  check "no planted DLL was loaded by the program" none_loaded_by SetupDownload.exe
  # The control: the started setup runs from the same folder and loads msimg32 by its bare name
  # (tools/demo_setup), and gets the planted copy: on Windows since msimg32 is no KnownDLL and the
  # folder is searched first, under Wine by the native-first override.
  check "the planted DLLs are live: the started setup loaded the planted msimg32" \
    planted_loaded_by "$SD_NOMIK" msimg32.dll
}

# At 120 dpi the window font grows with the resolution and every placement by the ratio of that
# font's text height to 13 px, but the skin keeps its buttons 39 px high. The text height is read
# back from the client width, and every other placement must follow the same ratio.
placements_scaled() {
  python3 - "$(window_rect)" "$(child_rect "$SD_BUTTON1")" "$(child_rect "$SD_BUTTON2")" "$(gauge_rect)" <<'EOF'
import sys
wl, wt, wr, wb = map(int, sys.argv[1].split())
def scaled(px, th):  # rounded half away from zero, like MulDiv
    return (px * th * 2 + 13) // 26
client_w, client_h = wr - wl - 14, wb - wt - 37
heights = [th for th in range(14, 40) if scaled(659, th) == client_w]
if not heights:
    sys.exit(f"  client width {client_w} is no scaling of 659")
th = heights[0]
def rel(rect):
    l, t, r, b = map(int, rect.split())
    return [l - wl - 7, t - wt - 30, r - l, b - t]
top = client_h - scaled(53, th)
want = {"client height": (client_h, scaled(120, th)),
        "button 1": (rel(sys.argv[2]), [scaled(6, th), top + scaled(5, th), scaled(316, th), 39]),
        "button 2": (rel(sys.argv[3]), [scaled(333, th), top + scaled(5, th), scaled(316, th), 39]),
        "gauge": (rel(sys.argv[4]), [2, 2, client_w - 4, top - 4])}
bad = [f"  {k}: {got}, want {exp} (text height {th})" for k, (got, exp) in want.items() if got != exp]
if bad:
    print("\n".join(bad), file=sys.stderr)
sys.exit(1 if bad or th <= 13 else 0)
EOF
}
scenario_scaled_120dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 120 /f >/dev/null 2>&1
  wineserver -k 2>/dev/null
  sd_wine_up
  start_app
  shot scaled
  check "window and placements scale with the font's text height, the buttons stay 39 high" placements_scaled
  check "initial gauge text" gauge_is "${TEXT_START}0%"
  click "$SD_BUTTON1"
  check "action 1 works at 120 dpi" poll 30 gauge_is "${TEXT_DONE}0%"
  check "the started setup left its marker" marker_appears "$work/$SD_NOMIK"
}

# The window menu: its caption button opens it, a second click on the button closes it, and
# Escape leaves it; Alt+Space opens it with its one item, and Enter takes it, which closes the
# window like any close with no transfer.
menu_open() { drv wait-popup "$SD_TITLE" "#32768" 3000 >/dev/null; }
menu_closed() { ! drv wait-popup "$SD_TITLE" "#32768" 0 >/dev/null 2>&1; }
click_menu_button() { drv click-at "$SD_TITLE" "$CAPTION_BUTTON_INSET" "$CAPTION_BUTTON_Y" >/dev/null; }
scenario_window_menu() {
  start_app
  click_menu_button
  check "the menu button opens the window menu" menu_open
  shot menu_button
  click_menu_button
  check "a second click on the button closes it" poll 3 menu_closed
  sleep 0.5
  check "and it stays closed" menu_closed
  click_menu_button
  check "the button opens it again" menu_open
  drv key "$SD_TITLE" escape
  check "Escape closes the menu" poll 3 menu_closed
  check "and leaves the window up" window_up
  drv key "$SD_TITLE" alt+space
  check "Alt+Space opens the menu" menu_open
  shot menu
  drv key "$SD_TITLE" enter
  check "its item closes the window" poll 5 app_exited
  check "exit code 0" exit_code_is 0
}

between() { # LOW VALUE HIGH
  [ "$1" -le "$2" ] && [ "$2" -le "$3" ] || { echo "  $2 is not within $1..$3" >&2; return 1; }
}

# The pointer rests on a button: its caption turns white, and its hint shows after half a
# second for two and a half. The bounds leave room for a busy machine's late timers only.
scenario_hover() {
  # The pointer leaves the middle of the screen, where a button may come up, before the window
  # does: a busy program could see it rest there and start the hint's timer early.
  drv move-to 1 1
  start_app
  shot normal
  local seen appeared shown text
  seen=$(drv hover "$SD_TITLE" "$SD_BUTTON1" "$(sd_winpath "$work")\\hovered.bmp")
  sd_png_of "$work/hovered" | as_shot_line
  IFS=$'\t' read -r appeared shown text <<<"$seen"
  echo "  hint \"$text\" after ${appeared:-?} ms for ${shown:-?} ms"
  check "the hint is \"button hint\"" [ "$text" = "button hint" ]
  check "it shows 500 ms after the pointer came" between 450 "${appeared:-0}" 1500
  check "it stays about 2.5 s" between 2000 "${shown:-0}" 4000
  check "the hovered button's caption is white, the other button unchanged" python3 "$here/pixels.py" hovered \
    "$work/hovered.bmp" "$work/normal.bmp" "$(child_rect "$SD_BUTTON1")" "$(child_rect "$SD_BUTTON2")"
  click_close
  check "program ends" poll 5 app_exited
}

rect_is() { # GOT WANT: two "left top right bottom" rects
  [ "$1" = "$2" ] || { echo "  rect $1, want $2" >&2; return 1; }
}
size_is() { # RECT W H
  [ "$(size_of "$1")" = "$2 $3" ] || { echo "  size $(size_of "$1"), want $2 $3" >&2; return 1; }
}
drag() { drv drag "$SD_TITLE" "$@"; }

# The window by hand: moved by its caption, pulled towards the work area's edge, resized from an
# edge and a corner down to its smallest size, and still closing from its caption button.
scenario_drag_and_resize() {
  start_app
  local l t r b wl gw gh
  read -r l t r b <<<"$(window_rect)"
  check "dragging the caption moves the window" rect_is "$(drag 200 15 60 40)" \
    "$((l + 60)) $((t + 40)) $((r + 60)) $((b + 40))"
  read -r wl _ _ _ <<<"$(drv work-area)"
  read -r l t r b <<<"$(window_rect)"
  check "5 px from the work area's left edge it does not snap" rect_is "$(drag 200 15 $((wl + 5 - l)) 0)" \
    "$((wl + 5)) $t $((wl + 5 + r - l)) $b"
  read -r l t r b <<<"$(window_rect)"
  check "4 px from it, it snaps flush" rect_is "$(drag 200 15 $((wl + 4 - l)) 0)" "$wl $t $((wl + r - l)) $b"
  read -r l t r b <<<"$(window_rect)"
  read -r gw gh <<<"$(size_of "$(gauge_rect)")"
  check "the right edge widens the window" rect_is "$(drag $((r - l - 2)) 80 80 0)" "$l $t $((r + 80)) $b"
  check "the bottom edge makes it taller" rect_is "$(drag 300 $((b - t - 2)) 0 50)" "$l $t $((r + 80)) $((b + 50))"
  shot resized
  check "the gauge takes both changes" size_is "$(gauge_rect)" $((gw + 80)) $((gh + 50))
  check "the left button keeps its size and goes down with the bottom panel" \
    offset_is "$(child_rect "$SD_BUTTON1")" 13 152 316 39
  read -r l t r b <<<"$(window_rect)"
  check "the bottom-right corner shrinks it to its smallest, 216 x 37" size_is "$(drag $((r - l - 2)) $((b - t - 10)) -2000 -2000)" 216 37
  shot smallest
  click_close
  check "the close button still ends the program" poll 5 app_exited
  check "exit code 0" exit_code_is 0
}

# The release as a vendor signs it: the stamped exe signed with a throwaway self-signed
# certificate verifies against that certificate, cannot be stamped again, loses its signature
# when a stamped byte changes, and still reads its stamped values when it runs.
signature_verifies() { # EXE CERT
  local out
  out=$(osslsigncode verify -in "$1" -CAfile "$2" 2>&1) && grep -q "Signature verification: ok" <<<"$out" ||
    { echo "  $(grep -iE 'fail|error|invalid' <<<"$out" | head -3)" >&2; return 1; }
}
signature_broken() { [ -s "$1" ] && ! signature_verifies "$@" 2>/dev/null; }
sign() { # IN OUT KEYS_DIR
  osslsigncode sign -certs "$3/cert.pem" -key "$3/key.pem" -h sha256 -n "$SD_PRODUCT_NAME" -in "$1" -out "$2" >/dev/null
}
stamp_refuses_signed() { # EXE
  local err rc=0
  err=$(python3 "$sd_root/tools/stamp.py" "$1" "$settings" "$work/keys/restamped.exe" 2>&1 >/dev/null) || rc=$?
  [ "$rc" = 2 ] && grep -q "stamp first, then sign" <<<"$err" && [ ! -e "$work/keys/restamped.exe" ] ||
    { echo "  exit $rc: $err" >&2; return 1; }
}
with_host_changed() { # EXE OUT: a copy with one character of the stamped host changed
  python3 - "$1" "$2" "127.0.0.1:$SD_PORT" <<'EOF'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[data.index(sys.argv[3].encode())] = ord("2")
open(sys.argv[2], "wb").write(data)
EOF
}
scenario_stamped_and_signed() {
  local keys="$work/keys"
  mkdir -p "$keys"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=SetupDownload test signer" \
    -keyout "$keys/key.pem" -out "$keys/cert.pem" >/dev/null 2>&1 || { echo "FAIL openssl made no certificate"; exit 1; }
  mv "$work/SetupDownload.exe" "$keys/stamped.exe"
  check "osslsigncode signs the stamped exe" sign "$keys/stamped.exe" "$work/SetupDownload.exe" "$keys"
  check "the signature verifies against the certificate" signature_verifies "$work/SetupDownload.exe" "$keys/cert.pem"
  check "the stamp tool refuses the signed exe" stamp_refuses_signed "$work/SetupDownload.exe"
  check "a copy with one stamped byte changed is written" with_host_changed "$work/SetupDownload.exe" "$keys/tampered.exe"
  check "a stamped byte changed after signing fails verification" signature_broken "$keys/tampered.exe" "$keys/cert.pem"
  start_app
  click "$SD_BUTTON1"
  check "the signed exe's action 1 completes" poll 30 gauge_is "${TEXT_DONE}0%"
  check "downloaded file equals the served one" same_file "$work/$SD_NOMIK" "$work/served/$SD_NOMIK"
  check "the started setup left its marker" marker_appears "$work/$SD_NOMIK"
  check "request bytes with the stamped token" request_head_is 0 1
  drv key "$SD_TITLE" alt+f4
  check "program ends" poll 5 app_exited
}

# A settings file planted beside the stamped exe, naming a second server that serves other
# setup files and giving their digests: the program does not read it. Both actions fetch from
# the stamped server, and the planted one sees no connection at all.
scenario_planted_settings() {
  local stamped_port=$SD_PORT
  sd_make_setups "$work/planted" "$demo" 1000000 1100000
  sd_server_start "$work/planted" "$work/planted.log" || { echo "FAIL the planted server did not start"; exit 1; }
  sd_write_settings "$work/planted" "$work/SetupDownload.ini"
  check "the planted file names the other server" grep -q "^Host=127.0.0.1:$SD_PORT" "$work/SetupDownload.ini"
  SD_PORT=$stamped_port
  start_app
  click "$SD_BUTTON1"
  check "action 1 completes" poll 30 gauge_is "${TEXT_DONE}0%"
  check "its file is the stamped server's" same_file "$work/$SD_NOMIK" "$work/served/$SD_NOMIK"
  check "its setup started" marker_appears "$work/$SD_NOMIK"
  click "$SD_BUTTON2"
  check "action 2 closes the window" drv wait-gone "$SD_TITLE" 30000
  check "its file is the stamped server's" same_file "$work/$SD_ORVANE" "$work/served/$SD_ORVANE"
  check "its setup started" marker_appears "$work/$SD_ORVANE"
  check "the stamped server had both requests" request_count_is 2
  check "the planted server got no connection" no_connection_in "$work/planted.log"
}

# The exe with its resource tree copied into an added section that the resource directory names,
# the original tree's block stamped beforehand with a decoy server and other tokens: the stamp
# tool stamps, and --show prints, the block the loader maps, and the program connects there alone.
scenario_relocated_resources() {
  local stamped_port=$SD_PORT decoy="$work/decoy"
  sd_make_setups "$decoy" "$demo" 1000000 1100000
  sd_server_start "$decoy" "$decoy.log" || { echo "FAIL the decoy server did not start"; exit 1; }
  sd_write_settings "$decoy" "$decoy.ini"
  sed -i "s/$SD_NOMIK_TOKEN/$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')/" "$decoy.ini"
  SD_PORT=$stamped_port
  python3 "$here/relocated_resources.py" "$app" "$decoy.ini" "$work/relocated.exe" &&
    python3 "$sd_root/tools/stamp.py" "$work/relocated.exe" "$settings" "$work/SetupDownload.exe" >/dev/null ||
    { echo "FAIL stamping the relocated exe"; exit 1; }
  check "--show names the stamped server" grep -qx "Host=127.0.0.1:$SD_PORT" \
    <(python3 "$sd_root/tools/stamp.py" --show "$work/SetupDownload.exe")
  start_app
  click "$SD_BUTTON1"
  check "action 1 completes" poll 30 gauge_is "${TEXT_DONE}0%"
  check "request bytes with the stamped token" request_head_is 0 1
  check "the decoy server got no connection" no_connection_in "$decoy.log"
  drv key "$SD_TITLE" alt+f4
  check "program ends" poll 5 app_exited
}

# The exe whose resource tree lists 201 (name level) or RCDATA (type level) also as IDs that differ
# above their 16 bits, the copy the loader finds (tests/e2e/crafted_ids.py) stamped beforehand with
# a hidden server: the stamp tool refuses to stamp it and --show to show it, also once its other
# copies carry the stamped values, which the program then does not read: it fetches from the
# hidden server and starts that server's file.
stamp_tool_refuses() { # STAMP_ARGUMENTS...: exit 2 and one line naming the ID as the loader reads it
  local err rc=0
  err=$(python3 "$sd_root/tools/stamp.py" "$@" 2>&1 >/dev/null) || rc=$?
  [ "$rc" = 2 ] && [ "$(wc -l <<<"$err")" = 1 ] && grep -q "which the loader reads as ID" <<<"$err" ||
    { echo "  exit $rc: $err" >&2; return 1; }
}
scenario_crafted_resource_ids() {
  local stamped_port=$SD_PORT hidden="$work/hidden" level
  sd_make_setups "$hidden" "$demo" 1000000 1100000
  sd_server_start "$hidden" "$hidden.log" || { echo "FAIL the hidden server did not start"; exit 1; }
  sd_write_settings "$hidden" "$hidden.ini"
  SD_PORT=$stamped_port
  for level in name type; do
    python3 "$here/crafted_ids.py" "$app" "$hidden.ini" "$work/crafted-$level.exe" $level &&
      python3 "$here/crafted_ids.py" "$app" "$hidden.ini" "$work/SetupDownload.exe" $level "$settings" ||
      { echo "FAIL crafting the $level-level exe"; exit 1; }
    check "$level level: the stamp tool refuses to stamp it" stamp_tool_refuses "$work/crafted-$level.exe" \
      "$settings" "$work/dest.exe"
    check "$level level: and writes nothing" absent "$work/dest.exe"
    check "$level level: --show refuses it with the stamped values" stamp_tool_refuses --show "$work/SetupDownload.exe"
    rm -f "$work/$SD_NOMIK" "$work/$SD_NOMIK.started"
    start_app
    click "$SD_BUTTON1"
    check "$level level: the program's action 1 completes" poll 30 gauge_is "${TEXT_DONE}0%"
    check "$level level: with the hidden server's file" same_file "$work/$SD_NOMIK" "$hidden/$SD_NOMIK"
    check "$level level: which it starts" marker_appears "$work/$SD_NOMIK"
    drv key "$SD_TITLE" alt+f4
    check "program ends" poll 5 app_exited
  done
  check "the stamped server got no connection" no_connection_in "$work/server.log"
}

# The exe as the build leaves it, unstamped: it starts as usual, and each button shows the
# failure text without a request or a connection, and writes no file.
unstamped_action() { # BUTTON FILE
  start_app
  check "initial gauge text" gauge_is "${TEXT_START}0%"
  click "$1"
  check "failure text" poll 10 gauge_is "${TEXT_FAILED}0%"
  shot "failed-$2"
  check "the window stays" window_up
  check "no file $2" absent "$work/$2"
  drv key "$SD_TITLE" alt+f4
  check "program ends" poll 5 app_exited
}
scenario_unstamped_exe() {
  cp "$app" "$work/SetupDownload.exe"
  unstamped_action "$SD_BUTTON1" "$SD_NOMIK"
  unstamped_action "$SD_BUTTON2" "$SD_ORVANE"
  check "no request" request_count_is 0
  check "no connection" no_connection_in "$work/server.log"
}

# The digit keys press the buttons while the window is active, top row and keypad alike: 1 runs
# action 1 and the window stays, 2 runs action 2, which closes it. With Ctrl a digit is another key.
press() { drv key "$SD_TITLE" "$1"; }
scenario_keys() {
  start_app
  press ctrl+1
  sleep 1
  check "Ctrl+1 presses nothing" gauge_is "${TEXT_START}0%"
  press 1
  check "key 1 runs action 1" poll 30 gauge_is "${TEXT_DONE}0%"
  check "its setup started" marker_appears "$work/$SD_NOMIK"
  check "request bytes of action 1" request_head_is 0 1
  check "the window stays after action 1" window_up
  press numpad2
  check "keypad 2 runs action 2, which closes the window" drv wait-gone "$SD_TITLE" 30000
  check "its file equals the served one" same_file "$work/$SD_ORVANE" "$work/served/$SD_ORVANE"
  check "its setup started" marker_appears "$work/$SD_ORVANE"
  check "request bytes of action 2" request_head_is 1 2
  check "program ends" poll 10 app_exited
  check "exit code 0" exit_code_is 0
}

# Alt with a top-row digit, the usual form of an access key, presses the button as the digit
# does, and the window menu's keys keep their way. With Alt the keypad types a character by its
# code, so Alt+keypad 1 presses nothing. The server fails both actions, so the window stays.
access_key_presses() { # KEYS ACTION
  local before
  before=$(requests)
  press "$1"
  check "$1 runs action $2" poll 10 request_count_is $((before + 1))
  check "request bytes of action $2" request_head_is "$before" "$2"
  check "which fails, and the window stays" poll 10 gauge_is "${TEXT_FAILED}0%"
  check "$1 opens no window menu" menu_closed
}
scenario_access_keys() {
  start_app
  press alt+numpad1
  sleep 1
  check "Alt+keypad 1 presses nothing" gauge_is "${TEXT_START}0%"
  access_key_presses alt+1 1
  access_key_presses alt+2 2
  press alt+space
  check "Alt+Space still opens the window menu" menu_open
  drv key "$SD_TITLE" escape
  check "Escape closes it" poll 3 menu_closed
  press alt+f4
  check "Alt+F4 still ends the program" poll 5 app_exited
  check "exit code 0" exit_code_is 0
  check "two requests in all" request_count_is 2
}

# A key during a transfer is turned away like a click: the running action goes on alone.
scenario_keys_during_transfer() {
  start_app
  press numpad1
  check "keypad 1 starts action 1" wait_busy 5
  local key
  for key in 2 numpad2 1 numpad1; do press "$key"; done
  sleep 1
  check "the keys leave the transfer running" gauge_starts "$TEXT_BUSY"
  check "completion text" poll 30 gauge_is "${TEXT_DONE}0%"
  check "one request only" request_count_is 1
  check "file of action 1 complete" same_file "$work/$SD_NOMIK" "$work/served/$SD_NOMIK"
  check "no file of action 2" absent "$work/$SD_ORVANE"
  check "no setup of action 2" no_marker_within "$work/$SD_ORVANE" 1
  press 2
  check "afterwards key 2 runs action 2" drv wait-gone "$SD_TITLE" 60000
  check "its file equals the served one" same_file "$work/$SD_ORVANE" "$work/served/$SD_ORVANE"
  check "two requests in all" request_count_is 2
  check "program ends" poll 10 app_exited
}

# Input given while an action waits without pumping (the server holds action 1's answer, then
# answers 404) stays queued until the action has failed: there it must start nothing. Given
# after the failure, the same input runs action 2, which fails too and leaves the window.
# One row per way to press button 2; a close asked for during the wait closes after it.
connections() { local n; n=$(grep -c '"accepted"' "$work/server.log" 2>/dev/null); echo "${n:-0}"; }
connection_count_is() { [ "$(connections)" = "$1" ] || { echo "  $(connections) connection(s)" >&2; return 1; }; }
press_button2() { # HOW: key, click, acc (a screen reader's default action) or claimed (later)
  case $1 in
    key) press 2 ;;
    click) click "$SD_BUTTON2" ;;
    acc) drv acc-do "$SD_TITLE" "$SD_BUTTON2" ;;
    # Another program's claim of a later time: key 2 stamped 20 s ahead, and the button's own
    # press message (WM_USER + 1) with such a time as its parameter.
    claimed)
      drv key-ahead "$SD_TITLE" 2 20000
      drv post-ahead "$SD_TITLE" "$SD_BUTTON2" 1025 20000
      ;;
  esac
}
# Presses 1 and returns once the server holds action 1's request.
start_held_action1() {
  local before
  before=$(requests)
  press 1
  poll 10 request_count_is $((before + 1))
}
button2_during_wait() { # HOW
  local before signal="$work/signal-$1" reader=""
  before=$(connections)
  if [ "$1" = acc ]; then
    # The reader holds the object from before: asking for it during the wait would only be
    # answered after it.
    drv acc-do-later "$SD_TITLE" "$SD_BUTTON2" "$(sd_winpath "$signal")" 30000 >"$work/reader-$1.out" &
    reader=$!
    poll 10 grep -qx holding "$work/reader-$1.out"
  fi
  check "$1: key 1 starts action 1, whose answer the server holds" start_held_action1
  if [ -n "$reader" ]; then touch "$signal"; else press_button2 "$1"; fi
  check "$1: action 1 fails after the hold" poll $((HOLD_SECONDS + 10)) gauge_is "${TEXT_FAILED}0%"
  [ -z "$reader" ] || check "$1: the reader's call was answered" wait "$reader"
  sleep 1
  check "$1: button 2 pressed during the wait started nothing" connection_count_is $((before + 1))
  check "$1: nothing launched" absent "$work/$SD_ORVANE.started"
  check "$1: the window stays" window_up
  # A real key after a claimed one: a claim counts after an action only if nothing waited at its end.
  press_button2 "${1/claimed/key}"
  check "$1: pressed after the failure, button 2 runs action 2" poll 10 connection_count_is $((before + 2))
  check "$1: its request is action 2's" request_head_is $(($(requests) - 1)) 2
  check "$1: which fails too" poll 10 gauge_is "${TEXT_FAILED}0%"
}
held_before() { # UNIX_TIME: the server ended its last hold by then
  python3 - "$work/server.log" "$1" <<'EOF2'
import json, sys
held = [e["time"] for e in map(json.loads, open(sys.argv[1])) if "held" in e]
if not held or held[-1] > float(sys.argv[2]):
    print(f"  hold ended at {held[-1] if held else 'never'}, window gone at {sys.argv[2]}", file=sys.stderr)
    sys.exit(1)
EOF2
}
scenario_input_during_wait() {
  start_app
  local how
  for how in key click acc claimed; do button2_during_wait "$how"; done
  shot after_rows
  check "close: key 1 starts action 1 once more" start_held_action1
  press_alt_f4
  sleep 1
  check "close: Alt+F4 during the wait leaves the window until the action ends" window_up
  check "close: the window goes after the action" drv wait-gone "$SD_TITLE" $(((HOLD_SECONDS + 10) * 1000))
  check "close: not before the server answered" held_before "$(date +%s.%N)"
  check "close: program ends" poll 10 app_exited
  check "close: exit code 0" exit_code_is 0
  check "nothing launched at all" absent "$work/$SD_NOMIK.started"
}

# What a screen reader reads, from another process through oleacc as Narrator, NVDA and JAWS do:
# roles, names, descriptions, values and default actions, named in Korean; the default action on
# button 1 runs action 1, and the gauge's value follows the transfer.
ACTION_PRESS="누르기"
ROLE_GROUPING=20 ROLE_PROGRESSBAR=48 ROLE_PUSHBUTTON=43
acc() { drv acc "$SD_TITLE" "$1"; }
acc_field() { acc "$1" | sed -n "s/^$2=//p"; }
child_index() { children | awk -F'\t' -v t="$1" '$3 == t { print $1; exit }'; }
gauge_index() { gauge_line | cut -f1; }
# The panels have no window text; the gauge's and the buttons' parents are they.
panel_indexes() { children | awk -F'\t' '$3 == "" { print $1 }'; }
acc_is() { # CHILD_INDEX FIELD WANT
  local got
  got=$(acc_field "$1" "$2")
  [ "$got" = "$3" ] || { echo "  $2 of child $1 is \"$got\", want \"$3\"" >&2; return 1; }
}
# Reads the gauge's accessible value a few times during the transfer: it must rise, and never
# run ahead of the percentage the gauge's text showed just after. Each reading starts driver
# processes, so on a busy machine the readings stop as soon as the transfer has ended.
value_follows() { # GAUGE_INDEX
  local seen=() v t
  while [ ${#seen[@]} -lt 6 ] && gauge_starts "$TEXT_BUSY" 2>/dev/null; do
    v=$(acc_field "$1" value | sed -n 's/^\([0-9]*\)%$/\1/p')
    t=$(percent)
    gauge_starts "$TEXT_BUSY" 2>/dev/null || break
    [ -n "$v" ] && [ -n "$t" ] && [ "$v" -le "$t" ] || { echo "  value \"$v\", text's percentage \"$t\"" >&2; return 1; }
    seen+=("$v")
    sleep 0.5
  done
  echo "  values read: ${seen[*]}"
  [ ${#seen[@]} -ge 3 ] || { echo "  the transfer ended after ${#seen[@]} readings" >&2; return 1; }
  [ "${seen[0]}" -lt "${seen[-1]}" ] || { echo "  the value did not rise" >&2; return 1; }
  for ((i = 1; i < ${#seen[@]}; i++)); do [ "${seen[i - 1]}" -le "${seen[i]}" ] || return 1; done
}
scenario_accessible() {
  start_app
  local gauge b1 b2 panel
  gauge=$(gauge_index) b1=$(child_index "$SD_BUTTON1") b2=$(child_index "$SD_BUTTON2")
  check "the gauge is a progress bar" acc_is "$gauge" role $ROLE_PROGRESSBAR
  check "named by its status text" acc_is "$gauge" name "$TEXT_START"
  check "its value the percentage" acc_is "$gauge" value "0%"
  check "it has no default action" acc_is "$gauge" action ""
  check "nor a description" acc_is "$gauge" description ""
  check "button 1 is a push button" acc_is "$b1" role $ROLE_PUSHBUTTON
  check "named by its caption" acc_is "$b1" name "$SD_BUTTON1"
  check "its default action \"$ACTION_PRESS\"" acc_is "$b1" action "$ACTION_PRESS"
  check "its key 1" acc_is "$b1" shortcut "1"
  check "its description names the key" acc_is "$b1" description "단축키 1"
  check "button 2 is a push button" acc_is "$b2" role $ROLE_PUSHBUTTON
  check "named by its caption" acc_is "$b2" name "$SD_BUTTON2"
  check "its default action \"$ACTION_PRESS\"" acc_is "$b2" action "$ACTION_PRESS"
  check "its key 2" acc_is "$b2" shortcut "2"
  check "its description names the key" acc_is "$b2" description "단축키 2"
  for panel in $(panel_indexes); do
    check "panel $panel groups without a name of its own" acc_is "$panel" name ""
    check "panel $panel is a grouping" acc_is "$panel" role $ROLE_GROUPING
  done
  check "two panels" [ "$(panel_indexes | wc -l)" = 2 ]
  check "button 1's default action returns at once" drv_within 5 acc-do "$SD_TITLE" "$b1"
  check "and runs action 1" wait_busy 3
  check "the gauge's name is the new status text" acc_is "$gauge" name "$TEXT_BUSY"
  check "its value follows the transfer" value_follows "$gauge"
  check "the transfer still runs" gauge_starts "$TEXT_BUSY"
  check "button 2's default action during the transfer disturbs nothing" drv acc-do "$SD_TITLE" "$b2"
  check "completion text" poll 60 gauge_is "${TEXT_DONE}0%"
  check "the name is the completion text" acc_is "$gauge" name "$TEXT_DONE"
  check "the value 0% again" acc_is "$gauge" value "0%"
  check "one request only" request_count_is 1
  check "action 1's setup started" marker_appears "$work/$SD_NOMIK"
  check "no file of action 2" absent "$work/$SD_ORVANE"
  drv key "$SD_TITLE" alt+f4
  check "program ends" poll 5 app_exited
}

# Under an English locale Wine links no font to Arial, as a Windows outside Korea need not: the
# window's own fallback must show the Hangul. The box that a face draws for a character it lacks
# is searched for in the gauge and the buttons, and the caption's text must be as wide as its
# glyphs are, not its boxes (too small there to be searched for).
no_boxes() { # SHOT.bmp RECT FONT_HEIGHT dark|light
  local n
  n=$(drv boxes "$@") || return 1
  [ "$n" = 0 ] || { echo "  $n boxes" >&2; return 1; }
}
caption_text_as_wide_as_its_glyphs() { # SHOT.bmp
  local l t r b first last glyphs boxes width
  read -r l t r b <<<"$(window_rect)"
  read -r first last <<<"$(drv ink-span "$1" "$((l + 40)) $((t + 4)) $((r - 40)) $((t + 26))" light)"
  read -r glyphs boxes <<<"$(drv text-width 14 "$SD_TITLE")"
  width=$((last - first + 1))
  echo "  caption text $width px wide; $glyphs px with its glyphs, $boxes px as Arial's boxes"
  [ "$width" -ge $((glyphs - 4)) ] && [ "$width" -le $((glyphs + 3)) ]
}
scenario_hangul_english_locale() {
  export LANG=C.UTF-8 LC_ALL=C.UTF-8
  start_app
  shot english
  local bmp
  bmp="$(sd_winpath "$work")\\english.bmp"
  check "no box in the gauge" no_boxes "$bmp" "$(gauge_rect)" -19 dark
  check "none in button 1" no_boxes "$bmp" "$(child_rect "$SD_BUTTON1")" -19 dark
  check "none in button 2" no_boxes "$bmp" "$(child_rect "$SD_BUTTON2")" -19 dark
  check "the caption's text is drawn with its glyphs" caption_text_as_wide_as_its_glyphs "$bmp"
  click "$SD_BUTTON1"
  check "completion text" poll 30 gauge_is "${TEXT_DONE}0%"
  shot english_done
  check "no box in the completion text" no_boxes "$(sd_winpath "$work")\\english_done.bmp" "$(gauge_rect)" -19 dark
  drv key "$SD_TITLE" alt+f4
  check "program ends" poll 5 app_exited
}

# With a display of our own, Wine's desktop process must not outlive it: end this prefix's
# processes (demo setups included) before the display goes.
finish() {
  [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null
  [ -n "${sd_private_display:-}" ] && wineserver -k 2>/dev/null
  sd_cleanup
}

main() {
  [ -n "${server_options[$scenario]+x}" ] || { echo "unknown scenario $scenario" >&2; exit 2; }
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
  # shellcheck disable=SC2086 # the options are words
  sd_server_start "$work/served" "$work/server.log" ${server_options[$scenario]} || exit 1
  # The settings the exe is stamped with; kept in a folder of their own, not beside the exe.
  settings="$work/release/settings.ini"
  sd_stamp "$work/served" "$app" "$work/SetupDownload.exe" "$settings" || { echo "FAIL stamping the exe"; exit 1; }
  echo "scenario $scenario in $work (DISPLAY=${DISPLAY:-none}, server port $SD_PORT)"
  "scenario_$scenario"
  echo "$scenario: $failures failed check(s)"
  [ "$failures" -eq 0 ]
}

main
