# What the desktop tests (desktop_session.sh, desktop_keys.sh, desktop_windows.sh, ...) do alike:
# start the desktop and the run, poll, and ask the X server about the program's windows, their
# places and their pixels. Sourced; the test sets build (the build folder), root (the source tree)
# and test_name (how its lines begin) first.

# ---- Start-up ----
# The tools a test uses: a missing one fails it.
need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$test_name: FAILED, $tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
    done
}
# A folder of the test's own (its steps, grabs, a recording xdg-open), gone as the test exits.
# start_desktop makes it; a test that needs it earlier calls this first.
work=""
desktop_work() {
    [ -n "$work" ] || work=$(mktemp -d)
}
# start_desktop <run folder name> [notray] [VAR=value...]: on the display named by DISPLAY, a
# window manager (openbox) once it manages the screen and a system tray (trayer, unless
# "notray"); then dova run by scripts/run.sh in $build/<name> with DOVA_UI=sdl and the variables
# given. Sets run (its folder), log (its console), work and job (run.sh's process); as the test
# exits, the run, the tray and the window manager are ended and the files removed.
wm=""
tray=""
job=""
log=""
start_desktop() {
    local name=$1
    shift
    desktop_work
    need_tools openbox xprop xlogo
    openbox >/dev/null 2>&1 &
    wm=$!
    "$root/tests/support/wait_for_wm.sh" || fail "the window manager took no window"
    if [ "${1:-}" = notray ]; then
        shift
    else
        need_tools trayer
        trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 24 >/dev/null 2>&1 &
        tray=$!
    fi
    run="$build/$name"
    log="$work/console"
    # Its single-instance lock in a folder of its own: a program run elsewhere on the machine does
    # not make it the second one.
    mkdir -p -m 700 "$work/runtime"
    env XDG_RUNTIME_DIR="$work/runtime" DOVA_RUN_DIR="$run" DOVA_UI=sdl "$@" bash "$root/scripts/run.sh" "$build" >"$log" 2>&1 &
    job=$!
    trap end_desktop EXIT
}
end_desktop() {
    if [ -n "$job" ]; then
        pkill -P "$job" 2>/dev/null
        kill "$job" 2>/dev/null
    fi
    [ -z "$tray" ] || kill "$tray" 2>/dev/null
    [ -z "$wm" ] || kill "$wm" 2>/dev/null
    [ -z "$work" ] || rm -rf "$work"
}

