#!/usr/bin/env bash
# What a person is told and where the save dialogs start, on a plain X desktop: dova runs on the
# Xvfb named by DISPLAY with a window manager (openbox) and a system tray (trayer), started by
# scripts/run.sh as for a person, in a home of its own whose ~/.config/user-dirs.dirs names
# Pictures and Videos, against a content server that takes the login and never answers it. Real
# keys and clicks (xdotool) drive it; answers are read from the X server (windows, pixels), the
# files written and the program's log. A table of cases, each one a function:
#   offline-start   the login given up, the program starts offline and syncs no catalogue;
#                   at the end of the run it has told of no failed download
#   photo-folder    the Photo button's save dialog starts in ~/Pictures (the person's
#                   user-dirs.dirs, while the run's own settings folder lies in the run), and
#                   Enter saves the photo there
#   photo-again     the same photo taken six times, Enter (replacing it) and Escape by turns:
#                   each time the dialog's line and the answer's are in the program's log
#                   within 3 s of the dialog showing and closing, none counted as a repeat
#   record-folder   the Record button's save dialog starts in ~/Videos proposing
#                   "dova_video01.mpg" as "MPEG-1 Video (*.mpg)", and the file written is
#                   MPEG-1; once the recording runs the button shows its Stop state, also while
#                   the no-microphone box is up
#   microphone-once a second recording: without a microphone the console says "no capture
#                   device" and "no microphone found" once in the run, as the box does
#   right-drag      a right drag over the avatar moves it and it stays there after the
#                   release, until a right double click on the calibrate button centres it again
#   no-program      on this machine no program opens a video or a web page (xdg-open finds
#                   none): the Play button and Help's manual each tell so in a box, which Return
#                   answers
#   replace-no      No to "... already exists. Do you want to replace it?" in Save Video gives
#                   the name field back, selected: the name typed next is where the recording goes
#   offline-update  the browser's Update (the login never answered) opens the login window
#                   again; its close box closes it at once, asking nothing, and the main window
#                   takes clicks again
#   no-download-box (last) no "Downloading failed" was told during the whole run
set -u
build="$1"
root=$(cd "$(dirname "$0")/../.." && pwd)
test_name="desktop dialogs"
. "$root/tests/e2e/desktop_lib.sh"
need_tools xdotool xwininfo xprop xwd od md5sum
desktop_work
home="$work/home"
mkdir -p "$home/.config" "$home/Pictures" "$home/Videos"
cat >"$home/.config/user-dirs.dirs" <<'EOF'
# This file is written by xdg-user-dirs-update
XDG_DESKTOP_DIR="$HOME/Desktop"
XDG_PICTURES_DIR="$HOME/Pictures"
XDG_VIDEOS_DIR="$HOME/Videos"
EOF
# The face clip's photo stays where the machine keeps it (run.sh looks under the home). Only the
# home tells where the person's folders are: no variable of the caller's names them.
photos=${DOVA_TEST_IMAGES:-${HOME:-/nonexistent}/.cache/dova-test-data/skimage}
start_desktop run-desktop-dialogs HOME="$home" DOVA_TEST_IMAGES="$photos" XDG_CONFIG_HOME= \
    DOVA_USER_CONFIG_HOME= XDG_PICTURES_DIR= XDG_VIDEOS_DIR= DOVA_RUN_MODE=person \
    DOVA_SERVER_FAULTS="fault LOGIN noanswer"
dova_log="$run/Logs/dova.log"
# A case this machine cannot run: the test ends skipped (77) unless another case failed.
skipped=""
skip() {
    echo "[  SKIPPED ] $case_name ($1)"
    skipped="$skipped $case_name"
}
# With DOVA_DESKTOP_SHOTS set to a folder, pictures of the cases are written there.
shot() { [ -n "${DOVA_DESKTOP_SHOTS:-}" ] && mkdir -p "$DOVA_DESKTOP_SHOTS" && xwd -root -silent >"$DOVA_DESKTOP_SHOTS/$1.xwd" 2>/dev/null; true; }

