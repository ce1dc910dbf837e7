#!/usr/bin/env bash
# Launch to first tracked face: scripts/startup-time.sh [build] [other-build] [runs]
# Starts the main job's program (scripts/run.sh, headless, the face clip) with a
# login typed as soon as the login dialog is up, and times from the program's
# exec to the first tracking result that holds the face's points (the tracking
# record, "Record_Tracking=1", polled every 5 ms). With a second build folder
# (e.g. one of an earlier commit) the two are run in turns and the medians are
# printed side by side with their ratio.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
builds=("$(cd "${1:-build}" && pwd)")
[ -n "${2:-}" ] && builds+=("$(cd "$2" && pwd)")
runs=${3:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/dova-startup-XXXXXX")
[ -n "${DOVA_STARTUP_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

# The wrapper run.sh starts the program with (in the run folder): the tracking record on,
# the exec time noted, and a watcher that notes when the first record with points appears.
cat >"$work/wrapper.sh" <<'EOF'
#!/usr/bin/env bash
sed -i 's/^Record_Tracking=.*/Record_Tracking=1/' config-default.ini
out=$DOVA_STARTUP_OUT
dump=TrackingInfo/dova_tracking.txt
(
    for _ in $(seq 4000); do
        if [ -f "$dump" ] && grep -q 'Facial_tracking_points values="(' "$dump" 2>/dev/null; then
            date +%s%3N >"$out.face"
            exit 0
        fi
        sleep 0.005
    done
) &
date +%s%3N >"$out.exec"
exec "$@"
EOF
chmod +x "$work/wrapper.sh"
# The demo login, typed as soon as the dialog can take it; the program is closed after 9 s.
cat >"$work/steps.txt" <<'EOF'
300 focus 1022
310 text demo
320 focus 1060
330 text demo1234
340 click 1000
9000 command 32772
EOF

declare -A times
for ((r = 1; r <= runs; r++)); do
    for b in "${builds[@]}"; do
        out="$work/out"
        rm -f "$out".*
        DOVA_RUN_WRAPPER="$work/wrapper.sh" DOVA_STARTUP_OUT="$out" DOVA_RUN_STEPS="$work/steps.txt" \
            DOVA_RUN_SECONDS=10 DOVA_UI=headless DOVA_RUN_DIR="$work/run" \
            bash "$here/run.sh" "$b" >"$work/run.log" 2>&1 || true
        if [ -s "$out.face" ] && [ -s "$out.exec" ]; then
            ms=$(($(cat "$out.face") - $(cat "$out.exec")))
            echo "run $r $b: launch to first face $ms ms"
            times[$b]+="$ms "
        else
            # A run that never tracked a face (its login did not finish, the program failed) has
            # no time: it is left out of the median, and the count says so.
            why="no face was tracked in the run's 9 s"
            grep -q '\[OnLogin\] Status: 1000' "$work/run/Logs/dova.log" 2>/dev/null || why="its login did not finish"
            echo "run $r $b: no time, $why (left out)"
            if [ -n "${DOVA_STARTUP_KEEP:-}" ]; then
                cp "$work/run.log" "$work/run-$r-$(basename "$b").log"
                echo "  its output: $work/run-$r-$(basename "$b").log"
            fi
        fi
    done
done

# "<median> ms, median of <n> runs" over the times of one build, or nothing when there are none.
median() {
    tr ' ' '\n' | { grep -E '^[0-9]+$' || true; } | sort -n |
        awk '{a[NR] = $1} END {if (NR) printf "%d ms, median of %d run%s", a[int((NR + 1) / 2)], NR, (NR > 1 ? "s" : "")}'
}
status=0
declare -A medians
for b in "${builds[@]}"; do
    figure=$(echo "${times[$b]:-}" | median)
    if [ -z "$figure" ]; then
        echo "launch to first tracked face: $b: no run of $runs tracked a face" >&2
        status=1
        continue
    fi
    echo "launch to first tracked face: $b: $figure of $runs"
    medians[$b]=${figure%% ms*}
done
if [ ${#builds[@]} -gt 1 ] && [ -n "${medians[${builds[0]}]:-}" ] && [ -n "${medians[${builds[1]}]:-}" ]; then
    awk -v a="${medians[${builds[1]}]}" -v b="${medians[${builds[0]}]}" 'BEGIN { if (b > 0) printf "ratio other / this: %.2f\n", a / b }'
fi
exit $status
