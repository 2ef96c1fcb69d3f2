# Sourced by e2e.sh: each action's transfer, answered whole (action 1 leaves the window up,
# action 2 closes it), refused with a 404 and answered with wrong bytes.
# shellcheck shell=bash disable=SC2034,SC2154 # e2e.sh sets the run's variables and reads server_options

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
  check "Alt+F4 with no transfer ends the program" poll 10 app_exited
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

server_options[action2_404]="--fail 404"
scenario_action2_404() {
  failed_action2
  check "file keeps the error page" grep -q "404" "$work/$SD_ORVANE"
}

# The server's corrupt mode sends every byte of the file XOR 0x5A.
holds_corrupted_copy() { # FILE SERVED
  python3 -c 'import sys; a, b = (open(p, "rb").read() for p in sys.argv[1:]); sys.exit(a != bytes(x ^ 0x5A for x in b))' "$1" "$2" ||
    { echo "  $1 is not the corrupted copy of $2" >&2; return 1; }
}

server_options[action2_corrupt]="--fail corrupt"
scenario_action2_corrupt() {
  failed_action2
  check "file holds the served (wrong) bytes" holds_corrupted_copy "$work/$SD_ORVANE" "$work/served/$SD_ORVANE"
}
