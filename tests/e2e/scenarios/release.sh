# Sourced by e2e.sh: the release as a vendor ships it. Signed with a throwaway certificate; served
# by the reference endpoint of server/ under a real web server (tests/e2e/web_servers.py starts it
# from the shipped site on a free loopback port), the exe stamped for it, and both buttons clicked.
# shellcheck shell=bash disable=SC2034,SC2154 # e2e.sh sets the run's variables and reads server_options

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
  check "program ends" poll 10 app_exited
}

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
