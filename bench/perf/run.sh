#!/usr/bin/env bash
# The performance suite: our download, digest and whole program against curl and openssl,
# with Debian's nginx (sendfile on) on a free 127.0.0.1 port as the server. Writes
# docs/performance.md and docs/performance.png.
#
#   bench/perf/run.sh [--quick] [--no-build] [--out DIR] [--native TREE] [--win32 TREE]
#
# --quick: the smoke form the test command runs (perf_smoke): every row once, on a 1 MiB file
# (the Wine rows on 2 MiB), the report into a scratch folder unless --out names one; it shows
# that the suite still runs, its figures mean nothing. --out: the report's folder (default
# docs/). --native, --win32: the build trees to take the programs from (default
# build/perf-native and build/perf-win32, configured and built here as Release unless
# --no-build). A full run wants an idle machine: it takes about half an hour.
# Environment: RUNS (default 5), SIZES_MIB (default "1 16 64 256 1024"), WINE_MIB (256),
#              SD_WINEPREFIX (default the tests' prefix, scripts/wine-env.sh), DISPLAY (used by
#              --quick; a full run starts an Xvfb of its own), PROFILE_WHOLE=FILE: `perf record
#              -a` of the whole program's first click-to-marker, summed by process into FILE.
# Every comparison alternates the sides (a different one first in each round); the table
# gives the median with min and max. Files live in /dev/shm so no disk counts.
set -euo pipefail
export LC_ALL=C

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
quick=0 build=1 out_dir="" native="$root/build/perf-native" win32="$root/build/perf-win32"
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --no-build) build=0 ;;
    --out | --native | --win32)
      [ $# -ge 2 ] || { sed -n 2,19p "$0" >&2; exit 2; }
      case "$1" in --out) out_dir="$2" ;; --native) native="$2" ;; --win32) win32="$2" ;; esac
      shift ;;
    *) sed -n 2,19p "$0" >&2; exit 2 ;;
  esac
  shift
done
if [ $quick = 1 ]; then
  # Each row once; gauge_bench_win with 10 notifications per transfer row, Google Benchmark
  # for a moment per function.
  runs=${RUNS:-1} sizes=${SIZES_MIB:-1} wine_mib=${WINE_MIB:-2} gauge_notifications=10 gauge_min_time=0.01
  [ -n "$out_dir" ] || out_dir="$(mktemp -d "${TMPDIR:-/tmp}/sd-perf-quick.XXXXXX")"
else
  runs=${RUNS:-5} sizes=${SIZES_MIB:-"1 16 64 256 1024"} wine_mib=${WINE_MIB:-256} gauge_notifications=20000
  gauge_min_time=0.2
  [ -n "$out_dir" ] || out_dir="$root/docs"
fi
big=$(echo $sizes | tr ' ' '\n' | sort -n | tail -1)

for tool in nginx curl openssl sha256sum gnuplot wine Xvfb python3 ninja cmake; do
  command -v $tool >/dev/null || [ -x /usr/sbin/$tool ] ||
    { echo "run.sh: $tool is missing; scripts/deps.sh installs it" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "run.sh: /usr/bin/time is missing; scripts/deps.sh installs it" >&2; exit 2; }
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

if [ $build = 1 ]; then
  # Werror off: GCC 12 at -O3 reports a -Wrestrict false positive inside GoogleTest.
  [ -f "$native/build.ninja" ] ||
    cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSD_WERROR=OFF >/dev/null
  [ -f "$win32/build.ninja" ] ||
    cmake -S "$root" -B "$win32" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
  ninja -C "$native" download_bench sd_sha256sum gauge_bench >/dev/null
  ninja -C "$win32" SetupDownload sd_driver sd_demo_setup download_bench winsock_floor sd_sha256sum \
    gauge_bench_win >/dev/null
fi
for program in "$native"/bench/{perf/download_bench,sha256/sd_sha256sum,gauge/gauge_bench} \
  "$win32"/{app/SetupDownload,tests/e2e/sd_driver,tools/demo_setup/sd_demo_setup,bench/perf/download_bench}.exe \
  "$win32"/bench/{perf/winsock_floor,sha256/sd_sha256sum,gauge/gauge_bench_win}.exe; do
  [ -x "$program" ] || { echo "run.sh: $program is missing; build its tree first (or leave out --no-build)" >&2; exit 2; }
