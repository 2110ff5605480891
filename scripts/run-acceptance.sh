#!/usr/bin/env bash
# Runs the window-driving kit's tests and the acceptance tests under Wine
# (x86_64 build), from their own build folders; extra args go to ctest.
# Expects a display: xvfb-run -a -s "-screen 0 1024x768x24" bash scripts/run-acceptance.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-env.sh"
wine_prepare_prefix
wine_start_server
trap wine_stop_server EXIT
rc=0
for dir in tests/winkit tests/acceptance; do
  (cd "$root/build/win64/$dir" && ctest --output-on-failure "$@") || rc=1
done
exit $rc
