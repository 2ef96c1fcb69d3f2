#!/usr/bin/env bash
# The test command's closing line and exit status, over phases planted with its own
# scripts/phases.sh: each case runs as the test command runs (begin_run, its phases, end_run, the
# count on exit) in a shell of its own, with real CTest runs of small test lists, and must end
# with the line the table gives and the status that line means, 0 exactly when it says
# "0 failed", naming the phase that failed.
#   count.sh            every case
#   count.sh CASE       one case's phases, as the test command would run them (used by the above)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"

# --- the cases' phases -------------------------------------------------------------------------
# Test lists CTest runs as it runs a build tree's: one test passing, one failing, one that runs
# until killed (it leaves its pid, for the kill).
lists() {
  mkdir -p "$work/green" "$work/mixed" "$work/slow"
  printf 'add_test(passes "%s")\n' "$(command -v true)" >"$work/green/CTestTestfile.cmake"
  printf 'add_test(passes "%s")\nadd_test(fails "%s")\n' "$(command -v true)" "$(command -v false)" \
    >"$work/mixed/CTestTestfile.cmake"
  printf 'add_test(runs_on "%s" "-c" "echo $$ >%s && exec sleep 60")\n' "$(command -v bash)" "$work/slow.pid" \
    >"$work/slow/CTestTestfile.cmake"
}
ctest_of() { ctest --test-dir "$work/$1"; }
# until_started FILE: waits for a process to leave its pid in FILE, and prints the pid.
until_started() {
  local i
  for ((i = 0; i < 600; i++)); do
    [ -s "$1" ] && cat "$1" && return
    sleep 0.1
  done
  return 1
}
# A CTest run killed while its test runs, as the OOM killer or a hung lane's kill leaves it.
ctest_killed() {
  local pid rc=0
  ctest --test-dir "$work/slow" &
  pid=$!
  kill -KILL "$pid" "$(until_started "$work/slow.pid")"
  wait "$pid" || rc=$?
  return "$rc"
}
# The Windows side as the test command runs it, beside the rest; killed mid-phase or between two.
win32_side() {
  phase "win32: configure and build" build - true
  phase "win32: tests" ctest win32.ctest logged "$@"
}
sleeper() { bash -c 'echo $$ >"$0"; exec sleep 60' "$work/job.pid"; }
killed_job() { # COMMAND...: the job's last phase runs COMMAND; the job is killed in it.
  phase win32 job - "$@" >/dev/null 2>&1 &
  local job=$!
  kill -KILL "$job" "$(until_started "$work/job.pid")"
  wait "$job" || :
}
kept_running() { phase "win32: configure and build" build - true && sleeper; }

case_all_passing() {
  phase "deps" build - true
  phase "check: format" check - true
  phase win32 job - win32_side ctest_of green >/dev/null &
  phase "native: configure and build" build - true
  phase "native: tests" ctest native.ctest logged ctest_of green
  wait
}
case_native_build_failed() {
  phase "check: format" check - true
  if phase "native: configure and build" build - false; then
    phase "native: tests" ctest native.ctest logged ctest_of green
  fi
  phase win32 job - win32_side ctest_of green
}
case_tests_failed() { phase "native: tests" ctest native.ctest logged ctest_of mixed || :; }
case_no_summary_exit_0() { phase "win32: tests" ctest win32.ctest logged echo "Test project $work/green"; }
case_no_summary_lanes_down() {
  phase "win32: tests" ctest win32.ctest logged sh -c 'echo "lanes.sh: the Wine 8 lane did not start" >&2; exit 1' || :
}
case_summary_but_exit_8() { phase "native: tests" ctest native.ctest logged sh -c 'ctest --test-dir "$0"; exit 8' "$work/green" || :; }
case_missing_log() { phase "native: tests" ctest native.ctest true; }
case_ctest_killed() { phase "win32: tests" ctest win32.ctest logged ctest_killed || :; }
case_job_killed_in_a_phase() { killed_job win32_side sleeper; }
case_job_killed_between_phases() { killed_job kept_running; }
case_wine10_root_failed() {
  phase "wine10: Debian 13 root and prefix" check - false &
  wait $! || :
  phase "win32: tests" ctest win32.ctest logged ctest_of green
}
case_fuzz_found() { phase "fuzz: 1 s" fuzz fuzz.out logged sh -c 'echo "fuzz: 2 passed, 1 failed"; exit 1' || :; }
case_fuzz_without_its_line() { phase "fuzz: 1 s" fuzz fuzz.out logged true; }
case_stopped_early() {
  phase "check: format" check - true
  false
  phase "native: tests" ctest native.ctest logged ctest_of green
}

if [ $# -eq 1 ]; then
  . "$root/scripts/phases.sh"
  work=$SD_COUNT_WORK
  begin_run
  "case_$1"
  end_run
  exit
fi

# --- the table -----------------------------------------------------------------------------------
# case | closing line | the phase a FAILED line names (- for none)
cases='all_passing                      | all: 3 passed, 0 failed | -
native_build_failed              | all: 2 passed, 1 failed | native: configure and build: exit 1
tests_failed                     | all: 1 passed, 1 failed | native: tests: 1 failed
no_summary_exit_0                | all: 0 passed, 1 failed | win32: tests: its log has no summary line
no_summary_lanes_down            | all: 0 passed, 1 failed | win32: tests: its log has no summary line
summary_but_exit_8               | all: 1 passed, 1 failed | native: tests: exit 8
missing_log                      | all: 0 passed, 1 failed | native: tests: no log
ctest_killed                     | all: 0 passed, 1 failed | win32: tests: its log has no summary line
job_killed_in_a_phase            | all: 0 passed, 1 failed | win32: tests: its log has no summary line
job_killed_between_phases        | all: 0 passed, 1 failed | win32: did not finish
wine10_root_failed               | all: 1 passed, 1 failed | wine10: Debian 13 root and prefix: exit 1
fuzz_found                       | all: 2 passed, 1 failed | fuzz: 1 s: 1 failed
fuzz_without_its_line            | all: 0 passed, 1 failed | fuzz: 1 s: its log has no summary line
stopped_early                    | all: 1 passed, 1 failed | the test command: did not finish'

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export SD_COUNT_WORK=$work
lists
failures=0
while IFS='|' read -r name want named; do
  read -r name <<<"$name" && read -r want <<<"$want" && read -r named <<<"$named"
  rm -f "$work"/*.pid
  status=0
  out="$(bash "$0" "$name" 2>&1)" || status=$?
  line="$(tail -1 <<<"$out")"
  bad=""
  [ "$line" = "$want" ] || bad+=" the closing line is \"$line\", not \"$want\";"
  case $line in
  *", 0 failed") [ "$status" -eq 0 ] || bad+=" it says 0 failed with exit status $status;" ;;
  *) [ "$status" -ne 0 ] || bad+=" it counts a failure with exit status 0;" ;;
  esac
  if [ "$named" = - ]; then
    ! grep -q '^FAILED:' <<<"$out" || bad+=" a FAILED line with nothing failed;"
  else
    grep -qxF "FAILED: $named" <<<"$out" || bad+=" no line \"FAILED: $named\";"
  fi
  if [ -z "$bad" ]; then
    echo "ok   $name: $line, exit $status"
  else
    # Indented, so that no summary line of these runs reads as the summary of the run around them.
    echo "FAIL $name:$bad"
    sed 's/^/    /' <<<"$out"
    failures=$((failures + 1))
  fi
done <<<"$cases"
[ "$failures" -eq 0 ]
