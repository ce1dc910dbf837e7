#!/usr/bin/env bash
# The program's windows as a window manager (openbox) holds them: dova runs on the Xvfb
# named by DISPLAY, real keys and clicks (xdotool) drive it, and the X server is asked
# what it shows (_NET_CLIENT_LIST_STACKING, _NET_ACTIVE_WINDOW, xwininfo, xprop, xwd).
# A table of cases, each one a function:
#   login_box      Escape on the login window asks "Do you want to exit dova?" in a box
#                  centred on the login window (the main window is parked off the screen),
#                  wholly on the screen, above it and focused, told to the window manager
#                  as its modal dialog, of fixed size, asking for its close box (which
#                  answers No), no minimise and no maximise.
#   update_box     the question the package check asks after login lies above the main
#                  window with the focus, as every modal box of its owner does.
#   menu_keys_box  after keyboard use of the menus (Alt+F, arrows, Esc, F10, Esc) Escape
#                  asks the exit question above the main window with the focus, every time,
#                  and a click on the main window leaves it there (the window manager holds
#                  it as the main window's modal dialog).
#   fixed_size_case the main window offers no maximise and no resizing, and a double click
#                  on its title bar leaves it as it is.
#   full_screen    F4 puts the main window in the window manager's full-screen state: the
#                  view covers the screen and the menu bar is gone; Escape and F4 leave
#                  and the window is back where it was.
#   nothing_stray  no window of the program is mapped that is not meant to be seen (the
#                  engine's device window lives in memory only).
# With DOVA_DESKTOP_SHOTS set to a folder, pictures of the cases are written there.
set -u
build="$1"
root=$(cd "$(dirname "$0")/../.." && pwd)
test_name="desktop windows"
. "$root/tests/e2e/desktop_lib.sh"
need_tools xdotool xwininfo xwd
shots=${DOVA_DESKTOP_SHOTS:-}
# As a person runs it: no script answers its boxes; the demo account is filled in, so Return on
# the login window logs in. No tray.
start_desktop run-desktop-windows notray DOVA_RUN_MODE=person
failed=0
fail() {
    echo "desktop windows: $1"
    xwininfo -root -tree 2>/dev/null | grep -v "has no name" | head -40
    tail -30 "$log"
    exit 1
}
# A case's fault: reported, and the remaining cases still run.
wrong() { echo "desktop windows: $1"; failed=1; }
sw=$(xwininfo -root | awk '/^ *Width/ {print $NF}')
sh=$(xwininfo -root | awk '/^ *Height/ {print $NF}')
shot() { [ -n "$shots" ] && mkdir -p "$shots" && xwd -root -silent >"$shots/$1.xwd" 2>/dev/null; true; }
# Waits until a window has kept its place for two seconds.
steady_window() {
    local last="" now n=0
    for _ in $(seq 40); do
        now=$(geometry "$1")
        if [ "$now" = "$last" ]; then n=$((n + 1)); else n=0; fi
        last=$now
        [ $n -ge 4 ] && return 0
        sleep 0.5
    done
    return 1
}

on_top_and_focused() { above "$1" "$2" && active_is "$1"; }

