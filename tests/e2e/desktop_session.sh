#!/usr/bin/env bash
# A person's session on a plain X desktop: dova runs on the Xvfb named by DISPLAY
# with a window manager (openbox) and a system tray (trayer), logged in as the demo
# user by its run script; then real mouse and keys (xdotool) drive it while the
# X server is asked what it shows: the main window lies on the screen, the menu
# bar opens File, Tools and Help, the smiley panel closes when the menu bar is
# clicked, Tools > Options opens the options dialog, the
# tray icon is docked and its menu opens, and the photo button's save dialog
# takes a typed name and Enter and the photo is written.
set -u
build="$1"
root=$(cd "$(dirname "$0")/../.." && pwd)
test_name="desktop session"
. "$root/tests/e2e/desktop_lib.sh"
need_tools xdotool xwininfo xwd
desktop_work
steps="$work/steps"
# Logged in by the script; the test ends the run with Ctrl+X. The script's own end lies past
# any test time, so a slow machine never meets it, and the clip starts again at its end.
cat >"$steps" <<'EOF'
1500 focus 1022
1600 text demo
1700 focus 1060
1800 text demo1234
1900 click 1000
1800000 command 32772
EOF
# The desktop's browser stands in as a recording xdg-open: what the program opens is written down.
opener="$work/opener"
mkdir "$opener"
opened="$opener/opened"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\n' "$opened" >"$opener/xdg-open"
chmod +x "$opener/xdg-open"
start_desktop run-desktop PATH="$opener:$PATH" DOVA_RUN_SECONDS=115 DOVA_RUN_STEPS="$steps" DOVA_VIDEO_LOOP=1
fail() {
    echo "desktop session: $1"
    focus_told
    xwininfo -root -tree 2>/dev/null | grep -v "has no name" | head -40
    tail -30 "$log"
    exit 1
}
within 90 logged_in || fail "the main window did not appear after login"
within 30 settled || fail "the main window kept changing after login"
win=$(main_window)
read -r wx wy ww wh <<<"$(geometry "$win")"
sw=$(xwininfo -root | awk '/^ *Width/ {print $NF}')
sh=$(xwininfo -root | awk '/^ *Height/ {print $NF}')
[ "$wx" -ge 0 ] && [ "$wy" -ge 0 ] && [ $((wx + ww)) -le "$sw" ] && [ $((wy + wh)) -le "$sh" ] ||
    fail "the main window lies off the screen: ${ww}x${wh}+${wx}+${wy} on ${sw}x${sh}"
# The window manager's frame around it (the title bar above it) lies on the work area too.
read -r fl fr ft _ <<<"$(xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | values)"
read -r ax ay aw _ <<<"$(xprop -root _NET_WORKAREA 2>/dev/null | values)"
if [ -n "${ft:-}" ] && [ -n "${ay:-}" ]; then
    [ $((wx - fl)) -ge "$ax" ] && [ $((wy - ft)) -ge "$ay" ] && [ $((wx + ww + fr)) -le $((ax + aw)) ] ||
        fail "the main window's frame lies off the work area: ${ww}x${wh}+${wx}+${wy}, frame $fl $fr $ft, area $ax $ay $aw"
fi

# The guidance line under the view (client 40,524 610x20, below the 20 px menu bar)
# shows its text: more than its plain background.
guidance_shown() { [ "$(colours_in "$win" 50 $((20 + 524)) 590 20)" -ge 3 ]; }
within 30 guidance_shown || fail "the guidance line under the view shows no text"

# The camera preview over the scene's top-left corner (client 10,56 160x120) shows the
# camera's picture in every grab, never the scene drawn over it, while the scene keeps
# moving beside it (client 250,150 200x200: the head). Grabs for three seconds, as fast
# as the X server gives them. The source is run.sh's clip unless the machine has a webcam.
webcam=no
for dev in /sys/class/video4linux/video*; do
    [ -e "$dev/name" ] && [ "$(cat "$dev/name")" != "Dova Live Cam" ] && webcam=yes
