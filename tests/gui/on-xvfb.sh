#!/usr/bin/env bash
# Runs a window test binary on an X server of its own (Xvfb), drawn through
# xcb:
#   on-xvfb.sh BINARY [ARG...]
# Listing the binary's tests (--gtest_list_tests, as test discovery does at
# build time) draws nothing and needs no X server: it runs as it is.
case " $* " in
    *" --gtest_list_tests "*) exec "$@" ;;
esac
exec xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$@"
