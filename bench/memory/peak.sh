#!/usr/bin/env bash
# Peak resident set of a 1 MiB and a 1 GiB download (memory_bench under /usr/bin/time -v) and
# their difference, which should stay below 1 MiB: the download path streams, whatever the size.
#   bench/memory/peak.sh [build dir, default build/native] [target dir, default /dev/shm]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build/native}"
dir="${2:-/dev/shm}"
exe="$build/bench/memory/memory_bench"
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time; scripts/deps.sh installs it)" >&2; exit 2; }
[ -x "$exe" ] || { echo "build memory_bench first: cmake --build $build --target memory_bench" >&2; exit 2; }
[ -d "$dir" ] && [ -w "$dir" ] || dir="$(mktemp -d)"

peak_kib() {
  local log
  log="$(mktemp)"
  /usr/bin/time -v "$exe" "$1" "$dir" >"$log" 2>&1 || { cat "$log" >&2; rm -f "$log"; return 1; }
  grep -E '^(ok|FAILED) ' "$log" >&3
  sed -n 's/.*Maximum resident set size (kbytes): *//p' "$log"
  rm -f "$log"
}

exec 3>&1
small="$(peak_kib 1)"
large="$(peak_kib 1024)"
diff=$((large - small))
echo "peak RSS, 1 MiB download: $small KiB"
echo "peak RSS, 1 GiB download: $large KiB"
echo "difference: $diff KiB (goal: below 1024 KiB)"
[ "$diff" -lt 1024 ]
