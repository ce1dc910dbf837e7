#!/usr/bin/env bash
# A scene whose background is a movie, chosen while its movie is slow to open: the movie is opened
# away from the window, so the window and the virtual camera go on meanwhile, and the person can
# change the scene again or leave before the open is done. dova runs on the Xvfb named by DISPLAY
# with a window manager (openbox), logged in and driven by its run script (scripts/run.sh), its
# virtual camera started; the scenes are chosen in the content browser's scene list (a double
# click on an item). Every movie's process stops itself before it opens its movie (strace sends
# it SIGSTOP at the first timer_create, a call only a movie's process makes) and the test lets it
# go on (SIGCONT) when it chooses, as a heavy movie on a loaded machine takes its time. Judged by
# the program's own lines and frame times (its log, its virtual camera's frame list) and by the X
# server (the window's pictures), each case a function:
#   slow-open     the outdoor scene (its background a movie), its open held 8 s: meanwhile the
#                 virtual camera gets frames without a gap of 2 s, the window's picture keeps
#                 changing and a click on Calibrate is taken; then the movie opens
#   change-during another scene chosen while the movie opens: the open is given up within 3 s
#                 and the window takes a click again
#   record-during while the outdoor scene's movie is held, a recording begun (the scene does not
#                 change while recording): the recording grows, the camera gets frames without a
#                 gap of 2 s, and the photo's save dialog opens and Escape closes it, each line
#                 in the log within 3 s; then the movie opens
#   exit-during   Ctrl+X and Yes while the movie opens: the program ends within 3 s, status 0
set -u
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
test_name="desktop movie open"
. "$root/tests/e2e/desktop_lib.sh"
need_tools xdotool xwininfo xprop xwd od md5sum strace
[ -x "$build/bin/dova-movie" ] || { echo "$test_name: FAILED, no $build/bin/dova-movie"; exit 1; }
hold=8
desktop_work
# The movie program as the program starts it, its movies stopped before they open.
cat >"$work/slow-movie" <<EOF
#!/bin/sh
exec strace -f -qq -o /dev/null --seccomp-bpf -e trace=timer_create -e inject=timer_create:signal=SIGSTOP \
    "$build/bin/dova-movie" "\$@"
EOF
chmod +x "$work/slow-movie"
# Each scene waits for the test's go (a file in the run folder): the browser's scene page (main
# tab 1015, pages 1019, list 1023), item 1 the outdoor scene (clouds.mkv behind the head), item 0
# the studio (a picture).
cat >"$work/steps" <<'EOF'
1500 focus 1022
1600 text demo
1700 focus 1060
1800 text demo1234
1900 click 1000
8100 wait @RUN@/go1 300000
8200 item 1015 0
8300 item 1019 0
8400 item 1023 1 double
8500 wait @RUN@/go2 300000
8600 item 1023 0 double
8700 wait @RUN@/go3 300000
8800 item 1023 1 double
8900 wait @RUN@/go4 300000
9000 item 1023 0 double
9100 wait @RUN@/go5 300000
9200 item 1023 1 double
9300 wait @RUN@/go6 300000
9400 item 1023 0 double
9500 wait @RUN@/go7 300000
9600 item 1023 1 double
# The run's watchdog counts from the last step: it is well after the test's end.
900000 log the steps are over
EOF
# A home of its own, whose user-dirs.dirs names the folders the photo and the recording go to.
home="$work/home"
mkdir -p "$home/.config" "$home/Pictures" "$home/Videos"
printf '%s\n' 'XDG_PICTURES_DIR="$HOME/Pictures"' 'XDG_VIDEOS_DIR="$HOME/Videos"' >"$home/.config/user-dirs.dirs"
photos=${DOVA_TEST_IMAGES:-${HOME:-/nonexistent}/.cache/dova-test-data/skimage}
# Boxes that only tell something are answered; the exit question and the microphone's box are
# left to the test.
start_desktop run-desktop-movie-open notray HOME="$home" DOVA_TEST_IMAGES="$photos" XDG_CONFIG_HOME= \
    DOVA_USER_CONFIG_HOME= XDG_PICTURES_DIR= XDG_VIDEOS_DIR= \
    DOVA_RUN_STEPS="$work/steps" DOVA_RUN_SECONDS=60 DOVA_VIDEO_LOOP=1 \
    DOVA_MOVIE_PROCESS="$work/slow-movie" DOVA_UI_ANSWERS="install it=NO
