#!/usr/bin/env bash
# Installs what is missing, builds, then starts the tester or runs the test suite.
#   ./quarvel.sh start [program options]   install, build and start the tester
#   ./quarvel.sh test                      install, build and run every test
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")"

action=${1:-start}
shift || true

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build

case "$action" in
    start)
        exec build/bin/quarvel "$@"
        ;;
    test)
        cd build
        ctest --output-on-failure --no-tests=error -j "$(nproc)"
        ;;
    *)
        echo "usage: $0 start|test" >&2
        exit 2
        ;;
esac
