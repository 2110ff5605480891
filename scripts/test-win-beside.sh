#!/usr/bin/env bash
# Runs the Windows tests labelled "beside" (the dialog's single-fault matrix
# with the simulated dumper bound to WinUSB, through the simulated
# winusb.dll and setupapi.dll, put into the prefix's system folder as a
# driver install puts the real ones, and the matrix after a garbled
# restore) in a Wine prefix of their own, so that they can run beside
# scripts/test-win.sh; expects a display of its own (see ./test). Their
# output, the matrices' figures among it, goes to stdout. Ordered and
# repeated as scripts/test-win.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export BRANNOX_WINEPREFIX="${BRANNOX_WINEPREFIX:-$HOME/.cache/brannox/wineprefix}-beside"
. "$root/scripts/wine-env.sh"
wine_prepare_prefix
wine_start_server
sh "$root/scripts/sim-dlls.sh" install "$root/build/win64/system32"
trap 'wine_stop_server; sh "$root/scripts/sim-dlls.sh" restore' EXIT
. "$root/scripts/win-ctest.sh"
cd "$root/build/win64"
# The other run's ctest writes this tree's Testing/ log: this one keeps to
# its own output.
win_ctest -V -L beside "$@" </dev/null
