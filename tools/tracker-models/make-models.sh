#!/usr/bin/env bash
# Remakes the tracker's model files in content/tracker from Debian data:
#   face_cascade.dat, eye_classifier.dat  <- opencv-data's Haar cascades
#   shape_models.dat, gabor_jets.dat      <- landmarks/*.txt on the test photos
# Landmark files are remade only when tracker-landmarks (dlib) was built and
# dlib's predictor (libdlib-data) is installed; otherwise the committed ones
# are used. Usage: tools/tracker-models/make-models.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
out=$root/content/tracker
cascades=/usr/share/opencv4/haarcascades
images=${DOVA_TEST_IMAGES:-${XDG_CACHE_HOME:-$HOME/.cache}/dova-test-data/skimage}
predictor=/usr/share/dlib/shape_predictor_68_face_landmarks.dat

"$build/bin/tracker-models" face "$cascades/haarcascade_frontalface_alt.xml" "$out/face_cascade.dat"
# The first 8 stages of the eye cascade: the eye finder's position prior
# rejects the extra candidates of the shorter classifier.
"$build/bin/tracker-models" eye "$cascades/haarcascade_eye.xml" "$out/eye_classifier.dat" 8

if [ -x "$build/bin/tracker-landmarks" ] && [ -f "$predictor" ]; then
  lm=$root/tools/tracker-models/landmarks
  "$build/bin/tracker-landmarks" "$predictor" "$images/astronaut.png" > "$lm/astronaut.txt"
  # The mirrored face is held out of training for evaluation.
  "$build/bin/tracker-landmarks" "$predictor" "$images/astronaut.png" mirror > "$lm/astronaut-mirror.txt"
fi
"$build/bin/tracker-models" shapes "$root/tools/tracker-models/landmarks" "$images" "$out"
