#!/usr/bin/env bash
# The scripts' Windows branches, run on Linux among stand-ins for what a hosted Windows runner
# and Git for Windows' bash give them (msys.py, desktop.py, a Python that writes cp1252): a
# checkout made the way Windows' Git makes one; the win32 tree configured and handed over as the
# Linux job does it; the Windows job's own test steps (read from the workflow) through
# scripts/windows-ctest.sh, with CTest selecting from the rewritten lists without running; and
# two scenarios of tests/e2e/e2e.sh started as those lists start them, against the driver's
# stand-in. A shell fault in those branches fails here before it fails on Windows.
# Exit 77 (skipped) when the source is not a Git work tree.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "not a Git work tree: skipped"; exit 77; }
py="$(command -v python3)"
msys="$here/msys.py"
linux_root=/__w/SetupDownload/SetupDownload

work="$(mktemp -d)"
trap '[ -n "${SD_KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
failures=0
check() { # DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

# --- a checkout as Windows' Git makes it ---------------------------------------------------
# The source as it would be committed (its untracked files too), and a clone of that with
# core.autocrlf=true, Git for Windows' setting: every file must keep the committed bytes.
committed="$work/committed" checkout="$work/checkout"
mkdir "$committed"
(cd "$root" && git ls-files -z --cached --others --exclude-standard) |
  while IFS= read -r -d '' f; do [ -e "$root/$f" ] && printf '%s\0' "$f"; done |
  tar -C "$root" --null -T - -cf - | tar -C "$committed" -xf -
# From here on Git as a fresh Windows runner has it: none of this machine's settings.
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
git -C "$committed" init -q
git -C "$committed" add -A
git -C "$committed" -c user.name=test -c user.email=test@localhost commit -q -m tree
git -c core.autocrlf=true clone -q "$committed" "$checkout"
same_bytes_checked_out() {
  local changed
  changed=$(diff -rq -x .git "$committed" "$checkout") && return
  echo "  $(grep -c . <<<"$changed") file(s) changed, e.g.:" >&2
  head -5 <<<"$changed" | sed 's/^/  /' >&2
  return 1
}
check "a checkout with core.autocrlf=true holds the committed bytes, every script with LF" same_bytes_checked_out

# --- the stand-ins ---------------------------------------------------------------------------
bin="$work/bin" log="$work/calls.log"
mkdir "$bin"
: >"$log"
standin() { # PATH SHELL_BODY
  printf '#!/bin/sh\n%s\n' "$2" >"$1"
  chmod +x "$1"
}
for name in python3 cmd subst ctest convert; do
  standin "$bin/$name" "exec \"$py\" \"$msys\" native $name \"\$@\""
done
standin "$bin/cygpath" "exec \"$py\" \"$msys\" cygpath \"\$@\""
# Git for Windows' bash on Windows Server 2022.
standin "$bin/uname" 'case "${1:--s}" in
  -s) echo MINGW64_NT-10.0-20348 ;;
  -r) echo 3.5.4-395fda67.x86_64 ;;
  -m) echo x86_64 ;;
  -o) echo Msys ;;
  -a) echo "MINGW64_NT-10.0-20348 runnervm 3.5.4-395fda67.x86_64 2024-08-25 09:47 UTC x86_64 Msys" ;;
  *) echo "uname: $1" >&2; exit 1 ;;
esac'
for name in wine wineserver Xvfb; do
  standin "$bin/$name" "echo '{\"program\": \"$name\"}' >>\"\$SD_STANDIN_LOG\"; echo '$name: not on Windows' >&2; exit 127"
done
# The runner's drive C: holds Git's folder, whose Unix root is Linux's /.
mkdir -p "$checkout/C:/Program Files"
ln -s / "$checkout/C:/Program Files/Git"
mkdir "$work/runner-temp"
win_path() { "$py" "$msys" cygpath "$@"; } # -w|-m PATH

