#!/usr/bin/env bash
# Every way out ends the program, from every state. Each cell of the table below starts dova on a
# display of its own (Xvfb, with openbox and trayer), logged in by its run script, brings it into a
# state with real input (xdotool), takes one way out, and reads the result from the X server and
# the process: the program ends within 3 s of the ask, with status 0 (1 when the display went
# away: docs/DESIGN-NOTES.md), no crash dump, its settings written ("config.ini"), and where a
# question was open its safe answer taken. A question "Do you want to exit dova?" that a way asks
# is answered Yes (Return); the 3 s count from that answer.
#
# States (first word) and the ways that exist in them:
#   login      the login waits for a server that never answers    close term display
#   sync       the catalogue sync waits for a silent server       menu ctrlx close tray term display
#   download   a package download stalled mid-file                menu ctrlx close tray term display
#   update     the package update's question is open              menu ctrlx close tray term display
#   about      Help > About is open                               close tray term display
#   options    Tools > Options... is open, a check box clicked    close tray term display
#   photo      the photo button's save dialog is open             close tray term display
#   exitq      Ctrl+X's exit question is open                     close tray term display
#   menu       the File menu is open                              menu term display
#   browser    the content browser, after the tray hid and showed the windows, with About open
#                                                                 close tray term display
#   movie      an effect playing a hostile movie (an installed package's movie effect made of a
#              few KB that decode for seconds)                    menu ctrlx close tray term display
#   moviehang  the same with a movie whose one picture once kept its decoder busy for a minute, the
#              program held at its end                            menu ctrlx close tray term display
#   fifo       the video source (a named pipe) stalled            menu ctrlx close tray term display
# Not applicable: the login window has no menu bar, no Ctrl+X and no tray icon yet; under a modal
# box or dialog the main window takes no input (no menu bar, no Ctrl+X); an open menu holds the
# pointer and the keys, so the close box, the tray and Ctrl+X first only close the menu.
# Ways: menu (File > Exit), ctrlx (Ctrl+X in the main window), close (the window manager's close
# box of the main window, of the login window while it is up), tray (the tray icon's menu, Exit),
# term (SIGTERM), display (the X server ends).
#
# Usage: desktop_exits.sh <build> <state>...  (cells run DOVA_EXITS_PARALLEL at a time, default 3)
set -u
build=$(cd "$1" && pwd)
shift
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/e2e/desktop_lib.sh"
for tool in Xvfb openbox trayer xdotool xwininfo xprop; do
    command -v "$tool" >/dev/null || { echo "desktop exits: FAILED, $tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
done
[ -x "$build/bin/dova" ] || { echo "desktop exits: FAILED, no $build/bin/dova"; exit 1; }
parallel=${DOVA_EXITS_PARALLEL:-3}
work=$(mktemp -d /tmp/dova-exits.XXXXXX)
ways_of() {
    case $1 in
        login) echo close term display ;;
        about | options | photo | exitq | browser) echo close tray term display ;;
        menu) echo menu term display ;;
        *) echo menu ctrlx close tray term display ;;
    esac
}
login_steps='1500 focus 1022
1600 text demo
1700 focus 1060
1800 text demo1234
1900 click 1000'

now_ms() { date +%s%3N; }
# A click where the pointer may already be: xdotool's synced move waits for a motion, and a pointer
# already there makes none.
click() {
    xdotool mousemove $(($1 - 1)) "$2"
    xdotool mousemove --sync "$1" "$2"
    xdotool click "${3:-1}"
}