done

work="$(mktemp -d /dev/shm/sd-perf.XXXXXX)"
chmod 755 "$work"
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

now() { echo "$EPOCHREALTIME"; }
since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f\n", b - a }'; }
median_of() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
min_of() { sort -g "$1" | head -1; }
max_of() { sort -g "$1" | tail -1; }
token_of() { printf '%032x' "$1"; }

# --- data: random files, made once per run, named by the token the settings give them ------
mkdir -p "$work/t" "$work/o"
chmod 755 "$work/t"
declare -A digest_of
for mib in $sizes; do
  head -c $((mib << 20)) /dev/urandom >"$work/t/$(token_of "$mib")"
  digest_of[$mib]=$(sha256sum "$work/t/$(token_of "$mib")" | cut -c1-64)
done
chmod 644 "$work/t"/*

# --- nginx: private prefix, config, pid and logs in the temp dir ----------------------------
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/nginx/logs"
cat >"$work/nginx/nginx.conf" <<EOF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 64; }
http {
  sendfile on;
  tcp_nopush on;
  access_log off;
  types { }
  default_type application/octet-stream;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$port;
    root $work;
    # The program's download address names its file by the token f=.
    location = /index.php { try_files /t/\$arg_f =404; }
  }
}
EOF
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" &
pids+=($!)
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/t/$(token_of 1)" 2>/dev/null && break
  sleep 0.05
done
curl -sf -o /dev/null "http://127.0.0.1:$port/t/$(token_of 1)" || { echo "run.sh: nginx did not start" >&2; exit 1; }
url_of() { echo "http://127.0.0.1:$port/t/$(token_of "$1")"; }

dl="$native/bench/perf/download_bench"
sha="$native/bench/sha256/sd_sha256sum"

# One side of a comparison: a shell function name; its time goes to $work/times.NAME.SIZE.
# compare NAME SIZE SIDE...: the sides take turns, a different one first in each round.
compare() {
  local key=$1
  shift
  local sides=("$@") n=$# r i s t
  for s in "${sides[@]}"; do
    : >"$work/times.$s.$key"
    "$s" "$key" >/dev/null 2>"$work/err" </dev/null || { echo "run.sh: $s $key failed: $(head -c 300 "$work/err")" >&2; exit 1; }
  done
  for ((r = 0; r < runs; r++)); do
    for ((i = 0; i < n; i++)); do
      s="${sides[$(((r + i) % n))]}"
      "prep_$s" "$key" 2>/dev/null || true
      t=$(now)
      "$s" "$key" >/dev/null 2>"$work/err" </dev/null || { echo "run.sh: $s $key failed: $(head -c 300 "$work/err")" >&2; exit 1; }
      since "$t" >>"$work/times.$s.$key"
    done
  done
}
prep_clean() { rm -f "$work/o"/*; }

# Row 1 and 3 sides.
ours_get() { "$dl" get "$(url_of "$1")" "$work/o/ours"; }
curl_get() { curl -sf -o "$work/o/curl" "$(url_of "$1")"; }
# Action 1 with the settings a stamped exe would carry for that file.
ours_action() { "$dl" action "$work/act$1" "127.0.0.1:$port" "$(token_of "$1")" "${digest_of[$1]}"; }
curl_openssl() { curl -sf -o "$work/o/curl" "$(url_of "$1")" && openssl dgst -sha256 "$work/o/curl"; }
for s in ours_get curl_get curl_openssl; do eval "prep_$s() { prep_clean; }"; done
prep_ours_action() { rm -f "$work/act$1/Nomik30_Install.exe"; }
# Row 2 sides: the program's own digest path (the code its installer action checks a fetched file
# with, on its one thread), and sd_sha256sum reading ahead on a second thread, which the program
# does not.
ours_sha() { "$sha" --as-program "$work/t/$(token_of "$1")"; }
ours_sha_two() { "$sha" "$work/t/$(token_of "$1")"; }
openssl_sha() { openssl dgst -sha256 -r "$work/t/$(token_of "$1")"; }
coreutils_sha() { sha256sum "$work/t/$(token_of "$1")"; }

echo "run.sh: sizes $sizes MiB, $runs runs, nginx on 127.0.0.1:$port, work in $work" >&2
for mib in $sizes; do
  echo "  $mib MiB: download, digest, download + digest" >&2
  compare "$mib" ours_get curl_get
  cmp -s "$work/o/ours" "$work/t/$(token_of "$mib")" 2>/dev/null || { ours_get "$mib" && cmp "$work/o/ours" "$work/t/$(token_of "$mib")"; }
  compare "$mib" ours_sha openssl_sha ours_sha_two coreutils_sha
  mkdir -p "$work/act$mib"
  compare "$mib" ours_action curl_openssl
  rm -rf "$work/o"/* "$work/act$mib"
done

# Row 6 natively: peak memory of a whole download process.
max_rss() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'; }
rss_small=$(max_rss "$dl" get "$(url_of 1)" "$work/o/rss")
rss_big=$(max_rss "$dl" get "$(url_of "$big")" "$work/o/rss")
curl_rss_small=$(max_rss curl -sf -o "$work/o/rss" "$(url_of 1)")
curl_rss_big=$(max_rss curl -sf -o "$work/o/rss" "$(url_of "$big")")
rm -f "$work/o"/*
exe_bytes=$(stat -c %s "$win32/app/SetupDownload.exe")
# name size: the exe's sections as its header gives them (.eh_frame shows as .eh_fram).
i686-w64-mingw32-size -A "$win32/app/SetupDownload.exe" | awk '$1 ~ /^\./ { print $1, $2 }' >"$work/sections"

# Row 5 natively.
"$native/bench/gauge/gauge_bench" --benchmark_min_time=$gauge_min_time >"$work/gauge_native.txt" 2>&1 || true

# --- Wine rows ------------------------------------------------------------------------------
# A full run's window on an X server of its own, so nothing else draws during the timing.
[ $quick = 1 ] || unset DISPLAY
SD_DRIVER="$win32/tests/e2e/sd_driver.exe"
. "$root/scripts/e2e-lib.sh"
sd_display_up
pids+=("${sd_cleanup_pids[@]}")
sd_wine_up
wine_sha() { wine "$win32/bench/sha256/sd_sha256sum.exe" --as-program "$(sd_winpath "$work/t/$(token_of "$1")")"; }
wine_sha_two() { wine "$win32/bench/sha256/sd_sha256sum.exe" "$(sd_winpath "$work/t/$(token_of "$1")")"; }
echo "  Wine: SHA-256 of $big MiB" >&2
compare "$big" wine_sha openssl_sha wine_sha_two

# Row 4: the setup file is the demo setup padded with random bytes to wine_mib, so it starts.
wtok=$(printf '%032x' 999999)
cp "$win32/tools/demo_setup/sd_demo_setup.exe" "$work/t/$wtok"
head -c $((wine_mib * 1048576 - $(stat -c %s "$work/t/$wtok"))) /dev/urandom >>"$work/t/$wtok"
chmod 644 "$work/t/$wtok"
wdigest=$(sha256sum "$work/t/$wtok" | cut -c1-64)
# The release's settings, written by the release's own tool and stamped into the copy of the
# exe that the whole-program rows run; only button 1's file is fetched, button 2's is the demo
# setup as it is.
otok=$(printf '%032x' 999998)
cp "$win32/tools/demo_setup/sd_demo_setup.exe" "$work/t/$otok"
chmod 644 "$work/t/$otok"
python3 "$root/tools/make_ini.py" --host "127.0.0.1:$port" --nomik30 "$work/t/$wtok" --nomik30-token "$wtok" \
  --orvanepro "$work/t/$otok" --orvanepro-token "$otok" -o "$work/wine-settings.ini" 2>"$work/err" ||
  { echo "run.sh: $(cat "$work/err")" >&2; exit 1; }
python3 "$root/tools/stamp.py" "$win32/app/SetupDownload.exe" "$work/wine-settings.ini" "$work/stamped.exe" >/dev/null
prep_whole() {
  rm -rf "$work/app"
  mkdir -p "$work/app"
  cp "$work/stamped.exe" "$work/app/SetupDownload.exe"
}
wait_for_marker() { # FILE: returns once it is there and not empty, or after 60 s
  python3 - "$1" <<'EOF'
import os, sys, time
end = time.monotonic() + 60
while time.monotonic() < end and not (os.path.exists(sys.argv[1]) and os.path.getsize(sys.argv[1]) > 0):
    time.sleep(0.002)
EOF
}
# Click to the started setup's marker; also records when the window first showed.
whole() {
  prep_whole
  drv wait-window "$SD_TITLE" 20000 >/dev/null &
  local waiter=$!
  sleep 0.5
  local t0 t1
  t0=$(now)
  (cd "$work/app" && SD_DEMO_SECONDS=0 exec wine SetupDownload.exe) &
  local app=$!
  wait "$waiter" || { kill "$app"; return 1; }
  since "$t0" >>"$work/visible"
  sleep 0.3
  local profiler=""
  if [ -n "${PROFILE_WHOLE:-}" ] && [ ! -e "$work/whole.perf" ]; then  # a system-wide profile of click to marker, by process
    perf record -a -q -o "$work/whole.perf" 2>/dev/null &
    profiler=$!
    sleep 0.5
  fi
  # From the button's release, as the driver stamps it, so neither the driver's start nor its
  # pauses before the release count; one polling process, not a sleep process every 10 ms.
  local clicked
  clicked=$(drv click-child "$SD_TITLE" "$SD_BUTTON1" | tr -d '\r')
  t1=${clicked##* }
  wait_for_marker "$work/app/Nomik30_Install.exe.started"
  since "$t1" >"$work/whole.last"
  if [ -n "$profiler" ]; then
    kill -INT "$profiler"
    wait "$profiler" || true
    perf report -i "$work/whole.perf" --sort comm --stdio 2>/dev/null | grep -E '^ +[0-9]' | head -8 >"$PROFILE_WHOLE"
    perf report -i "$work/whole.perf" --sort comm,dso,sym --stdio 2>/dev/null | grep -E '^ +[0-9]' | head -25 >>"$PROFILE_WHOLE"
  fi
  [ -s "$work/app/Nomik30_Install.exe.started" ] || { kill "$app"; return 1; }
  drv key "$SD_TITLE" alt+f4 >/dev/null || true
  local i
  for ((i = 0; i < 500; i++)); do kill -0 "$app" 2>/dev/null || break; sleep 0.01; done
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  sleep 0.3  # the demo setup leaves at once (SD_DEMO_SECONDS=0)
}
windowless_as() { # MODE: download_bench's action, with or without its pump
  rm -rf "$work/wl"
  mkdir -p "$work/wl"
  wine "$win32/bench/perf/download_bench.exe" "$1" "$(sd_winpath "$work/wl")" "127.0.0.1:$port" "$wtok" "$wdigest"
}
windowless() { windowless_as action; }
no_pump() { windowless_as action-no-pump; }
floor() { wine "$win32/bench/perf/winsock_floor.exe" "$port" "/t/$wtok" "$(sd_winpath "$work/o")\\floor.bin"; }
prep_floor() { rm -f "$work/o/floor.bin"; }

echo "  Wine: $wine_mib MiB, the whole program against a windowless DownloadFile and a Winsock loop" >&2
: >"$work/visible"
for s in whole windowless no_pump floor; do : >"$work/times.$s.w"; done
whole w >/dev/null 2>"$work/err" || { echo "run.sh: the whole program did not start its setup: $(head -c 300 "$work/err")" >&2; exit 1; }
windowless w >/dev/null 2>"$work/err" || { echo "run.sh: the windowless action failed: $(head -c 300 "$work/err")" >&2; exit 1; }
[ "$(floor w 2>/dev/null | tr -d '\r')" = "$wdigest" ] || { echo "run.sh: the Winsock loop got another digest" >&2; exit 1; }
: >"$work/visible"
sides=(whole windowless no_pump floor)
for ((r = 0; r < runs; r++)); do
  for ((i = 0; i < ${#sides[@]}; i++)); do
    s="${sides[$(((r + i) % ${#sides[@]}))]}"
    if [ "$s" = whole ]; then
      whole w >/dev/null 2>&1 || { echo "run.sh: whole program run failed" >&2; exit 1; }
      cat "$work/whole.last" >>"$work/times.whole.w"
    else
      "prep_$s" w 2>/dev/null || true
      t=$(now)
      "$s" w >/dev/null 2>&1 || { echo "run.sh: $s failed" >&2; exit 1; }
      since "$t" >>"$work/times.$s.w"
    fi
  done
done
rm -rf "$work/app" "$work/wl" "$work/o"/*

# Row 5 under Wine.
wine "$win32/bench/gauge/gauge_bench_win.exe" "$gauge_notifications" >"$work/gauge_wine.txt" 2>&1 ||
  { echo "run.sh: gauge_bench_win failed: $(head -c 300 "$work/gauge_wine.txt")" >&2; exit 1; }

# --- report ---------------------------------------------------------------------------------
mkdir -p "$out_dir"
stat3() { printf '%.3f (%.3f–%.3f)' "$(median_of "$1")" "$(min_of "$1")" "$(max_of "$1")"; }
mbps() { awk -v b="$1" -v s="$(median_of "$2")" 'BEGIN { printf "%.0f", b / 1e6 / s }'; }
ratio() { awk -v a="$(median_of "$1")" -v b="$(median_of "$2")" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v v="$1" -v op="$2" -v t="$3" 'BEGIN { ok = (op == ">=") ? v >= t : v <= t; print ok ? "met" : "**missed**" }'; }
T() { echo "$work/times.$1.$2"; }

md="$out_dir/performance.md"
plotdata="$work/plot.dat"
: >"$plotdata"
{
  echo "# Performance"
  echo
  echo "Written by \`bench/perf/run.sh\`$([ $quick = 1 ] && echo ' --quick (a smoke run: its figures are not the reference ones)') on $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git -C "$root" rev-parse --short HEAD)."
  echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores, SHA extensions: $(grep -q -w sha_ni /proc/cpuinfo && echo yes || echo no)."
  echo "$("$nginx_bin" -v 2>&1 | sed 's/^nginx version: //') with sendfile on 127.0.0.1; $(curl --version | head -1 | cut -d' ' -f1,2); $(openssl version | cut -d' ' -f1,2); $(wine --version)."
  echo "Each figure is a whole process (start-up included), the median of $runs runs with min–max in seconds; the sides of a comparison take turns. Files in /dev/shm."
  echo
  echo "## 1 and 3. Native download, download + digest"
  echo
  echo "| MiB | ours: DownloadFile | curl -o | ours / curl throughput | action 1 (download + digest) | curl + openssl | time ratio |"
  echo "|---:|---|---|---:|---|---|---:|"
  for mib in $sizes; do
    b=$((mib << 20))
    echo "| $mib | $(stat3 "$(T ours_get "$mib")") | $(stat3 "$(T curl_get "$mib")") | $(ratio "$(T curl_get "$mib")" "$(T ours_get "$mib")")× |" \
      "$(stat3 "$(T ours_action "$mib")") | $(stat3 "$(T curl_openssl "$mib")") | $(ratio "$(T ours_action "$mib")" "$(T curl_openssl "$mib")") |"
    echo "$mib $(mbps $b "$(T ours_get "$mib")") $(mbps $b "$(T curl_get "$mib")") $(mbps $b "$(T ours_sha "$mib")") $(mbps $b "$(T openssl_sha "$mib")") $(mbps $b "$(T ours_action "$mib")") $(mbps $b "$(T curl_openssl "$mib")")" >>"$plotdata"
  done
  echo
  echo "Throughput (MB/s, from the medians):"
  echo
  echo "| MiB | DownloadFile | curl | the program's digest | openssl | action 1 | curl + openssl |"
  echo "|---:|---:|---:|---:|---:|---:|---:|"
  awk '{ printf "| %s | %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6, $7 }' "$plotdata"
  echo
  echo "![throughput against file size](performance.png)"
  echo
  echo "## 2. SHA-256 of a file"
  echo
  echo "The program's digest path is \`sd_sha256sum --as-program\`: the code the installer action checks a fetched file with (the held file read block after block, each block hashed before the next is read, on the program's one thread). \`sd_sha256sum\` without it reads ahead on a second thread, which the program does not: its row shows what that overlap would add."
  echo
  echo "| MiB | the program's digest path | openssl dgst | program / openssl | sd_sha256sum, two threads | two threads / openssl | sha256sum |"
  echo "|---:|---|---|---:|---|---:|---|"
  for mib in $sizes; do
    echo "| $mib | $(stat3 "$(T ours_sha "$mib")") | $(stat3 "$(T openssl_sha "$mib")") | $(ratio "$(T openssl_sha "$mib")" "$(T ours_sha "$mib")")× |" \
      "$(stat3 "$(T ours_sha_two "$mib")") | $(ratio "$(T openssl_sha "$mib")" "$(T ours_sha_two "$mib")")× | $(stat3 "$(T coreutils_sha "$mib")") |"
  done
  echo
  echo "Under Wine, $big MiB (the Win32 build; openssl native):"
  echo
  echo "| the program's digest path (sd_sha256sum.exe --as-program) | openssl dgst | program / openssl | sd_sha256sum.exe, two threads | two threads / openssl |"
  echo "|---|---|---:|---|---:|"
  echo "| $(stat3 "$(T wine_sha "$big")") | $(stat3 "$(T openssl_sha "$big")") | $(ratio "$(T openssl_sha "$big")" "$(T wine_sha "$big")")× |" \
    "$(stat3 "$(T wine_sha_two "$big")") | $(ratio "$(T openssl_sha "$big")" "$(T wine_sha_two "$big")")× |"
  echo
  echo "## 4. Under Wine: $wine_mib MiB setup file"
  echo
  echo "| side | seconds | MB/s | vs the floor |"
  echo "|---|---|---:|---:|"
  wb=$((wine_mib << 20))
  echo "| SetupDownload.exe: the button's release to the setup's marker | $(stat3 "$(T whole w)") | $(mbps $wb "$(T whole w)") | $(ratio "$(T whole w)" "$(T floor w)") |"
  echo "| windowless download_bench.exe: action 1 (DownloadFile + digest), whole process | $(stat3 "$(T windowless w)") | $(mbps $wb "$(T windowless w)") | $(ratio "$(T windowless w)" "$(T floor w)") |"
  echo "| the same without the pump after each notification | $(stat3 "$(T no_pump w)") | $(mbps $wb "$(T no_pump w)") | $(ratio "$(T no_pump w)" "$(T floor w)") |"
  echo "| floor: winsock_floor.exe, 32768-byte receives written at once, then the digest | $(stat3 "$(T floor w)") | $(mbps $wb "$(T floor w)") | 1.00 |"
  echo "| window visible after the process start (warm wineserver) | $(stat3 "$work/visible") | | |"
  echo
  echo "## 5. Progress path (bench/gauge)"
  echo
  echo "Native (Google Benchmark):"
  echo
  echo '```'
  grep -E '^(BM_|Benchmark|-)' "$work/gauge_native.txt" || cat "$work/gauge_native.txt"
  echo '```'
  echo
  echo "Under Wine (gauge_bench_win, a real gauge window; repaints counted per burst):"
  echo
  echo '```'
  tr -d '\r' <"$work/gauge_wine.txt"
  echo '```'
  echo
  echo "## 6. Memory and size"
  echo
  echo "| | 1 MiB download | $big MiB download | difference |"
  echo "|---|---:|---:|---:|"
  echo "| download_bench get: max RSS KiB | $rss_small | $rss_big | $((rss_big - rss_small)) |"
  echo "| curl -o: max RSS KiB | $curl_rss_small | $curl_rss_big | $((curl_rss_big - curl_rss_small)) |"
  echo
  echo "SetupDownload.exe as the build leaves it (unstamped): $exe_bytes bytes ($(awk -v b="$exe_bytes" 'BEGIN { printf "%.1f", b / 1024 }') KiB). Its sections, in bytes:"
  echo
  echo "| $(awk '{ printf "%s | ", $1 }' "$work/sections")"
  echo "|$(awk '{ printf "%s", "---:|" }' "$work/sections")"
  echo "| $(awk '{ printf "%s | ", $2 }' "$work/sections")"
  echo
  echo "## Targets"
  echo
  echo "| target | measured | |"
  echo "|---|---:|---|"
  v=$(ratio "$(T curl_get "$big")" "$(T ours_get "$big")")
  echo "| native transfer of $big MiB ≥ 1.10× curl's throughput | ${v}× | $(verdict "$v" ">=" 1.10) |"
  v=$(ratio "$(T openssl_sha "$big")" "$(T ours_sha "$big")")
  echo "| SHA-256 of $big MiB ≥ 1.10× openssl natively, the program's digest path | ${v}× | $(verdict "$v" ">=" 1.10) |"
  v=$(ratio "$(T openssl_sha "$big")" "$(T wine_sha "$big")")
  echo "| SHA-256 of $big MiB ≥ 0.90× openssl under Wine, the program's digest path | ${v}× | $(verdict "$v" ">=" 0.90) |"
  echo "| (not the program's path) sd_sha256sum on two threads, natively and under Wine | $(ratio "$(T openssl_sha "$big")" "$(T ours_sha_two "$big")")×, $(ratio "$(T openssl_sha "$big")" "$(T wine_sha_two "$big")")× | no target |"
  v=$(ratio "$(T ours_action "$big")" "$(T curl_openssl "$big")")
  echo "| native download + digest ≤ 0.90× the time of curl + openssl ($big MiB) | ${v} | $(verdict "$v" "<=" 0.90) |"
  v=$(ratio "$(T whole w)" "$(T floor w)")
  echo "| Wine: click-to-launch ≤ 1.15× the Winsock loop + digest | ${v} | $(verdict "$v" "<=" 1.15) |"
  v=$(median_of "$work/visible")
  echo "| Wine: window visible ≤ 0.5 s after the process start | ${v} s | $(verdict "$v" "<=" 0.5) |"
  v=$((rss_big - rss_small))
  echo "| peak memory of $big MiB within 1024 KiB of 1 MiB | $v KiB | $(verdict "$v" "<=" 1024) |"
  echo "| SetupDownload.exe (unstamped) at most 448 KiB (458752 B) | $exe_bytes B | $(verdict "$exe_bytes" "<=" 458752) |"
  if [ $quick = 0 ] && [ -f "$here/notes.md" ]; then
    echo
    cat "$here/notes.md"
  fi
} >"$md"

gnuplot <<EOF
set terminal pngcairo noenhanced size 900,560 font "Liberation Sans,11"
set output "$out_dir/performance.png"
set title "Throughput against file size (native, nginx on 127.0.0.1, files in /dev/shm)"
set xlabel "file size (MiB)"
set ylabel "MB/s (whole process, median)"
set logscale x 2
$([ "$(wc -l <"$plotdata")" -gt 1 ] || echo 'set xrange [0.5:2]')
set key left top
set grid
plot "$plotdata" using 1:2 with linespoints lw 2 title "DownloadFile", \
     "" using 1:3 with linespoints lw 2 title "curl -o", \
     "" using 1:4 with linespoints lw 2 title "the program's digest path", \
     "" using 1:5 with linespoints lw 2 title "openssl dgst -sha256", \
     "" using 1:6 with linespoints lw 2 title "action 1: download + digest", \
     "" using 1:7 with linespoints lw 2 title "curl + openssl"
EOF
echo "run.sh: wrote $md and $out_dir/performance.png" >&2