# xdotool search, asked again when a window went away during it: the X server then refuses
# xdotool's question about that window and xdotool ends, listing nothing, as if no window were
# there (one search in about seventy while another window came and went every 20 ms).
xsearch() {
    local out
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        out=$(xdotool search "$@" 2>&1)
        case $out in *"X Error"*) continue ;; esac
        grep -E '^[0-9]+$' <<<"$out"
        return 0
    done
    return 1
}
within() { # seconds, command...: polls every half second
    local limit=$1; shift
    for _ in $(seq $((limit * 2))); do
        "$@" && return 0
        sleep 0.5
    done
    return 1
}
visible_dova() { xsearch --onlyvisible --class dova | sort; }
# The desktop's keyboard focus is on one of the program's windows (keys typed go to the program).
focus_in_dova() { local f; f=$(xdotool getwindowfocus 2>/dev/null) && visible_dova | grep -qx "$f"; }
focus_told() { echo "the desktop's focus: $(xdotool getwindowfocus getwindowname 2>&1 | tr '\n' ' ')"; }
# The program's own window of that title (the window manager's windows may carry it too).
named() { comm -12 <(visible_dova) <(xsearch --onlyvisible --name "$1" | sort) | head -1; }
geometry() { # x y w h of a window, from the X server
    [ -n "$1" ] || return 0  # no window: xwininfo would wait for a click on one
    xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
        /^ *Width/ {w=$NF} /^ *Height/ {h=$NF} END {print x, y, w, h}'
}
# The numbers of an xprop answer.
values() { sed -n 's/^[^=]*= *//p' | tr -d ','; }
hex() { printf '0x%x' "$1"; }
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }
# Stacking and focus, from the window manager's lists on the root window: a window above
# another, the active one.
stacking() { xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //' | tr -d ','; }
stack_index() { stacking | tr ' ' '\n' | grep -nx "$(hex "$1")" | cut -d: -f1; }
above() { local a b; a=$(stack_index "$1"); b=$(stack_index "$2"); [ -n "$a" ] && [ -n "$b" ] && [ "$a" -gt "$b" ]; }
active_is() { [ "$(xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //')" = "$(hex "$1")" ]; }
click() { xdotool mousemove --sync "$1" "$2"; xdotool click "${3:-1}"; }
# A window's picture as an xwd file, and the pixels of a rectangle of one (file x y w h), one
# "r g b" line each, row by row.
grab() { xwd -id "$1" -silent >"$2" 2>/dev/null; }
pixels() {
    local f=$1 h hs bpp bpl nc off y
    read -r -a h <<<"$(od -An -v -tu1 -N 100 "$f" | tr -s ' \n' '  ')"
    be() { echo $(((h[$1] << 24) | (h[$1 + 1] << 16) | (h[$1 + 2] << 8) | h[$1 + 3])); }
    hs=$(be 0) bpp=$(($(be 44) / 8)) bpl=$(be 48) nc=$(be 76)
    off=$((hs + nc * 12))
    for ((y = $3; y < $3 + $5; ++y)); do
        od -An -v -tu1 -w"$bpp" -j $((off + y * bpl + $2 * bpp)) -N $(($4 * bpp)) "$f"
    done | awk '{print $3, $2, $1}'
}
colours() { pixels "$@" | sort -u | wc -l; }
# Distinct colours in a rectangle of a window (window x y w h), read back from the X server.
colours_in() {
    local f n
    f=$(mktemp)
    if grab "$1" "$f"; then n=$(colours "$f" "${@:2}"); else n=0; fi
    rm -f "$f"
    echo "$n"
}

# The main window once logged in (the login window is "Dova", narrower).
main_window() { named '^Dova v'; }
logged_in() { local w; w=$(main_window); [ -n "$w" ] && read -r _ _ ww _ <<<"$(geometry "$w")" && [ "$ww" -ge 400 ]; }
# The window manager frames and places a new window, and the program may make it anew as it
# starts: true once the same main window has stayed where it is for three seconds of polls.
settle_placed=""
settle_steady=0
settled() {
    local w now
    w=$(main_window)
    now="$w $(geometry "$w" 2>/dev/null)"
    if [ -n "$w" ] && [ "$now" = "$settle_placed" ]; then settle_steady=$((settle_steady + 1)); else settle_steady=0; fi
    settle_placed=$now
    [ $settle_steady -ge 6 ]
}

# The cases of a desktop test (desktop_keys.sh, desktop_boxes.sh): test_name names the test in its
# lines, log is the run's console. A fault of the session ends the test; a case that fails is told
# and the next one runs.
case_name="start"
failed=""
fail() {
    echo "$test_name: $case_name: $1"
    focus_told
    xwininfo -root -tree 2>/dev/null | grep -v "has no name" | head -40
    tail -30 "$log"
    exit 1
}
bad() {
    echo "$test_name: $case_name: FAILED: $1"
    failed="$failed $case_name"
    return 1
}
# Runs one case (a function named after it), telling how it went.
run_case() {
    case_name=$1
    if "case_${1//-/_}"; then echo "$test_name: $1: passed"; fi
}
focus_window() { xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus "$1"; }
# The program's boxes ("dova - Message") and named dialogs.
box_window() { named '^dova - Message$'; }
has_box() { [ -n "$(box_window)" ]; }
no_box() { [ -z "$(box_window)" ]; }
boxes() { comm -12 <(visible_dova) <(xsearch --onlyvisible --name '^dova - Message$' | sort) | sort -n; }
# Return on every box up, the newest first; true when none is left.
answer_boxes() {
    local i n
    for i in 1 2 3 4 5; do
        n=$(boxes | wc -l)
        [ "$n" -gt 0 ] || return 0
        focus_window "$(boxes | tail -1)"
        xdotool key Return
        fewer() { [ "$(boxes | wc -l)" -lt "$n" ]; }
        within 5 fewer || true
    done
    no_box
}
dialog_named() { xsearch --onlyvisible --name "^$1\$" | head -1; }
has_dialog() { [ -n "$(dialog_named "$1")" ]; }
no_dialog() { [ -z "$(dialog_named "$1")" ]; }
# A line of the program's log (dova_log, set by the script).
logged() { grep -qF "$1" "$dova_log" 2>/dev/null; }
