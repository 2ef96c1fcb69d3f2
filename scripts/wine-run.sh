#!/usr/bin/env bash
# Runs one Win32 program under Wine with the project's settings; used by CTest as the
# cross build's emulator. Its exit code is the program's.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/wine-env.sh"
sd_wine_prefix_ready
sd_wine_server_up 60
exec wine "$@"
