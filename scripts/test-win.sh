#!/usr/bin/env bash
# Runs the x86_64 Windows tests under Wine; expects a display (see ./test).
# BRANNOX_WIN_ORDER and BRANNOX_WIN_ROUNDS change their order and count
# (scripts/win-ctest.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-env.sh"
wine_prepare_prefix
wine_start_server
# The simulated DLLs go where a driver install puts the real ones.
sh "$root/scripts/sim-dlls.sh" install "$root/build/win64/system32"
trap 'wine_stop_server; sh "$root/scripts/sim-dlls.sh" restore' EXIT
. "$root/scripts/win-ctest.sh"
cd "$root/build/win64"
win_ctest "$@"
