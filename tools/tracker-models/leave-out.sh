#!/usr/bin/env bash
# Leave-persons-out check of the jets and shapes: for each fold, builds the
# models without the fold's training faces and runs tracker-eval on those
# faces, which the models then never saw. Tuning on these figures keeps the
# held-out faces for the final check.
# Usage: tools/tracker-models/leave-out.sh <work-dir> [tracker-models shapes options...]
#   (make-models.sh's options for the shapes step when none are given)
# Prints per fold tracker-eval's summary and, over all folds, started / held
# 10 frames / mean error over the eye distance at detection and after frame 10.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build}
work=${1:?usage: leave-out.sh <work-dir> [options...]}
shift
opts=("$@")
[ ${#opts[@]} -gt 0 ] || opts=(--variants 6 --morphs 500 --morph-variants 3)
lm=$root/tools/tracker-models/landmarks
skimage=${DOVA_TEST_IMAGES:-${XDG_CACHE_HOME:-$HOME/.cache}/dova-test-data/skimage}
dlibfaces=/usr/share/doc/libdlib19.1/examples/faces
faces=${DOVA_FACE_PHOTOS:-${XDG_CACHE_HOME:-$HOME/.cache}/dova-test-data/faces}

# Folds of training persons: retakes of one person ("jesper", "jesper_2") stay
# in one fold; "stem:first-last" are faces of a landmark file by their number.
folds=(
  "kphotoalbum-bar55,kphotoalbum-bar55_2,kphotoalbum-jesper,kphotoalbum-jesper_2,opencv-12,astronaut"
  "kphotoalbum-anne_helene,kphotoalbum-grand_canyon_2,kphotoalbum-new_wave_2,kphotoalbum-qt-logo,opencv-227943776_1,opencv-230501201_1,jquery-facedetection-faces"
  "dlib-2008_001009,dlib-2008_001322,dlib-2009_004587,dlib-bald_guys:0-6"
  "dlib-bald_guys:7-20"
)

run_fold() {  # run_fold <n> <list>
  local dir=$work/fold$1
  mkdir -p "$dir/models"
  cp "$root/content/tracker/face_cascade.dat" "$root/content/tracker/eye_classifier.dat" "$dir/models/"
  # tracker-models writes the left-out faces into models/left-out-heldout.txt.
  "$build/bin/tracker-models" shapes "$lm" "$skimage:$dlibfaces:$faces" "$dir/models" "${opts[@]}" \
    --leave-out "$2" > "$dir/build.txt"
  "$build/bin/tracker-eval" --tracker-only --sweep --models "$dir/models" "$dir/models/left-out-heldout.txt" \
    > "$dir/eval.txt" 2>/dev/null
}

pids=()
for i in "${!folds[@]}"; do
  run_fold "$i" "${folds[$i]}" &
  pids+=($!)
  # Two folds at a time: the machine is shared.
  if [ $((i % 2)) -eq 1 ]; then wait "${pids[@]}"; pids=(); fi
done
[ ${#pids[@]} -eq 0 ] || wait "${pids[@]}"

for i in "${!folds[@]}"; do
  echo "fold $i: $(grep -m1 '^held-out faces:' "$work/fold$i/eval.txt")"
done
# Totals over the folds from each fold's summary lines ("...: N faces; started
# S (..), held 10 frames H (..); ... at detection E0 (...), after frame 10 E10").
total() {  # total <label> <line prefix>
  cat "$work"/fold*/eval.txt | grep "^$2" | sed 's/[;,()%]/ /g' | awk -v label="$1" '
    { for (k = 1; k <= NF; k++) {
        if ($k == "faces" && $(k - 1) ~ /^[0-9]+$/) n += $(k - 1)
        if ($k == "started") { s += $(k + 1); st = $(k + 1) }
        if ($k == "frames" && $(k - 1) == "10" && $(k - 2) == "held") { h += $(k + 1); ht = $(k + 1) }
        if ($k == "detection") e0 += $(k + 1) * st
        if ($k == "after") e10 += $(k + 3) * ht } }
    END { printf "%s: %d faces, started %d, held 10 frames %d, error at detection %.4f, after frame 10 %.4f\n",
          label, n, s, h, s ? e0 / s : -1, h ? e10 / h : -1 }'
}
# One jet match on the left-out faces (tracker-models' own figure), per face.
cat "$work"/fold*/build.txt | grep '^left-out faces:' | sed 's/[;:()]/ /g' | awk '
  { n += $3; a += $10 * $3; o += $18 * $3; s += $21 * $3 }
  END { printf "all folds, one jet match: %d faces, from the point %.3f face pixels off, from 3 px off %.3f, similarity %.3f\n",
        n, a / n, o / n, s / n }'
total "all folds" "held-out faces:"
total "all folds, nine framings" "held-out faces at eye distances"
