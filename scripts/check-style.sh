#!/usr/bin/env bash
# The code's own rules, checked rather than hoped for:
#   check-style.sh format        every tracked C and C++ file is as .clang-format lays it out
#   check-style.sh tidy BUILD    clang-tidy (.clang-tidy) finds nothing in the files BUILD compiles
# Exit status 1 with the offending places on stderr; `clang-format -i FILE` mends the first.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

case "${1:-}" in
  format)
    git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
    ;;
  tidy)
    build="${2:?usage: check-style.sh tidy BUILD_DIR}"
    [ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json" >&2; exit 1; }
    # The project's own translation units, not GoogleTest's.
    run-clang-tidy -quiet -p "$build" -j "$(nproc)" "^$PWD/(app|ui|http|platform|controls|crypto|tests|bench|fuzz|tools)/" \
      >"$build/clang-tidy.log" 2>&1 ||
      { sed 's/\x1b\[[0-9;]*m//g' "$build/clang-tidy.log" | grep -E 'warning:|error:' | sort -u >&2; exit 1; }
    ;;
  *)
    sed -n 2,5p "$0" >&2
    exit 2
    ;;
esac
