#!/usr/bin/env bash
# The scripts' Windows branches, run on Linux among stand-ins for what a hosted Windows runner
# and Git for Windows' bash give them (msys.py, desktop.py): a checkout made the way Windows'
# Git makes one; scripts/windows-ctest.sh on a win32 tree as the Linux job hands it over; and
# two scenarios of tests/e2e/e2e.sh started as the rewritten test list starts them, against the
# driver's stand-in. A shell fault in those branches fails here before it fails on Windows.
# Exit 77 (skipped) when the source is not a Git work tree.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "not a Git work tree: skipped"; exit 77; }
py="$(command -v python3)"
msys="$here/msys.py"
linux_root=/__w/SetupDownload/SetupDownload

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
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
tree="$checkout/build/win32"
mkdir -p "$tree/app" "$tree/tests/e2e" "$tree/tests/http" "$tree/tools/demo_setup"
printf '%s\n' "$linux_root" /usr/bin/python3 /usr/bin/bash >"$tree/host-paths.txt"
# The program and the demo setup: small PE images of the stamp tool's tests.
for exe in app/SetupDownload.exe tools/demo_setup/sd_demo_setup.exe; do
  "$py" -c 'import sys; sys.path.insert(0, sys.argv[1]); import test_stamp; open(sys.argv[2], "wb").write(test_stamp.make_pe())' \
    "$root/tests/e2e" "$tree/$exe"
  chmod +x "$tree/$exe"
done
printf 'MZ unit tests' >"$tree/tests/http/http_tests.exe"
standin "$tree/tests/e2e/sd_driver.exe" "exec \"$py\" \"$msys\" native driver \"\$@\""
testfile() { # DIR: CMake's test list for DIR, its lines from stdin with @ for the tree's Linux root
  { printf '# CMake generated Testfile for \n# Source directory: %s\n# Build directory: %s\n' \
      "$linux_root/${1#build/win32/}" "$linux_root/$1"
    sed "s|@|$linux_root|g"; } >"$checkout/$1/CTestTestfile.cmake"
}
testfile build/win32 <<'EOF'
subdirs("tests/e2e")
subdirs("tests/http")
EOF
testfile build/win32/tests/http <<'EOF'
add_test([=[http_tests]=] "@/build/win32/tests/http/http_tests.exe" "--gtest_color=no")
set_tests_properties([=[http_tests]=] PROPERTIES  LABELS "http" TIMEOUT "120")
add_test([=[http_late_lookup]=] "/usr/bin/python3" "@/tests/http/late_resolver.py" "@/build/win32/tests/http/http_tests.exe" "--gtest_filter=LateLookup*.*")
set_tests_properties([=[http_late_lookup]=] PROPERTIES  LABELS "http" TIMEOUT "120")
EOF
scenario_line() { # NAME
  printf 'add_test([=[e2e_%s]=] "/usr/bin/bash" "@/tests/e2e/e2e.sh" "%s" "@/build/win32/app/SetupDownload.exe" "@/build/win32/tests/e2e/sd_driver.exe" "@/build/win32/tools/demo_setup/sd_demo_setup.exe" "@/build/win32/tests/e2e/out")\n' "$1" "$1"
  printf 'set_tests_properties([=[e2e_%s]=] PROPERTIES  LABELS "e2e" RESOURCE_LOCK "sd_e2e_display" TIMEOUT "120")\n' "$1"
}
{ echo 'add_test([=[stamp_tool_exe]=] "/usr/bin/python3" "@/tests/e2e/test_stamp.py")'
  echo 'set_tests_properties([=[stamp_tool_exe]=] PROPERTIES  ENVIRONMENT "SD_STAMP_EXE=@/build/win32/app/SetupDownload.exe" TIMEOUT "60")'
  scenario_line start_layout
  scenario_line accessible; } | testfile build/win32/tests/e2e

