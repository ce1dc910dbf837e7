#!/usr/bin/env bash
# Runs every benchmark program the build made (bin/bench_*).
set -euo pipefail
build=${1:-build}
shopt -s nullglob
progs=("$build"/bin/bench_*)
if [ ${#progs[@]} -eq 0 ]; then echo "no benchmark programs built"; exit 0; fi
for p in "${progs[@]}"; do
  echo "== $(basename "$p")"
  "$p" --benchmark_min_time=0.2
done
