# Sourced: starts a private Xvfb for this run on a free display number (-displayfd), 1280x1024
# at 24 bits, -br so the root is black and a closed window does not linger in screen shots.
# Exports DISPLAY and sets sd_xvfb_pid; the caller ends the server.
sd_start_xvfb() {
  local fifo num
  fifo="$(mktemp -u)"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -br -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  sd_xvfb_pid=$!
  read -r -t 10 num <"$fifo" || { rm -f "$fifo"; echo "Xvfb did not start" >&2; return 1; }
  rm -f "$fifo"
  export DISPLAY=":$num"
}
