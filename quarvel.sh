#!/usr/bin/env bash
# Installs what is missing, builds, then starts the tester or runs the test suite.
#   ./quarvel.sh start [program options]   install, build and start the tester
#   ./quarvel.sh test                      install, build and run every test
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")"

action=${1:-start}
shift || true

# Wall times go to $QUARVEL_TIMING_FILE when set (.ci/run prints them).
timing() {
    if [ -n "${QUARVEL_TIMING_FILE:-}" ]; then
        echo "$1" >>"$QUARVEL_TIMING_FILE"
    fi
}

bash scripts/install-deps.sh
started=$SECONDS
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
timing "build: $((SECONDS - started)) s"

case "$action" in
    start)
        # The working folder holds the MN description, the object lists and
        # the user manual the tester reads.
        cd build/bin
        exec ./QuarvelGUI "$@"
        ;;
    test)
        cd build
        started=$SECONDS
        status=0
        # In both steps a test that fails runs once more: its output stays in
        # the log, but a busy machine (no real-time priority there) that made
        # a cycle late or a StatusResponse missed does not fail the suite.
        ctest --output-on-failure --no-tests=error --repeat until-pass:2 -j "$(nproc)" -LE '^(verdict|wire)$' || status=$?
        timing "tests: $((SECONDS - started)) s"
        # The verdict rows and the other whole runs on the wire wait on the
        # device far more than they compute: several run side by side, each
        # on a test network of its own.
        rows_started=$SECONDS
        side_jobs=$(( $(nproc) * 4 ))
        [ "$side_jobs" -gt 8 ] && side_jobs=8
        ctest --output-on-failure --no-tests=error --repeat until-pass:2 -j "$side_jobs" -L '^(verdict|wire)$' || status=$?
        timing "verdict rows and wire runs: $((SECONDS - rows_started)) s ($side_jobs side by side)"
        exit $status
        ;;
    *)
        echo "usage: $0 start|test" >&2
        exit 2
        ;;
esac
