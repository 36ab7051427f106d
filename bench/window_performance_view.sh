#!/usr/bin/env bash
# Performance in the desktop window over 500 saved audits (their whole
# history about 44 MB of text), as the window test
# DesktopWindow.FiveHundredSavedAuditsKeepTheBridgeAnswering sets it up: the
# gateway stand-in's demo project, the audits written into the window's
# database, the page signed in. VISITS visits (5 unless given), each a click
# on Performance and, once it has settled and two seconds have passed, a
# click on Overview, while the page sends a cheap command every 100 ms. Per
# visit, measured in the page: when Performance first shows, when it has
# settled (its 50 pages listed), how long Overview took to show after its
# click, the slowest answer to another call, the page thread's longest stall
# (the largest lateness of a 10 ms timer); and the window process's RSS
# after the visit, with its growth per visit after the first.
#   dbus-run-session -- xvfb-run --auto-servernum --server-args="-screen 0 1600x1000x24" \
#     bench/window_performance_view.sh BUILD_DIR [VISITS]
# BUILD_DIR: a build with `pellark`, `pellark-window` and `test_window_e2e`.
set -euo pipefail
build="$1" visits="${2:-5}"
cd "$build"
PELLARK_BENCH_VISITS="$visits" NO_AT_BRIDGE=1 \
  ./test_window_e2e --gtest_filter='DesktopWindow.FiveHundredSavedAuditsKeepTheBridgeAnswering' |
  grep -E '^(visit [0-9]|window RSS growth|\[  (PASSED|FAILED) )'