# Escape on the newest window of that title (a question of the dialog's first) until none is
# left: a case that failed leaves no dialog holding the main window for the cases after it.
dismiss() {
    local title=$1 w
    for _ in 1 2 3 4; do
        w=$(xsearch --onlyvisible --name "^$title\$" | sort -n | tail -1)
        [ -n "$w" ] || return 0
        focus_window "$w"
        xdotool key Escape
        gone() { ! xsearch --onlyvisible --name "^$title\$" | grep -qx "$w"; }
        within 5 gone || true
    done
}

# ---- login: the server takes it and never answers ----
has_login() { [ -n "$(named '^Dova$')" ]; }
within 60 has_login || fail "no login window"
focus_window "$(named '^Dova$')"
xdotool key Return
within 30 logged "[Event] CTessiLoginDlgNewEng::OnButtonLogin" || fail "Return on the login window sent no login"
# The login is given up after 30 s; the engine starts then.
within 120 logged_in || fail "the main window did not appear after the login was given up"
within 30 settled || fail "the main window kept changing after login"
win=$(main_window)
read -r wx wy _ _ <<<"$(geometry "$win")"

case_offline_start() {
    logged "The content server did not answer the login: working offline" ||
        { bad "the login was not given up as unanswered"; return 1; }
    within 10 logged "[CDovaDlg::OnShowWindow] working offline" ||
        { bad "the program did not start offline"; return 1; }
    if logged "[CDovaDlg::onUpdatePackagesThread] start"; then
        bad "a catalogue sync started offline"
        return 1
    fi
}
run_case offline-start

# The picture buttons under the view (client y 464 + 24 below the 20 px menu bar).
button_y=$((20 + 488))
click_button() { click $((wx + $1)) $((wy + button_y)); }
# The dialog's own line: "[FileDialog] <title>: in <folder> as "<name>", type "<type>"".
dialog_line() { grep -F "[FileDialog] $1: in " "$dova_log" 2>/dev/null | tail -1; }
dialog_folder() { dialog_line "$1" | sed -n 's/^.*: in \(.*\) as ".*$/\1/p' | sed 's|/*$||'; }

case_photo_folder() {
    local d folder
    # A box holds the main window: the update check's notice is answered first.
    answer_boxes
    focus_window "$win"
    click_button 88
    within 30 has_dialog "Save Picture" || { bad "the Photo button opened no save dialog"; return 1; }
    shot photo-dialog
    within 10 eval '[ -n "$(dialog_line "Save Picture")" ]' || { bad "the save dialog told no folder in the log"; return 1; }
    folder=$(dialog_folder "Save Picture")
    d=$(dialog_named "Save Picture")
    focus_window "$d"
    xdotool key Return
    within 10 no_dialog "Save Picture" || { bad "Enter left the photo's save dialog open"; dismiss "Save Picture"; return 1; }
    [ "$folder" = "$home/Pictures" ] || { bad "the photo's save dialog started in \"$folder\", not $home/Pictures"; return 1; }
    photo_saved() { [ -s "$home/Pictures/dova_imageengine.JPG" ]; }
    within 20 photo_saved || { bad "no photo at $home/Pictures/dova_imageengine.JPG after Enter"; return 1; }
}
run_case photo-folder

