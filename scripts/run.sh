#!/usr/bin/env bash
# The main job: runs the dova program on a default install staged from the
# build, against the local fake content server, with a webcam when one exists
# (else a clip of real faces), and the virtual camera on a "Dova Live Cam"
# v4l2loopback device when present (else a Y4M file).
# With a display (and DOVA_UI not "headless") the program is started for a
# person: the demo account is filled in and the run lasts until it is closed.
# Without one, with steps of one's own (DOVA_RUN_STEPS) or with
# DOVA_RUN_MODE=script (`make demo`), it is driven by a timed script and exits
# by itself.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
mode=${DOVA_RUN_MODE:-}
if [ -z "$mode" ]; then
    # Steps of one's own (DOVA_RUN_STEPS) are a scripted run too.
    if [ -n "${DISPLAY:-}" ] && [ "${DOVA_UI:-}" != headless ] && [ -z "${DOVA_RUN_STEPS:-}" ]; then
        mode=person
    else
        mode=script
    fi
fi
seconds=${DOVA_RUN_SECONDS:-80}

# The clip's frame rate (a webcam's own rate is whatever it delivers).
fps=${DOVA_SOURCE_FPS:-30}
# Cost is measured over this many seconds of plain tracking (feed on, nothing else
# scripted), from 10 s on; runs too short for it only do the scripted steps.
measure=20
[ "$seconds" -ge $((measure + 25)) ] && [ -z "${DOVA_RUN_STEPS:-}" ] && [ "$mode" = script ] || measure=0
run="${DOVA_RUN_DIR:-$build/run}"

rm -rf "$run"
mkdir -p "$run"
cp -a "$build/content/." "$run/"
# A test's own files laid over the staged install (a package of its own, a changed one).
[ -n "${DOVA_RUN_OVERLAY:-}" ] && cp -a "$DOVA_RUN_OVERLAY/." "$run/"
# Settings the program writes (autostart entry, registry) stay in the run folder; the person's own
# settings folder, where user-dirs.dirs names their Pictures and Videos, is passed on beside it.
export DOVA_USER_CONFIG_HOME="${DOVA_USER_CONFIG_HOME:-${XDG_CONFIG_HOME:-${HOME:+$HOME/.config}}}"
export XDG_CONFIG_HOME="$run/.config"
export XDG_RUNTIME_DIR="$run/.runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# The content server on loopback, over TLS with the build's test certificate; its ports and
# the test CA go into the staged settings. It keeps the bytes of the login line as they
# travelled ("line-wire.bin"), to show no password crosses in clear.
# It signs its version list with the build's test publisher key (the staged settings hold its public key).
# A test may have it misbehave: DOVA_SERVER_FAULTS holds lines (e.g. "fault LOGIN noanswer") added
# to a copy of its script.
sign=()
[ -f "$build/content-server/publisher-test.key" ] && sign=(--sign-key "$build/content-server/publisher-test.key")
server_script="$build/content-server/server.script"
if [ -n "${DOVA_SERVER_FAULTS:-}" ]; then
    cp -a "$build/content-server" "$run/.server"
    # Paths of the default script that climb out of its folder name the build's files.
    sed -i "s| \.\./| $build/|g" "$run/.server/server.script"
    printf '\n%s\n' "$DOVA_SERVER_FAULTS" >>"$run/.server/server.script"
    server_script="$run/.server/server.script"
fi
"$build/bin/fake-content-server" "${sign[@]}" --tls "$build/tls/server.pem" "$build/tls/server.key" \
    --wire-log "$run/line-wire.bin" "$server_script" >"$run/server.out" 2>"$run/server.err" &
server=$!
# The server writes its wire log as it stops: wait for it.
trap 'kill $server 2>/dev/null && wait $server 2>/dev/null; true' EXIT
for _ in $(seq 100); do
    [ "$(grep -c port "$run/server.out" 2>/dev/null)" -ge 2 ] && break
    sleep 0.1
