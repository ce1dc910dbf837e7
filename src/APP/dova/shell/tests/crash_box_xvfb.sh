#!/usr/bin/env bash
# The crash message box on a real X server: a crashing program (the shell's test helper,
# with a display) leaves a box named after the application, read back from the X server
# (xwd); Return typed into it (xdotool) closes it. Needs Xvfb, xdotool, xwd and
# xwininfo. Every wait is bounded.
# usage: crash_box_xvfb.sh <folder of shell_app_helper and dova-crashbox>
set -u
bin=$1
# scripts/install-deps.sh installs every tool used here: a missing one fails the test.
for tool in Xvfb xdotool xwd xwininfo od; do
    command -v "$tool" >/dev/null || { echo "crash_box_xvfb: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d)
# The box's window id (its name is set in a form xdotool's name search does not read).
boxWindow() { xwininfo -root -tree 2>/dev/null | awk '/ "Dova": / {print $1; exit}'; }
fail() { echo "crash_box_xvfb: $*" >&2; cat "$work/err" >&2 2>/dev/null; kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null; rm -rf "$work"; exit 1; }
# -noreset: a server that resets when its last client leaves (a crashed program, one
# xdotool call) refuses or breaks the next client's connection for a moment.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xpid=$!
display=""
for _ in $(seq 1 200); do
    display=$(tr -dc '0-9' <"$work/display")
    [ -n "$display" ] && [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.05
done
[ -n "$display" ] || fail "Xvfb did not start"
export DISPLAY=":$display"

# The crash: dies of SIGSEGV at once; the box lives in a process of its own.
XDG_STATE_HOME="$work" XDG_RUNTIME_DIR="$work" DOVA_UI=sdl timeout 10 "$bin/shell_app_helper" crash segv \
    >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" -eq 139 ] || fail "the crash ended with $rc, not SIGSEGV"
# The box is a fresh process (SDL, skin, fonts): on a loaded machine it can take seconds.
win=""
for _ in $(seq 1 300); do
    win=$(boxWindow)
    [ -n "$win" ] && break
    sleep 0.1
done
[ -n "$win" ] || fail "no box named Dova"

# The box as the X server shows it: more than a plain area (text and a button).
eval "$(xdotool getwindowgeometry --shell "$win")"
xwd -id "$win" -silent >"$work/box.xwd" || fail "xwd failed"
# The window's 32-bit pixels end the dump: count the distinct ones.
colours=$(tail -c $((WIDTH * HEIGHT * 4)) "$work/box.xwd" | od -An -v -tx4 -w4 | sort -u | wc -l)
[ "$colours" -ge 3 ] || fail "the box shows $colours colours only"
ls "$work"/dova/crashes/*.dmp >/dev/null 2>&1 || fail "no dump beside the box"

# Return closes it.
xdotool windowfocus --sync "$win" key Return
for _ in $(seq 1 100); do
    [ -n "$(boxWindow)" ] || break
    sleep 0.1
done
[ -z "$(boxWindow)" ] || fail "the box did not close on Return"
kill "$xpid" 2>/dev/null
wait "$xpid" 2>/dev/null
rm -rf "$work"
echo "crash_box_xvfb: the box showed ($colours colours) and closed"
