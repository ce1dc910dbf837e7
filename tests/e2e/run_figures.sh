#!/usr/bin/env bash
# What scripts/run.sh and scripts/startup-time.sh report is what they measured, or they fail:
#   cpu-under-wrapper  a measured run whose program a wrapper starts as its child (as /usr/bin/time,
#                      the README's peak-memory command, does): the CPU figure is the dova process's
#   no-frames          a measured run whose virtual camera is never fed fails and says so
#   startup-count      the start-up median names how many runs it is of; no run with a face fails
#   run_figures.sh <build>
set -u
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/dova-run-figures-XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=""
bad() { echo "run figures: $case_name: $1"; failed+=" $case_name"; }

# The wrapper runs the program as its child and waits for it, as /usr/bin/time does. With
# FIGURES_NO_FEED the virtual camera's file cannot be made, so the camera is never fed.
cat >"$work/wrapper.sh" <<'WRAP'
#!/usr/bin/env bash
[ -n "${FIGURES_NO_FEED:-}" ] && export DOVA_VCAM_FILE=/nonexistent-folder/vcam.y4m
"$@" &
child=$!
wait $child
WRAP
chmod +x "$work/wrapper.sh"
# A measured run (45 s: 20 s measured from 10 s on) headless under the wrapper.
measured_run() {  # name, env...
    local name=$1
    shift
    env "$@" DISPLAY= DOVA_UI=headless DOVA_RUN_MODE=script DOVA_RUN_SECONDS=45 DOVA_RUN_DIR="$work/$name" \
        DOVA_RUN_WRAPPER="$work/wrapper.sh" bash "$root/scripts/run.sh" "$build" >"$work/$name.out" 2>&1
}

case_name=cpu-under-wrapper
measured_run cpu
rc=$?
out=$(cat "$work/cpu.out")
[ $rc -eq 0 ] || bad "the run ended with status $rc: $(tail -5 <<<"$out" | tr '\n' '|')"
cost=$(grep '^dova: CPU over 20 s of tracking' <<<"$out")
echo "$case_name: $cost"
grep -q "the dova process under $work/wrapper.sh" <<<"$cost" || bad "the CPU line does not say whose it is: $cost"
# Tracking a clip costs several per cent of a core; the wrapper, which only waits, costs nothing.
percent=$(sed -n 's/.*: \([0-9.]*\)% of one core.*/\1/p' <<<"$cost")
awk -v p="${percent:-0}" 'BEGIN { exit !(p >= 2) }' || bad "the CPU figure is the wrapper's, not the program's: $cost"
grep -q '^dova: delay from a source frame' <<<"$out" || bad "no delay figure: $(tail -5 <<<"$out" | tr '\n' '|')"

case_name=no-frames
measured_run nofeed FIGURES_NO_FEED=1
rc=$?
out=$(cat "$work/nofeed.out")
echo "$case_name: status $rc, $(grep '^dova: the run failed' <<<"$out")"
[ $rc -ne 0 ] || bad "a run whose virtual camera was never fed ended with status 0"
grep -q '^dova: the run failed: the virtual camera was not fed' <<<"$out" ||
    bad "the run does not say that its virtual camera was not fed: $(tail -5 <<<"$out" | tr '\n' '|')"

case_name=startup-count
out=$(bash "$root/scripts/startup-time.sh" "$build" "" 1 2>&1)
rc=$?
echo "$case_name: $(tail -1 <<<"$out")"
[ $rc -eq 0 ] || bad "one good run ended with status $rc: $(tail -3 <<<"$out" | tr '\n' '|')"
grep -qE "^launch to first tracked face: $build: [0-9]+ ms, median of 1 run of 1$" <<<"$out" ||
    bad "the median does not say what it is of: $(tail -2 <<<"$out" | tr '\n' '|')"
# A login the server never answers: no run has a time, and the script says so and fails.
out=$(DOVA_SERVER_FAULTS="fault LOGIN noanswer" bash "$root/scripts/startup-time.sh" "$build" "" 1 2>&1)
rc=$?
echo "$case_name, no login: status $rc, $(tr '\n' '|' <<<"$out")"
[ $rc -ne 0 ] || bad "no run tracked a face and the script ended with status 0: $(tail -2 <<<"$out" | tr '\n' '|')"
grep -q "^run 1 $build: no time, its login did not finish (left out)" <<<"$out" ||
    bad "the run left out is not told: $(head -2 <<<"$out" | tr '\n' '|')"
grep -q "no run of 1 tracked a face" <<<"$out" || bad "the end does not say that no run had a face: $(tail -2 <<<"$out" | tr '\n' '|')"
grep -q "median of" <<<"$out" && bad "a median was printed from no run: $out"

[ -z "$failed" ] || { echo "run figures: FAILED:$failed"; exit 1; }
echo "run figures: passed"
