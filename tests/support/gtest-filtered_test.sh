#!/usr/bin/env bash
# A filtered step that selects no test fails: gtest-filtered.sh on a binary
# whose tests are known (filterfixture.cpp), and ctest on a label no test
# carries, as the suite's steps call it.
#
#   gtest-filtered_test.sh CHECKER FIXTURE_BINARY BUILD_DIR
set -uo pipefail
checker=$1
fixture=$2
build=$3

failures=0
# expected exit code | what the output must hold | the filter
rows=(
    "0|[  PASSED  ] 2 tests|--gtest_filter=Selected.*"
    "0|[  PASSED  ] 1 test|--gtest_filter=Selected.Runs"
    "0|[  PASSED  ] 1 test|--gtest_filter=-Selected.Runs"
    "1|'Renamed.*' selects no test|--gtest_filter=Renamed.*"
    "1|'Selected.Renamed' selects no test|--gtest_filter=Selected.Runs:Selected.Renamed"
    "1|'Gone.Test' selects no test|--gtest_filter=Selected.*-Gone.Test"
    "2|no --gtest_filter given|--gtest_brief=1"
)
for row in "${rows[@]}"; do
    IFS='|' read -r expected_rc expected_text filter <<<"$row"
    output=$("$checker" "$fixture" "$filter" 2>&1)
    rc=$?
    if [ "$rc" != "$expected_rc" ] || ! grep -qF -- "$expected_text" <<<"$output"; then
        echo "FAILED: $filter: exit $rc (expected $expected_rc), output without \"$expected_text\":"
        echo "$output" | sed 's/^/    /'
        failures=$((failures + 1))
    else
        echo "ok: $filter: exit $rc, \"$expected_text\""
    fi
done

# The suite's steps select by label with --no-tests=error (quarvel.sh): a
# label that no test carries fails the step.
output=$(ctest --test-dir "$build" --no-tests=error -L '^no-test-has-this-label$' 2>&1)
rc=$?
if [ "$rc" = 0 ] || ! grep -qF "No tests were found" <<<"$output"; then
    echo "FAILED: ctest on a label no test carries: exit $rc:"
    echo "$output" | sed 's/^/    /'
    failures=$((failures + 1))
else
    echo "ok: ctest on a label no test carries: exit $rc"
fi
exit $((failures > 0))
