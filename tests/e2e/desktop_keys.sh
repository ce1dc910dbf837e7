#!/usr/bin/env bash
# Keys, focus and the small things a person sees on a plain X desktop: dova runs on the Xvfb
# named by DISPLAY with a window manager (openbox) and a system tray (trayer); real keys and
# mouse (xdotool) drive it, and every answer is read back from the X server (window names and
# places, pixels of xwd grabs). A table of cases, in the order a session meets them:
#   login-tab-order   Tab goes User Name, Password, Remember me, Login; each shows the focus
#   login-group       the check box and its labels lie inside the group's frame
#   tracking-points   Ctrl+F4 shows and hides the tracking points, held or quick, never full screen
#   small-window      the view button hides and shows the small video window in the same place,
#                     and full screen on and off (F4 twice) leaves it there
#   virtual-camera-key F7 in the main window starts the virtual camera: its file gets frames
#   options-webcam    in Tools > Options... the webcam field shows the clip's long path with its
#                     file name, "..." standing for folders that do not fit
#   tray-tip          a pointer resting on the tray icon shows its tip "dova"; leaving hides it
#   about-name        the About box's picture shows the name, no empty bars
#   console           the console holds what the README says it shows: the run's own "dova: ..."
#                     lines with their list of outputs, and the errors of the program and its
#                     libraries; nothing else (their other lines go to the log file)
set -u
build="$1"
root=$(cd "$(dirname "$0")/../.." && pwd)
test_name="desktop keys"
. "$root/tests/e2e/desktop_lib.sh"
need_tools xdotool xwininfo xwd od
desktop_work
steps="$work/steps"
# No scripted login: the test logs in with the keyboard. The test ends the run (Ctrl+X, else as
# it exits); the script's own end lies past any test time, so a slow machine never meets it.
# (115 s: the clip of that length is made once per build and shared with the desktop session;
# it starts again at its end, as a webcam never runs out.)
echo "1800000 command 32772" >"$steps"
start_desktop run-desktop-keys DOVA_RUN_SECONDS=115 DOVA_RUN_STEPS="$steps" DOVA_VIDEO_LOOP=1
# A case this machine cannot run: the test ends skipped (77) unless another case failed.
skipped=""
skip() {
    echo "[  SKIPPED ] $case_name ($1)"
    skipped="$skipped $case_name"
}

# Pixels of a rectangle (x y w h) of a grab, one "r g b" line each, row by row.
same_pixels() { cmp -s <(pixels "$1" "${@:3}") <(pixels "$2" "${@:3}"); }
# The tracking points' orange.
orange() { pixels "$@" | awk '$1 >= 240 && $2 >= 110 && $2 <= 145 && $3 <= 20 {n++} END {print n + 0}'; }

# ---- The login window: 540x475, named "Dova" ----
login_window() { named '^Dova$'; }
login_shown() { local w; w=$(login_window); [ -n "$w" ] && read -r _ _ lw _ <<<"$(geometry "$w")" && [ "$lw" -ge 400 ]; }
within 60 login_shown || fail "the login window did not appear"
login=$(login_window)
read -r lx ly _ _ <<<"$(geometry "$login")"
focus_window "$login"
sleep 1

# A click into User Name and a typed name; each Tab then moves on, and what is typed or pressed
# lands where the focus should be: the password's dots, the check box's mark and tick, Login;
# Space there logs in.
case_login_tab_order() {
    click $((lx + 200)) $((ly + 364))
    xdotool type --delay 30 demo
    xdotool key Tab
    sleep 0.5
    grab "$login" "$work/l0.xwd"
    xdotool type --delay 30 demo1234
    sleep 0.5
    grab "$login" "$work/l1.xwd"
    same_pixels "$work/l0.xwd" "$work/l1.xwd" 164 398 140 12 && bad "the password typed after Tab from User Name did not reach the Password field"
    xdotool key Tab
    sleep 0.5
    grab "$login" "$work/l2.xwd"
    same_pixels "$work/l1.xwd" "$work/l2.xwd" 156 416 22 22 && bad "the check box shows no focus after Tab from Password"
    xdotool key space
    sleep 0.5
    grab "$login" "$work/l3.xwd"
    same_pixels "$work/l2.xwd" "$work/l3.xwd" 156 416 22 22 && bad "Space after Tab from Password did not tick Remember me"
    xdotool key Tab
    sleep 0.5
    grab "$login" "$work/l4.xwd"
    same_pixels "$work/l3.xwd" "$work/l4.xwd" 318 354 64 20 && bad "Login shows no focus after Tab from Remember me"
    xdotool key space
    within 20 logged_in || bad "Space on the control after Remember me did not log in"
}
# The group's frame (left edge at x 150) keeps its bottom lines whole: nothing lies on them. Its
# bottom is where its left line ends.
case_login_group() {
    local y n bottom
    bottom=$(pixels "$work/l4.xwd" 150 340 1 130 | awk 'NR == 1 {c = $0} $0 != c {print 340 + NR - 2; exit}')
    [ -n "$bottom" ] || { bad "no frame around the login fields"; return 1; }
    for y in $((bottom - 1)) $bottom $((bottom + 1)); do
        n=$(colours "$work/l4.xwd" 153 $y 234 1)
        [ "$n" -eq 1 ] || { bad "the group's bottom line at y $y is crossed by the controls ($n colours)"; return 1; }
    done
}
run_case login-tab-order
run_case login-group
# Logged in anyway (Return presses the default button, Login) for the cases that follow.
if ! logged_in; then
    focus_window "$login"
    click $((lx + 200)) $((ly + 364))
    xdotool key ctrl+a BackSpace
    xdotool type --delay 30 demo
    click $((lx + 200)) $((ly + 404))
    xdotool key ctrl+a BackSpace
    xdotool type --delay 30 demo1234
    xdotool key Return
