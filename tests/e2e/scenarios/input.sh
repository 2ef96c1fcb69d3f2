# Sourced by e2e.sh: input to the buttons other than a click on an idle window: a click, keys and
# access keys during a transfer and after it, input given while an action waits without pumping,
# and what a screen reader reads and does.
# shellcheck shell=bash disable=SC2034,SC2154 # e2e.sh sets the run's variables and reads server_options

server_options[click_during_transfer]="$GATED"
scenario_click_during_transfer() {
  start_app
  click "$SD_BUTTON1"
  check "transfer under way" wait_busy 5
  click "$SD_BUTTON2"
  sleep 1
  check "second click leaves the transfer running" gauge_starts "$TEXT_BUSY"
  open_gate
  check "completion text" poll 30 gauge_is "${TEXT_DONE}0%"
  check "one request only" request_count_is 1
  check "request bytes of action 1" request_head_is 0 1
  check "file complete" same_file "$work/$SD_NOMIK" "$work/served/$SD_NOMIK"
  check "action 1's setup started" marker_appears "$work/$SD_NOMIK"
  check "no file of action 2" absent "$work/$SD_ORVANE"
  check "no setup of action 2" no_marker_within "$work/$SD_ORVANE" 1
  check "window stays" window_up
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
server_options[access_keys]="--fail 404"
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
  check "Escape closes it" poll 10 menu_closed
  press alt+f4
  check "Alt+F4 still ends the program" poll 10 app_exited
  check "exit code 0" exit_code_is 0
  check "two requests in all" request_count_is 2
}

# A key during a transfer is turned away like a click: the running action goes on alone.
server_options[keys_during_transfer]="$GATED"
scenario_keys_during_transfer() {
  start_app
  press numpad1
  check "keypad 1 starts action 1" wait_busy 5
  local key
  for key in 2 numpad2 1 numpad1; do press "$key"; done
  sleep 1
  check "the keys leave the transfer running" gauge_starts "$TEXT_BUSY"
  open_gate
  check "completion text" poll 30 gauge_is "${TEXT_DONE}0%"
  check "one request only" request_count_is 1
  check "file of action 1 complete" same_file "$work/$SD_NOMIK" "$work/served/$SD_NOMIK"
  check "no file of action 2" absent "$work/$SD_ORVANE"
  check "no setup of action 2" no_marker_within "$work/$SD_ORVANE" 1
  press 2
  check "afterwards key 2 runs action 2" poll 10 request_count_is 2 &&
    check "which closes the window once its file is in" drv wait-gone "$SD_TITLE" 60000
  check "its file equals the served one" same_file "$work/$SD_ORVANE" "$work/served/$SD_ORVANE"
  check "two requests in all" request_count_is 2
  check "program ends" poll 10 app_exited
}

# Input given while an action waits without pumping (the server holds action 1's answer, then
# answers 404) stays queued until the action has failed: there it must start nothing. Given
# after the failure, the same input runs action 2, which fails too and leaves the window.
# One row per way to press button 2; a close asked for during the wait closes after it.
# How long the server holds action 1's answer back while the program waits without pumping.
HOLD_SECONDS=6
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
server_options[input_during_wait]="--fail 404 --hold-head $SD_NOMIK=$HOLD_SECONDS"
scenario_input_during_wait() {
  start_app
  local how
  for how in key click acc claimed; do button2_during_wait "$how"; done
  shot after_rows
  check "close: key 1 starts action 1 once more" start_held_action1
  press alt+f4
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
server_options[accessible]="--rate $((SLOW_RATE / 3))"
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
  check "program ends" poll 10 app_exited
}