# ---- One cell: runs in a subshell of its own, on its own display; its last line is its verdict.
cell() {
    local state=$1 way=$2 dir="$work/$1-$2"
    mkdir -p "$dir"
    cd "$dir" || return 1
    local xpid wm tray job pid
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$dir/display" >/dev/null 2>&1 &
    xpid=$!
    local n=""
    for _ in $(seq 200); do
        n=$(tr -dc '0-9' <"$dir/display")
        [ -n "$n" ] && [ -e "/tmp/.X11-unix/X$n" ] && break
        sleep 0.05
    done
    export DISPLAY=":$n"
    openbox >/dev/null 2>&1 &
    wm=$!
    "$root/tests/support/wait_for_wm.sh" || { echo "desktop exits: FAILED, the window manager took no window"; exit 1; }
    trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 24 >/dev/null 2>&1 &
    tray=$!
    cleanup() {
        [ -n "${writer:-}" ] && pkill -P "$writer" 2>/dev/null && kill "$writer" 2>/dev/null
        kill "$job" 2>/dev/null
        pkill -P "$job" 2>/dev/null
        kill $tray $wm $xpid 2>/dev/null
    }
    trap cleanup EXIT
    verdict() { echo "$state $way: $*"; exit 0; }
    step() { echo "$(date +%T.%N | cut -c1-12) $*" >>"$dir/trace"; }
    failed() {
        {
            echo "---- $state $way: $*"
            xwininfo -root -tree 2>/dev/null | grep -v "has no name" | head -20
            cat "$dir/trace"
            tail -15 "$dir/out"
            grep -F "[Event]" "$dir/run/Logs/dova.log" 2>/dev/null | tail -8
            tail -15 "$dir/run/Logs/dova.log" 2>/dev/null
        } >"$dir/why"
        verdict "FAILED: $*"
    }

    # The run: faults, answers, steps and source of the state.
    # Boxes that only tell something are answered OK; the questions a state needs open are left out.
    local told="refused=OK
failed=OK"
    local steps="$login_steps" faults="" answers="install it=NO
new version=NO
New graphics=NO
$told" source=""
    case $state in
        login) faults="fault LOGIN noanswer" ;;
        sync) faults="fault CATALOG_SYNC noanswer" ;;
        download) faults="http-fault /packages/Smiley_Standard.zip stall"
            answers="install it=NO
new version=NO
New graphics=YES
$told" ;;
        update) answers="install it=NO
new version=NO
$told" ;;
        movie | moviehang)
            # An installed package whose movie effect is a hostile movie: a few KB that take
            # seconds of decoding for each picture.
            local package="$dir/overlay/Smileys/Default/Smiley_Accessories" hostile=movie-compressed-826b.swf
            [ "$state" = moviehang ] && hostile=movie-stop-hang-1051b.swf
            mkdir -p "$package"
            sed 's/"bubbles\.mkv"/"bubbles.swf"/' "$build/content/Smileys/Default/Smiley_Accessories/Smileys.xml" \
                >"$package/Smileys.xml"
            cp "$root/fuzz/found/movie/$hostile" "$package/bubbles.swf"
            export DOVA_RUN_OVERLAY="$dir/overlay"
            # The browser's effects page (main tab 1015, pages 1019, list 1023): Bubbles, its
            # second item, played by a double click.
            # The steps wait for the cell's go ("play" in the run folder).
            steps="$login_steps
