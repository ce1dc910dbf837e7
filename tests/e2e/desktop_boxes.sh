#!/usr/bin/env bash
# Boxes and dialogs as a person meets them on a plain X desktop: dova runs on the Xvfb named by
# DISPLAY with a window manager (openbox) and a system tray (trayer); real keys and clicks
# (xdotool) drive it, and every answer is read from the X server (window tree, properties,
# pixels). A table of cases, each one a function:
#   question_keys   a Yes/No question (the update question, else the exit question) offers its
#                   close box and neither minimise nor maximise; minimised, it comes back with
#                   its owner; Escape answers No; asked again, its close box answers No.
#   tray_box        with About open, hiding the program from the tray (a double click on its
#                   icon) hides About too; showing it again brings About back above the main
#                   window, where a click on the main window leaves it, the content browser
#                   the window it was (type, state, owner), and About's OK, clicked, closes it.
#                   Rows: About from the tray menu or from Help, the browser open or closed,
#                   About minimised first.
#   escape_pages    Escape after a click on a page of a dialog never empties the dialog:
#                   Options ("Set as default" clicked) closes as Cancel does; the browser
#                   (a thumbnail of My Stuff clicked) still shows its page when shown again.
#   box_holds_owner with About open (from Help, and from the tray while the browser is active),
#                   the main window takes no input: a click on it brings About forward, one on
#                   Calibrate calibrates nothing (the program's log), one on the Smiley button
#                   opens no panel, Escape asks no exit question.
#   one_exit_question with the exit question open, the main window's close box and the tray
#                   menu's Exit bring that question forward above the main window; none asks
#                   it a second time.
#   panel_names     the big-head mode panel and the smiley panel, open, are named windows
#                   like every window of the program the window manager lists, and lie on
#                   the work area within the main window.
#   minimise        the main window minimised by the window manager (no box open) stays
#                   minimised (WM_STATE Iconic, _NET_WM_STATE_HIDDEN) and comes back, active,
#                   from a double click on the tray icon, and from the task bar's request (the
#                   window manager's activation); shown again that way, the tray hides it.
#   one_about       About from Help, then About from the tray menu while the browser is the
#                   active window: the open About comes forward, and one OK closes the only one.
set -u
build="$1"
root=$(cd "$(dirname "$0")/../.." && pwd)
test_name="desktop boxes"
. "$root/tests/e2e/desktop_lib.sh"
need_tools xdotool xwininfo xwd od
# As a person runs it: no script answers its boxes; the demo account is filled in, so Return on
# the login window logs in.
start_desktop run-desktop-boxes DOVA_RUN_MODE=person
# With DOVA_DESKTOP_SHOTS set to a folder, pictures of the cases are written there.
shot() { [ -n "${DOVA_DESKTOP_SHOTS:-}" ] && mkdir -p "$DOVA_DESKTOP_SHOTS" && xwd -root -silent >"$DOVA_DESKTOP_SHOTS/$1.xwd" 2>/dev/null; true; }
gone() { ! viewable "$1"; }
sw=$(xwininfo -root | awk '/^ *Width/ {print $NF}')
sh=$(xwininfo -root | awk '/^ *Height/ {print $NF}')

main_there() { [ -n "$(main_window)" ]; }
# Answers No (the second of the two buttons centred on the box's bottom row): a box that a
# failed case left open.
answer_no() {
    local b bw bh
    b=$(box_window)
    [ -n "$b" ] || return 0
    read -r _ _ bw bh <<<"$(geometry "$b")"
    xdotool mousemove --sync --window "$b" $((bw / 2 + 44)) $((bh - 25)) click 1
    within 10 no_box || fail "No left the question open"
}
# The Motif functions a window asks for (close 32, maximise 16, minimise 8).
functions_of() { xprop -id "$1" _MOTIF_WM_HINTS | values | awk '{print $2}'; }
# A press on the close box, the rightmost button of the window manager's title bar.
press_close_box() {
    local x y w fr ft
    read -r x y w _ <<<"$(geometry "$1")"
    read -r _ fr ft _ <<<"$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | values)"
    click $((x + w + ${fr:-0} - 12)) $((y - ${ft:-20} / 2))
}

