#!/usr/bin/env bash
# The main job. Until the main program exists this runs the most complete
# thing the tree has: every module's tests, verbosely, so their output shows
# what works.
set -euo pipefail
build=${1:-build}
echo "dova: the main program is not built yet; running the module test programs instead"
cd "$build" && ctest --output-on-failure -j "$(nproc)"
