# Sourced by scripts/run.sh and tests/e2e/e2e.sh: a display, a warm Wine, the demo setup
# files, the support server and the driver. Callers set SD_DRIVER to sd_driver.exe.
sd_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$sd_root/scripts/wine-env.sh"
. "$sd_root/scripts/xvfb.sh"
# On Windows itself (Git for Windows' bash) the programs run as they are, on the desktop there:
# the emulator is empty, and there is no Wine to start and no X server.
case "$(uname -s)" in MINGW* | MSYS* | CYGWIN*) sd_native_windows=1 SD_EMULATOR="" ;; *) sd_native_windows="" SD_EMULATOR=wine ;; esac

# The product's names and addresses (res/product.h), exported for the scripts' Python too.
# Without them nothing can be found or checked: a failure ends the script that sources this.
sd_product="$(python3 "$sd_root/tools/stamp.py" --product)" ||
  { echo "e2e-lib.sh: stamp.py --product gave no product names" >&2; exit 1; }
set -a
eval "${sd_product//$'\r'/}"
set +a
SD_TITLE=$SD_WINDOW_CAPTION
SD_BUTTON1="1. Nomik3.0 (GIS엔진)설치"
SD_BUTTON2="2. Orvane/Professional  설치"
SD_NOMIK=$SD_NOMIK30_FILE
SD_ORVANE=$SD_ORVANEPRO_FILE
# This run's file tokens, fresh each time: the program can only have them from its stamp.
SD_NOMIK_TOKEN=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
SD_ORVANE_TOKEN=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')

sd_cleanup_pids=()
# Newest first: the program before the server, the display last.
sd_cleanup() {
  local i
  for ((i = ${#sd_cleanup_pids[@]} - 1; i >= 0; i--)); do kill "${sd_cleanup_pids[i]}" 2>/dev/null || true; done
  sd_cleanup_pids=()
}
sd_on_exit() { sd_cleanup_pids+=("$1"); }

# A private Xvfb unless a display is given.
sd_display_up() {
  if [ -n "${DISPLAY:-}" ] || [ -n "$sd_native_windows" ]; then return 0; fi
  sd_start_xvfb || return 1
  sd_on_exit "$sd_xvfb_pid"
  sd_private_display=1
}

sd_wine_up() {
  [ -z "$sd_native_windows" ] || return 0
  sd_wine_prefix_ready
  sd_wine_server_up 30
}

# Driver commands run next to the program, in Wine or on Windows itself; their stderr explains
# a failure. drv_within gives up on the command after SECONDS.
drv() { ${SD_EMULATOR:+"$SD_EMULATOR"} "$SD_DRIVER" "$@"; }
drv_within() { timeout "$1" ${SD_EMULATOR:+"$SD_EMULATOR"} "$SD_DRIVER" "${@:2}"; } # SECONDS ARGS...

# Unix path -> the path Win32 programs see: Wine's Z: drive, or Windows' own.
sd_winpath() {
  if [ -n "$sd_native_windows" ]; then cygpath -w "$1"; else printf 'Z:%s' "$(readlink -f "$1" | tr / '\\')"; fi
}

# The two setup files: copies of the demo setup padded with zeros to different sizes, so the
# transfers take a while and the two digests differ.
sd_make_setups() { # DIR DEMO_EXE [NOMIK_BYTES ORVANE_BYTES]
  local dir=$1 demo=$2
  mkdir -p "$dir"
  cp "$demo" "$dir/$SD_NOMIK"
  cp "$demo" "$dir/$SD_ORVANE"
  truncate -s "${3:-1572864}" "$dir/$SD_NOMIK"
  truncate -s "${4:-2097152}" "$dir/$SD_ORVANE"
}

# Starts the support server on a free port, answering this run's tokens; sets SD_PORT. Extra
# arguments go to the server.
sd_server_start() { # DIR LOG [server options...]
  local dir=$1 log=$2
  shift 2
  local port_file="$dir.port"
  rm -f "$port_file"
  python3 "$sd_root/tests/e2e/support_server.py" --port 0 --port-file "$port_file" \
    --dir "$dir" --log "$log" --lifetime 300 \
    --nomik30-token "$SD_NOMIK_TOKEN" --orvanepro-token "$SD_ORVANE_TOKEN" "$@" 2>/dev/null &
  sd_server_pid=$!
  sd_on_exit $sd_server_pid
  local i
  # Up to 30 s: on a loaded machine Python alone can take seconds to start.
  for i in $(seq 600); do
    [ -s "$port_file" ] && break
    sleep 0.05
  done
  # Python on Windows ends the line with CR LF.
  SD_PORT="$(tr -d '\r' 2>/dev/null <"$port_file")" || { echo "support server did not start" >&2; return 1; }
}

# A release's settings file: the server on $SD_PORT, this run's tokens, the digests of the
# setup files in SETUP_DIR.
sd_write_settings() { # SETUP_DIR OUT
  python3 "$sd_root/tools/make_ini.py" --host "127.0.0.1:$SD_PORT" \
    --nomik30 "$1/$SD_NOMIK" --nomik30-token "$SD_NOMIK_TOKEN" \
    --orvanepro "$1/$SD_ORVANE" --orvanepro-token "$SD_ORVANE_TOKEN" -o "$2" 2>/dev/null
}

# The program as a release ships it: a copy of the built exe stamped with those settings. The
# settings file stays at SETTINGS, which must not be beside the exe.
sd_stamp() { # SETUP_DIR SOURCE_EXE DEST_EXE SETTINGS
  mkdir -p "$(dirname "$4")"
  sd_write_settings "$1" "$4" && python3 "$sd_root/tools/stamp.py" "$2" "$4" "$3" >/dev/null
}

# A PNG to look at beside a driver's BMP. Python's, not ImageMagick's convert: on Windows that
# name is System32's file system converter.
sd_png_of() { # PATH_WITHOUT_EXTENSION
  python3 "$sd_root/tests/e2e/pixels.py" png "$1.bmp" "$1.png" && echo "$1.png"
}

# Screenshot through the driver (GDI's view of the screen) as BMP, plus a PNG to look at.
sd_screenshot() { # PATH_WITHOUT_EXTENSION
  drv screenshot "$(sd_winpath "$(dirname "$1")")\\$(basename "$1").bmp" >/dev/null && sd_png_of "$1"
}