# ---- login ----
has_login() { [ -n "$(named '^Dova$')" ]; }
within 60 has_login || fail "no login window"
login=$(named '^Dova$')
focus_window "$login"
xdotool key Return
within 90 logged_in || fail "the main window did not appear after login"
within 30 settled || fail "the main window kept changing after login"
win=$(main_window)
read -r wx wy ww wh <<<"$(geometry "$win")"

# A Yes/No question, answered by keys, the close box and refusing to be minimised.
check_question() { # box owner what
    local box=$1 owner=$2 what=$3 f
    f=$(functions_of "$box")
    [ -n "$f" ] && [ $((f & 32)) = 32 ] && [ $((f & 24)) = 0 ] ||
        bad "$what asks for the wrong frame buttons ($(xprop -id "$box" _MOTIF_WM_HINTS)): close, and neither minimise nor maximise"
    xdotool windowminimize "$box"
    within 10 viewable "$box" && within 5 viewable "$owner" ||
        bad "$what minimised took itself (and its owner) off the screen"
}
case_question_keys() {
    local box ok=0
    # The package check after login asks about new graphics; else Escape asks the exit question.
    if within 30 has_box; then
        box=$(box_window)
        check_question "$box" "$win" "the update question" || ok=1
        focus_window "$box"
        xdotool key Escape
        within 10 no_box || { bad "Escape left the update question open"; answer_no; return 1; }
    fi
    focus_window "$win"
    xdotool key Escape
    within 10 has_box || { bad "Escape on the main window asked nothing"; return 1; }
    box=$(box_window)
    check_question "$box" "$win" "the exit question" || ok=1
    focus_window "$box"
    xdotool key Escape
    within 10 no_box || { bad "Escape left the exit question open"; answer_no; return 1; }
    main_there || fail "Escape on the exit question ended the program"
    focus_window "$win"
    xdotool key Escape
    within 10 has_box || { bad "Escape on the main window asked nothing the second time"; return 1; }
    press_close_box "$(box_window)"
    within 10 no_box || { bad "the exit question's close box left it open"; answer_no; return 1; }
    main_there || fail "the exit question's close box ended the program"
    return $ok
}
run_case question-keys

