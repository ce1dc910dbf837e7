#!/usr/bin/env bash
# Runs a program on a private Xvfb display. Xvfb picks a free display number
# itself (-displayfd), so tests running at once never share or race for one.
set -u
prog="$1"; shift
numfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$numfile" >/dev/null 2>&1 &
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
DISPLAY=":$display" "$prog" "$@"
rc=$?
kill "$xpid" 2>/dev/null
wait "$xpid" 2>/dev/null
exit $rc
