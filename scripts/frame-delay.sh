#!/usr/bin/env bash
# Sums up a DOVA_FRAME_DELAY file: the delay from a source frame's arrival to
# the virtual-camera frame that shows it, over the frames fed between two wall
# clock times (milliseconds since the epoch; both optional).
#
#   frame-delay.sh <file> [from ms] [to ms]
set -euo pipefail
file=$1
from=${2:-0}
to=${3:-99999999999999}
[ -s "$file" ] || { echo "dova: no virtual-camera frames were measured ($file)"; exit 1; }
pick() {  # column expression -> sorted values of the window
    awk -v f="$from" -v t="$to" "\$1 >= f && \$1 <= t && \$3 > 0 { print $1 }" "$file" | sort -g
}
percentile() {  # p -> value at that percentile of stdin (nearest rank)
    awk -v p="$1" '{ v[NR] = $1 } END { if (NR == 0) exit 1; k = int(p / 100 * NR + 0.999); if (k < 1) k = 1; printf "%.0f", v[k] }'
}
total=$(pick '$1 - $3')
[ -n "$total" ] || { echo "dova: no virtual-camera frames were fed in the measured stretch"; exit 1; }
count=$(wc -l <<<"$total")
echo "dova: delay from a source frame to its virtual-camera frame ($count frames fed):" \
    "median $(percentile 50 <<<"$total") ms, 95% within $(percentile 95 <<<"$total") ms," \
    "median $(pick '$6 - $2' | percentile 50) source frames behind;" \
    "to the view's buffer (tracked and rendered): median $(pick '$5 - $3' | percentile 50) ms"
