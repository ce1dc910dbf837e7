#!/usr/bin/env bash
# A recording is on disk while it records, on a plain X desktop: dova runs on the Xvfb named by
# DISPLAY with a window manager (openbox) and a system tray, started by scripts/run.sh as for a
# person, offline (the content server never answers the login), with no microphone. The Record
# button and the save dialog are driven with real clicks and keys (xdotool); the recording's file
# must grow while it records, and after dova is killed outright (SIGKILL) 20 s into the recording
# the file must play to within a few seconds of the kill (decoded with FFmpeg). The recording's
# age is told by the program's own log: the time of its "[CTessiRecordDlg::startRecord]" line.
set -u
build="$1"
root=$(cd "$(dirname "$0")/../.." && pwd)
test_name="desktop record kill"
. "$root/tests/e2e/desktop_lib.sh"
need_tools xdotool xwininfo xprop date awk
length_tool="$build/bin/recorder_file_length"
[ -x "$length_tool" ] || { echo "$test_name: FAILED, $length_tool is not built"; exit 1; }
desktop_work
home="$work/home"
mkdir -p "$home/.config" "$home/Videos"
cat >"$home/.config/user-dirs.dirs" <<'EOT'
XDG_VIDEOS_DIR="$HOME/Videos"
EOT
photos=${DOVA_TEST_IMAGES:-${HOME:-/nonexistent}/.cache/dova-test-data/skimage}
start_desktop run-desktop-record-kill HOME="$home" DOVA_TEST_IMAGES="$photos" XDG_CONFIG_HOME= \
    DOVA_USER_CONFIG_HOME= XDG_VIDEOS_DIR= DOVA_RUN_MODE=person DOVA_SERVER_FAULTS="fault LOGIN noanswer"
dova_log="$run/Logs/dova.log"

has_login() { [ -n "$(named '^Dova$')" ]; }
within 60 has_login || fail "no login window"
focus_window "$(named '^Dova$')"
xdotool key Return
within 120 logged_in || fail "the main window did not appear after the login was given up"
within 30 settled || fail "the main window kept changing after login"
win=$(main_window)
read -r wx wy _ _ <<<"$(geometry "$win")"
failed=""

case_record_kill() {
    local file="$home/Videos/dova_video01.mpg" start size dpid age length pictures sound
    answer_boxes
    focus_window "$win"
    click $((wx + 440)) $((wy + 20 + 488)) # the Record button, right of the row under the view
    within 30 has_dialog "Save Video" || { bad "the Record button opened no save dialog"; return 1; }
    focus_window "$(dialog_named "Save Video")"
    xdotool key Return
    within 10 no_dialog "Save Video" || { bad "Enter left the video's save dialog open"; return 1; }
    within 20 logged "[CTessiRecordDlg::startRecord]" || { bad "no recording began"; return 1; }
    start=$(date -d "$(grep -F "[CTessiRecordDlg::startRecord]" "$dova_log" | head -1 | cut -c1-23)" +%s.%N)
    age() { awk -v s="$start" -v n="$(date +%s.%N)" 'BEGIN { printf "%.1f", n - s }'; }
    at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }
    answer_boxes # the no-microphone box
    # On disk while it records: the file has something in it, then more.
    has_data() { size=$(stat -c %s "$file" 2>/dev/null || echo 0); [ "$size" -gt 0 ]; }
    within 20 has_data || { bad "the file is still empty $(age) s into the recording"; return 1; }
    local first=$size
    grown() { size=$(stat -c %s "$file" 2>/dev/null || echo 0); [ "$size" -gt "$first" ]; }
    within 20 grown || { bad "the file stayed at $first bytes up to $(age) s into the recording"; return 1; }
    twenty() { at_least "$(age)" 20; }
    within 60 twenty || { bad "the recording never got 20 s old"; return 1; }
    dpid=""
    for p in $(pgrep -P "$job"); do [ "$(cat "/proc/$p/comm" 2>/dev/null)" = dova ] && dpid=$p; done
    [ -n "$dpid" ] || { bad "no dova process to kill"; return 1; }
    age=$(age)
    kill -KILL "$dpid"
    gone() { ! kill -0 "$dpid" 2>/dev/null; }
    within 10 gone || { bad "dova outlived SIGKILL"; return 1; }
    length=$("$length_tool" "$file" 2>/dev/null) || { bad "the killed recording does not play: $length"; return 1; }
    read -r _ pictures _ sound <<<"$length"
    echo "$test_name: killed $age s into the recording; the file ($(stat -c %s "$file") bytes) plays $pictures s of pictures, $sound s of sound"
    at_least "$pictures" "$(awk -v a="$age" 'BEGIN { print a - 5 }')" ||
        { bad "killed $age s in, the file plays only $pictures s"; return 1; }
    at_least "$sound" "$(awk -v p="$pictures" 'BEGIN { print p - 2.5 }')" ||
        { bad "the sound track (silence) stops at $sound s, the pictures at $pictures s"; return 1; }
}
run_case record-kill

[ -z "$failed" ] || { echo "$test_name: FAILED:$failed"; exit 1; }
echo "$test_name: passed"