done
clip="$build/face-clip-125s-30fps.mkv"
skipped=""
[ "$webcam" = yes ] || [ -s "$clip" ] || fail "run.sh made no clip at $clip"
if [ "$webcam" = no ]; then
    grabs=$(mktemp -d)
    end=$((SECONDS + 3))
    n=0
    while [ $SECONDS -lt $end ] && [ $n -lt 60 ]; do
        n=$((n + 1))
        xwd -id "$win" -silent >"$grabs/$(printf %02d $n).xwd" || fail "xwd failed"
    done
    [ $n -ge 5 ] || fail "only $n grabs of the window in three seconds"
    "$build/bin/preview-match" "$clip" 10 $((20 + 56)) 160 120 "$grabs"/*.xwd >"$grabs/preview" ||
        fail "preview-match failed on the preview"
    "$build/bin/preview-match" - 250 $((20 + 150)) 200 200 "$grabs"/*.xwd >"$grabs/scene" ||
        fail "preview-match failed on the scene"
    # A camera picture matches a frame of the clip within a few grey levels.
    worst=$(awk '{print $2}' "$grabs/preview" | sort -n | tail -1)
    awk '$2 > 8 {bad = 1} END {exit bad}' "$grabs/preview" ||
        fail "the preview showed something other than the camera picture (worst grab $worst grey levels off): $(awk '{printf "%s ", $2}' "$grabs/preview")"
    moved=$(awk 'NR > 1 && $3 > 0.5 {m++} END {print m + 0}' "$grabs/scene")
    [ "$moved" -ge $((n / 4)) ] ||
        fail "the scene moved in $moved of $((n - 1)) grabs: $(awk '{printf "%s ", $3}' "$grabs/scene")"
    echo "desktop session: preview matched the camera in $n grabs (worst $worst grey levels off), the scene moved in $moved"
    rm -rf "$grabs"
else
    skipped="preview-check (a webcam is the source here)"
fi

# A new visible dova window (a popup, a dialog) besides the ones listed before.
before=""
new_window() { comm -13 <(echo "$before") <(visible_dova) | head -1; }
has_new() { [ -n "$(new_window)" ]; }
# A new popup menu of the program's (SDL gives menus the popup-menu window type): a dialog or a
# package download's progress window that opens meanwhile is not one.
is_menu() { xprop -id "$1" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_POPUP_MENU; }
# The first new visible dova window for which `$1 <window>` holds.
first_new() {
    local w
    for w in $(comm -13 <(echo "$before") <(visible_dova)); do
        if "$1" "$w"; then
            echo "$w"
            return
        fi
    done
}
new_menu() { first_new is_menu; }
has_menu() { [ -n "$(new_menu)" ]; }
menu_gone() { [ -z "$(new_menu)" ]; }

# A person's click: the pointer is there first (the window sees it arrive).
# The window takes no input while the start-up package download runs: the first
# click on File is repeated until the menu opens.
opened_file() { before=$(visible_dova); click $((wx + 15)) $((wy + 10)); within 3 has_menu; }
within 12 opened_file || fail "a click on File opened nothing"
xdotool key Escape
within 10 menu_gone || fail "Escape left the File popup open"

# File, Tools and Help open their popups under the bar; Escape closes them.
for x in 15 55 95; do
    before=$(visible_dova)
    click $((wx + x)) $((wy + 10))
    within 10 has_menu || fail "a click on the menu bar at +$x opened nothing"
    read -r px py _ _ <<<"$(geometry "$(new_menu)")"
    [ "$py" -ge $((wy + 10)) ] && [ "$py" -le $((wy + 40)) ] || fail "the popup opened at $px,$py, not under the bar"
    xdotool key Escape
    within 10 menu_gone || fail "Escape left the popup open"
done

# The expression button (the fifth under the view: 226 + 24, 464 + 24 in the client
# area) opens the smiley panel; a click on the menu bar activates the main window, so
# the panel closes as the Help popup opens.
before=$(visible_dova)
click $((wx + 249)) $((wy + 20 + 488))
within 10 has_new || fail "the expression button opened no smiley panel"
panel=$(new_window)
before=$(comm -23 <(visible_dova) <(echo "$panel"))
click $((wx + 95)) $((wy + 10))
panel_gone() { ! visible_dova | grep -qx "$panel"; }
within 10 has_menu || fail "a click on Help opened nothing while the smiley panel was open"
within 10 panel_gone || fail "the smiley panel stayed open over the Help popup"
xdotool key Escape
within 10 menu_gone || fail "Escape left the Help popup open"

# Tools > Options: the row after the browser entry and a separator.
before=$(visible_dova)
click $((wx + 55)) $((wy + 10))
within 10 has_menu || fail "Tools did not open"
popup=$(new_menu)
read -r px py _ _ <<<"$(geometry "$popup")"
before=$(visible_dova)
click $((px + 30)) $((py + 2 + 22 + 8 + 11))
# The options dialog: a new window of dialog size (a popup is narrower and lower).
dialog_sized() { local ow oh; read -r _ _ ow oh <<<"$(geometry "$1")" && [ "$ow" -ge 250 ] && [ "$oh" -ge 200 ]; }
options_window() { first_new dialog_sized; }
has_options() { [ -n "$(options_window)" ]; }
within 20 has_options || fail "Tools > Options did not open the options dialog"
options=$(options_window)
options_gone() { ! visible_dova | grep -qx "$options"; }
xdotool key Escape
within 10 options_gone || fail "Escape left the options dialog open"
# Its owner has the keyboard again (a key pressed before the desktop gave it back goes elsewhere).
within 10 focus_in_dova || fail "the keyboard did not come back to the program after the options dialog"

# The tray icon sits in the tray (reparented by it) and its menu opens on a right click.
icon=$(xsearch --classname dova-tray | head -1)
[ -n "$icon" ] || fail "no tray icon window"
parent=$(xwininfo -id "$icon" -tree | awk '/Parent window id/ {print $4}')
rootid=$(xwininfo -root | awk '/Window id/ {print $4}')
[ "$parent" != "$rootid" ] || fail "the tray icon was not docked"
before=$(visible_dova)
xdotool mousemove --sync --window "$icon" 5 5
xdotool click 3
within 10 has_menu || fail "the tray menu did not open"
xdotool key Escape
within 10 menu_gone || fail "Escape left the tray menu open"
# A click on the bare desktop closes it too.
xdotool mousemove --sync --window "$icon" 5 5
xdotool click 3
within 10 has_menu || fail "the tray menu did not open again"
click 20 $((sh - 20))
within 10 menu_gone || fail "a click on the desktop left the tray menu open"
# Its first item, About, shows the About box whole on the screen, also while the content
# browser beside the tray at the screen's edge is the active window (a click on its empty
# list), and Return closes it.
browser_window() { xsearch --onlyvisible --name '^Graphic Browser$' | head -1; }
has_browser() { [ -n "$(browser_window)" ]; }
if has_browser; then
    read -r bx by _ _ <<<"$(geometry "$(browser_window)")"
    click $((bx + 170)) $((by + 420))
fi
before=$(visible_dova)
xdotool mousemove --sync --window "$icon" 5 5
xdotool click 3
within 10 has_menu || fail "the tray menu did not open for About"
read -r px py _ _ <<<"$(geometry "$(new_menu)")"
click $((px + 30)) $((py + 2 + 11))
about_box() { xsearch --onlyvisible --name '^About Dova$' | head -1; }
has_about() { [ -n "$(about_box)" ]; }
within 20 has_about || fail "About in the tray menu showed no About box"
about=$(about_box)
read -r ax ay aw ah <<<"$(geometry "$about")"
[ "$ax" -ge 0 ] && [ "$ay" -ge 0 ] && [ $((ax + aw)) -le "$sw" ] && [ $((ay + ah)) -le "$sh" ] ||
    fail "the About box lies off the screen: ${aw}x${ah}+${ax}+${ay} on ${sw}x${sh}"
xdotool windowactivate --sync "$about" 2>/dev/null || xdotool windowfocus "$about"
xdotool key Return
about_gone() { [ -z "$(about_box)" ]; }
within 10 about_gone || fail "Return left the About box open"

# The photo button (the second of the row under the view: 64 + 24, 464 + 24 in the
# client area, below the 20 px menu bar) opens the save dialog; a typed name and
# Enter save the photo there.
save_dialog() { xsearch --onlyvisible --name '^Save Picture$' | head -1; }
has_save() { [ -n "$(save_dialog)" ]; }
click $((wx + 88)) $((wy + 20 + 488))
within 30 has_save || fail "the photo button opened no save dialog"
dlg=$(save_dialog)
xdotool windowactivate --sync "$dlg" 2>/dev/null || xdotool windowfocus "$dlg"
xdotool type --delay 20 "$run/desktop-photo"
xdotool key Return
photo_saved() { [ -s "$run/desktop-photo.JPG" ]; }
within 20 photo_saved || fail "no photo at $run/desktop-photo.JPG after Enter"

# The content browser (shown at start, else by the browser button, the seventh under the
# view: 334 + 24, 464 + 24 in the client area): its Catalog button (4,22 in its client area)
# opens the content server's catalogue page in the desktop's browser (the recording
# xdg-open): a real page.
read -r wx wy _ _ <<<"$(geometry "$win")"
has_browser || click $((wx + 358)) $((wy + 20 + 488))
within 30 has_browser || fail "the browser button opened no content browser"
read -r bx by _ _ <<<"$(geometry "$(browser_window)")"
click $((bx + 24)) $((by + 30))
catalog_opened() { grep -q . "$opened" 2>/dev/null; }
within 20 catalog_opened || fail "the Catalog button opened nothing"
address=$(head -1 "$opened")
case "$address" in
    https://127.0.0.1:*/catalog) ;;
    *) fail "the Catalog button opened \"$address\", not the content server's catalogue" ;;
esac
page=$(curl -s --max-time 10 --cacert "$run/test-ca.pem" "$address") || fail "$address did not answer"
grep -q "Scene_Winter" <<<"$page" || fail "the catalogue page does not list the server's scene: $page"

# No box told of a failed skin.
if grep -q "load skin failed" "$run/Logs/dova.log" 2>/dev/null || grep -q "load skin failed" "$log"; then
    fail "a \"load skin failed\" box was shown"
fi
# Ctrl+X leaves, as File > Exit does: the program's windows go; the run ends as soon as
# the run script has summed up (longer on a loaded machine).
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
xdotool key ctrl+x
windows_gone() { [ -z "$(xsearch --class dova)" ]; }
within 60 windows_gone || fail "the program's windows stayed after Ctrl+X"
ended() { ! kill -0 $job 2>/dev/null; }
within 120 ended || fail "the run did not end after the program closed"
wait $job
# A check this machine cannot make leaves the test skipped (77), never passed.
[ -z "$skipped" ] || { echo "[  SKIPPED ] $skipped"; exit 77; }
echo "desktop session: passed"
