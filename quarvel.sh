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
        ctest --output-on-failure --no-tests=error -j "$(nproc)" || status=$?
        timing "tests: $((SECONDS - started)) s"
        exit $status
        ;;
    *)
        echo "usage: $0 start|test" >&2
        exit 2
        ;;
esac
