#!/usr/bin/env bash
# Checks the live support server against a release's folder, as the program will meet it:
#
#   scripts/check-server.sh DIR [HOST[:PORT]]
#
# Sends each of the two requests exactly as the program does, to the host stamped in
# DIR/settings.ini or to HOST[:PORT] (a staging server, sent the same requests), and compares
# status, length and SHA-256 with DIR's record; a token of no file must get the 404, and
# DIR/SetupDownload.exe must carry the record's values. One line per finding; exit status 0 when
# all match, 1 when something differs, 2 on a usage error. (tools/check_server.py does it.)
set -euo pipefail
exec python3 -I "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)/tools/check_server.py" "$@"
