#!/usr/bin/env bash
# The main job in a real SDL2 window on a private Xvfb: the window opens, the run
# script logs in by injected keys and clicks, the view renders the scene with the
# avatar, the virtual camera gets frames and the program closes cleanly.
# Under a window manager (DOVA_TEST_WM, started by run_xvfb.sh) too: the window manager
# decides which window has the keys, and F7 must still reach the main window.
set -u
build="$1"
root=$(cd "$(dirname "$0")/../.." && pwd)
run="$build/run-xvfb${DOVA_TEST_WM:+-$DOVA_TEST_WM}"
# The scripted run (`make demo`): with a display `make run` would wait for a person.
export DOVA_RUN_DIR="$run" DOVA_RUN_SECONDS="${DOVA_RUN_SECONDS:-30}" DOVA_UI=sdl DOVA_RUN_MODE=script
out=$(bash "$root/scripts/run.sh" "$build" 2>&1)
rc=$?
fail() { echo "xvfb smoke: $1"; echo "$out" | tail -40; exit 1; }
[ $rc -eq 0 ] || fail "the program exited with status $rc"
grep -q "(UI: sdl)" <<<"$out" && ! grep -q "SDL video unavailable" <<<"$out" || fail "not run with the SDL backend"
grep -q "\[CDovaDlg\] Inited Engine" "$run/Logs/dova.log" || fail "the engine did not start"
grep -q "\[CTessimondManager\] Loaded Scene \[" "$run/Logs/dova.log" || fail "no scene loaded"
grep -q "\[RunScript\] .* command 32772" "$run/Logs/dova.log" || fail "the run script did not reach the end"
# The steps wait for the main window to have the keys before F7 (the virtual camera).
! grep -q "\[RunScript\] .* shown .*not there" "$run/Logs/dova.log" ||
    fail "the main window never had the keys: $(grep -m1 "shown .*not there" "$run/Logs/dova.log")"
# F7 waits for the main window to take keys; one it never took is not pressed, and the log says so.
! grep -q "\[RunScript\] .* key .*not pressed" "$run/Logs/dova.log" ||
    fail "a scripted key was not pressed: $(grep -m1 "key .*not pressed" "$run/Logs/dova.log")"
# Without a sound card SDL looks for one every 5 s and ALSA complains at each look: its lines are in
# the log once, then counted, the failed open of the device (tried twice at the start) among them.
# Where SDL's ALSA back end found no device, those lines and their counts must be there.
log="$run/Logs/dova.log"
alsa=$(grep -o 'DEBUG ALSA lib .*' "$log")
if grep -q 'no sound output (audio driver \[alsa\])' "$log"; then
    [ -n "$alsa" ] || fail "no sound device through ALSA, yet none of ALSA's lines is in the log"
    grep -q '(snd_pcm_open_noupdate)' <<<"$alsa" || fail "ALSA's line of the failed open is not in the log"
    counted=$(grep -c 'DEBUG \.\.\. repeated .*: ALSA lib ' "$log")
    [ "$counted" -gt 0 ] || fail "ALSA's repeated lines are not counted in the log"
    echo "xvfb smoke: $(wc -l <<<"$alsa") of ALSA's lines, $counted count lines"
fi
repeated=$(sort <<<"$alsa" | uniq -d)
[ -z "$repeated" ] || fail "ALSA's lines are written again at each look for a sound device: $(head -3 <<<"$repeated")"
[ "$(stat -c %s "$run/window.png" 2>/dev/null || echo 0)" -gt 20000 ] || fail "no window picture"
# 320x240 4:2:0 frames are 115200 bytes each: at least five seconds' worth at 10 a second.
[ "$(stat -c %s "$run/vcam.y4m" 2>/dev/null || echo 0)" -gt $((50 * 115200)) ] || fail "too few virtual-camera frames"
echo "xvfb smoke: passed"
