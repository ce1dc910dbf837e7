#!/usr/bin/env bash
# A skip is never a pass: a GoogleTest binary that skipped ends with 77 (a failure still with 1),
# CTest reports it skipped, and scripts/check-skips.sh fails the run unless the allowed list names
# that skip with a reason.
# usage: check_skips_test.sh <skip_probe binary> <source root>
set -u
probe=$1
root=$2
command -v ctest >/dev/null || { echo "check_skips_test: ctest is missing (scripts/install-deps.sh installs cmake)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
bad() { echo "check_skips_test: $*" >&2; failed=1; }

# The binary's exit status for each choice of its tests.
while read -r filter want; do
    "$probe" --gtest_filter="$filter" >"$work/out" 2>&1
    rc=$?
    [ "$rc" = "$want" ] || bad "--gtest_filter=$filter ended with $rc, not $want: $(tail -5 "$work/out")"
done <<'CASES'
Probe.Passes 0
Probe.Skips 77
Probe.Passes:Probe.Skips 77
Probe.Skips:Probe.Fails 1
CASES

# A ctest run of the probe and of a script that skips without naming a case.
mkdir "$work/run"
cat >"$work/run/CTestTestfile.cmake" <<CTEST
add_test(probe_passes "$probe" "--gtest_filter=Probe.Passes")
add_test(probe_skips "$probe" "--gtest_filter=Probe.Passes:Probe.Skips")
set_tests_properties(probe_skips PROPERTIES SKIP_RETURN_CODE 77)
add_test(script_skips "sh" "-c" "echo 'nothing here'; exit 77")
set_tests_properties(script_skips PROPERTIES SKIP_RETURN_CODE 77)
CTEST
(cd "$work/run" && ctest --output-junit junit.xml >"$work/ctest.out" 2>&1) || bad "ctest failed: $(cat "$work/ctest.out")"
grep -q "probe_skips .*Skipped" "$work/ctest.out" || bad "ctest did not show the skip as skipped: $(cat "$work/ctest.out")"

# The allowed list against that run: the check's exit status.
check() { # want, list lines...
    local want=$1
    shift
    printf '%s\n' "# allowed" "$@" >"$work/allowed"
    bash "$root/scripts/check-skips.sh" "$work/run/junit.xml" "$work/allowed" >"$work/check" 2>&1
    rc=$?
    [ "$rc" = "$want" ] || bad "with the list [$*] the check ended with $rc, not $want: $(cat "$work/check")"
}
check 1
check 1 "probe_skips Probe.Skips on this machine" # the script's skip is not listed
check 1 "script_skips * a script" # the probe's skip is not listed
check 0 "probe_skips Probe.Skips on this machine" "script_skips * a script"
check 0 "probe_* Probe.* any probe" "script_skips * a script"
check 1 "probe_skips Probe.Passes the wrong case" "script_skips * a script"
check 1 "probe_skips Probe.Skips" "script_skips * a script" # no reason
[ "$failed" = 0 ] && echo "check_skips_test: passed"
exit $failed
