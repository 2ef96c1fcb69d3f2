# Sourced by e2e.sh: a release served by the reference endpoint of server/ under a real web
# server (tests/e2e/web_servers.py starts it from the shipped site on a free loopback port), the
# exe stamped for it, and both buttons clicked.
# shellcheck shell=bash disable=SC2034,SC2154 # e2e.sh holds the table and the variables used here

server_options[nginx_php_fpm]=""
server_options[apache_mod_php]=""

# Starts KIND serving the release's setup files under their tokens, as a vendor lays them out,
# and stamps the exe for it; sets SD_PORT and web_pid.
web_up() { # KIND
  local site="$work/site"
  mkdir -p "$site"
  python3 "$here/web_servers.py" "$1" --port-file "$site/port" --logs "$site" --lifetime 120 \
    --serve "$SD_NOMIK_TOKEN=$work/served/$SD_NOMIK" --serve "$SD_ORVANE_TOKEN=$work/served/$SD_ORVANE" \
    >"$site/web_servers.out" 2>&1 &
  web_pid=$!
  sd_on_exit "$web_pid"
  poll 15 test -s "$site/port" || { cat "$site/web_servers.out" >&2; return 1; }
  SD_PORT=$(cat "$site/port")
  sd_stamp "$work/served" "$app" "$work/SetupDownload.exe" "$settings"
}

# The access log holds exactly the program's two downloads, each answered whole (the harness's
# own readiness probes aside).
web_log_is() { # KIND
  local want got
  want="GET /index.php?m_name=board&sub_name=download&b_id=13&ct_id=216&pds_id=130&f=$SD_NOMIK_TOKEN HTTP/1.1 200 $(stat -c %s "$work/served/$SD_NOMIK")
GET /index.php?m_name=board&sub_name=download&b_id=13&ct_id=215&pds_id=131&f=$SD_ORVANE_TOKEN HTTP/1.1 200 $(stat -c %s "$work/served/$SD_ORVANE")"
  got=$(grep -v '^GET / HTTP/1.0 ' "$work/site/$1-access.log")
  [ "$got" = "$want" ] || { echo "  access log: $got" >&2; return 1; }
}

# Ends the harness, which stops the servers; then nothing answers on the port any more.
web_down() {
  kill "$web_pid" && wait "$web_pid"
  ! (exec 3<>"/dev/tcp/127.0.0.1/$SD_PORT") 2>/dev/null || { echo "  port $SD_PORT still answers" >&2; return 1; }
}

served_by_endpoint() { # KIND
  web_up "$1" || { echo "FAIL $1 did not start"; exit 1; }
  echo "  $1 with the endpoint on 127.0.0.1:$SD_PORT"
  start_app
  click "$SD_BUTTON1"
  check "action 1 completes" poll 30 gauge_is "${TEXT_DONE}0%"
  shot "done-$1"
  check "its file is the release's" same_file "$work/$SD_NOMIK" "$work/served/$SD_NOMIK"
  check "its setup started" marker_appears "$work/$SD_NOMIK"
  check "the window stays after action 1" window_up
  click "$SD_BUTTON2"
  check "action 2 closes the window" drv wait-gone "$SD_TITLE" 30000
  check "its file is the release's" same_file "$work/$SD_ORVANE" "$work/served/$SD_ORVANE"
  check "its setup started" marker_appears "$work/$SD_ORVANE"
  check "program ends" poll 10 app_exited
  check "exit code 0" exit_code_is 0
  check "$1 logged the two downloads, each whole" web_log_is "$1"
  check "the support server saw no connection" no_connection_in "$work/server.log"
  check "$1 stops with the test" web_down
}

scenario_nginx_php_fpm() { served_by_endpoint nginx; }
scenario_apache_mod_php() { served_by_endpoint apache; }
