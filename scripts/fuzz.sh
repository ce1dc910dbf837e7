#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang, ASan and UBSan, then runs each for a set time
# from its seeds (fuzz/seeds/<name> and the folders fuzz/CMakeLists.txt names) plus the corpus it
# grew in earlier runs. Prints the executions per harness; a crash, leak, timeout or memory blow-up
# leaves its input under <build>/fuzz/findings/<name>/ and makes the run fail.
#   scripts/fuzz.sh [build-dir] [seconds-per-harness]     FUZZERS="fuzz_image fuzz_ini" picks a subset,
#   FUZZ_PARALLEL=3 runs three harnesses at once (each under nice -n ${FUZZ_NICE:-10}).
set -euo pipefail

BUILD=${1:-build-fuzz}
SECONDS_EACH=${2:-${FUZZ_SECONDS:-60}}
JOBS=${JOBS:-$(nproc)}
ROOT=$(cd "$(dirname "$0")/.." && pwd)

# FUZZ_NO_BUILD=1 runs the harnesses as they were last built.
if [ -z "${FUZZ_NO_BUILD:-}" ]; then
  bash "$ROOT/scripts/install-fuzz-deps.sh"
  if [ ! -f "$BUILD/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DDOVA_SANITIZE="address;undefined" -DDOVA_FUZZ=ON -DDOVA_BUILD_BENCH=OFF
  fi
  cmake --build "$BUILD" -j "$JOBS" --target fuzzers
fi
# Leaks the system libraries keep for the life of the process are not findings.
export LSAN_OPTIONS="suppressions=$ROOT/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

if [ -n "${FUZZERS:-}" ]; then
  read -r -a names <<<"$FUZZERS"
else
  names=()
  for f in "$BUILD"/fuzz/*.seeds; do names+=("$(basename "$f" .seeds)"); done
fi

# One harness for SECONDS_EACH; its result line goes to $BUILD/fuzz/<name>.result.
run_one() {
  local name=$1 corpus="$BUILD/fuzz/corpus/$1" findings="$BUILD/fuzz/findings/$1" log="$BUILD/fuzz/$1.log"
  mkdir -p "$corpus" "$findings"
  local seeds=() limits=() options=() dir max_len status=0 execs result
  while IFS= read -r dir; do
    [ -n "$dir" ] && [ -d "$dir" ] && seeds+=("$dir")
  done <"$BUILD/fuzz/$name.seeds"
  max_len=$(cat "$BUILD/fuzz/$name.max_len" 2>/dev/null || true)
  [ -n "$max_len" ] && limits+=(-max_len="$max_len")
  read -r -a options <"$BUILD/fuzz/$name.options" 2>/dev/null || true
  limits+=("${options[@]}")
  echo "fuzz: $name for ${SECONDS_EACH}s"
  nice -n "${FUZZ_NICE:-10}" "$BUILD/bin/$name" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
    -malloc_limit_mb=1024 -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$findings/" "${limits[@]}" \
    "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$status" -eq 0 ]; then result="clean"; else result="FINDING (see $log and $findings)"; fi
  printf '%-20s %12s executions  %s\n' "$name" "${execs:-?}" "$result" >"$BUILD/fuzz/$name.result"
}

# FUZZ_PARALLEL harnesses run at once (1 unless set), each under nice.
parallel=${FUZZ_PARALLEL:-1}
for name in "${names[@]}"; do
  rm -f "$BUILD/fuzz/$name.result"
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_one "$name" &
done
wait

failed=0
echo
echo "fuzz results (${SECONDS_EACH}s each):"
for name in "${names[@]}"; do
  line=$(cat "$BUILD/fuzz/$name.result" 2>/dev/null || printf '%-20s %12s executions  %s' "$name" "?" "NOT RUN")
  echo "$line"
  case "$line" in *clean) ;; *) failed=1 ;; esac
done
exit $failed