fi
case_name="login"
within 90 logged_in || fail "no main window after login"

within 30 settled || fail "the main window kept changing after login"
win=$(main_window)
read -r wx wy ww wh <<<"$(geometry "$win")"

# The view below the 20 px menu bar (client 10,56 640x400), right of the camera preview's corner
# (which shows the camera's own colours). The points come with a tracked face.
view() { grab "$win" "$work/v.xwd" && orange "$work/v.xwd" 180 76 470 400; }
points_shown() { [ "$(view)" -ge 20 ]; }
points_gone() { [ "$(view)" -eq 0 ] && sleep 0.3 && [ "$(view)" -eq 0 ]; }
not_full_screen() {
    local g
    g=$(geometry "$win")
    if [ "$g" != "$wx $wy $ww $wh" ] || xprop -id "$win" _NET_WM_STATE | grep -q FULLSCREEN; then
        bad "$1 put the window in full screen ($g)"
        # Back out of it for the cases that follow.
        xdotool key Escape
        sleep 2
        return 1
    fi
}
case_tracking_points() {
    within 20 points_gone || { bad "tracking points show before any Ctrl+F4"; return 1; }
    focus_window "$win"
    # Each row: how the keys go, and whether the points show afterwards. "quick": Ctrl goes down
    # first, then F4 and both releases come at once, before the program has taken the F4.
    while read -r how shown; do
        if [ "$how" = held ]; then
            xdotool key ctrl+F4
        else
            xdotool keydown ctrl sleep 0.2 key --delay 0 F4 keyup ctrl
        fi
        if [ "$shown" = yes ]; then
            within 15 points_shown || { bad "Ctrl+F4 ($how) did not show the tracking points"; not_full_screen "Ctrl+F4 ($how)"; return 1; }
        else
            within 15 points_gone || { bad "Ctrl+F4 ($how) did not hide the tracking points"; not_full_screen "Ctrl+F4 ($how)"; return 1; }
        fi
        sleep 1
        not_full_screen "Ctrl+F4 ($how)" || return 1
    done <<'EOF'
held yes
held no
held yes
quick no
quick yes
quick no
EOF
}
run_case tracking-points

