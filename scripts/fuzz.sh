#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang, ASan and UBSan, then runs each for a set time
# from its seeds (fuzz/seeds/<name> and the folders fuzz/CMakeLists.txt names) plus the corpus it
# grew in earlier runs. Prints the executions per harness; a crash, leak, timeout or memory blow-up
# leaves its input under <build>/fuzz/findings/<name>/ and makes the run fail.
#   scripts/fuzz.sh [build-dir] [seconds-per-harness]     FUZZERS="fuzz_image fuzz_ini" picks a subset
set -euo pipefail

BUILD=${1:-build-fuzz}
SECONDS_EACH=${2:-${FUZZ_SECONDS:-60}}
JOBS=${JOBS:-$(nproc)}
ROOT=$(cd "$(dirname "$0")/.." && pwd)

bash "$ROOT/scripts/install-fuzz-deps.sh"
if [ ! -f "$BUILD/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDOVA_SANITIZE="address;undefined" -DDOVA_FUZZ=ON -DDOVA_BUILD_BENCH=OFF
fi
cmake --build "$BUILD" -j "$JOBS" --target fuzzers
# Leaks the system libraries keep for the life of the process are not findings.
export LSAN_OPTIONS="suppressions=$ROOT/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

if [ -n "${FUZZERS:-}" ]; then
  read -r -a names <<<"$FUZZERS"
else
  names=()
  for f in "$BUILD"/fuzz/*.seeds; do names+=("$(basename "$f" .seeds)"); done
fi

failed=0
summary=""
for name in "${names[@]}"; do
  corpus="$BUILD/fuzz/corpus/$name"
  findings="$BUILD/fuzz/findings/$name"
  mkdir -p "$corpus" "$findings"
  seeds=()
  while IFS= read -r dir; do
    [ -n "$dir" ] && [ -d "$dir" ] && seeds+=("$dir")
  done <"$BUILD/fuzz/$name.seeds"
  limits=()
  max_len=$(cat "$BUILD/fuzz/$name.max_len" 2>/dev/null || true)
  [ -n "$max_len" ] && limits+=(-max_len="$max_len")
  read -r -a options <"$BUILD/fuzz/$name.options" 2>/dev/null || true
  limits+=("${options[@]}")
  log="$BUILD/fuzz/$name.log"
  echo "fuzz: $name for ${SECONDS_EACH}s"
  status=0
  "$BUILD/bin/$name" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$findings/" "${limits[@]}" "$corpus" "${seeds[@]}" \
    >"$log" 2>&1 || status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$status" -eq 0 ]; then
    result="clean"
  else
    result="FINDING (see $log and $findings)"
    failed=1
  fi
  summary+=$(printf '%-20s %12s executions  %s' "$name" "${execs:-?}" "$result")$'\n'
done
echo
echo "fuzz results (${SECONDS_EACH}s each):"
printf '%s' "$summary"
exit $failed
