#!/usr/bin/env bash
# The README's pictures, made by the program itself: `make demo`'s scripted run on a private
# Xvfb display (the window is real; the run script saves the window's own picture as each
# effect shows), and the contact sheet that run makes of the virtual camera's frames.
#   docs/images/main-window.jpg    the main window: the avatar, the live video in its corner
#   docs/images/accessory.jpg      the main window: sunglasses over the live video
#   docs/images/contact-sheet.jpg  the virtual camera's frame at each moment of the run
# Usage: scripts/readme-pictures.sh [build]   (the build holds the main job: `make main-job`)
# The pictures are kept as JPEG files (tools/contact-sheet's to-jpeg) so the repository stays small.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
images="$root/docs/images"
run=$(mktemp -d "${TMPDIR:-/tmp}/dova-pictures-XXXXXX")
trap 'rm -rf "$run"' EXIT

# The face clip stands in for a webcam, so every run shows the same face.
DOVA_RUN_MODE=script DOVA_RUN_DIR="$run/run" DOVA_RUN_SECONDS=80 \
    bash "$root/src/platform/ui/tests/run_xvfb.sh" bash "$root/scripts/run.sh" "$build" >"$run/run.out" 2>&1 || {
    tail -20 "$run/run.out" >&2
    echo "readme-pictures: the scripted run failed" >&2
    exit 1
}
cmake --build "$build" --target to-jpeg >/dev/null
mkdir -p "$images"
missing=0
take() {
    if [ -s "$1" ]; then
        "$build/bin/to-jpeg" "$1" "$images/$2" 85
        echo "  $images/$2 ($(stat -c %s "$images/$2") bytes)"
    else
        echo "readme-pictures: the run made no $(basename "$1")" >&2
        missing=1
    fi
}
echo "readme-pictures: pictures of the run"
take "$run/run/moments/01-scene-with-a-movie-background.png" main-window.jpg
take "$run/run/moments/07-sunglasses.png" accessory.jpg
take "$run/run/contact-sheet.png" contact-sheet.jpg
exit $missing