# ---- the tray and an open About box ----
icon=$(xsearch --classname dova-tray | head -1)
browser_window() { named '^Graphic Browser$'; }
has_browser() { [ -n "$(browser_window)" ]; }
no_browser() { [ -z "$(browser_window)" ]; }
about_box() { named '^About Dova$'; }
has_about() { [ -n "$(about_box)" ]; }
no_about() { [ -z "$(about_box)" ]; }
role() { xprop -id "$1" _NET_WM_WINDOW_TYPE WM_TRANSIENT_FOR _NET_WM_STATE 2>&1 | sed 's/_NET_WM_STATE_FOCUSED, //; s/, _NET_WM_STATE_FOCUSED//' | sort; }
# About from the tray icon's menu (its first item), or from the main window's Help menu.
open_about() { # tray|help
    local before
    before=$(visible_dova)
    if [ "$1" = tray ]; then
        xdotool mousemove --sync --window "$icon" 5 5
        sleep 0.3
        xdotool click 3
    else
        click $((wx + 95)) $((wy + 10))
    fi
    new_window() { comm -13 <(echo "$before") <(visible_dova) | head -1; }
    has_new() { [ -n "$(new_window)" ]; }
    within 5 has_new || return 1
    read -r px py _ _ <<<"$(geometry "$(new_window)")"
    click $((px + 30)) $((py + 2 + 11))
    within 20 has_about
}
tray_double_click() { xdotool mousemove --sync --window "$icon" 6 6 click --repeat 2 --delay 80 1; }
# tray_double_click_until <check...>: a double click, then the check within 10 s; at most three
# times. The X server stamps xdotool's clicks as it takes them: on a busy machine the two may come
# further apart than a double click's time and arrive as two single clicks, which do nothing.
tray_double_click_until() {
    local try
    for try in 1 2 3; do
        tray_double_click
        within 10 "$@" && return 0
    done
    return 1
}
hidden_main() { ! viewable "$win"; }
# The About box's OK (client 330,254 72x24 of its 410x306).
click_about_ok() {
    local ax ay
    read -r ax ay _ _ <<<"$(geometry "$(about_box)")"
    click $((ax + 366)) $((ay + 266))
}
# A click on the main window where nothing lies (the bar's right end under the view) and no
# box covers it.
click_main() { click $((wx + ww - 12)) $((wy + wh - 8)); }
about_above_main() { above "$(about_box)" "$win"; }
tray_round() { # browser-role-before what
    local before=$1
    tray_double_click_until hidden_main || { bad "$2: a double click on the tray icon did not hide the program"; return 1; }
    shot tray-hidden
    # A box hides with its owner: nothing of the program stays on the screen.
    within 10 no_about || { bad "$2: About stayed on the screen while the program was hidden"; return 1; }
    tray_double_click_until viewable "$win" || { bad "$2: a second double click on the tray icon did not show it again"; return 1; }
    if [ -n "$before" ]; then
        within 10 has_browser || { bad "$2: the browser did not come back"; return 1; }
        sleep 1
        local after
        after=$(role "$(browser_window)")
        [ "$after" = "$before" ] || bad "$2: the browser came back as another kind of window: $(tr '\n' ' ' <<<"$after")(was $(tr '\n' ' ' <<<"$before"))"
    fi
    within 10 has_about || { bad "$2: About did not come back with the program"; return 1; }
    shot tray-shown
    within 10 about_above_main || { bad "$2: About came back under the main window (stacking $(stacking))"; return 1; }
    # A click on its owner leaves the box above it.
    click_main
    sleep 1
    about_above_main || { bad "$2: a click on the main window put it over About (stacking $(stacking))"; return 1; }
    click_about_ok
    within 10 no_about || { bad "$2: About's OK does nothing after the tray showed the program again"; return 1; }
}
# Rows: where About is opened from, whether the browser is open, whether About is minimised first.
case_tray_box() {
    local from browser minimised before
    [ -n "$icon" ] || { bad "no tray icon window"; return 1; }
    while read -r from browser minimised; do
        focus_window "$win"
        before=""
        if [ "$browser" = open ]; then
            has_browser || xdotool key ctrl+b
            within 10 has_browser || { bad "the browser did not show"; return 1; }
            sleep 1
            before=$(role "$(browser_window)")
        elif has_browser; then
            press_close_box "$(browser_window)"
            within 10 no_browser || { bad "the browser's close box left it open"; return 1; }
        fi
        open_about "$from" || { bad "About from the $from showed no About box"; return 1; }
        shot "about-$from"
        if [ "$minimised" = minimised ]; then
            xdotool windowminimize "$(about_box)"
            sleep 1
        fi
        tray_round "$before" "About from the $from, the browser $browser, $minimised" || return 1
    done <<'ROWS'
tray open shown
tray open minimised
help closed shown
tray closed shown
ROWS
}
run_case tray-box
# Whatever the case left: About answered, the program shown.
has_about && click_about_ok
viewable "$win" || tray_double_click
within 10 viewable "$win" || fail "the main window did not come back"
within 10 no_about || fail "About stayed open"

