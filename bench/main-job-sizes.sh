#!/usr/bin/env bash
# The main job's CPU at camera sizes against its cost at the first size: the scripted run
# (scripts/run.sh, 45 s, CPU over 20 s of plain tracking) on clips of one face that differ only
# in size, the sizes in turns each round (the order flips every round, so a load that drifts over
# the rounds weighs on both alike). Prints each run's figure, the medians and the ratios of each
# size to the first size, by the medians and by the median of the rounds' own ratios.
#
#   bench/main-job-sizes.sh [build (default build)] [rounds (default 5, about 9 minutes)]
#
# Environment:
#   DOVA_BENCH_SIZES   sizes to run, the first being the anchor (default "320x240 1280x720")
#   DOVA_BENCH_CLIPS   folder of the clips (default /tmp/dova-size-clips): face-WxH.mkv is made
#                      there once per size (1280x720: 3.3 GB, uncompressed as a camera sends it)
#   DOVA_BENCH_CLIP_<W>x<H>  a clip of that size made elsewhere, e.g. DOVA_BENCH_CLIP_1280x720=/tmp/c720.mkv
#                      (made the same way: face-clip FILE 60 30 1 WxH)
#   DOVA_BENCH_RUN_DIR run folders (default /tmp/dova-size-runs; removed at the end unless kept
#                      with DOVA_BENCH_KEEP=1)
#   DOVA_BENCH_TOGETHER=1  runs a round's sizes at the same time instead of in turns: each
#                      round's sizes then see the same load from the rest of the machine (on a
#                      shared machine the load, not the program, makes most of the spread between
#                      rounds), at the price of the runs' own load on each other
# Every clip is one photo moving the same way at every size (face-clip's motion scales with the
# height) and is handed to the program as its source, so the sizes differ only in their pixels.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
rounds=${2:-5}
read -r -a sizes <<<"${DOVA_BENCH_SIZES:-320x240 1280x720}"
clips=${DOVA_BENCH_CLIPS:-/tmp/dova-size-clips}
runs=${DOVA_BENCH_RUN_DIR:-/tmp/dova-size-runs}
[ "$rounds" -ge 1 ] 2>/dev/null || { echo "rounds must be a number of at least 1" >&2; exit 2; }
[ "${#sizes[@]}" -ge 2 ] || { echo "DOVA_BENCH_SIZES needs at least two sizes" >&2; exit 2; }

# The clips: seconds enough for the 45 s run at 30 frames a second.
declare -A clip
for s in "${sizes[@]}"; do
    [[ "$s" =~ ^[0-9]+x[0-9]+$ ]] || { echo "a size reads WxH: $s" >&2; exit 2; }
    var="DOVA_BENCH_CLIP_$s"
    file=${!var:-$clips/face-$s.mkv}
    if [ ! -s "$file" ]; then
        mkdir -p "$(dirname "$file")"
        echo "making $file"
        # A part file of this run's own: two benches starting at once each make a whole clip.
        "$build/bin/face-clip" "$file.part.$$" 60 30 1 "$s" >/dev/null && mv "$file.part.$$" "$file"
    fi
    clip[$s]=$file
done

