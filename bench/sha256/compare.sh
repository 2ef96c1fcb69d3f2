#!/usr/bin/env bash
# Times our SHA-256 against openssl and coreutils on a large file in memory.
#
#   bench/sha256/compare.sh [NATIVE_BUILD_DIR [WIN32_BUILD_DIR]]   (default build/native build/win32)
#
# Rows: sd_sha256sum from the native build, `openssl dgst -sha256`, `sha256sum`, and
# sd_sha256sum.exe from the win32 build under Wine (skipped when that build or Wine is
# missing). The --as-program rows are the program's own digest path, the code the installer
# action checks a fetched file with (platform::HeldFile read block after block, ui::DigestOf,
# on one thread, as openssl reads and hashes in turn): the figures the targets are about. The
# plain rows read ahead on a second thread, so copying the file in overlaps the hashing; the
# program has no second thread, so they show what that would add. Each run is a whole process,
# start-up included, with the file in /dev/shm so the disk does not count. The tools take turns, a different one first in each round, and
# the table gives the median of the runs with min and max, and the speed relative to openssl.
#
# Environment: SIZES_MIB  file sizes in MiB, one table each (default "1024")
#              RUNS       runs per tool and size (default 5)
#              PORTABLE=1 adds a row for our portable engine (slow: about 5 s per GiB)
set -euo pipefail
export LC_ALL=C  # a decimal point in $EPOCHREALTIME and in awk, whatever the locale

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
native_dir="${1:-$root/build/native}"
win32_dir="${2:-$root/build/win32}"
sizes="${SIZES_MIB:-1024}"
runs="${RUNS:-5}"

native="$native_dir/bench/sha256/sd_sha256sum"
win32="$win32_dir/bench/sha256/sd_sha256sum.exe"
wine_run="$root/scripts/wine-run.sh"

if [ ! -x "$native" ]; then
  echo "compare.sh: no $native; build it first: cmake --build $native_dir --target sd_sha256sum" >&2
  exit 2
fi

tools=(program openssl two-threads sha256sum)
[ "${PORTABLE:-0}" = 1 ] && tools+=(portable)
wine_note=""
if [ ! -f "$win32" ]; then
  wine_note="Wine row skipped: no $win32"
elif ! command -v wine >/dev/null; then
  wine_note="Wine row skipped: wine is not installed"
else
  tools+=(wine-program wine-two-threads)
fi

label() {
  case "$1" in
    program) echo "sd_sha256sum --as-program" ;;
    two-threads) echo "sd_sha256sum (two threads)" ;;
    portable) echo "sd_sha256sum --engine=portable" ;;
    openssl) echo "openssl dgst -sha256" ;;
    sha256sum) echo "sha256sum (coreutils)" ;;
    wine-program) echo "Wine: sd_sha256sum.exe --as-program" ;;
    wine-two-threads) echo "Wine: sd_sha256sum.exe (two threads)" ;;
  esac
}

run_tool() {
  case "$1" in
    program) "$native" --as-program "$2" ;;
    two-threads) "$native" "$2" ;;
    portable) "$native" --engine=portable "$2" ;;
    openssl) openssl dgst -sha256 -r "$2" ;;
    sha256sum) sha256sum "$2" ;;
    wine-program) "$wine_run" "$win32" --as-program "$2" ;;
    wine-two-threads) "$wine_run" "$win32" "$2" ;;
  esac
}

median_of() {
  sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

work="$(mktemp -d)"
data=""
cleanup() {
  rm -rf "$work"
  [ -z "$data" ] || rm -f "$data"
}
trap cleanup EXIT

dir=/dev/shm
[ -d "$dir" ] && [ -w "$dir" ] || dir="${TMPDIR:-/tmp}"

echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')," \
  "SHA extensions: $(grep -q -w sha_ni /proc/cpuinfo && echo yes || echo no)"
echo "$(openssl version)"
status=0

for mib in $sizes; do
  avail=$(df --output=avail -B1M "$dir" | tail -1 | tr -d ' ')
  if [ "$avail" -lt $((mib + 64)) ]; then
    echo "compare.sh: $dir has $avail MiB free, not enough for $mib MiB" >&2
    exit 1
  fi
  data="$(mktemp "$dir/sd-sha256-bench.XXXXXX")"
  head -c "$((mib * 1024 * 1024))" /dev/urandom >"$data"
  bytes=$(stat -c %s "$data")

  # One untimed run each: checks that all agree, and starts Wine's server and services with
  # their output on files, so that none of them holds a pipe of ours open afterwards.
  expected=""
  for t in "${tools[@]}"; do
    if ! run_tool "$t" "$data" >"$work/out" 2>"$work/err" </dev/null; then
      echo "compare.sh: $(label "$t") failed: $(head -c 300 "$work/err")" >&2
      exit 1
    fi
    digest=$(head -c 64 "$work/out" | tr 'A-F' 'a-f')
    [ -n "$expected" ] || expected="$digest"
    if [ "$digest" != "$expected" ]; then
      echo "compare.sh: $(label "$t") gives $digest, not $expected" >&2
      status=1
    fi
    : >"$work/times.$t"
  done

  n=${#tools[@]}
  for ((r = 0; r < runs; r++)); do
    for ((i = 0; i < n; i++)); do
      t="${tools[$(((r + i) % n))]}"
      start=$EPOCHREALTIME
      if ! run_tool "$t" "$data" >/dev/null 2>"$work/err" </dev/null; then
        echo "compare.sh: $(label "$t") failed: $(head -c 300 "$work/err")" >&2
        exit 1
      fi
      end=$EPOCHREALTIME
      awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }' >>"$work/times.$t"
    done
  done
  rm -f "$data"
  data=""

  openssl_median=$(median_of "$work/times.openssl")

  echo ""
  echo "SHA-256 of $mib MiB ($bytes bytes) in $dir: $runs runs per tool, taking turns; digest $expected"
  printf '%-38s %9s %9s %9s %9s %11s\n' "tool" "median s" "min s" "max s" "MB/s" "vs openssl"
  for t in "${tools[@]}"; do
    median=$(median_of "$work/times.$t")
    min=$(sort -g "$work/times.$t" | head -1)
    max=$(sort -g "$work/times.$t" | tail -1)
    awk -v l="$(label "$t")" -v m="$median" -v lo="$min" -v hi="$max" -v b="$bytes" -v o="$openssl_median" \
      'BEGIN { printf "%-38s %9.3f %9.3f %9.3f %9.0f %10.2fx\n", l, m, lo, hi, b / 1e6 / m, o / m }'
  done
done

[ -z "$wine_note" ] || echo "$wine_note"
exit "$status"