# Answers No: the second of the two buttons centred on the box's bottom row.
answer_no() {
    local b bw bh
    b=$(box_window)
    read -r _ _ bw bh <<<"$(geometry "$b")"
    xdotool mousemove --sync --window "$b" $((bw / 2 + 44)) $((bh - 25))
    xdotool click 1
    within 10 no_box
}
# A modal box of owner: above it with the focus, centred on it and wholly on the screen
# (its frame too), the owner's transient and a dialog, of fixed size, offering neither
# minimise nor maximise (but its close box, which answers No).
check_box() {
    local box=$1 owner=$2 what=$3 bx by bw bh ox oy ow oh fl fr ft fb
    within 5 on_top_and_focused "$box" "$owner" || {
        wrong "$what: the box is not above its owner with the focus (stacking: $(stacking), box $(hex "$box"), owner $(hex "$owner"), active $(xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //'))"
        return
    }
    read -r bx by bw bh <<<"$(geometry "$box")"
    read -r ox oy ow oh <<<"$(geometry "$owner")"
    read -r fl fr ft fb <<<"$(xprop -id "$box" _NET_FRAME_EXTENTS 2>/dev/null | values)"
    local dx=$(((bx + bw / 2) - (ox + ow / 2))) dy=$(((by + bh / 2) - (oy + oh / 2)))
    [ ${dx#-} -le 4 ] && [ ${dy#-} -le 4 ] ||
        wrong "$what: the box ${bw}x${bh}+${bx}+${by} is not centred on its owner ${ow}x${oh}+${ox}+${oy}"
    [ $((bx - ${fl:-0})) -ge 0 ] && [ $((by - ${ft:-0})) -ge 0 ] && [ $((bx + bw + ${fr:-0})) -le "$sw" ] &&
        [ $((by + bh + ${fb:-0})) -le "$sh" ] || wrong "$what: the box ${bw}x${bh}+${bx}+${by} lies off the screen"
    xprop -id "$box" WM_TRANSIENT_FOR | grep -q "# $(hex "$owner")$" ||
        wrong "$what: the box is not its owner's transient ($(xprop -id "$box" WM_TRANSIENT_FOR))"
    xprop -id "$box" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_DIALOG ||
        wrong "$what: the box is not a dialog ($(xprop -id "$box" _NET_WM_WINDOW_TYPE))"
    fixed_size "$box" "$what: the box"
    # A question a worker asks (the package update's) leaves its owner usable: not modal.
    if [ "${4:-modal}" = modal ]; then
        xprop -id "$box" _NET_WM_STATE | grep -q _NET_WM_STATE_MODAL ||
            wrong "$what: the box is not modal ($(xprop -id "$box" _NET_WM_STATE))"
    else
        xprop -id "$box" _NET_WM_STATE | grep -q _NET_WM_STATE_MODAL &&
            wrong "$what: the box is modal although its owner stays usable ($(xprop -id "$box" _NET_WM_STATE))"
    fi
    # Asked for: close (32), no minimise (8) or maximise (16) in the Motif functions; what
    # openbox honours of it: no maximise and no resizing.
    local functions actions
    functions=$(xprop -id "$box" _MOTIF_WM_HINTS | values | awk '{print $2}')
    [ -n "$functions" ] && [ $((functions & 56)) = 32 ] ||
        wrong "$what: the box asks for the frame's buttons ($(xprop -id "$box" _MOTIF_WM_HINTS))"
    actions=$(xprop -id "$box" _NET_WM_ALLOWED_ACTIONS)
    for a in MAXIMIZE_HORZ RESIZE; do
        grep -q "_NET_WM_ACTION_$a" <<<"$actions" && wrong "$what: the box offers $a: $actions"
    done
}
# Minimum and maximum size equal to the window's size.
fixed_size() {
    local hints w h
    read -r _ _ w h <<<"$(geometry "$1")"
    hints=$(xprop -id "$1" WM_NORMAL_HINTS)
    grep -q "minimum size: $w by $h" <<<"$hints" && grep -q "maximum size: $w by $h" <<<"$hints" ||
        wrong "$2 is not of fixed size ${w}x${h}: $hints"
}

# --- the cases ---
login_box() {
    local login
    login=$(named '^Dova$')
    xdotool windowactivate --sync "$login" 2>/dev/null || xdotool windowfocus --sync "$login"
    xdotool key Escape
    within 10 has_box || { wrong "Escape on the login window asked nothing"; return; }
    check_box "$(box_window)" "$login" "the exit question from the login window"
    shot exit-question-from-login
    answer_no || fail "No left the exit question open"
}
update_box() {
    # The server offers new graphics: the question comes once the package check is done (slow on
    # a loaded machine). No question is a fault: the run's server always offers a package.
    within 90 has_box || { wrong "no update question came within 90 s of the login"; return; }
    check_box "$(box_window)" "$win" "the update question" modeless
    shot update-question
    answer_no || fail "No left the update question open"
}
menu_keys_box() {
    local try wx wy ww wh
    read -r wx wy ww wh <<<"$(geometry "$win")"
    for try in 1 2 3; do
        xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
        within 5 active_is "$win" || { wrong "the main window did not take the focus back (try $try)"; return; }
        xdotool key --delay 200 alt+f Down Down Escape F10 Escape
        # The sequence's last Escape may already reach the main window and ask; a second Escape
        # would answer that question No.
        within 2 has_box || xdotool key Escape
        within 10 has_box || { wrong "Escape after the menu keys asked nothing (try $try)"; return; }
        check_box "$(box_window)" "$win" "the exit question after the menu keys (try $try)"
        # A click on the main window's view, beside the box.
        xdotool mousemove --sync $((wx + 60)) $((wy + 200)) click 1
        sleep 1
        within 5 on_top_and_focused "$(box_window)" "$win" ||
            wrong "a click on the main window put it over its exit question (try $try): stacking $(stacking), active $(xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //')"
        answer_no || fail "No left the exit question open"
    done
}
fixed_size_case() {
    local actions before after ft wx wy ww
    actions=$(xprop -id "$win" _NET_WM_ALLOWED_ACTIONS)
    for a in MAXIMIZE_HORZ RESIZE; do
        grep -q "_NET_WM_ACTION_$a" <<<"$actions" && wrong "the main window offers $a: $actions"
    done
    fixed_size "$win" "the main window"
    before=$(geometry "$win")
    read -r wx wy ww _ <<<"$before"
    read -r _ _ ft _ <<<"$(xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | values)"
    xdotool mousemove --sync $((wx + ww / 2)) $((wy - ${ft:-20} / 2)) click --repeat 2 --delay 80 1
    sleep 2
    shot main-title-double-click
    after=$(geometry "$win")
    [ "$after" = "$before" ] || wrong "a double click on the title bar made the main window $after (was $before)"
    # A maximised window is put back for the cases after this one.
    [ "$after" = "$before" ] || { xdotool mousemove --sync $((wx + ww / 2)) $((wy - ${ft:-20} / 2)) click --repeat 2 --delay 80 1; sleep 2; }
}
# Full screen: the window covers the screen, in the window manager's full-screen state,
# with the focus and above every other window (the content browser too).
is_full() {
    [ "$(geometry "$win")" = "0 0 $sw $sh" ] && xprop -id "$win" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN &&
        active_is "$win" && [ "$(stacking | awk '{print $NF}')" = "$(hex "$win")" ]
}
is_back() { [ "$(geometry "$win")" = "$placed" ] && ! xprop -id "$win" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN; }
# The menu bar (the window's top 20 rows) is plain right of its three items; full screen
# shows the view there instead.
view_shown() { [ "$(colours_in "$win" 300 2 600 16)" -ge 3 ]; }
full_screen() {
    local key
    placed=$(geometry "$win")
    for key in Escape F4; do
        xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
        xdotool key F4
        within 10 is_full || { wrong "F4 did not make the main window full screen: $(geometry "$win"), $(xprop -id "$win" _NET_WM_STATE), stacking $(stacking), main $(hex "$win")"; return; }
        sleep 1
        shot full-screen
        view_shown || wrong "full screen shows the menu bar's plain row at the screen's top"
        xdotool key "$key"
        within 10 is_back || { wrong "$key did not leave full screen: $(geometry "$win") (was $placed), $(xprop -id "$win" _NET_WM_STATE)"; return; }
    done
}
# With no menu, list or tip open, every window of the program on the screen has a title.
nothing_stray() {
    local w stray=""
    for w in $(visible_dova); do
        [ -n "$(xdotool getwindowname "$w" 2>/dev/null)" ] || stray="$stray $(hex "$w") $(geometry "$w")"
    done
    [ -z "$stray" ] || wrong "windows of the program are mapped with no title (x y w h):$stray"
}

# --- the run ---
has_login() { [ -n "$(named '^Dova$')" ]; }
within 60 has_login || fail "no login window"
steady_window "$(named '^Dova$')" || fail "the login window kept moving"
login_box
login=$(named '^Dova$')
xdotool windowactivate --sync "$login" 2>/dev/null || xdotool windowfocus --sync "$login"
xdotool key Return
within 90 logged_in || fail "the main window did not appear after login"
win=$(main_window)
steady_window "$win" || fail "the main window kept moving after login"
update_box
nothing_stray
fixed_size_case
menu_keys_box
full_screen
[ $failed = 0 ] || fail "some cases failed"
echo "desktop windows: passed"