2000 wait @RUN@/play 120000
2100 item 1015 0
2300 item 1019 2
2600 item 1023 1 double"
            ;;
        fifo)
            source="$dir/source.fifo"
            mkfifo "$source"
            # The clip, then nothing, the pipe held open: a source that stops delivering.
            (cat "$work/short.mkv"; exec sleep 600) >"$source" &
            writer=$!
            ;;
    esac
    printf '%s\n' "$steps" >"$dir/steps"
    if [ -n "$source" ]; then
        export DOVA_VIDEO_FILE="$source"
    else
        export DOVA_VIDEO_FILE="$work/short.mkv" DOVA_VIDEO_LOOP=1
    fi
    DOVA_RUN_DIR="$dir/run" DOVA_RUN_SECONDS=100 DOVA_RUN_STEPS="$dir/steps" DOVA_UI=sdl \
        DOVA_SERVER_FAULTS="$faults" DOVA_UI_ANSWERS="$answers" XDG_STATE_HOME="$dir/state" \
        bash "$root/scripts/run.sh" "$build" >"$dir/out" 2>&1 &
    job=$!
    dova_pid() {
        local p
        for p in $(pgrep -x dova); do
            [ "$(readlink "/proc/$p/cwd" 2>/dev/null)" = "$dir/run" ] && { echo "$p"; return 0; }
        done
        return 1
    }
    logged() { grep -qF "$1" "$dir/run/Logs/dova.log" 2>/dev/null; }
    said() { grep -qF "$1" "$dir/out" 2>/dev/null; }

    # ---- Reaching the state.
    local win wx wy ww wh before exit_question=""
    new_window() { comm -13 <(echo "$before") <(visible_dova) | head -1; }
    has_new() { [ -n "$(new_window)" ]; }
    # A new window smaller than a dialog: a question box.
    question() {
        local w q
        for w in $(comm -13 <(echo "$before") <(visible_dova)); do
            read -r _ _ q _ <<<"$(geometry "$w")"
            [ -n "$q" ] && [ "$q" -lt 400 ] && [ "$(xwininfo -id "$w" 2>/dev/null | awk '/Height/ {print $NF}')" -lt 200 ] && { echo "$w"; return 0; }
        done
        return 1
    }
    has_question() { question >/dev/null; }
    activate() { xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus "$1"; }
    main_up() {
        within 120 logged_in || failed "no main window after login"
        step "logged in"
        within 40 settled || failed "the main window kept changing"
        win=$(main_window)
        read -r wx wy ww wh <<<"$(geometry "$win")"
    }
    open_menu_at() { # x offset on the bar
        before=$(visible_dova)
        click $((wx + $1)) $((wy + 10))
        within 3 has_new
    }
    browser_window() { xsearch --onlyvisible --name '^Graphic Browser$' | head -1; }
    has_browser() { [ -n "$(browser_window)" ]; }
    tray_icon() { xsearch --classname dova-tray | head -1; }
    tray_menu() {
        local icon
        icon=$(tray_icon)
        [ -n "$icon" ] || return 1
        before=$(visible_dova)
        xdotool mousemove --window "$icon" 4 5; xdotool mousemove --sync --window "$icon" 5 5
        xdotool click 3
        within 3 has_new
    }
    case $state in
        login)
            within 90 logged "[Event] CTessiLoginDlgNewEng::OnButtonLogin" || failed "the login was not sent"
            win=$(named '^Dova$')
            [ -n "$win" ] || failed "no login window"
            read -r wx wy ww wh <<<"$(geometry "$win")"
            ;;
        sync)
            main_up
            within 60 logged "sendCatalogSyncCmd" || within 1 logged "CatalogSync" || failed "no catalogue sync was asked"
            ;;
        download)
            main_up
            within 90 logged "Downloading [" || failed "no download started"
            sleep 1
            ;;
        update)
            main_up
            before=""
            within 90 logged "[CDovaDlg::updatePackages]  iIndex" || failed "no package was offered"
            update_box() { named '^dova - Message$'; }
            within 30 test -n "$(update_box)" || failed "the update question did not show"
            ;;
        about)
            main_up
            within 12 open_menu_at 95 || failed "Help did not open"
            read -r px py _ _ <<<"$(geometry "$(new_window)")"
            click $((px + 30)) $((py + 2 + 11))
            within 20 test -n "$(named '^About Dova$')" || failed "no About box"
            ;;
        options)
            main_up
            activate "$win"
            xdotool key --delay 150 alt+t Down Down Down Down Return
            within 20 test -n "$(named '^Setting$')" || failed "no Setting window"
            read -r sx sy _ _ <<<"$(geometry "$(named '^Setting$')")"
            click $((sx + 20)) $((sy + 199))
            ;;
        photo)
            main_up
            has_save() { test -n "$(named '^Save Picture$')"; }
            click $((wx + 88)) $((wy + 20 + 488))
            if ! within 30 has_save; then
                logged "CTessiRecordDlg::OnSavePicture" && failed "the photo button showed no save dialog"
                # The click reached no button (the window still busy on a loaded machine): a person
                # clicks again.
                step "the photo button's click was lost"
                read -r wx wy ww wh <<<"$(geometry "$win")"
                click $((wx + 88)) $((wy + 20 + 488))
                within 30 has_save || failed "no save dialog"
            fi
            ;;
        exitq)
            main_up
            activate "$win"
            before=$(visible_dova)
            xdotool key ctrl+x
            within 20 has_question || failed "Ctrl+X asked nothing"
            # Another way out brings this question forward (it is not asked again): it is the
            # one answered.
            exit_question=$(question)
            ;;
        menu)
            main_up
            within 12 open_menu_at 15 || failed "File did not open"
            popup=$(new_window)
            ;;
        browser)
            main_up
            has_browser || click $((wx + 358)) $((wy + 20 + 488))
            within 30 has_browser || failed "no content browser"
            icon=$(tray_icon)
            [ -n "$icon" ] || failed "no tray icon"
            xdotool mousemove --window "$icon" 4 5; xdotool mousemove --sync --window "$icon" 5 5
            xdotool click --repeat 2 --delay 80 1
            hidden() { ! has_browser && [ -z "$(main_window)" ]; }
            within 20 hidden || failed "the tray's double click did not hide the windows"
            xdotool mousemove --window "$icon" 4 5; xdotool mousemove --sync --window "$icon" 5 5
            xdotool click --repeat 2 --delay 80 1
            within 20 has_browser || failed "the tray's double click did not show the browser again"
            within 20 test -n "$(main_window)" || failed "the tray's double click did not show the main window again"
            within 12 tray_menu || failed "the tray menu did not open"
            read -r px py _ _ <<<"$(geometry "$(new_window)")"
            click $((px + 30)) $((py + 2 + 11))
            within 20 test -n "$(named '^About Dova$')" || failed "no About box from the tray"
            ;;
        movie | moviehang)
            main_up
            has_browser || click $((wx + 358)) $((wy + 20 + 488))
            within 30 has_browser || failed "no content browser"
            touch "$dir/run/play"
            within 60 logged "bubbles.swf] running" || failed "the movie effect did not start"
            sleep 1
            ;;
        fifo)
            main_up
            within 60 logged "stopped delivering" || failed "the stalled source was not told"
            ;;
    esac
    pid=$(dova_pid) || failed "no dova process"
    step "state reached"

    # ---- The way out.
    local asked
    answer_question() {
        # A question the way asks is answered Yes; the count starts from that answer.
        local q=""
        for _ in $(seq 40); do
            q=$(question) && break
            kill -0 "$pid" 2>/dev/null || return 0
            sleep 0.2
        done
        [ -n "$q" ] || return 0
        activate "$q"
        xdotool key Return
        asked=$(now_ms)
    }
    before=$(visible_dova)
    [ "$state" = exitq ] && before=$(visible_dova | grep -vx "$exit_question")
    case $way in
        menu)
            if [ "$state" != menu ]; then
                activate "$win"
                within 12 open_menu_at 15 || failed "File did not open"
                popup=$(new_window)
            fi
            read -r px py _ _ <<<"$(geometry "$popup")"
            before=$(visible_dova)
            click $((px + 30)) $((py + 2 + 11))
            asked=$(now_ms)
            answer_question
            ;;
        ctrlx)
            activate "$win"
            xdotool key ctrl+x
            asked=$(now_ms)
            answer_question
            ;;
        close)
            # The window manager's close button: the right end of the frame's title bar.
            local fl fr ft
            read -r fl fr ft _ <<<"$(xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | values)"
            [ -n "${ft:-}" ] && [ "$ft" -gt 0 ] || failed "the main window has no frame"
            click $((wx + ww + fr - 12)) $((wy - ft / 2))
            asked=$(now_ms)
            answer_question
            ;;
        tray)
            within 12 tray_menu || failed "the tray menu did not open"
            read -r px py _ _ <<<"$(geometry "$(new_window)")"
            before=$(visible_dova)
            [ "$state" = exitq ] && before=$(visible_dova | grep -vx "$exit_question")
            click $((px + 30)) $((py + 2 + 22 + 22 + 8 + 11))
            asked=$(now_ms)
            answer_question
            ;;
        term)
            kill -TERM "$pid"
            asked=$(now_ms)
            ;;
        display)
            kill -TERM "$xpid"
            asked=$(now_ms)
            ;;
    esac
    step "asked"
    local ended=""
    # Ended: gone, or a zombie its parent (the run script) has not reaped yet.
    alive() { [ -r "/proc/$pid/stat" ] && ! awk '{exit $3 != "Z"}' "/proc/$pid/stat" 2>/dev/null; }
    for _ in $(seq 300); do
        alive || { ended=$(now_ms); break; }
        sleep 0.1
    done
    [ -n "$ended" ] || failed "still running 30 s after the ask"
    local took=$((ended - asked))
    for _ in $(seq 300); do kill -0 "$job" 2>/dev/null || break; sleep 0.1; done
    local status
    status=$(sed -n 's/.*dova: exit status \([0-9]*\).*/\1/p' "$dir/out" | tail -1)
    local expected=0
    [ "$way" = display ] && expected=1
    [ "$took" -le 3000 ] || failed "ended $took ms after the ask"
    [ "$status" = "$expected" ] || failed "exit status ${status:-?}, not $expected"
    [ -z "$(ls -A "$dir/state/dova/crashes" 2>/dev/null)" ] || failed "a crash dump was written"
    [ -s "$dir/run/config.ini" ] || failed "no config.ini was written"
    case $state in
        update)
            # A lost display answers nothing: the program only ends, and nothing was downloaded.
            if [ "$way" = display ]; then
                ! logged "Downloading [" || failed "a download started"
            else
                logged "Didn't update package" || failed "the update question was not answered No"
            fi
            ;;
        photo) [ -z "$(find "$dir/run" -maxdepth 1 -iname '*.jpg' ! -name dova_image.jpg)" ] || failed "a photo was saved" ;;
    esac
    verdict "passed in $took ms"
}

