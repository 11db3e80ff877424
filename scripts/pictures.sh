#!/usr/bin/env bash
# Takes the pictures in doc/ anew from the window as it is now, and puts every
# one that doc/ holds in its place; the manual shows them, and the manual's
# PDF is written anew at the next build when a picture it names changed.
#
#   scripts/pictures.sh          the window tests' pictures, under Xvfb
#   scripts/pictures.sh --net    also the whole run's (mainwindow.png,
#                                reporttab.png): root and the test network
#
# The paths the pictures show are a user's own: while taking pictures the
# window tests keep the files their windows show in $HOME/Quarvel (made for
# the test, removed after). As root, the run gets a home of its own,
# /home/tester, on a tmpfs mounted over /home in a mount namespace of its own:
# nothing under the machine's /home is touched.
set -euo pipefail
script=$(readlink -f "$0")
cd "$(dirname "$script")/.."
root=$PWD
build=${QUARVEL_BUILD:-$root/build}
net=no
[ "${1:-}" = --net ] && net=yes

if [ "$(id -u)" = 0 ] && [ -z "${QUARVEL_PICTURES_HOME:-}" ]; then
    exec unshare --mount --propagation private bash -c '
        mount -t tmpfs quarvel-pictures /home && mkdir /home/tester &&
        QUARVEL_PICTURES_HOME=1 HOME=/home/tester exec "$0" "$@"' "$script" "$@"
fi

targets=(gui_test)
[ $net = yes ] && targets+=(window_net_test)
cmake --build "$build" --target "${targets[@]}" >/dev/null

shots=$build/pictures
rm -rf "$shots"
mkdir -p "$shots"
# A filter that selects no test fails rather than taking no pictures.
xvfb() {
    xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb QUARVEL_SCREENSHOT_DIR="$shots" \
        "$root/tests/support/gtest-filtered.sh" "$@"
}
cd "$build/bin"
xvfb ./gui_test --gtest_filter='MainWindowTest.*:Preferences.*' --gtest_brief=1
if [ $net = yes ]; then
    # This test always leaves its pictures in build/screenshots.
    xvfb ./window_net_test --gtest_filter='WindowRun.WholeRunFromTheWindow*' --gtest_brief=1
    cp "$build"/screenshots/{mainwindow,reporttab}.png "$shots"/
fi

for picture in "$shots"/*.png; do
    name=$(basename "$picture")
    if [ -f "$root/doc/$name" ]; then
        cp "$picture" "$root/doc/$name"
        echo "doc/$name"
    fi
done
