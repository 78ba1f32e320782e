#!/bin/sh
# Checks the exit codes of a test executable (tests/support/TestMain.cpp) and
# the list that skipped-tests.sh makes of its output, on test_main_cases: a
# skip ends the run with VELTRIN_TEST_SKIP_EXIT_CODE only when nothing failed.
#
#   check-test-main.sh <test_main_cases>
set -eu

program=$1
summary="$(dirname "$0")/../skipped-tests.sh"
skipped=${VELTRIN_TEST_SKIP_EXIT_CODE:?CTest sets VELTRIN_TEST_SKIP_EXIT_CODE}
work=$(mktemp -d "${TMPDIR:-/tmp}/veltrin-test-main.XXXXXX")
trap 'rm -rf "$work"' EXIT
problems=0

# Runs the cases that `filter` selects and compares the exit code. The output
# is kept out of this test's own, where its reasons would count as skips.
expect() {
    filter=$1
    wanted=$2
    code=0
    "$program" --gtest_filter="$filter" >"$work/output" 2>&1 || code=$?
    if [ "$code" -ne "$wanted" ]; then
        echo "--gtest_filter=$filter ended with $code, not $wanted" >&2
        problems=$((problems + 1))
    fi
}

expect 'Passes.*' 0
expect 'Passes.*:Skips.*' "$skipped"
expect 'Skips.*:Fails.always' 1
expect 'Fails.thenSkips' 1
expect '*' 1
VELTRIN_TEST_SKIP_EXIT_CODE='' expect 'Skips.*' 0
unset VELTRIN_TEST_SKIP_EXIT_CODE
expect 'Passes.*:Skips.*' 0

expect '*' 1
{
    echo "1/1 Test: cases"
    cat "$work/output"
} >"$work/LastTest.log"
sh "$summary" "$work/LastTest.log" >"$work/summary"
cat >"$work/expected" <<'LIST'
Skipped tests and why:
  cases: Skips.withAReason: the reason, on two lines
  cases: Skips.withoutAReason: (no reason given)
LIST
if ! cmp -s "$work/summary" "$work/expected"; then
    echo "skipped-tests.sh listed:" >&2
    sed 's/^/    /' "$work/summary" >&2
    echo "and not:" >&2
    sed 's/^/    /' "$work/expected" >&2
    problems=$((problems + 1))
fi

[ "$problems" -eq 0 ]