# What the job's steps see: Git for Windows first on PATH, no DISPLAY, the runner's temp folder.
# Bash's own messages in English, whatever locale the scripts choose, to be read below.
on_windows=(env -u DISPLAY -u SD_E2E_DISPLAY -u MSYS2_ARG_CONV_EXCL PATH="$bin:$PATH" SD_STANDIN_LOG="$log"
  RUNNER_TEMP="$(win_path -w "$work/runner-temp")" LANGUAGE=en)

# --- scripts/windows-ctest.sh ----------------------------------------------------------------
ctest_args=(-L e2e -E '^(stamp_tool_exe|e2e_scaled_120dpi)$')
windows_ctest() { (cd "$checkout" && "${on_windows[@]}" bash scripts/windows-ctest.sh build/win32 "${ctest_args[@]}") >"$work/windows-ctest.out" 2>&1 ||
  { sed 's/^/  /' "$work/windows-ctest.out" >&2; return 1; }; }
check "windows-ctest.sh runs" windows_ctest
ctest_called() {
  "$py" - "$log" "$(win_path -m "$tree")" "${ctest_args[@]}" <<'EOF'
import json, sys
calls = [c["args"] for c in map(json.loads, open(sys.argv[1], encoding="utf-8")) if c["program"] == "ctest"]
want = ["--test-dir", sys.argv[2], "--output-on-failure"] + sys.argv[3:]
if calls != [want]:
    sys.exit(f"  ctest calls {calls}\n  want        {[want]}")
EOF
}
check "it hands the tree and the arguments to ctest" ctest_called
# Every path the lists name is on Z: (the tree and the checkout under their Linux paths) or is
# this machine's Python or bash, and it is there.
lists_rewritten() {
  (cd "$checkout" && "$py" - "$linux_root" "$(win_path -m "$bin/python3")" \
    "$(win_path -m "$(command -v bash)")" build/win32 <<'EOF'
import os, re, sys
linux_root, python, bash, tree = sys.argv[1:]
bad, words = [], []
for folder, _, files in os.walk(tree):
    if "CTestTestfile.cmake" in files:
        for line in open(os.path.join(folder, "CTestTestfile.cmake"), encoding="utf-8"):
            if line.startswith(("add_test(", "set_tests_properties(")):
                words += [w.split("=", 1)[-1] for w in re.findall(r'"([^"]*)"', line)]
for w in words:
    if re.search("(?<!Z:)" + re.escape(linux_root), w) or w in ("/usr/bin/python3", "/usr/bin/bash"):
        bad.append(f"a Linux path left: {w}")
    elif re.match("^[A-Z]:/", w) and not w.endswith("/out") and not os.path.exists(w):
        bad.append(f"not there: {w}")
bad += [f"{exe} is named nowhere" for exe in (python, bash) if exe not in words]
for b in bad:
    print(f"  {b}", file=sys.stderr)
sys.exit(1 if bad else 0)
EOF
  )
}
check "the test lists name Z: and this machine's Python and bash, and what they name is there" lists_rewritten
# The job runs it once per step: the second run finds Z: there and the lists as they are.
lists_of() { find "$tree" -name CTestTestfile.cmake -exec cat {} +; }
second_run_changes_nothing() {
  local before
  before=$(lists_of)
  windows_ctest && [ "$(lists_of)" = "$before" ]
}
check "a second run changes nothing" second_run_changes_nothing

# --- two scenarios, as the rewritten list starts them -----------------------------------------
# The program itself cannot run here, so the scenarios' own checks may fail; what must hold is
# that their shell gets through them on Windows' terms.
command_of() { # TEST_NAME: its command, NUL-separated
  "$py" - "$tree/tests/e2e/CTestTestfile.cmake" "$1" <<'EOF'
import re, sys
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith(f"add_test([=[{sys.argv[2]}]=] "):
        sys.stdout.write("".join(w + "\0" for w in re.findall(r'"([^"]*)"', line)))
EOF
}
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
