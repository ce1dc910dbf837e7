#!/usr/bin/env bash
# Runs a program on a private Xvfb display with the first free number from 90.
set -u
prog="$1"; shift
for n in $(seq 90 160); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=$n; break; fi
done
[ -n "${display:-}" ] || { echo "run_xvfb: no free display" >&2; exit 1; }
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
for i in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done
if [ ! -e "/tmp/.X11-unix/X$display" ]; then kill "$xpid" 2>/dev/null; echo "run_xvfb: Xvfb did not start" >&2; exit 1; fi
DISPLAY=":$display" "$prog" "$@"
rc=$?
kill "$xpid" 2>/dev/null
wait "$xpid" 2>/dev/null
exit $rc
