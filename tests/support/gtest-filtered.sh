#!/usr/bin/env bash
# Runs a GoogleTest binary with a --gtest_filter, and fails without running
# it when a pattern of the filter selects no test. GoogleTest itself runs
# nothing and exits 0 on such a filter, so a test or suite that was renamed
# would pass without running.
#
#   gtest-filtered.sh BINARY --gtest_filter=PATTERN[:PATTERN...][-PATTERN...] [ARG...]
#
# Every pattern counts, those after the '-' too: a pattern that excludes a
# test that is gone is as stale as one that selects it. Exit: the binary's
# own, 1 when a pattern selects nothing or the tests cannot be listed, 2 on
# a usage error.
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: $0 BINARY --gtest_filter=PATTERNS [ARG...]" >&2
    exit 2
fi
binary=$1
shift
filter=
for arg in "$@"; do
    case $arg in
        --gtest_filter=*) filter=${arg#--gtest_filter=} ;;
    esac
done
if [ -z "$filter" ]; then
    echo "$0: no --gtest_filter given for $binary" >&2
    exit 2
fi

IFS=':-' read -ra patterns <<<"$filter"
for pattern in "${patterns[@]}"; do
    [ -n "$pattern" ] || continue
    if ! listed=$("$binary" --gtest_list_tests "--gtest_filter=$pattern" 2>&1); then
        echo "$0: cannot list the tests of $binary:" >&2
        echo "$listed" >&2
        exit 1
    fi
    # A test is listed indented under its suite.
    if ! grep -q '^  [^ ]' <<<"$listed"; then
        echo "$0: the filter's pattern '$pattern' selects no test of $binary" >&2
        exit 1
    fi
done
exec "$binary" "$@"
