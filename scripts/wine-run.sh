#!/usr/bin/env bash
# Runs one Win32 program under Wine with the project's settings; used by CTest as the
# cross build's emulator. Its exit code is the program's.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/wine-env.sh"
sd_wine_prefix_ready
sd_wine_server_up 60
# The program's output goes through a file: Wine's own background processes, and whatever
# the program starts, inherit the output handles and outlive the program, which would keep
# a caller's pipe open (and CTest waiting) for as long as they run.
out="$(mktemp)"
wine "$@" >"$out" 2>&1 </dev/null
rc=$?
cat "$out"
rm -f "$out"
# Wine makes the sockets in the wineserver: one started here, inside a test's network namespace
# (tests/http/late_resolver.py), would give the lane's later tests that namespace's loopback.
if [ -n "${SD_LANE:-}" ] && [ "$(readlink /proc/self/ns/net)" != "$(cat "$SD_LANES/netns")" ]; then
  wineserver -k 2>/dev/null
  wineserver -w
fi
exit "$rc"