# ---- a box holds its owner ----
log_file="$run/Logs/dova.log"
logged_count() { grep -cF "$1" "$log_file" 2>/dev/null; }
panel_windows() { comm -13 <(echo "$1") <(visible_dova) | grep -vx "$(about_box)"; }
about_active() { active_is "$(about_box)"; }
# With About open, a click on the Smiley button (client 226,464 48x48) and on the Calibrate
# button (118,464) bring About forward and do nothing else: no panel, no calibration; Escape
# given to the main window asks no exit question. About's OK, clicked after them, shows they
# were taken (the program takes input in its order). Rows: About from Help, and from the tray
# menu while the content browser is the active window.
case_box_holds_owner() {
    local from before calibrations bx by ok=0
    for from in help tray; do
        focus_window "$win"
        if [ "$from" = tray ]; then
            has_browser || xdotool key ctrl+b
            within 10 has_browser || { bad "the browser did not show"; return 1; }
            read -r bx by _ _ <<<"$(geometry "$(browser_window)")"
            click $((bx + 170)) $((by + 420))
        fi
        open_about "$from" || { bad "About from the $from showed no About box"; return 1; }
        before=$(visible_dova)
        calibrations=$(logged_count "clickButtons CALIBRATE")
        click $((wx + 250)) $((wy + 20 + 488))
        click $((wx + 142)) $((wy + 20 + 488))
        within 10 about_active || { bad "About from the $from: a click on the main window did not bring it forward"; ok=1; }
        [ -z "$(panel_windows "$before")" ] || { bad "About from the $from: the Smiley button opened its panel"; ok=1; }
        xdotool windowfocus --sync "$win" 2>/dev/null
        xdotool key Escape
        has_about || { bad "About from the $from went away"; return 1; }
        click_about_ok
        within 10 no_about || ok=2
        [ "$(logged_count "clickButtons CALIBRATE")" = "$calibrations" ] ||
            { bad "About from the $from: the Calibrate button took a click"; ok=1; }
        # The question's window exists as soon as it is asked, mapped or not.
        if [ -n "$(xsearch --name '^dova - Message$')" ]; then
            bad "About from the $from: Escape in the main window asked the exit question"
            within 10 has_box && answer_no
            ok=1
        elif [ $ok = 2 ]; then
            bad "About from the $from: its OK did not close it"
            return 1
        fi
        # Gone over: a panel closes with a click on the view; About is answered.
        [ -z "$(panel_windows "$before")" ] || click $((wx + 400)) $((wy + 200))
        has_about && click_about_ok
        within 10 no_about || { bad "About stayed open"; return 1; }
    done
    return $ok
}
run_case box-holds-owner

# ---- one exit question ----
questions() { xsearch --name '^dova - Message$' | wc -l; }
closes() { logged_count "[Event] CDovaDlg::OnClose"; }
# With the exit question open, the main window's close box and the tray menu's Exit (its
# fourth row) bring that question forward and ask no second one.
tray_exit() {
    local before
    before=$(visible_dova)
    xdotool mousemove --sync --window "$icon" 5 5
    sleep 0.3
    xdotool click 3
    new_window() { comm -13 <(echo "$before") <(visible_dova) | grep -vx "$(box_window)" | head -1; }
    has_new() { [ -n "$(new_window)" ]; }
    within 5 has_new || return 1
    read -r px py _ _ <<<"$(geometry "$(new_window)")"
    click $((px + 30)) $((py + 2 + 22 + 22 + 8 + 11))
}
answer_one_no() {
    local n b bw bh
    n=$(questions)
    b=$(box_window)
    read -r _ _ bw bh <<<"$(geometry "$b")"
    xdotool mousemove --sync --window "$b" $((bw / 2 + 44)) $((bh - 25)) click 1
    fewer() { [ "$(questions)" -lt "$n" ]; }
    within 10 fewer
}
case_one_exit_question() {
    local way n ok=0
    focus_window "$win"
    xdotool key Escape
    within 10 has_box || { bad "Escape on the main window asked nothing"; return 1; }
    for way in close-box tray-exit; do
        n=$(closes)
        case $way in
            close-box) press_close_box "$win" ;;
            tray-exit) tray_exit || { bad "the tray menu did not open over the exit question"; ok=1; continue; } ;;
        esac
        more_closes() { [ "$(closes)" -gt "$n" ]; }
        within 10 more_closes || { bad "the $way was not taken"; ok=1; continue; }
        main_there || fail "the $way with the exit question open ended the program"
        [ "$(questions)" = 1 ] || { bad "the $way with the exit question open asked it $(questions) times"; ok=1; }
        within 10 above "$(box_window)" "$win" || { bad "after the $way the exit question lies under the main window"; ok=1; }
        # More than one: all but one answered No.
        while [ "$(questions)" -gt 1 ]; do answer_one_no || fail "No left a question open"; done
    done
    answer_no
    main_there || fail "No to the exit question ended the program"
    return $ok
}
run_case one-exit-question

