# Sourced by e2e.sh: what the program takes from beside it and from its own image. No socket
# library; DLLs and a settings file planted in its folder; a resource tree moved or listing its
# IDs twice, each with a copy of the settings block naming another server; the exe unstamped.
# shellcheck shell=bash disable=SC2034,SC2154 # e2e.sh sets the run's variables and reads server_options

# Without the socket library the program stops before its window, with the classic box.
box_says() { # TEXT...: every text stands in the failure box
  local all
  all=$(drv children "Application Error")
  for text in "$@"; do
    grep -qF -- "$text" <<<"$all" || { echo "  box shows: $all" >&2; return 1; }
  done
}
box_appears() { drv wait-window "Application Error" 20000 >/dev/null; }
window_absent() { ! window_up; }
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
# as Windows does.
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
  # Left out: what Wine loads itself before the program runs (version, imm32 by its user32,
  # advapi32, sechost, win32u), all of them taken from the system on Windows.
  local names=(msimg32 comctl32 shell32 wsock32 ws2_32 mswsock uxtheme dwmapi cryptbase cryptsp winmm profapi
    userenv propsys sspicli secur32 apphelp ntmarta shlwapi shcore ole32 oleaut32 combase rpcrt4 dnsapi iphlpapi nsi
    setupapi oleacc msacm32 windowscodecs)
  local planted name list=""
  planted="$(dirname "$SD_DRIVER")/sd_planted.dll"
  for name in "${names[@]}"; do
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
  check "program ends" poll 10 app_exited
  check "exit code 0" exit_code_is 0
  check "no planted DLL was loaded by the program" none_loaded_by SetupDownload.exe
  # The control: the started setup runs from the same folder and loads msimg32 by its bare name
  # (tools/demo_setup), and gets the planted copy: on Windows since msimg32 is no KnownDLL and the
  # folder is searched first, under Wine by the native-first override.
  check "the planted DLLs are live: the started setup loaded the planted msimg32" \
    planted_loaded_by "$SD_NOMIK" msimg32.dll
}

# A second support server with other setup files, and at SETTINGS a release's settings naming it
# and their digests; its log is DIR.log. SD_PORT stays the stamped server's.
other_server() { # WHAT DIR SETTINGS
  local stamped_port=$SD_PORT
  sd_make_setups "$2" "$demo" 1000000 1100000
  sd_server_start "$2" "$2.log" || { echo "FAIL the $1 server did not start"; exit 1; }
  sd_write_settings "$2" "$3"
  SD_PORT=$stamped_port
}

# A settings file planted beside the stamped exe, naming a second server that serves other
# setup files and giving their digests: the program does not read it. Both actions fetch from
# the stamped server, and the planted one sees no connection at all.
scenario_planted_settings() {
  other_server planted "$work/planted" "$work/SetupDownload.ini"
  check "the planted file names the other server" \
    grep -q "^Host=127.0.0.1:$(tr -d '\r' <"$work/planted.port")" "$work/SetupDownload.ini"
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
  local decoy="$work/decoy"
  other_server decoy "$decoy" "$decoy.ini"
  sed -i "s/$SD_NOMIK_TOKEN/$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')/" "$decoy.ini"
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
  check "program ends" poll 10 app_exited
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
  local hidden="$work/hidden" level
  other_server hidden "$hidden" "$hidden.ini"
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
    check "program ends" poll 10 app_exited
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
  check "program ends" poll 10 app_exited
}
scenario_unstamped_exe() {
  cp "$app" "$work/SetupDownload.exe"
  unstamped_action "$SD_BUTTON1" "$SD_NOMIK"
  unstamped_action "$SD_BUTTON2" "$SD_ORVANE"
  check "no request" request_count_is 0
  check "no connection" no_connection_in "$work/server.log"
}
