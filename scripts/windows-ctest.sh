#!/usr/bin/env bash
# Runs a win32 build tree's tests on Windows itself, from Git for Windows' bash, without Wine.
# The tree was cross-built on Linux with an empty emulator (-DCMAKE_CROSSCOMPILING_EMULATOR=),
# so its test lists name the test programs themselves, but by their Linux paths; and some tests
# carry the paths they were built with as Wine shows them, on drive Z:. This shows the checkout
# on Z: under its Linux path, points the test lists there and to this machine's Python and bash,
# and runs CTest with the remaining arguments, the same lists as under Wine. Arguments that select
# no test are an error (exit status 8), never a run that passes because nothing ran.
#   scripts/windows-ctest.sh BUILD_DIR [ctest arguments...]
set -euo pipefail
[ $# -ge 1 ] || { sed -n 2,9p "$0" >&2; exit 2; }
build="$(cd "$1" && pwd)"
shift
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
{ read -r linux_root && read -r linux_python && read -r linux_bash; } <"$build/host-paths.txt"

# Z: holds the Linux path of the tree as a junction to this checkout (the build tree inside it).
if [ ! -e "Z:$linux_root/CMakeLists.txt" ]; then
  z_root="$(cygpath -w "${RUNNER_TEMP:-$TEMP}")\\setupdownload-z"
  link="$z_root$(tr / '\\' <<<"$linux_root")"
  mkdir -p "$(dirname "$(cygpath -u "$link")")"
  MSYS2_ARG_CONV_EXCL='*' cmd /c mklink /J "$link" "$(cygpath -w "$root")" >/dev/null
  MSYS2_ARG_CONV_EXCL='*' subst Z: "$z_root"
fi
[ -e "Z:$linux_root/CMakeLists.txt" ] || { echo "windows-ctest.sh: Z:$linux_root shows no checkout" >&2; exit 1; }

# Git for Windows' bash turns arguments that look like Unix paths into Windows paths under its
# own folder before a native program sees them (MSYS2's path conversion): the Linux paths must
# reach Python as they are, so nothing is converted and the tree's path is given in Windows form.
MSYS2_ARG_CONV_EXCL='*' python3 - "$(cygpath -m "$build")" "$linux_root" "$linux_python" \
  "$(cygpath -m "$(command -v python3)")" "$linux_bash" "$(cygpath -m "$(command -v bash)")" <<'EOF'
import os, re, sys
build, linux_root, linux_python, python, linux_bash, bash = sys.argv[1:]
for folder, _, files in os.walk(build):
    if "CTestTestfile.cmake" not in files:
        continue
    path = os.path.join(folder, "CTestTestfile.cmake")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text = text.replace(f'"{linux_python}"', f'"{python}"').replace(f'"{linux_bash}"', f'"{bash}"')
    text = re.sub("(?<!Z:)" + re.escape(linux_root), lambda _: "Z:" + linux_root, text)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
EOF

exec ctest --test-dir "$build" --no-tests=error --output-on-failure "$@"