# ---- Escape on the pages of dialogs ----
settings_window() { named '^Setting$'; }
has_settings() { [ -n "$(settings_window)" ]; }
no_settings() { [ -z "$(settings_window)" ]; }
# The page of My Stuff below the browser's tabs (client 12,138 300x200): thumbnails in many colours.
browser_page_shown() { [ "$(colours_in "$(browser_window)" 12 140 300 200)" -ge 20 ]; }
case_escape_pages() {
    local s sx sy ok=0
    focus_window "$win"
    xdotool key --delay 150 alt+t Down Down Down Down Return
    within 10 has_settings || { bad "Tools > Options... opened no Setting window"; return 1; }
    s=$(settings_window)
    read -r sx sy _ _ <<<"$(geometry "$s")"
    shot settings
    # "Set as default" on the Video page (client 142,166 180x18).
    click $((sx + 150)) $((sy + 175))
    sleep 0.5
    xdotool key Escape
    if ! within 10 no_settings; then
        bad "Escape after a click on the Video page left the Setting window open"
        # Its Cancel (client 274,268 76x24) for the cases that follow.
        click $((sx + 312)) $((sy + 280))
        within 10 no_settings || fail "Cancel left the Setting window open"
        ok=1
    fi
    focus_window "$win"
    has_browser || xdotool key ctrl+b
    within 10 has_browser || { bad "the browser did not show"; return 1; }
    within 20 browser_page_shown || { bad "the browser shows no thumbnails on My Stuff"; return 1; }
    local b bx by
    b=$(browser_window)
    read -r bx by _ _ <<<"$(geometry "$b")"
    shot browser
    click $((bx + 60)) $((by + 180))
    sleep 0.5
    xdotool key Escape
    sleep 1
    shot browser-escape
    # Escape closes the browser as its close box does, or leaves it: its page stays either way.
    if no_browser; then
        focus_window "$win"
        xdotool key ctrl+b
        within 10 has_browser || { bad "the browser did not show again after Escape closed it"; return 1; }
    fi
    within 10 browser_page_shown || { bad "after Escape the browser shows My Stuff's tab with no page"; return 1; }
    return $ok
}
run_case escape-pages

# ---- the panels the main window opens ----
# Every window of the program the window manager holds has a name.
unnamed_managed() {
    local w id
    for id in $(xprop -root _NET_CLIENT_LIST | sed 's/.*# //' | tr ',' ' '); do
        w=$((id))
        xprop -id "$w" WM_CLASS 2>/dev/null | grep -qi dova || continue
        [ -n "$(xdotool getwindowname "$w" 2>/dev/null)" ] || echo "$(hex "$w") $(geometry "$w")"
    done
}
# The panel lies on the work area and, as it fits there, within the main window.
panel_placed() { # panel what
    local px py pw ph ax ay aw ah
    read -r px py pw ph <<<"$(geometry "$1")"
    read -r ax ay aw ah _ <<<"$(xprop -root _NET_WORKAREA | values)"
    [ "$px" -ge "$ax" ] && [ "$py" -ge "$ay" ] && [ $((px + pw)) -le $((ax + aw)) ] && [ $((py + ph)) -le $((ay + ah)) ] ||
        { bad "the $2 panel lies off the work area: ${pw}x${ph}+${px}+${py} on ${aw}x${ah}+${ax}+${ay}"; return 1; }
    [ "$px" -ge "$wx" ] && [ "$py" -ge "$wy" ] && [ $((px + pw)) -le $((wx + ww)) ] && [ $((py + ph)) -le $((wy + wh)) ] ||
        { bad "the $2 panel hangs out of the main window: ${pw}x${ph}+${px}+${py}, the window ${ww}x${wh}+${wx}+${wy}"; return 1; }
}
case_panel_names() {
    local at x y before nameless panel ok=0
    for at in "196 508 big-head" "250 508 smiley"; do
        read -r x y what <<<"$at"
        before=$(visible_dova)
        focus_window "$win"
        click $((wx + x)) $((wy + y))
        new_panel() { [ -n "$(comm -13 <(echo "$before") <(visible_dova))" ]; }
        within 10 new_panel || { bad "the $what button opened no panel"; ok=1; continue; }
        shot "panel-$what"
        panel=$(comm -13 <(echo "$before") <(visible_dova) | head -1)
        panel_placed "$panel" "$what" || ok=1
        nameless=$(unnamed_managed)
        [ -z "$nameless" ] || { bad "with the $what panel open, windows of the program have no name: $nameless"; ok=1; }
        # A click on the view closes the panel.
        click $((wx + 400)) $((wy + 200))
        sleep 1
    done
    return $ok
}
run_case panel-names