done
line_port=$(awk '/^line-port/ {print $2}' "$run/server.out")
http_port=$(awk '/^http-port/ {print $2}' "$run/server.out")
if [ -z "$line_port" ] || [ -z "$http_port" ]; then
    echo "dova: the fake content server did not start" >&2
    cat "$run/server.err" >&2
    exit 1
fi
cp "$build/tls/ca.pem" "$run/test-ca.pem"
sed -i -e "s/^Port_Dova=.*/Port_Dova=$line_port/" -e "s/127\.0\.0\.1:8080/127.0.0.1:$http_port/g" \
    -e "s/^CA_File=.*/CA_File=test-ca.pem/" "$run/config-default.ini"
if [ "$mode" = person ]; then
    # The fake server's demo account, remembered, so that Login is one click.
    printf '%s' demo1234 >"$run/.demo-password"
    "$build/bin/dova-pack" enc dova "$run/.demo-password" "$run/.demo-password.enc" >/dev/null
    sed -i -e "s/^UserName=.*/UserName=demo/" -e "s|^Password=.*|Password=$(tr -d '\r\n' <"$run/.demo-password.enc")|" \
        -e "s/^Remmber_Me=.*/Remmber_Me=TRUE/" "$run/config-default.ini"
    rm -f "$run/.demo-password" "$run/.demo-password.enc"
fi


# Source: a webcam other than our own virtual camera, else the clip.
webcam=""
for dev in /sys/class/video4linux/video*; do
    [ -e "$dev/name" ] || continue
    if [ "$(cat "$dev/name")" != "Dova Live Cam" ]; then webcam=$(basename "$dev"); break; fi
done
# A clip named by the caller (a test's own) is played as it is.
if [ -z "$webcam" ] && [ -z "${DOVA_VIDEO_FILE:-}" ]; then
    # One photographed face that moves about for the whole run (the tracker holds
    # it well), made once per build and length; every photo found when that one
    # is missing.
    clip="$build/face-clip-$((seconds + 10))s-${fps}fps.mkv"
    if [ ! -s "$clip" ]; then
        photos="$run/.photos"
        mkdir -p "$photos"
        for dir in "${DOVA_TEST_IMAGES:-}" "$HOME/.cache/dova-test-data/skimage"; do
            [ -n "$dir" ] && [ -f "$dir/astronaut.png" ] && cp "$dir/astronaut.png" "$photos/" && break
        done
        if [ -f "$photos/astronaut.png" ]; then
            DOVA_TEST_IMAGES="$photos" "$build/bin/face-clip" "$clip.part" $((seconds + 10)) "$fps" 1 \
                >/dev/null 2>"$run/face-clip.err" && mv "$clip.part" "$clip"
        else
            "$build/bin/face-clip" "$clip.part" 8 "$fps" >/dev/null 2>"$run/face-clip.err" && mv "$clip.part" "$clip"
        fi
    fi
    if [ -s "$clip" ]; then
        export DOVA_VIDEO_FILE="$clip"
        # A person's run lasts until the window is closed: the clip stands in for a webcam,
        # which does not run out, so it starts again at its end.
        if [ "$mode" = person ]; then export DOVA_VIDEO_LOOP=1; fi
    else
        echo "dova: no webcam and no clip could be made; the avatar shows without tracking" >&2
    fi
fi

# Virtual camera: a v4l2loopback device labelled "Dova Live Cam", else a Y4M file.
vcam_device=""
for dev in /sys/class/video4linux/video*; do
    [ -e "$dev/name" ] && [ "$(cat "$dev/name")" = "Dova Live Cam" ] && vcam_device=$(basename "$dev")
done
[ -z "$vcam_device" ] && export DOVA_VCAM_FILE="$run/vcam.y4m"