# --- the win32 tree as the Linux job uploads it ----------------------------------------------
# Configured as the Linux job configures it (no emulator), in its own checkout of the same
# source, and handed over as its upload step takes it: the test lists CMake writes, not a copy.
# Nothing is built: in place of the programs the scenarios start, small PE images of the stamp
# tool's tests and the driver's stand-in, at the paths the lists name.
workflow=("$py" "$here/workflow.py")
ci="$root/.github/workflows/ci.yml"
linux_job="$committed"
tree="$checkout/build/win32"
configured() {
  (cd "$linux_job" && cmake --preset win32 -DCMAKE_CROSSCOMPILING_EMULATOR=) >"$work/configure.log" 2>&1 &&
    "${workflow[@]}" upload "$ci" win32-build "$linux_job" "$checkout" ||
    { tail -20 "$work/configure.log" | sed 's/^/  /' >&2; return 1; }
}
check "the win32 tree configured as the Linux job does, handed over as its upload takes it" configured
[ -f "$tree/host-paths.txt" ] || { echo "windows branches: no win32 tree to go on with"; exit 1; }
read -r linux_root <"$tree/host-paths.txt"
command_of() { # TEST_NAME: its command in the tree's lists, NUL-separated
  "$py" - "$tree" "$1" <<'EOF'
import os, re, sys
for folder, _, files in os.walk(sys.argv[1]):
    if "CTestTestfile.cmake" in files:
        for line in open(os.path.join(folder, "CTestTestfile.cmake"), encoding="utf-8"):
            if line.startswith(f"add_test([=[{sys.argv[2]}]=] "):
                sys.stdout.write("".join(w + "\0" for w in re.findall(r'"([^"]*)"', line)))
EOF
}
# e2e.sh SCENARIO PROGRAM DRIVER DEMO_SETUP OUT, by the Linux job's paths.
mapfile -d '' e2e_command < <(command_of e2e_start_layout)
[ ${#e2e_command[@]} -eq 7 ] || { echo "windows branches: no e2e_start_layout of five arguments in the lists"; exit 1; }
in_checkout() { printf '%s' "$checkout/${1#"$linux_root"/}"; }
for exe in "${e2e_command[3]}" "${e2e_command[5]}"; do
  mkdir -p "$(dirname "$(in_checkout "$exe")")"
  "$py" -c 'import sys; sys.path.insert(0, sys.argv[1]); import test_stamp; open(sys.argv[2], "wb").write(test_stamp.make_pe())' \
    "$root/tests/e2e" "$(in_checkout "$exe")"
done
mkdir -p "$(dirname "$(in_checkout "${e2e_command[4]}")")"
standin "$(in_checkout "${e2e_command[4]}")" "exec \"$py\" \"$msys\" native driver \"\$@\""

# What the job's steps see: Git for Windows first on PATH, no DISPLAY, the runner's temp folder,
# the job's own environment. Bash's own messages in English, whatever locale the scripts choose,
# to be read below.
mapfile -t job_env < <("${workflow[@]}" env "$ci" windows)
on_windows=(env -u DISPLAY -u SD_E2E_DISPLAY -u MSYS2_ARG_CONV_EXCL -u PYTHONIOENCODING PATH="$bin:$PATH"
  SD_STANDIN_LOG="$log" SD_REAL_CTEST="$(command -v ctest)" RUNNER_TEMP="$(win_path -w "$work/runner-temp")"
  LANGUAGE=en "${job_env[@]}")

# --- scripts/windows-ctest.sh, as the job's steps run it --------------------------------------
mapfile -t job_steps < <("${workflow[@]}" runs "$ci" windows windows-ctest.sh)
run_on_windows() { # COMMAND_LINE: in the checkout, as a step's bash runs it
  (cd "$checkout" && "${on_windows[@]}" bash -c "$1") >"$work/step.out" 2>&1 || { sed 's/^/  /' "$work/step.out" >&2; return 1; }
}
steps_run() {
  local step
  : >"$log"
  for step in "${job_steps[@]}"; do run_on_windows "$step" || return 1; done
  cp "$log" "$work/steps.log"
}
check "the job's ${#job_steps[@]} steps run windows-ctest.sh through" steps_run
lists_of() { find "$tree" -name CTestTestfile.cmake -exec cat {} +; }
second_run_changes_nothing() {
  local before
  before=$(lists_of)
  steps_run && [ "$(lists_of)" = "$before" ]
}
check "a second run of them finds Z: there and changes no list" second_run_changes_nothing
selects_nothing() { ! run_on_windows "bash scripts/windows-ctest.sh build/win32 -R '^no test has this name\$'" 2>/dev/null; }
check "a selection of no test fails the step" selects_nothing

# What each step handed to CTest and what CTest selected by it, from the first run's log. Every
# test of the tree runs in one step or carries a label that leaves it out on Windows (wine,
# linux); none that runs names a Linux path once the lists are rewritten, or varies only what
# Wine alone reads (SD_WINE_...), which Windows would run as the same test again.
what_ran_fits() {
  (cd "$checkout" && "$py" - "$work/steps.log" "$(win_path -m "$tree")" "$linux_root" "$(win_path -m "$bin/python3")" \
    "$(win_path -m "$(command -v bash)")" "$(command -v ctest)" build/win32 <<'EOF'
import json, os, re, subprocess, sys
log, tree_win, linux_root, python, bash, real_ctest, tree = sys.argv[1:]
entries = [json.loads(line) for line in open(log, encoding="utf-8")]
calls = [e["args"] for e in entries if e.get("program") == "ctest"]
steps = [e["selected"] for e in entries if "selected" in e]
bad = [f"ctest called without --no-tests=error on {tree_win}: {c}" for c in calls
       if c[:2] != ["--test-dir", tree_win] or "--no-tests=error" not in c]
bad += [f"step {i + 1} selects no test" for i, step in enumerate(steps) if not step]
listed = json.loads(subprocess.run([real_ctest, "--test-dir", tree, "--show-only=json-v1"], capture_output=True,
                                   text=True, check=True).stdout)["tests"]
labels = {t["name"]: next((p["value"] for p in t.get("properties", []) if p["name"] == "LABELS"), []) for t in listed}
ran = [t for step in steps for t in step]
names = [t["name"] for t in ran]
bad += [f"{n} runs in two steps" for n in sorted({n for n in names if names.count(n) > 1})]
bad += [f"{n} runs in no step and has no label wine or linux" for n in labels
        if n not in names and not {"wine", "linux"} & set(labels[n])]
linux_path = re.compile(r"(?:^|[=;])/[^/;]+/|(?<!Z:)" + re.escape(linux_root))
words = []
for t in ran:
    for w in t["command"] + t["environment"]:
        words.append(w)
        if linux_path.search(w):
            bad.append(f"{t['name']} names a Linux path: {w}")
    bad += [f"{t['name']} varies what only Wine reads: {e}" for e in t["environment"] if e.startswith("SD_WINE_")]
bad += [f"{exe} is named nowhere" for exe in (python, bash) if exe not in words]
# What the lists name outside the build tree (sources, scripts) is there, through Z:.
bad += [f"not there: {w}" for w in set(words) if re.match("^[A-Z]:/", w) and f"{linux_root}/build/" not in w
        and not os.path.exists(w)]
for b in bad:
    print(f"  {b}", file=sys.stderr)
print(f"  {len(names)} of {len(labels)} tests run: " + " + ".join(str(len(s)) for s in steps))
sys.exit(1 if bad else 0)
EOF
  )
}
check "each test runs in one step or is labelled out, none naming a Linux path" what_ran_fits

# --- two scenarios, as the rewritten list starts them -----------------------------------------
# The program itself cannot run here, so the scenarios' own checks may fail; what must hold is
# that their shell gets through them on Windows' terms.
scenarios=(start_layout accessible)
pids=()
for s in "${scenarios[@]}"; do
  mapfile -d '' command_line < <(command_of "e2e_$s")
  mkdir "$work/desktop-$s"
  (cd "$checkout" && exec "${on_windows[@]}" SD_DESKTOP_STATE="$work/desktop-$s" "${command_line[@]}") \
    >"$work/$s.out" 2>"$work/$s.err" </dev/null &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || true; done

ran_through() { # SCENARIO
  grep -qE "^$1: [0-9]+ failed check\(s\)$" "$work/$1.out" || { sed 's/^/  /' "$work/$1.out" "$work/$1.err" >&2; return 1; }
}
# Bash reports a script's faults as "FILE: line N: ...". The one expected: the stamped program
# does not start here.
no_shell_fault() { # SCENARIO
  local faults
  faults=$(grep -E ': line [0-9]+: ' "$work/$1.err" | grep -vF "/out/$1/SetupDownload.exe: ") || true
  [ -z "$faults" ] || { sed 's/^/  /' <<<"$faults" >&2; return 1; }
}
no_call_of() { # PROGRAM...: none of them was started
  local p found=""
  for p in "$@"; do grep -q "\"program\": \"$p\"" "$log" && found="$found $p"; done
  [ -z "$found" ] || { echo "  called:$found" >&2; return 1; }
}
# Button 1 is child 3 of the stand-in desktop's window.
button1_pressed_by_driver() { grep -F '"program": "driver", "args": ["acc-do", ' "$log" | grep -qF ', "3"]}'; }
pngs_beside_shots() { # DIR: each BMP has a PNG of its size beside it, its rows all there
  "$py" - "$1" <<'EOF'
import glob, struct, sys, zlib
shots = glob.glob(sys.argv[1] + "/*.bmp")
bad = [] if len(shots) >= 2 else [f"{len(shots)} screen shots"]
for bmp in shots:
    size = struct.unpack_from("<ii", open(bmp, "rb").read(), 18)
    try:
        png = open(bmp[:-4] + ".png", "rb").read()
    except OSError as e:
        bad.append(str(e))
        continue
    w, h = size[0], abs(size[1])
    if png[:8] != b"\x89PNG\r\n\x1a\n" or struct.unpack_from(">II", png, 16) != (w, h) or \
            len(zlib.decompress(png[41:41 + struct.unpack_from(">I", png, 33)[0]])) != h * (1 + 3 * w):
        bad.append(f"{bmp[:-4]}.png is no PNG of the shot")
for b in bad:
    print(f"  {b}", file=sys.stderr)
sys.exit(1 if bad else 0)
EOF
}
for s in "${scenarios[@]}"; do
  check "e2e.sh $s runs to its closing line" ran_through "$s"
  check "with no shell fault on the way" no_shell_fault "$s"
done
check "no Wine, no Xvfb, no System32 convert was started" no_call_of wine wineserver Xvfb convert
check "the accessible scenario pressed button 1 through the driver" button1_pressed_by_driver
check "every screen shot of start_layout has its PNG" pngs_beside_shots "$tree/tests/e2e/out/start_layout"

echo "windows branches: $failures failed check(s)"
[ "$failures" -eq 0 ]