# ---- the main window minimised ----
wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/^.*window state: //p'; }
iconic() { [ "$(wm_state "$win")" = Iconic ] && xprop -id "$win" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN; }
shown_again() { [ "$(wm_state "$win")" = Normal ] && viewable "$win" && active_is "$win"; }
# The program's line (its standard output, in its log) as it hears of a minimise.
minimise_lines() { grep -cF '[Window] "Dova v' "$log_file" 2>/dev/null; }
case_minimise() {
    local way n
    for way in tray task-bar; do
        has_about && click_about_ok
        focus_window "$win"
        n=$(minimise_lines)
        xdotool windowminimize "$win"
        heard() { [ "$(minimise_lines)" -gt "$n" ]; }
        within 10 heard || { bad "the program did not hear of the minimise ($way row)"; return 1; }
        within 5 iconic || { bad "the main window was not minimised ($way row): WM_STATE $(wm_state "$win"), $(xprop -id "$win" _NET_WM_STATE)"; focus_window "$win"; return 1; }
        # Put back, it came back 0.3 s after the program heard of it: it stays for two seconds.
        for _ in 1 2 3 4; do
            sleep 0.5
            iconic || { bad "the minimised main window came back by itself ($way row): WM_STATE $(wm_state "$win"), $(xprop -id "$win" _NET_WM_STATE)"; return 1; }
        done
        shot "minimised-$way"
        case $way in
            tray) tray_double_click ;;
            # What a task bar asks of the window manager for a click on the program's entry.
            task-bar) xdotool windowactivate "$win" ;;
        esac
        within 10 shown_again || { bad "the $way did not bring the minimised main window back: WM_STATE $(wm_state "$win"), viewable $(viewable "$win" && echo yes || echo no), active $(xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //')"; focus_window "$win"; return 1; }
    done
    # The program knows it is shown again: the tray's double click hides it, the next shows it.
    tray_double_click
    within 10 hidden_main || { bad "after the task bar showed it, a double click on the tray did not hide the program"; return 1; }
    tray_double_click
    within 10 viewable "$win" || fail "the main window did not come back from the tray"
}
run_case minimise

# ---- one About ----
abouts() { xsearch --name '^About Dova$' | wc -l; }
case_one_about() {
    local bx by
    focus_window "$win"
    open_about help || { bad "About from Help showed no About box"; return 1; }
    # The browser is the active window as the tray's About is chosen.
    has_browser || { bad "the browser is not open"; click_about_ok; return 1; }
    read -r bx by _ _ <<<"$(geometry "$(browser_window)")"
    click $((bx + 170)) $((by + 420))
    within 10 active_is "$(browser_window)" || { bad "a click on the browser did not activate it"; click_about_ok; return 1; }
    open_about tray || { bad "the tray menu's About showed no About box"; click_about_ok; return 1; }
    within 10 about_active || bad "the tray's About did not bring the open About forward (active $(xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //'))"
    # The program takes input in its order: the OK clicked after the tray's About closes the last About.
    click_about_ok
    if ! within 10 no_about; then
        bad "the tray's About opened a second About: $(abouts) About windows after one OK"
        click_about_ok
        within 10 no_about || fail "a second OK left About open"
        return 1
    fi
}
run_case one-about

[ -z "$failed" ] || { echo "desktop boxes: FAILED:$failed"; exit 1; }
echo "desktop boxes: passed"