new version=NO
New graphics=NO
refused=OK
failed=OK"
dova_log="$run/Logs/dova.log"
frames="$run/frame-delay.txt"
now_ms() { date +%s%3N; }
go() { touch "$run/go$1"; }
dova_pid() {
    local p
    for p in $(pgrep -x dova); do
        [ "$(readlink "/proc/$p/cwd" 2>/dev/null)" = "$run" ] && { echo "$p"; return 0; }
    done
    return 1
}

within 120 logged_in || fail "the main window did not appear after login"
within 40 settled || fail "the main window kept changing after login"
win=$(main_window)
read -r wx wy _ _ <<<"$(geometry "$win")"
# F7 in the main window starts the virtual camera.
focus_window "$win"
xdotool key F7
camera_fed() { [ "$(wc -l <"$frames" 2>/dev/null || echo 0)" -gt 30 ]; }
within 60 camera_fed || fail "the virtual camera got no frames after F7"
# The content browser, which the scenes are chosen in (the Browse button under the view).
browser_window() { named '^Graphic Browser$'; }
[ -n "$(browser_window)" ] || click $((wx + 358)) $((wy + 20 + 488))
within 30 eval '[ -n "$(browser_window)" ]' || fail "no content browser"

# ---- What a test reads while a movie opens
# The openings of the outdoor scene's movie so far, begun and done.
movie=clouds.mkv
opens_begun() { grep -F "GFXAccessory::initFlash [" "$dova_log" 2>/dev/null | grep -F "$movie]" | grep -vc "running"; }
opens_done() { grep -F "GFXAccessory::initFlash [" "$dova_log" 2>/dev/null | grep -F "$movie] running" | wc -l; }
abandoned() { grep -F "the open of [" "$dova_log" 2>/dev/null | grep -cF "$movie]"; }
# The window's picture, as a sum.
view_sum() {
    local f s
    f=$(mktemp)
    grab "$win" "$f" && s=$(md5sum <"$f" | cut -c1-12)
    rm -f "$f"
    echo "${s:-none}"
}
# The virtual camera's frames fed from <from> to <to> (ms since the epoch): their number and the
# longest gap between two of them (from the span's start and to its end too).
camera_in() {
    awk -v f="$1" -v t="$2" '$1 >= f && $1 <= t { if (n++) { if ($1 - p > g) g = $1 - p } else g = $1 - f; p = $1 }
        END { if (!n) { print 0, int(t - f) } else { if (t - p > g) g = t - p; print n, int(g) } }' "$frames"
}
# The run's movie processes held before their open: the children of its movie server (under
# strace, under the run's dova) that are stopped.
held_movies() {
    local d t m c
    d=$(dova_pid) || return 0
    for t in $(pgrep -P "$d" -x strace); do
        for m in $(pgrep -P "$t" -x dova-movie); do
            for c in $(pgrep -P "$m"); do
                case "$(ps -o stat= -p "$c" 2>/dev/null)" in [tT]*) echo "$c" ;; esac
            done
        done
    done
}
held() { [ -n "$(held_movies)" ]; }
# The outdoor scene chosen (go <n>): its open begun (its line) and its process held; t0 the moment
# the line was seen.
open_begins() {
    local begun
    begun=$(opens_begun)
    go "$1"
    within 30 eval '[ "$(opens_begun)" -gt "$begun" ]' || { bad "choosing the outdoor scene opened no movie"; return 1; }
    t0=$(now_ms)
    within 20 held || { bad "the movie's process was not held before its open (strace)"; return 1; }
}
# A click on Calibrate (the third button under the view) is taken: its line within 3 s.
calibrations() { grep -cF "clickButtons CALIBRATE" "$dova_log" 2>/dev/null; }
answers_click() {
    local n
    n=$(calibrations)
    click $((wx + 142)) $((wy + 20 + 488))
    xdotool mousemove --sync $((wx + 600)) $((wy + 570))
    within 3 eval '[ "$(calibrations)" -gt "$n" ]'
}

