# A private X server (Xvfb) for the scripts that need one (scripts/demo,
# scripts/soak). Sourced, not run:
#   start_xvfb SCREEN NUMBER_FILE   e.g. start_xvfb 640x480x24 "$work/display"
#   stop_xvfb
# start_xvfb starts Xvfb on the first free display (Xvfb picks it and writes
# its number to NUMBER_FILE), sets xvfb_pid and exports DISPLAY; it returns
# 1 after a line on standard error when the server did not come up within
# 20 seconds. stop_xvfb stops the server, if one was started.

xvfb_start_tenths=200  # tenths of a second to wait for the display number
xvfb_pid=""

start_xvfb() {
  local screen=$1 number_file=$2
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset \
    3>"$number_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq "$xvfb_start_tenths"); do
    [ -s "$number_file" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$number_file" ]; then
    echo "$(basename "$0"): the X server (Xvfb) did not start" >&2
    return 1
  fi
  export DISPLAY=":$(head -n 1 "$number_file")"
}

stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
}