# A short clip of a face: the camera of every cell (played in a loop), and what the stalled
# source sends before it stalls.
"$build/bin/face-clip" "$work/short.mkv" 2 15 1 320x240 >/dev/null 2>"$work/face-clip.err" ||
    { echo "desktop exits: FAILED, face-clip made no clip: $(cat "$work/face-clip.err")"; exit 1; }

cells=()
for state in "$@"; do
    for way in $(ways_of "$state"); do cells+=("$state $way"); done
done
running=()
for c in "${cells[@]}"; do
    # shellcheck disable=SC2086
    (cell $c) >"$work/verdict-${c// /-}" 2>"$work/err-${c// /-}" &
    running+=($!)
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do sleep 0.5; done
done
wait
bad=0
for c in "${cells[@]}"; do
    v=$(tail -1 "$work/verdict-${c// /-}")
    [ -n "$v" ] || v="$c: FAILED: no verdict ($(tail -3 "$work/err-${c// /-}" | tr '\n' ' '))"
    echo "desktop exits: $v"
    case $v in *FAILED*) bad=1; cat "$work/${c// /-}/why" 2>/dev/null ;; esac
done
[ -n "${DOVA_EXITS_KEEP:-}" ] && echo "desktop exits: cells kept in $work" || rm -rf "$work"
[ $bad = 0 ] || { echo "desktop exits: FAILED"; exit 1; }
echo "desktop exits: passed"