mkdir -p "$runs"
declare -A cpu rest delay
# One run, its figures into a file of its own: its CPU per cent (one decimal), the tracker's part
# of it with its start searches and losses, the delay median ("-" for what the run gave none of)
# and the load when it started. The tracker's part swings with how often the face is lost (each
# loss costs start searches of ~20 ms instead of ~1 ms Track calls), so it is shown beside the CPU.
one_run() {  # size round
    local out load c d k
    load=$(cut -d' ' -f1 /proc/loadavg)
    out=$(env DOVA_RUN_MODE=script DOVA_RUN_SECONDS=45 DOVA_RUN_DIR="$runs/$1-$2" DOVA_VIDEO_FILE="${clip[$1]}" \
        bash "$here/scripts/run.sh" "$build" 2>&1) || true
    c=$(sed -n 's/^dova: CPU over .*: \([0-9.]*\)% of one core.*/\1/p' <<<"$out")
    d=$(sed -n 's/^dova: delay .*fed): median \([0-9]*\) ms.*/\1/p' <<<"$out")
    k=$(sed -n 's/^dova: tracker calls over .*: \([0-9]*\) Detect .*, [0-9]* Track (\([0-9]*\) lost.*tracker \([0-9.]*\)% of one core.*/\3 \1 \2/p' <<<"$out")
    echo "${c:--} ${k:-- - -} ${d:--} $load" >"$runs/$1-$2.figures"
}
# A run's figures into the tables, and its line.
record() {  # size round
    local c tracker detects lost d load
    read -r c tracker detects lost d load <"$runs/$1-$2.figures"
    cpu[$1,$2]=$c
    delay[$1,$2]=$d
    rest[$1,$2]=-
    [ "$c" != - ] && [ "$tracker" != - ] && rest[$1,$2]=$(awk -v a="$c" -v b="$tracker" 'BEGIN { printf "%.1f", a - b }')
    printf 'round %d  %-9s  %5s%% of one core  (tracker %4s%%: %3s Detect, %3s lost; the rest %5s%%)  delay median %4s ms  (load %s)\n' \
        "$2" "$1" "$c" "$tracker" "$detects" "$lost" "${rest[$1,$2]}" "$d" "$load"
}

for ((r = 1; r <= rounds; r++)); do
    order=("${sizes[@]}")
    if ((r % 2 == 0)); then
        order=()
        for ((i = ${#sizes[@]} - 1; i >= 0; i--)); do order+=("${sizes[i]}"); done
    fi
    if [ "${DOVA_BENCH_TOGETHER:-0}" = 1 ]; then
        for s in "${order[@]}"; do one_run "$s" "$r" & done
        wait
        for s in "${order[@]}"; do record "$s" "$r"; done
    else
        for s in "${order[@]}"; do
            one_run "$s" "$r"
            record "$s" "$r"
        done
    fi
done

# The median of the numbers on stdin ("-" for none).
median() {
    sort -g | awk 'NF { v[++n] = $1 } END { if (n == 0) print "-"; else print (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }'
}
anchor=${sizes[0]}
# One figure's table: each size's rounds, median and ratios to the anchor.
table() {  # name of the figures' array, title
    local -n fig=$1
    echo
    echo "$2 (% of one core), medians and ratios to $anchor:"
    local s r v a m ma rm_ line values ratios
    for s in "${sizes[@]}"; do
        line=""
        values=()
        ratios=()
        for ((r = 1; r <= rounds; r++)); do
            v=${fig[$s,$r]}
            line+=" $v"
            [ "$v" = - ] && continue
            values+=("$v")
            a=${fig[$anchor,$r]}
            [ "$a" != - ] && ratios+=("$(awk -v x="$v" -v y="$a" 'BEGIN { if (y > 0) printf "%.3f", x / y }')")
        done
        m=$(printf '%s\n' "${values[@]}" | median)
        printf '%-9s %s  median %s%%' "$s" "$line" "$m"
        if [ "$s" != "$anchor" ]; then
            ma=$(for ((r = 1; r <= rounds; r++)); do [ "${fig[$anchor,$r]}" != - ] && echo "${fig[$anchor,$r]}"; done | median)
            rm_=$(printf '%s\n' "${ratios[@]}" | median)
            printf '  ratio to %s: %s by the medians, %s by the median of the rounds (rounds: %s)' "$anchor" \
                "$(awk -v x="$m" -v y="$ma" 'BEGIN { if (y > 0) printf "%.2f", x / y; else print "-" }')" "$rm_" \
                "${ratios[*]}"
        fi
        echo
    done
}
table cpu "per-round CPU"
table rest "per-round CPU besides the tracker's calls"
[ "${DOVA_BENCH_KEEP:-0}" = 1 ] || rm -rf "$runs"