mkdir -p "$run/TrackingInfo"
if [ "$mode" = person ]; then
    echo "dova: starting for you in $run (demo login: demo / demo1234; close the window to end)"
    status=0
    (cd "$run" && exec ${DOVA_RUN_WRAPPER:-} "$build/bin/dova") || status=$?
    echo "dova: exit status $status"
    echo "dova: outputs in $run"
    echo "  log:            $run/Logs/dova.log"
    [ -n "${DOVA_VCAM_FILE:-}" ] && echo "  virtual camera: $DOVA_VCAM_FILE"
    [ -n "$vcam_device" ] && echo "  virtual camera: /dev/$vcam_device"
    echo "  settings:       $run/config.ini"
    exit $status
fi
ui_script="$run/ui-answers.txt"
if [ -n "${DOVA_UI_ANSWERS+set}" ]; then
    # A test's own answers (a question it leaves out waits for a person).
    printf '%s\n' "$DOVA_UI_ANSWERS" >"$ui_script"
else
cat >"$ui_script" <<'EOF'
install it=NO
exit dova=YES
New graphics=YES
new version=NO
=OK
EOF
fi
export DOVA_UI_SCRIPT="$ui_script"

# One line per virtual-camera frame: which source frame it shows and when that arrived.
export DOVA_FRAME_DELAY="$run/frame-delay.txt"
# One line per tracker call: Detect or Track, its result and its CPU (summed up at the end).
export DOVA_TRACKER_CALLS="$run/tracker-calls.txt"
# The sound layer writes how many sample frames it mixed into the output device.
export DOVA_SOUND_COUNT="$run/sound-count.txt"
# Without a display there is seldom a sound card: SDL's dummy device plays in real time, silently.
[ -z "${DISPLAY:-}" ] && export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
# Moments to look at: the run script saves a window picture into this folder as each effect
# shows; the virtual-camera frame of each moment goes into the contact sheet.
mkdir -p "$run/moments"

run_script="$run/run-script.txt"
end=$((seconds * 1000))
# The scripted steps follow the measured stretch (else the middle of the run).
steps=$(( measure > 0 ? (10 + measure + 1) * 1000 : end / 2 ))
# A run long enough plays every effect after the scene (the steps take 37 s); the contact sheet
# shows the moments marked.
effects_steps=""
after=$steps
# One item of the browser's list played and stopped again (a double click each), its moment
# saved while it shows: <start> <item> <moment> <moment's name> <stop>, in ms after the steps' start.
play_item() {
    echo "$((steps + $1)) item 1023 $2 double"
    echo "$((steps + $3)) png $run/moments/$4.png"
    echo "$((steps + $5)) item 1023 $2 double"
}
# One standard smiley of the smiley panel (button 1114), played for its two seconds:
# <start> <button of the panel> <moment's name>.
play_smiley() {
    echo "$((steps + $1)) click 1114"
    echo "$((steps + $1 + 500)) click $2"
    echo "$((steps + $1 + 1200)) png $run/moments/$3.png"
}
if [ "$seconds" -ge 76 ]; then
    after=$((steps + 36500))
    effects_steps=$(
    cat <<EOF
$((steps + 3000)) png $run/moments/01-scene-with-a-movie-background.png
# The effects, each in turn: the first scene again (a picture behind the head) from the content
# browser (main tab 1015, pages 1019, list 1023), the five standard smileys from the smiley panel
# (Happy hops, Sad, Mad and Shocked are the avatar's expressions, Love shows a heart), then the
# browser's accessories, which show over the live video, and its background picture, which shows
# behind the avatar: a double click starts one, a second one stops it.
$((steps + 3500)) item 1015 0
$((steps + 3600)) item 1019 0
$((steps + 4000)) item 1023 0 double
EOF
    play_smiley 5000 0 02-happy-hops
    play_smiley 7500 1 03-sad
    play_smiley 10000 2 04-mad
    play_smiley 12500 3 05-shocked
    play_smiley 15000 4 06-love
    echo "$((steps + 18000)) item 1019 1"
    play_item 19000 0 21000 07-sunglasses 22000
    play_item 22500 1 24500 08-top-hat 25500
    play_item 26000 2 28000 09-snowy-day 29000
    echo "$((steps + 29500)) item 1019 2"
    play_item 30500 0 32000 10-stars 32500
    play_item 33500 1 35500 11-bubbles-movie 36500
)
fi
if [ -n "${DOVA_RUN_STEPS:-}" ]; then
    # Steps of one's own (the end-to-end test's); "@RUN@" in them stands for the run folder.
    sed "s|@RUN@|$run|g" "$DOVA_RUN_STEPS" >"$run_script"