# The same photo again and again, as a person takes it: Enter on the same name (Yes to replacing
# it) and Escape by turns. Each action's line is in the log as it is taken: the dialog's once the
# dialog shows, the answer's once the dialog is gone, each within 3 s and before the next action
# (a log that counted a person's repeated lines as a flood once wrote them from the fourth on only
# 16-20 s later, as "... repeated N times").
now_ms() { date +%s%3N; }
log_count() { grep -cF "$1" "$dova_log" 2>/dev/null; }
# Polls every 0.1 s until the log holds more than <count> lines with <text>, at most <ms> after
# <start> (ms): true, and "waited" set to the ms since <start>, once it does.
waited=0
logged_since() { # start ms count text
    local now
    while :; do
        now=$(now_ms)
        [ "$(log_count "$3")" -gt "$2" ] && { waited=$((now - $1)); return 0; }
        [ $((now - $1)) -lt 3000 ] || return 1
        sleep 0.1
    done
}
case_photo_again() {
    local i answer n t d q photo="$home/Pictures/dova_imageengine.JPG" before times="" ok=0
    local opened="[FileDialog] Save Picture: in " saved="[FileDialog] Save -> $photo" cancelled="[FileDialog] Save -> CANCEL"
    for i in 1 2 3 4 5 6; do
        answer_boxes
        focus_window "$win"
        n=$(log_count "$opened")
        click_button 88
        within 30 has_dialog "Save Picture" || { bad "photo $i: the Photo button opened no save dialog"; return 1; }
        t=$(now_ms)
        logged_since "$t" "$n" "$opened" ||
            { bad "photo $i: the save dialog's line was not in the log 3 s after the dialog showed"; ok=1; }
        times="$times $i:dialog+${waited}ms"
        d=$(dialog_named "Save Picture")
        focus_window "$d"
        if [ $((i % 2)) = 1 ]; then
            answer=$saved
            n=$(log_count "$answer")
            before=$(stat -c %y "$photo" 2>/dev/null)
            xdotool key Return
            # The same name: the question whether to replace it is a box of the dialog's title, No
            # its default button; once it has the keys, Tab goes to Yes and Space presses it.
            within 10 eval '[ "$(save_dialogs_of "Save Picture")" != 1 ]' || { bad "photo $i: Enter left the dialog open"; return 1; }
            if [ "$(save_dialogs_of "Save Picture")" -ge 2 ]; then
                q=$(xsearch --onlyvisible --name '^Save Picture$' | grep -vx "$d" | head -1)
                # The keys go where the X server's focus is: to the question once it is there.
                has_keys() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$q" ] || { focus_window "$q"; false; }; }
                within 10 has_keys || { bad "photo $i: the question about replacing the photo never had the keys"; dismiss "Save Picture"; return 1; }
                xdotool key Tab space
            fi
        else
            answer=$cancelled
            n=$(log_count "$answer")
            xdotool key Escape
        fi
        if ! within 10 no_dialog "Save Picture"; then
            bad "photo $i: the save dialog stayed open (windows $(xsearch --onlyvisible --name '^Save Picture$' | tr '\n' ' ')with the keys at $(xdotool getwindowfocus 2>/dev/null)); keys not taken: $(grep -F "[UI] key" "$dova_log" | tail -4 | tr '\n' ' ')"
            dismiss "Save Picture"
            return 1
        fi
        t=$(now_ms)
        logged_since "$t" "$n" "$answer" ||
            { bad "photo $i: \"$answer\" was not in the log 3 s after the dialog closed"; ok=1; }
        times="$times $i:answer+${waited}ms"
        if [ "$answer" = "$saved" ]; then
            rewritten() { [ "$(stat -c %y "$photo" 2>/dev/null)" != "$before" ]; }
            within 10 rewritten || { bad "photo $i: $photo was not written again"; ok=1; }
        fi
    done
    echo "$test_name: photo-again: each line after its action:$times"
    if grep -F "... repeated" "$dova_log" | grep -qF "[FileDialog]"; then
        bad "the dialogs' lines were counted as repeats: $(grep -F "... repeated" "$dova_log" | grep -F "[FileDialog]" | head -1)"
        ok=1
    fi
    return $ok
}
save_dialogs_of() { xsearch --onlyvisible --name "^$1\$" | wc -l; }
run_case photo-again

