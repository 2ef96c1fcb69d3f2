#!/usr/bin/env bash
# Bounded libFuzzer run of the HTTP fuzz targets (fuzz/http/): configures a clang build with
# ASan and UBSan in build/fuzz, runs every target at once for SECONDS (default 60) on a copy of
# the committed corpus, prints per target the executions, coverage and corpus size, and exits
# non-zero when a target found a crash, a leak, a timeout or an out-of-memory.
#
#   scripts/fuzz.sh [SECONDS]
#   SD_FUZZ_JOBS=N      processes per target (default 1), for long local runs; or per target,
#                       e.g. "response=5 head=4 body=3 url=2" (a target not named gets 1)
#   SD_FUZZ_TARGETS     targets to run (default "response head body url")
#   SD_FUZZ_OUT=DIR     keep the grown corpora in DIR/<target> (the committed corpus never grows)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

seconds="${1:-60}"
jobs="${SD_FUZZ_JOBS:-1}"
jobs_for() {
  case "$jobs" in
    *=*)
      local n
      n="$(tr ' ,' '\n\n' <<<"$jobs" | sed -n "s/^$1=\([0-9]*\)$/\1/p")"
      echo "${n:-1}"
      ;;
    *) echo "$jobs" ;;
  esac
}
targets=(${SD_FUZZ_TARGETS:-response head body url})
build="$root/build/fuzz"

bash scripts/deps.sh

# Everything but the layers the HTTP client needs and its fuzz folder stays out of this build.
skip=()
for d in crypto controls ui res app tools; do skip+=("$d"); done
for d in tests/* bench/* fuzz/*; do
  [ -d "$d" ] && [ "$d" != fuzz/http ] && skip+=("$d")
done
skip_list="$(IFS=';'; echo "${skip[*]}")"

sanitize="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
echo "== fuzz: configure and build ($build)"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSD_FUZZ=ON \
  -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" -DSD_SKIP="$skip_list" >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}" >"$build.build.log" 2>&1 ||
  { tail -50 "$build.build.log"; exit 1; }

# Long enough for the limits the inputs must cross: a 64 KiB head, a 16 KiB line, an 8 KiB URL.
max_len() {
  case "$1" in
    response | head) echo 72000 ;;
    body) echo 40000 ;;
    url) echo 9000 ;;
  esac
}

work="$(mktemp -d)"
keep_work=0
cleanup() { [ "$keep_work" -eq 1 ] || rm -rf "$work"; }
trap cleanup EXIT

echo "== fuzz: ${targets[*]} for ${seconds}s each, processes per target: $jobs"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/artifacts"
  cp -r "fuzz/http/corpus/$t" "$work/$t/corpus"
  (
    cd "$work/$t"
    args=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1
          -max_len="$(max_len "$t")" -artifact_prefix="$work/$t/artifacts/")
    n="$(jobs_for "$t")"
    if [ "$n" -gt 1 ]; then
      # Each job writes fuzz-<n>.log here; all share (and grow) the one corpus copy.
      "$build/fuzz/http/fuzz_$t" "${args[@]}" -jobs="$n" -workers="$n" corpus >"$work/$t/run.log" 2>&1
    else
      "$build/fuzz/http/fuzz_$t" "${args[@]}" corpus >"$work/$t/fuzz-0.log" 2>&1
    fi
  ) &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || true; done

passed=0 failed=0
printf '%-10s %14s %8s %8s %8s %s\n' target executions cov ft corpus result
for t in "${targets[@]}"; do
  logs=("$work/$t"/fuzz-*.log)
  execs=0 cov=0 ft=0
  for log in "${logs[@]}"; do
    [ -f "$log" ] || continue
    n="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)"
    execs=$((execs + ${n:-0}))
    line="$(grep -E '^#[0-9]+.*cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)"
    c="$(sed -nE 's/.*cov: ([0-9]+).*/\1/p' <<<"$line")"
    f="$(sed -nE 's/.*ft: ([0-9]+).*/\1/p' <<<"$line")"
    [ "${c:-0}" -gt "$cov" ] && cov="$c"
    [ "${f:-0}" -gt "$ft" ] && ft="$f"
  done
  corpus="$(find "$work/$t/corpus" -type f | wc -l)"
  found=("$work/$t/artifacts"/{crash,leak,timeout,oom}-*)
  result=ok
  if [ -e "${found[0]}" ] || [ "$execs" -eq 0 ]; then
    result=FAILED
    failed=$((failed + 1))
    mkdir -p "$build/findings/$t"
    for a in "${found[@]}"; do [ -e "$a" ] && cp "$a" "$build/findings/$t/"; done
    keep_work=1
  else
    passed=$((passed + 1))
  fi
  printf '%-10s %14s %8s %8s %8s %s\n' "$t" "$execs" "$cov" "$ft" "$corpus" "$result"
  if [ -n "${SD_FUZZ_OUT:-}" ]; then
    mkdir -p "$SD_FUZZ_OUT/$t"
    cp "$work/$t/corpus"/* "$SD_FUZZ_OUT/$t/"
  fi
done
if [ "$failed" -gt 0 ]; then
  echo "findings copied to $build/findings/; logs kept in $work"
  echo "keep one as a regression: copy it to fuzz/http/crashes/<target>/ (replayed by fuzz_<target>_corpus)"
  for t in "${targets[@]}"; do
    for log in "$work/$t"/fuzz-*.log; do
      [ -f "$log" ] && grep -m1 -A30 -E 'ERROR: |invariant broken' "$log" || true
    done
  done
fi
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
