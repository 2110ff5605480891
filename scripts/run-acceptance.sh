#!/usr/bin/env bash
# Runs the window-driving kit's tests and the acceptance tests under Wine
# (x86_64 build); extra args go to ctest.
# Expects a display: xvfb-run -a -s "-screen 0 1024x768x24" bash scripts/run-acceptance.sh
set -euo pipefail
exec bash "$(dirname "$0")/test-win.sh" -R '^(winkit|acceptance)\.' "$@"