# The record button (client 416 + 24, right of the row): its two states are two pictures.
record_x=440
button_picture() { # file; the pointer away from the buttons
    local f
    xdotool mousemove --sync $((wx + 600)) $((wy + 570))
    f=$(mktemp)
    grab "$win" "$f" && pixels "$f" $((record_x - 20)) $((button_y - 20)) 40 40 | md5sum >"$1"
    rm -f "$f"
}
case_record_folder() {
    local d line folder ok=0
    # A box holds the main window: the update check's notice is answered first.
    answer_boxes
    focus_window "$win"
    button_picture "$work/record-idle"
    click_button $record_x
    within 30 has_dialog "Save Video" || { bad "the Record button opened no save dialog"; return 1; }
    shot record-dialog
    within 10 eval '[ -n "$(dialog_line "Save Video")" ]' || { bad "the save dialog told no folder in the log"; return 1; }
    line=$(dialog_line "Save Video")
    folder=$(dialog_folder "Save Video")
    [ "$folder" = "$home/Videos" ] || { bad "the video's save dialog started in \"$folder\", not $home/Videos"; ok=1; }
    case "$line" in
        *' as "dova_video01.mpg", type "MPEG-1 Video (*.mpg)"') ;;
        *) bad "the video's save dialog does not propose an MPEG-1 file as one: $line"; ok=1 ;;
    esac
    d=$(dialog_named "Save Video")
    focus_window "$d"
    xdotool key Return
    within 10 no_dialog "Save Video" || { bad "Enter left the video's save dialog open"; dismiss "Save Video"; return 1; }
    # The recording runs once the record bar said so; without a microphone a box tells it.
    within 20 logged "[CTessiRecordDlg::startRecord]" || { bad "no recording began"; return 1; }
    stop_shown() { button_picture "$work/record-now"; ! cmp -s "$work/record-idle" "$work/record-now"; }
    within 10 stop_shown || { bad "the record button still shows Record while the recording runs$(has_box && echo ' (the no-microphone box is up)')"; ok=1; }
    shot recording
    answer_boxes || { bad "Return left a box open"; return 1; }
    sleep 2  # a few seconds of recording
    focus_window "$win"
    click_button $record_x
    idle_again() { button_picture "$work/record-now"; cmp -s "$work/record-idle" "$work/record-now"; }
    within 20 idle_again || { bad "the Stop button did not end the recording"; return 1; }
    local file="$home/Videos/dova_video01.mpg"
    [ -s "$file" ] || { bad "no recording at $file"; return 1; }
    # An MPEG program stream (pack header 00 00 01 BA), as ".mpg" and its type say.
    [ "$(od -An -tx1 -N4 "$file" | tr -d ' \n')" = 000001ba ] || { bad "$file is not an MPEG program stream"; ok=1; }
    return $ok
}
run_case record-folder

# A second recording: without a microphone the console has said so once in the whole run.
case_microphone_once() {
    local d
    # A box holds the main window: the update check's notice is answered first.
    answer_boxes
    # With a microphone there is nothing to say: the case checks nothing, so it is not passed.
    if ! grep -qF "no microphone found" "$log"; then
        skip "the machine has a microphone"
        return 1
    fi
    focus_window "$win"
    click_button $record_x
    within 30 has_dialog "Save Video" || { bad "the Record button opened no save dialog the second time"; return 1; }
    d=$(dialog_named "Save Video")
    focus_window "$d"
    xdotool type --delay 20 "second"
    xdotool key Return
    within 10 no_dialog "Save Video" || { bad "Enter left the video's save dialog open"; dismiss "Save Video"; return 1; }
    stop_shown() { button_picture "$work/record-now"; ! cmp -s "$work/record-idle" "$work/record-now"; }
    within 20 stop_shown || { bad "the second recording did not begin"; answer_boxes; return 1; }
    answer_boxes
    focus_window "$win"
    click_button $record_x
    idle_again() { button_picture "$work/record-now"; cmp -s "$work/record-idle" "$work/record-now"; }
    within 20 idle_again || { bad "the Stop button did not end the second recording"; return 1; }
    [ -s "$home/Videos/second.mpg" ] || { bad "no second recording at $home/Videos/second.mpg"; return 1; }
    local device mic
    device=$(grep -cF "no capture device" "$log")
    mic=$(grep -cF "no microphone found" "$log")
    [ "$device" = 1 ] && [ "$mic" = 1 ] ||
        { bad "after two recordings the console said \"no capture device\" $device times and \"no microphone found\" $mic times"; return 1; }
}
run_case microphone-once

