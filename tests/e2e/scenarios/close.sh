# Sourced by e2e.sh: closing the window from its close button, by Alt+F4 and from the task bar.
# During a transfer the window stays until the action is done; with none it closes at once.
# shellcheck shell=bash disable=SC2034,SC2154 # e2e.sh sets the run's variables and reads server_options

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
  check "gauge outline and fill mid-transfer" poll 10 gauge_picture_fits
  sd_png_of "$work/mid" | as_shot_line
}

sent_before() { # UNIX_TIME: the server had begun sending the body's last piece by then
  python3 - "$work/server.log" "$1" <<'EOF'
import json, sys
done = [e["time"] for e in map(json.loads, open(sys.argv[1])) if "done" in e]
if not done or done[0] > float(sys.argv[2]):
    print(f"  body sent at {done[0] if done else 'never'}, window gone at {sys.argv[2]}", file=sys.stderr)
    sys.exit(1)
EOF
}

# Closing mid-transfer: the window stays, keeps working, and goes once the action is done.
closed_during_transfer() { # CLOSE_COMMAND [CHECK_MID_TRANSFER]
  start_app
  click "$SD_BUTTON1"
  check "transfer under way" wait_busy 5
  [ $# -lt 2 ] || "$2"
  "$1"
  sleep 0.5
  local p1
  p1=$(percent)
  check "window still there after closing mid-transfer" window_up
  check "and it answers messages" drv answers "$SD_TITLE"
  check "transfer still shown" gauge_starts "$TEXT_BUSY"
  open_gate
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

server_options[close_button_during_transfer]="$GATED"
scenario_close_button_during_transfer() { closed_during_transfer click_close check_gauge_picture; }
server_options[alt_f4_during_transfer]="$GATED"
scenario_alt_f4_during_transfer() { closed_during_transfer press_alt_f4; }
press_alt_f4() { drv key "$SD_TITLE" alt+f4; }

# The task bar button belongs to the main window's owner: its "Close window" goes there.
close_from_task_bar() { drv owner "$SD_TITLE" close >/dev/null; }
server_options[task_bar_close_during_transfer]="$GATED"
scenario_task_bar_close_during_transfer() { closed_during_transfer close_from_task_bar; }
scenario_task_bar_close_idle() {
  start_app
  check "a click on the task bar button gives the main window the keyboard" \
    [ "$(drv owner "$SD_TITLE" activate)" = "$SD_TITLE" ]
  close_from_task_bar
  check "the task bar's close with no transfer ends the program at once" poll 10 app_exited
  check "exit code 0" exit_code_is 0
}