case_slow_open() {
    local t1 t2 sums="" n gap ok=0 clicked="" pictures
    open_begins 1 || return 1
    # While it is held: the window's picture every half second, and one click.
    while [ $(($(now_ms) - t0)) -lt $((hold * 1000)) ]; do
        sums="$sums $(view_sum)"
        if [ -z "$clicked" ] && [ $(($(now_ms) - t0)) -ge 2000 ]; then
            if answers_click; then clicked=yes; else clicked=no; fi
        fi
        sleep 0.5
    done
    t1=$(now_ms)
    [ "$(opens_done)" = 0 ] || { bad "the movie opened while its process was held"; return 1; }
    kill -CONT $(held_movies) 2>/dev/null
    within 30 eval '[ "$(opens_done)" -ge 1 ]' || { bad "the movie did not open once its process went on"; return 1; }
    t2=$(now_ms)
    read -r n gap <<<"$(camera_in "$t0" "$t1")"
    pictures=$(echo "$sums" | tr ' ' '\n' | grep -v '^$' | grep -vx none | sort -u | wc -l)
    echo "$test_name: slow-open: held $((t1 - t0)) ms, open $((t2 - t1)) ms after it went on; while held $n camera frames (longest gap $gap ms), $pictures different pictures of the window in $(echo "$sums" | wc -w) grabs, Calibrate taken: ${clicked:-not tried}"
    [ "$gap" -lt 2000 ] || { bad "the virtual camera got no frame for $gap ms while the movie opened"; ok=1; }
    [ "$pictures" -ge 3 ] || { bad "the window showed $pictures different pictures while the movie opened"; ok=1; }
    [ "$clicked" = yes ] || { bad "a click on Calibrate was not taken within 3 s while the movie opened"; ok=1; }
    return $ok
}
run_case slow-open

case_change_during() {
    local gone t1 n gap ok=0
    # Back to the studio; then the outdoor scene again, and while its movie opens the studio.
    go 2
    sleep 2
    open_begins 3 || return 1
    sleep 2
    gone=$(abandoned)
    t0=$(now_ms)
    go 4
    within 10 eval '[ "$(abandoned)" -gt "$gone" ]' || { bad "the open was not given up when the studio was chosen"; return 1; }
    t1=$(now_ms)
    answers_click || { bad "the window took no click after the open was given up"; ok=1; }
    local t2
    t2=$(now_ms)
    read -r n gap <<<"$(camera_in "$t0" "$t2")"
    echo "$test_name: change-during: the open given up $((t1 - t0)) ms after the studio was chosen, a click taken $((t2 - t0)) ms after; $n camera frames meanwhile (longest gap $gap ms)"
    [ $((t1 - t0)) -lt 3000 ] || { bad "the open was given up only $((t1 - t0)) ms after the studio was chosen"; ok=1; }
    [ "$(opens_done)" = 1 ] || { bad "the abandoned movie opened anyway"; ok=1; }
    return $ok
}
run_case change-during