# Where the avatar's head is: the mean x of its skin's pixels in the view (client 10..650, rows of
# the head below the live-video corner), over three grabs, the tracked face moving it a little meanwhile.
head_x() {
    local f i xs=""
    f=$(mktemp)
    for i in 1 2 3; do
        grab "$win" "$f" || continue
        xs="$xs $(pixels "$f" 10 240 640 180 | awk '{x = (NR - 1) % 640}
            $1 > 200 && $2 > 150 && $2 < 215 && $3 > 110 && $3 < 190 && $1 - $3 > 40 {s += x; n++}
            END {print (n > 200 ? int(s / n) + 10 : -1)}')"
        sleep 0.4
    done
    rm -f "$f"
    echo "$xs" | tr ' ' '\n' | awk '$1 >= 0 {s += $1; n++} END {print n ? int(s / n) : -1}'
}
case_right_drag() {
    local before after back x y i
    # A box holds the main window: the update check's notice is answered first.
    answer_boxes
    focus_window "$win"
    # The pointer over the view first: the window takes it in before the drag begins.
    x=$((wx + 330)) y=$((wy + 20 + 230))
    xdotool mousemove --sync $x $y
    before=$(head_x)
    [ "$before" -ge 0 ] || { bad "no head seen in the view"; return 1; }
    xdotool mousedown 3
    for i in $(seq 1 20); do xdotool mousemove --sync $((x - i * 10)) $y; sleep 0.05; done
    xdotool mouseup 3
    xdotool mousemove --sync $((wx + 600)) $((wy + 570))
    sleep 1  # the head came back 0.5 s after the release once
    after=$(head_x)
    echo "$test_name: right-drag: the head at x $before, after a drag of 200 px to the left at $after"
    [ $((before - after)) -ge 50 ] || { bad "a right drag of 200 px to the left left the head at x $after (it was at $before)"; return 1; }
    # A right double click on the calibrate button (the third under the view) centres it again.
    xdotool mousemove --sync $((wx + 142)) $((wy + button_y))
    xdotool click --repeat 2 --delay 80 3
    within 10 logged "[Event] CDovaDlg::dblClickRightButtons CALIBRATE" || { bad "the right double click on Calibrate was not taken"; return 1; }
    xdotool mousemove --sync $((wx + 600)) $((wy + 570))
    back=$(head_x)
    echo "$test_name: right-drag: after the calibrate button's right double click at $back"
    # The head follows the tracked face meanwhile, so "before" is no exact mark: the double click
    # must take back most of the drag's way and bring the head near where it began.
    [ $((3 * (back - after))) -ge $((2 * (before - after))) ] &&
        [ $((back - before)) -le 50 ] && [ $((before - back)) -le 50 ] ||
        { bad "the calibrate button's right double click left the head at x $back (it was at $before, after the drag at $after)"; return 1; }
}
run_case right-drag

# What the person was told in boxes, from the box lines of the program's log.
told() { grep -F "[MessageBox]" "$dova_log" 2>/dev/null | grep -F "$1" | grep -qF "$2"; }
case_no_program() {
    local type ok=0
    # The machine must be as the person's: nothing opens a video or a page.
    for type in video/mpeg text/html; do
        [ -z "$(HOME="$home" xdg-mime query default "$type" 2>/dev/null)" ] ||
            { bad "a program for $type is installed here: the case needs a machine without one"; return 1; }
    done
    answer_boxes
    focus_window "$win"
    # Play (client 528,464 48x48) opens the last recording. A box's line is logged as it is answered.
    click_button 552
    within 20 has_box || { bad "Play with no video player showed no box"; ok=1; }
    answer_boxes || { bad "Return left the box open"; return 1; }
    told "No program on this computer could open" ".mpg" || { bad "Play with no video player told nothing"; ok=1; }
    # Help (menu bar, x 95) and its second entry, the manual.
    local before px py
    before=$(visible_dova)
    focus_window "$win"
    click $((wx + 95)) $((wy + 10))
    menu_window() { comm -13 <(echo "$before") <(visible_dova) | head -1; }
    within 5 eval '[ -n "$(menu_window)" ]' || { bad "the Help menu did not open"; return 1; }
    read -r px py _ _ <<<"$(geometry "$(menu_window)")"
    click $((px + 30)) $((py + 2 + 22 + 11))
    within 20 has_box || { bad "Help's manual with no browser showed no box"; ok=1; }
    answer_boxes || { bad "Return left the box open"; return 1; }
    told "No program on this computer could open" "dovahelp.html" ||
        { bad "Help's manual with no browser told nothing"; ok=1; }
    return $ok
}
run_case no-program