else
cat >"$run_script" <<EOF
# Log in as the demo user, start the virtual camera, track, play the second scene,
# take a snapshot, save a photo and record a few seconds through the main
# window's buttons, let the package install, then leave through File > Exit.
1500 focus 1022
1600 text demo
1700 focus 1060
1800 text demo1234
1900 click 1000
# F7 goes to the main window: on a loaded machine it may show later than usual.
7900 shown 30000
8000 key F7
$steps post 2235 2 0
$effects_steps
$((after + 500)) snapshot $run/snapshot.jpg
$((after + 1000)) png $run/window.png
$((after + 1500)) answer $run/photo.jpg
$((after + 1600)) click 1111
$((after + 2000)) answer $run/recording.mpg
$((after + 2100)) click 1117
$((end - 3000)) click 1118
$((end - 2000)) log main job ends
$end command 32772
EOF
fi
export DOVA_RUN_SCRIPT="$run_script"

ui=${DOVA_UI:-}
[ -z "$ui" ] && { [ -n "${DISPLAY:-}" ] && ui=sdl || ui=headless; }
echo "dova: running for about $seconds s in $run (UI: $ui)"
start=$(date +%s)
(cd "$run" && exec ${DOVA_RUN_WRAPPER:-} "$build/bin/dova") &
dova=$!
# A run that hangs is ended, a minute after its last step (a test's steps may end it later than
# its length). Its sleep ends with it: a sleep left behind would hold the caller's pipes and locks
# open.
last_step=$(awk '$1 ~ /^[0-9]+$/ && $1 + 0 > t {t = $1 + 0} END {print int(t / 1000)}' "$run_script")
limit=$(( (last_step > seconds ? last_step : seconds) + 60 ))
(trap 'kill $nap 2>/dev/null; exit 0' TERM; sleep $limit & nap=$!; wait $nap; kill "$dova" 2>/dev/null) &
watchdog=$!
# The dova program's own process: the one started above, or one below it when DOVA_RUN_WRAPPER
# runs the program as its child (/usr/bin/time does): the wrapper's own CPU is not the program's.
dova_exe=$(readlink -f "$build/bin/dova")
dova_process() {  # pid
    local queue=("$1") p stat line fields
    while [ ${#queue[@]} -gt 0 ]; do
        p=${queue[0]}
        queue=("${queue[@]:1}")
        [ "$(readlink -f "/proc/$p/exe" 2>/dev/null)" = "$dova_exe" ] && { echo "$p"; return 0; }
        for stat in /proc/[0-9]*/stat; do
            read -r line <"$stat" 2>/dev/null || continue
            # After the name in parentheses: the state, then the parent's id.
            read -r -a fields <<<"${line##*) }"
            [ "${fields[1]:-}" = "$p" ] && queue+=("$(basename "$(dirname "$stat")")")
        done
    done
    return 1
}
# Cost while tracking: CPU of the dova process over the measured stretch, and
# the delay of the virtual-camera frames fed in it. A run asked to measure that could not fails.
failed=""
if [ "$measure" -gt 0 ]; then
    sleep 10
    if kill -0 $dova 2>/dev/null; then
        measured=$(dova_process $dova) || measured=""
        [ -z "$measured" ] && failed="no dova process found under ${DOVA_RUN_WRAPPER:-the run}: its CPU was not measured"
    fi
    if [ -n "${measured:-}" ]; then
        cpu_start=$(awk '{print $14 + $15}' /proc/$measured/stat 2>/dev/null || echo 0)
        ms_start=$(date +%s%3N)
        sleep "$measure"
        cpu_end=$(awk '{print $14 + $15}' /proc/$measured/stat 2>/dev/null) || cpu_end=""
        ms_end=$(date +%s%3N)
        ticks=$(getconf CLK_TCK)
        source_name=${webcam:-clip at $fps frames a second}
        [ "$measured" != "$dova" ] && source_name+="; the dova process under $DOVA_RUN_WRAPPER"
        [ -n "$cpu_end" ] && cost="dova: CPU over $measure s of tracking ($source_name): $(awk -v a="$cpu_start" -v b="$cpu_end" \
            -v t="$ticks" -v w="$measure" 'BEGIN { printf "%.1f%% of one core (%.2f s of CPU)", (b - a) / t / w * 100, (b - a) / t }')"
    fi
    [ -z "${cost:-}" ] && [ -z "$failed" ] && failed="the program ended before its $measure s of tracking were measured"
fi
status=0
wait $dova || status=$?
kill $watchdog 2>/dev/null || true
echo "dova: exit status $status after $(( $(date +%s) - start )) s"
if [ -n "${cost:-}" ]; then
    echo "$cost"
    # The delay is measured on the virtual camera's frames: none fed is a failed run, whatever
    # the program's own status (the F7 that starts the camera may never have reached it).
    bash "$(dirname "$0")/frame-delay.sh" "$DOVA_FRAME_DELAY" "$ms_start" "$ms_end" ||
        failed="the virtual camera was not fed while the run measured it (see the log)"
    # The tracker's share: a face lost costs start searches (Detect) instead of Track calls.
    [ -s "$DOVA_TRACKER_CALLS" ] && awk -v f="$ms_start" -v t="$ms_end" -v w="$measure" '
        $1 >= f && $1 <= t { n[$2]++; cpu[$2] += $4; if ($2 == "T" && $3 != 0) lost++ }
        END {
            printf "dova: tracker calls over %d s of tracking: %d Detect (%.1f ms of CPU each), %d Track (%d lost, %.2f ms each); tracker %.1f%% of one core\n",
                w, n["D"], n["D"] ? cpu["D"] / n["D"] / 1000 : 0, n["T"], lost, n["T"] ? cpu["T"] / n["T"] / 1000 : 0,
                (cpu["D"] + cpu["T"]) / 1e6 / w * 100
        }' "$DOVA_TRACKER_CALLS" || true
fi
echo "dova: outputs in $run"
echo "  log:            $run/Logs/dova.log"
[ -n "${DOVA_VCAM_FILE:-}" ] && echo "  virtual camera: $DOVA_VCAM_FILE ($(stat -c %s "$DOVA_VCAM_FILE" 2>/dev/null || echo 0) bytes)"
[ -n "$vcam_device" ] && echo "  virtual camera: /dev/$vcam_device"
echo "  snapshot:       $run/snapshot.jpg"
echo "  window:         $run/window.png"
echo "  photo:          $run/photo.jpg"
echo "  recording:      $run/recording.mpg ($(stat -c %s "$run/recording.mpg" 2>/dev/null || echo 0) bytes)"
echo "  settings:       $run/config.ini"
echo "  tracking dump:  $run/TrackingInfo"
# One virtual-camera frame per effect, side by side, for a person to look at.
moments=("$run"/moments/*.png)
if [ -n "${DOVA_VCAM_FILE:-}" ] && [ -e "${moments[0]}" ] &&
    "$build/bin/contact-sheet" "$DOVA_VCAM_FILE" "$DOVA_FRAME_DELAY" "$run/contact-sheet.png" "${moments[@]}"; then
    echo "  contact sheet:  $run/contact-sheet.png ($(for m in "${moments[@]}"; do basename "$m" .png; done | tr '\n' ' '))"
fi
[ -s "$DOVA_SOUND_COUNT" ] && echo "  sound:          $(cat "$DOVA_SOUND_COUNT") sample frames mixed"
if [ -n "$failed" ]; then
    echo "dova: the run failed: $failed" >&2
    [ "$status" -ne 0 ] || status=1
fi
exit $status