# The view button (280 + 24, 464 + 24 in the client area) hides the camera preview (client
# 10,56 160x120); a second press shows it in the same place: the clip's picture is there again.
# Full screen on and off (F4 twice) puts it back in that place too.
clip="$build/face-clip-125s-30fps.mkv"
# How much the preview's place changed between two grabs (grey levels; no clip is read).
place_change() { "$build/bin/preview-match" - 10 76 160 120 "$1" "$2" 2>/dev/null | awk 'NR == 2 {print $3}'; }
# The place shows something else than in that grab (the view instead of the camera, or back).
changed_from() {
    grab "$win" "$work/now.xwd" && awk -v d="$(place_change "$1" "$work/now.xwd")" 'BEGIN {exit !(d > 20)}'
}
# Three grabs of the place all show the clip's pictures.
shows_camera() {
    local n
    for n in 1 2 3; do grab "$win" "$work/p$n.xwd"; sleep 0.2; done
    "$build/bin/preview-match" "$clip" 10 76 160 120 "$work"/p?.xwd >"$work/preview" 2>"$work/preview.err" ||
        { bad "preview-match failed: $(cat "$work/preview.err")"; return 1; }
    awk '$2 > 8 {bad = 1} END {exit bad}' "$work/preview" ||
        bad "$1: its place shows $(awk '{printf "%s ", $2}' "$work/preview")grey levels off the camera"
}
is_full() { [ "$(geometry "$win")" = "0 0 $sw $sh" ]; }
is_back() { [ "$(geometry "$win")" = "$wx $wy $ww $wh" ]; }
case_small_window() {
    if [ ! -s "$clip" ]; then
        bad "run.sh made no clip at $clip"
        return 1
    fi
    grab "$win" "$work/shown.xwd"
    click $((wx + 304)) $((wy + 20 + 488))
    within 10 changed_from "$work/shown.xwd" || { bad "the view button left the small window shown"; return 1; }
    grab "$win" "$work/hidden.xwd"
    click $((wx + 304)) $((wy + 20 + 488))
    within 10 changed_from "$work/hidden.xwd" || { bad "the view button did not show the small window again"; return 1; }
    shows_camera "the small window came back elsewhere" || return 1
    focus_window "$win"
    xdotool key F4
    within 10 is_full || { bad "F4 did not make the main window full screen: $(geometry "$win")"; return 1; }
    xdotool key F4
    within 10 is_back || { bad "F4 did not leave full screen: $(geometry "$win")"; return 1; }
    within 10 changed_from "$work/hidden.xwd" || { bad "after full screen the small window is gone"; return 1; }
    shows_camera "after full screen on and off the small window lies elsewhere"
}
sw=$(xwininfo -root | awk '/^ *Width/ {print $NF}')
sh=$(xwininfo -root | awk '/^ *Height/ {print $NF}')
run_case small-window

# F7 in the main window starts the virtual camera (the run's file stands in for the device): it
# gets frames, 320x240 4:2:0 ones of 115200 bytes, ten of them within a few seconds.
vcam="$run/vcam.y4m"
vcam_bytes() { stat -c %s "$vcam" 2>/dev/null || echo 0; }
vcam_fed() { [ "$(vcam_bytes)" -gt $((start_bytes + 10 * 115200)) ]; }
case_virtual_camera_key() {
    if grep -qx "Dova Live Cam" /sys/class/video4linux/video*/name 2>/dev/null; then
        skip "the virtual camera is a device here"
        return 1
    fi
    start_bytes=$(vcam_bytes)
    focus_window "$win"
    xdotool key F7
    within 15 vcam_fed || bad "F7 in the main window fed the virtual camera no frames ($(vcam_bytes) bytes)"
}
run_case virtual-camera-key

# Tools > Options... (Alt+T, the fourth item below the first): the webcam field (client 142,72
# 170x18 of the 360x300 "Setting" window) shows the clip's long path cut in the middle, "..."
# standing for folders, so that its file name is seen: three dots, each ink only on the
# baseline rows, with text after them. The field's text is black on white.
settings_window() { named '^Setting$'; }
has_settings() { [ -n "$(settings_window)" ]; }
no_settings() { [ -z "$(settings_window)" ]; }
case_options_webcam() {
    local s wrong=0
    focus_window "$win"
    xdotool key --delay 150 alt+t Down Down Down Down Return
    within 10 has_settings || { bad "Tools > Options... opened no Setting window"; return 1; }
    s=$(settings_window)
    sleep 1
    grab "$s" "$work/o.xwd"
    # Per column of the field: the top and bottom rows of dark ink. The baseline is the bottom
    # most columns share (descenders go lower); a dot is a run of columns inked only within two
    # rows above it.
    pixels "$work/o.xwd" 142 72 170 18 | awk -v w=170 '
        { x = (NR - 1) % w; y = int((NR - 1) / w); if ($1 + $2 + $3 < 300) { if (!(x in top)) top[x] = y; bottom[x] = y } }
        END {
            for (x in bottom) n[bottom[x]]++
            for (y in n) if (n[y] > most) { most = n[y]; base = y }
            dots = 0; run = 0; after = 0
            for (x = 0; x <= w; ++x) {
                if (x == w || !(x in top)) {
                    if (run && dot) dots++
                    else if (run && dots < 3) dots = 0
                    else if (run) after++
                    run = 0
                    continue
                }
                if (!run) { run = 1; dot = 1 }
                if (top[x] < base - 2 || bottom[x] > base) dot = 0
            }
            exit !(dots >= 3 && after >= 5)
        }' || {
        shot_to "$work/o.xwd" options-webcam
        bad "the webcam field does not show its path cut with \"...\" before the file name"
        wrong=1
    }
    focus_window "$s"
    xdotool key Escape
    within 10 no_settings || fail "Escape left the Setting window open"
    return $wrong
}
shot_to() { [ -n "${DOVA_DESKTOP_SHOTS:-}" ] && mkdir -p "$DOVA_DESKTOP_SHOTS" && cp "$1" "$DOVA_DESKTOP_SHOTS/$2.xwd"; true; }
run_case options-webcam

