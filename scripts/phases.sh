# shellcheck shell=bash disable=SC2154 # $logs is the caller's
# The test command's phases and the one count over them, sourced by scripts/test.sh (and by the
# test of that count, tests/scripts/). Every phase leaves records in "$logs/records"; the closing
# line and the exit status are both read from those records and the logs they name, by
# count_phases alone, so "0 failed" and exit status 0 always go together.
#
# A phase is one of these kinds, and counts so:
#   build  nothing when it succeeds, one failure when it does not
#   check  one pass or one failure
#   ctest  the passes and failures of CTest's summary line in its log
#   fuzz   the same from scripts/fuzz.sh's closing line
#   job    nothing of its own: the phases it encloses count
# and any phase that exits nonzero or never records its end (killed) with no failure counted in
# it or in what it encloses counts one failure; a ctest or fuzz phase whose log is missing or has
# no summary line counts one failure and no passes, whatever it printed before.

# phase NAME KIND LOG COMMAND...: runs a step of the test command, says how long it took and
# returns the command's status. LOG is the name of the phase's log in "$logs" (its command
# writes "$phase_log"), or - for none; a job's phases are the ones its command starts.
phase() {
  local name=$1 kind=$2 log=$3 started=$SECONDS rc=0
  shift 3
  record_start "$name" "$kind" "$log"
  echo "== $name"
  # shellcheck disable=SC2034 # the phase's command writes its log there
  local phase_log="$logs/$log" phase_job=${phase_job:--}
  [ "$kind" != job ] || phase_job=$name
  "$@" || rc=$?
  echo "== $name: $((SECONDS - started)) s"
  record_end "$name" "$rc"
  echo "$name $((SECONDS - started))" >>"$logs/times"
  return "$rc"
}

# logged COMMAND...: the command's output shown and kept in the phase's log, its status returned.
logged() {
  "$@" 2>&1 | tee "$phase_log"
  return "${PIPESTATUS[0]}"
}

# begin_run: a new $logs for the test command's records, and the command itself as the job that
# encloses every phase, counted when the shell exits, however it exits: one that stops before
# end_run has not finished, and counts a failure if nothing else did.
begin_run() {
  logs="$(mktemp -d)"
  trap count_run EXIT
  record_start "the test command" job -
  phase_job="the test command"
}
end_run() { record_end "the test command" 0; }
# count_run: the phase times and the one count, whose status is the shell's exit status.
count_run() {
  local status=0
  echo "== phase times (s), the win32 ones beside the others"
  sed 's/^/   /' "$logs/times" 2>/dev/null || :
  echo "   all of the test command $SECONDS"
  count_phases "$logs" || status=$?
  rm -rf "$logs"
  exit "$status"
}

# record_start NAME KIND LOG, record_end NAME STATUS: a phase's records, in the job $phase_job.
record_start() { printf 'start\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "${phase_job:--}" >>"$logs/records"; }
record_end() { printf 'end\t%s\t%s\n' "$1" "$2" >>"$logs/records"; }

# summary_of KIND LOG: "PASSED FAILED" from the log's summary line, nothing without one.
summary_of() {
  local pattern line failed total
  case $1 in
  ctest) pattern='^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+$' ;;
  fuzz) pattern='^fuzz: [0-9]+ passed, [0-9]+ failed$' ;;
  esac
  line="$(grep -E "$pattern" "$2" | tail -1 || :)"
  [ -n "$line" ] || return 0
  case $1 in
  ctest) read -r _ failed total <<<"$(grep -oE '[0-9]+' <<<"$line" | xargs)" && echo "$((total - failed)) $failed" ;;
  fuzz) grep -oE '[0-9]+' <<<"$line" | xargs ;;
  esac
}

# count_phases DIR: a line for each phase that failed, then the closing line; returns 0 only
# when that line says "0 failed".
count_phases() {
  local dir=$1 what name a b c i p f why passed=0 failed=0 summary
  local -a order=() reasons=()
  local -A kind_of=() log_of=() job_of=() status_of=() failed_in=()
  if [ -s "$dir/records" ]; then
    while IFS=$'\t' read -r what name a b c; do
      case $what in
      start) order+=("$name") kind_of[$name]=$a log_of[$name]=$b job_of[$name]=$c ;;
      end) status_of[$name]=$a ;;
      esac
    done <"$dir/records"
  else
    reasons=("the test command: no phase recorded") failed=1
  fi
  # Latest first: what a job encloses started after it, so is counted before it.
  for ((i = ${#order[@]} - 1; i >= 0; i--)); do
    name=${order[i]} p=0 f=0 why=""
    case ${kind_of[$name]} in
    ctest | fuzz)
      summary=""
      if [ ! -f "$dir/${log_of[$name]}" ]; then
        why="no log"
      else
        summary="$(summary_of "${kind_of[$name]}" "$dir/${log_of[$name]}")"
        [ -n "$summary" ] || why="its log has no summary line"
      fi
      if [ -n "$summary" ]; then read -r p f <<<"$summary"; else f=1; fi
      ;;
    check) [ "${status_of[$name]-}" != 0 ] || p=1 ;;
    esac
    if [ -z "$why" ] && [ "${status_of[$name]-}" != 0 ] && [ $((f + ${failed_in[$name]:-0})) -eq 0 ]; then
      f=1 why="${status_of[$name]:+exit ${status_of[$name]}}"
      why="${why:-did not finish}"
    elif [ -z "$why" ] && [ "$f" -gt 0 ]; then
      why="$f failed"
    fi
    [ -z "$why" ] || reasons=("$name: $why" "${reasons[@]}")
    passed=$((passed + p)) failed=$((failed + f))
    failed_in[${job_of[$name]}]=$((${failed_in[${job_of[$name]}]:-0} + f + ${failed_in[$name]:-0}))
  done
  for why in "${reasons[@]}"; do echo "FAILED: $why"; done
  echo "all: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
