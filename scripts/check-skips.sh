#!/usr/bin/env bash
# Fails when a test was skipped that may not be: reads the JUnit file of a ctest run
# (ctest --output-junit) and compares each skip with tests/skips-allowed.txt, the skips a CI
# machine may report, each with its reason. A skipped GoogleTest binary names its skipped tests
# ("[  SKIPPED ] Suite.Name (0 ms)"); a test script names its skipped cases the same way. A skip
# that names no case is "<test> *".
# usage: check-skips.sh <junit.xml> [allowed list]
set -u
junit=$1
root=$(cd "$(dirname "$0")/.." && pwd)
allowed=${2:-$root/tests/skips-allowed.txt}
[ -r "$junit" ] || { echo "check-skips: no ctest result at $junit" >&2; exit 1; }
[ -r "$allowed" ] || { echo "check-skips: no list of allowed skips at $allowed" >&2; exit 1; }

# Every allowed skip gives its reason.
bad_entries=$(awk '!/^[[:space:]]*(#|$)/ && NF < 3 {print NR": "$0}' "$allowed")
[ -z "$bad_entries" ] || { echo "check-skips: entries of $allowed without a reason:"$'\n'"$bad_entries" >&2; exit 1; }

# "<test> <case>" for every skip of the run.
skips=$(awk '
    /<testcase / {
        match($0, /name="[^"]*"/); test = substr($0, RSTART + 6, RLENGTH - 7)
        skipped = 0; named = 0
    }
    /<skipped/ { skipped = 1 }
    skipped && /\[  SKIPPED \] / && !/\[  SKIPPED \] [0-9]+ tests?, listed below/ {
        line = $0; sub(/.*\[  SKIPPED \] /, "", line); split(line, word, " ")
        if (word[1] != "") { print test, word[1]; named = 1 }
    }
    /<\/testcase>/ { if (skipped && !named) print test, "*"; skipped = 0 }
' "$junit" | sort -u)

status=0
while read -r test case; do
    [ -n "$test" ] || continue
    reason=""
    while read -r t c why; do
        # shellcheck disable=SC2053 # the list holds glob patterns
        if [[ $test == $t ]] && { [ "$c" = "*" ] || [[ $case == $c ]]; }; then reason=$why; break; fi
    done < <(grep -v '^[[:space:]]*\(#\|$\)' "$allowed")
    if [ -n "$reason" ]; then
        echo "check-skips: $test $case skipped (allowed: $reason)"
    else
        echo "check-skips: $test $case SKIPPED, which this machine must run (not in tests/skips-allowed.txt)" >&2
        status=1
    fi
done <<<"$skips"
exit $status