save_dialogs() { xsearch --onlyvisible --name '^Save Video$' | wc -l; }
case_replace_no() {
    local d ok=0
    answer_boxes
    focus_window "$win"
    click_button $record_x
    within 30 has_dialog "Save Video" || { bad "the Record button opened no save dialog"; return 1; }
    d=$(dialog_named "Save Video")
    focus_window "$d"
    xdotool type --delay 20 "dova_video01.mpg"
    xdotool key Return
    # The question is a box of the dialog's, of the same title.
    within 10 eval '[ "$(save_dialogs)" -ge 2 ]' || { bad "no question about replacing dova_video01.mpg"; dismiss "Save Video"; return 1; }
    shot replace-question
    xdotool key Escape  # No
    within 10 eval '[ "$(save_dialogs)" = 1 ]' || { bad "Escape left the question open"; return 1; }
    xdotool type --delay 20 "after-no"
    xdotool key Return
    if ! within 10 no_dialog "Save Video"; then
        bad "after No, the name typed did not reach the name field (Return left the dialog open)"
        focus_window "$(dialog_named "Save Video")"
        xdotool key Escape
        return 1
    fi
    stop_shown() { button_picture "$work/record-now"; ! cmp -s "$work/record-idle" "$work/record-now"; }
    within 20 stop_shown || { bad "no recording began after the name was typed"; answer_boxes; return 1; }
    answer_boxes
    focus_window "$win"
    click_button $record_x
    idle_again() { button_picture "$work/record-now"; cmp -s "$work/record-idle" "$work/record-now"; }
    within 20 idle_again || { bad "the Stop button did not end the recording"; return 1; }
    [ -s "$home/Videos/after-no.mpg" ] || { bad "the recording is not at $home/Videos/after-no.mpg: $(ls "$home/Videos")"; ok=1; }
    return $ok
}
run_case replace-no

browser_window() { named '^Graphic Browser$'; }
# My Stuff's Update button in the browser (page client 196,405 60x18; the page lies at 12,96
# below the two rows of tabs).
update_x=238 update_y=510
# The login window (the tray's icon window is named "Dova" too).
login_window() {
    comm -23 <(comm -12 <(visible_dova) <(xsearch --onlyvisible --name '^Dova$' | sort)) \
        <(xsearch --classname dova-tray | sort) | head -1
}
calibrations() { grep -cF "clickButtons CALIBRATE" "$dova_log" 2>/dev/null; }
unanswered() { grep -cF "[CTessiLoginDlgNewEng] iStatus: 0" "$dova_log" 2>/dev/null; }
case_offline_update() {
    local b bx by l lx ly lw fr ft n
    answer_boxes
    focus_window "$win"
    [ -n "$(browser_window)" ] || xdotool key ctrl+b
    within 10 eval '[ -n "$(browser_window)" ]' || { bad "the browser did not show"; return 1; }
    b=$(browser_window)
    read -r bx by _ _ <<<"$(geometry "$b")"
    # My Stuff's Update button.
    click $((bx + update_x)) $((by + update_y))
    within 20 eval '[ -n "$(login_window)" ]' || { bad "Update offline opened no login window"; return 1; }
    l=$(login_window)
    shot update-login
    focus_window "$l"
    n=$(unanswered)
    xdotool key Return  # the demo account: a login the server never answers
    within 90 eval '[ "$(unanswered)" -gt "$n" ]' || { bad "the login from the browser was not given up"; }
    # The close box: the rightmost button of the window manager's title bar.
    read -r lx ly lw _ <<<"$(geometry "$l")"
    read -r _ fr ft _ <<<"$(xprop -id "$l" _NET_FRAME_EXTENTS 2>/dev/null | values)"
    click $((lx + lw + ${fr:-0} - 8)) $((ly - ${ft:-20} / 2))
    if ! within 40 eval '[ -z "$(login_window)" ]'; then
        bad "the login window's close box left it open$(has_box && echo ', asking a question')"
        if has_box; then focus_window "$(box_window)"; xdotool key Escape; fi
        return 1
    fi
    # Update is told it could not go online; then the main window takes clicks again.
    answer_boxes
    n=$(calibrations)
    focus_window "$win"
    click_button 142
    within 10 eval '[ "$(calibrations)" -gt "$n" ]' || { bad "the main window took no click after the login window closed"; return 1; }
    main_there() { [ -n "$(main_window)" ]; }
    main_there || fail "the program ended"
}
run_case offline-update

case_no_download_box() {
    if logged "Downloading failed"; then
        bad "offline, the program told of a failed download: $(grep -F 'Downloading failed' "$dova_log" | head -1)"
        return 1
    fi
}
run_case no-download-box

[ -z "$failed" ] || { echo "desktop dialogs: FAILED:$failed"; exit 1; }
[ -z "$skipped" ] || { echo "desktop dialogs: SKIPPED:$skipped"; exit 77; }
echo "desktop dialogs: passed"
