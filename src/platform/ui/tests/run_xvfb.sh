#!/usr/bin/env bash
# Runs a program on a private Xvfb display. Xvfb picks a free display number
# itself (-displayfd), so tests running at once never share or race for one.
# With DOVA_TEST_WM set (a window manager's command, e.g. openbox) the program
# runs once that window manager takes new windows.
set -u
prog="$1"; shift
# scripts/install-deps.sh installs every tool used here: a missing one fails the test.
for tool in Xvfb ${DOVA_TEST_WM:+"$DOVA_TEST_WM" xprop xlogo}; do
  command -v "$tool" >/dev/null || { echo "run_xvfb: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
numfile=$(mktemp)
# -noreset: a server that resets when its last client leaves (a crashed program, one
# xdotool call) refuses or breaks the next client's connection for a moment.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$numfile" >/dev/null 2>&1 &
xpid=$!
display=""
for _ in $(seq 1 200); do
  display=$(tr -dc '0-9' <"$numfile")
  [ -n "$display" ] && [ -e "/tmp/.X11-unix/X$display" ] && break
  kill -0 "$xpid" 2>/dev/null || break
  sleep 0.05
done
rm -f "$numfile"
if [ -z "$display" ] || [ ! -e "/tmp/.X11-unix/X$display" ]; then
  kill "$xpid" 2>/dev/null
  echo "run_xvfb: Xvfb did not start" >&2
  exit 1
fi
wmpid=""
if [ -n "${DOVA_TEST_WM:-}" ]; then
  DISPLAY=":$display" "$DOVA_TEST_WM" >/dev/null 2>&1 &
  wmpid=$!
  if ! DISPLAY=":$display" "$(dirname "$0")/../../../../tests/support/wait_for_wm.sh"; then
    kill "$wmpid" "$xpid" 2>/dev/null
    exit 1
  fi
fi
DISPLAY=":$display" "$prog" "$@"
rc=$?
[ -n "$wmpid" ] && kill "$wmpid" 2>/dev/null
kill "$xpid" 2>/dev/null
wait "$xpid" 2>/dev/null
exit $rc