case_name="tray"
icon=$(xsearch --classname dova-tray | head -1)
[ -n "$icon" ] || fail "no tray icon window"
tip() { xsearch --onlyvisible --classname dova-tray-tip | head -1; }
has_tip() { [ -n "$(tip)" ]; }
no_tip() { [ -z "$(tip)" ]; }
case_tray_tip() {
    local t tx ty tw th
    xdotool mousemove --sync --window "$icon" 6 6
    within 10 has_tip || { bad "no tip after the pointer rested on the tray icon"; return 1; }
    t=$(tip)
    [ "$(xdotool getwindowname "$t")" = dova ] || bad "the tip says \"$(xdotool getwindowname "$t")\", not \"dova\""
    read -r tx ty tw th <<<"$(geometry "$t")"
    [ "$tx" -ge 0 ] && [ "$ty" -ge 0 ] && [ $((tx + tw)) -le "$sw" ] && [ $((ty + th)) -le "$sh" ] ||
        bad "the tip lies off the screen: ${tw}x${th}+${tx}+${ty}"
    grab "$t" "$work/t.xwd"
    [ "$(colours "$work/t.xwd" 2 2 $((tw - 4)) $((th - 4)))" -ge 3 ] || bad "the tip shows no text"
    xdotool mousemove --sync $((sw / 2)) $((sh - 40))
    within 5 no_tip || bad "the tip stayed after the pointer left the icon"
}
run_case tray-tip

case_name="about"
before=$(visible_dova)
new_window() { comm -13 <(echo "$before") <(visible_dova) | head -1; }
has_new() { [ -n "$(new_window)" ]; }
open_tray_menu() { xdotool mousemove --sync --window "$icon" 5 5; sleep 0.3; xdotool click 3; within 3 has_new; }
within 12 open_tray_menu || fail "the tray menu did not open"
read -r px py _ _ <<<"$(geometry "$(new_window)")"
click $((px + 30)) $((py + 2 + 11))
about_box() { named '^About Dova$'; }
has_about() { [ -n "$(about_box)" ]; }
within 20 has_about || fail "About in the tray menu showed no About box"
about=$(about_box)
sleep 1
grab "$about" "$work/a.xwd"
# The right half above the text lines: rows with white (the name), none white across (a bar).
case_about_name() {
    pixels "$work/a.xwd" 185 40 205 180 | awk -v w=205 '
        { if ($1 > 230 && $2 > 230 && $3 > 230) white++ }
        NR % w == 0 { if (white > 0) written++; if (white > 150) bars++; white = 0 }
        END { exit !(written > 20 && bars == 0) }' || bad "the About box shows empty bars or no name"
}
run_case about-name
case_name="about"
focus_window "$about"
xdotool key Return
about_gone() { [ -z "$(about_box)" ]; }
within 10 about_gone || fail "Return left the About box open"

# Ctrl+X leaves; the run ends.
focus_window "$win"
xdotool key ctrl+x
windows_gone() { [ -z "$(xsearch --class dova)" ]; }
within 60 windows_gone || fail "the program's windows stayed after Ctrl+X"
ended() { ! kill -0 $job 2>/dev/null; }
within 120 ended || fail "the run did not end after the program closed"
wait $job

case_name="end"
# Every line of the console is one of run.sh's ("dova: ..." and the indented list of outputs) or an
# error ("[Error] ..."); the libraries' progress lines, FFmpeg's messages and the program's trace and
# debug lines are in the log file only.
case_console() {
    local other
    other=$(grep -v -E '^dova: |^  [a-z][a-z -]*: |^\[Error\] ' "$log")
    [ -z "$other" ] || { bad "the console shows $(wc -l <<<"$other") lines the README does not promise: $(head -5 <<<"$other" | tr '\n' '|')"; return 1; }
    grep -q '^dova: exit status 0' "$log" || bad "the console does not tell the run's end"
}
run_case console
[ -z "$failed" ] || { echo "desktop keys: FAILED:$failed"; exit 1; }
[ -z "$skipped" ] || { echo "desktop keys: SKIPPED:$skipped"; exit 77; }
echo "desktop keys: passed"