# The buttons under the view (client y 464 + 24 below the 20 px menu bar): Photo, Record.
click_button() { click $((wx + $1)) $((wy + 20 + 488)); }
log_count() { grep -cF "$1" "$dova_log" 2>/dev/null; }
case_record_during() {
    local t1 t2 n gap ok=0 video="$home/Videos/dova_video01.mpg" size0 size1 k
    # The scene does not change while recording (the program says so): the movie's open is
    # begun first, the recording while it is held.
    open_begins 5 || return 1
    answer_boxes
    focus_window "$win"
    click_button 440
    within 10 has_dialog "Save Video" || { bad "the Record button opened no save dialog while the movie opened"; return 1; }
    focus_window "$(dialog_named "Save Video")"
    xdotool key Return
    within 10 no_dialog "Save Video" || { bad "Enter left the video's save dialog open"; xdotool key Escape; return 1; }
    within 10 logged "[CTessiRecordDlg::startRecord]" || { bad "no recording began while the movie opened"; return 1; }
    # Without a microphone a box tells so.
    sleep 1
    answer_boxes || { bad "Return left a box open"; return 1; }
    t1=$(now_ms)
    size0=$(stat -c %s "$video" 2>/dev/null || echo 0)
    # The photo's dialog opens and closes meanwhile, each of its lines within 3 s.
    k=$(log_count "[FileDialog] Save Picture: in ")
    focus_window "$win"
    click_button 88
    within 10 has_dialog "Save Picture" || { bad "the Photo button opened no save dialog while the movie opened"; ok=1; }
    within 3 eval '[ "$(log_count "[FileDialog] Save Picture: in ")" -gt "$k" ]' || { bad "the photo's dialog told nothing"; ok=1; }
    k=$(log_count "[FileDialog] Save -> CANCEL")
    focus_window "$(dialog_named "Save Picture")"
    xdotool key Escape
    within 10 no_dialog "Save Picture" || { bad "Escape left the photo's dialog open"; ok=1; }
    within 3 eval '[ "$(log_count "[FileDialog] Save -> CANCEL")" -gt "$k" ]' || { bad "Escape in the photo's dialog told nothing"; ok=1; }
    while [ $(($(now_ms) - t1)) -lt 3000 ]; do sleep 0.2; done
    t2=$(now_ms)
    size1=$(stat -c %s "$video" 2>/dev/null || echo 0)
    held || { bad "the movie's process was not held the whole time"; ok=1; }
    [ "$(opens_done)" = 1 ] || { bad "the movie opened while its process was held"; ok=1; }
    read -r n gap <<<"$(camera_in "$t0" "$t2")"
    kill -CONT $(held_movies) 2>/dev/null
    within 30 eval '[ "$(opens_done)" -ge 2 ]' || { bad "the movie did not open once its process went on"; ok=1; }
    echo "$test_name: record-during: held $((t2 - t0)) ms, a recording begun and the photo's dialog opened and closed meanwhile; the recording grew from $size0 to $size1 bytes in $((t2 - t1)) ms, $n camera frames (longest gap $gap ms)"
    [ "$size1" -gt "$size0" ] || { bad "the recording did not grow while the movie opened"; ok=1; }
    [ "$gap" -lt 2000 ] || { bad "the virtual camera got no frame for $gap ms while the movie opened"; ok=1; }
    focus_window "$win"
    click_button 440
    # Stopped, the recording's file grows no more.
    not_growing() { local a; a=$(stat -c %s "$video"); sleep 1; [ "$(stat -c %s "$video")" = "$a" ]; }
    within 20 not_growing || { bad "the Stop button did not end the recording"; ok=1; }
    answer_boxes
    return $ok
}
run_case record-during

case_exit_during() {
    local t1 pid status
    go 6
    sleep 2
    open_begins 7 || return 1
    sleep 2
    pid=$(dova_pid) || { bad "no dova process"; return 1; }
    focus_window "$win"
    xdotool key ctrl+x
    within 10 has_box || { bad "Ctrl+X asked nothing"; return 1; }
    focus_window "$(box_window)"
    t0=$(now_ms)
    xdotool key Return
    # Polled every 0.1 s: the process gone.
    while kill -0 "$pid" 2>/dev/null && [ $(($(now_ms) - t0)) -lt 20000 ]; do sleep 0.1; done
    t1=$(now_ms)
    kill -0 "$pid" 2>/dev/null && { bad "the program did not end within 20 s of Yes to leaving"; return 1; }
    ended() { grep -q "^dova: exit status" "$log"; }
    within 10 ended || { bad "the run told no exit status"; return 1; }
    status=$(sed -n 's/^dova: exit status \([0-9]*\).*/\1/p' "$log")
    echo "$test_name: exit-during: the program ended $((t1 - t0)) ms after Yes (polled every 0.1 s), status $status"
    [ $((t1 - t0)) -lt 3000 ] || { bad "the program ended $((t1 - t0)) ms after Yes"; return 1; }
    [ "$status" = 0 ] || { bad "the program ended with status $status"; return 1; }
}
run_case exit-during

[ -z "$failed" ] || { echo "$test_name: FAILED:$failed"; exit 1; }
echo "$test_name: passed"
