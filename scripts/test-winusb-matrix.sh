#!/usr/bin/env bash
# Runs the dialog's single-fault matrix with the simulated dumper bound to
# WinUSB (through the simulated winusb.dll and setupapi.dll, put into the
# prefix's system folder as a driver install puts the real ones), in a Wine
# prefix of its own so that it can run beside scripts/test-win.sh; expects
# a display of its own (see ./test). Prints the matrix's figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export BRANNOX_WINEPREFIX="${BRANNOX_WINEPREFIX:-$HOME/.cache/brannox/wineprefix}-winusb"
. "$root/scripts/wine-env.sh"
wine_prepare_prefix
wine_start_server
sh "$root/scripts/sim-dlls.sh" install "$root/build/win64/system32"
trap 'wine_stop_server; sh "$root/scripts/sim-dlls.sh" restore' EXIT
cd "$root/build/win64/bin"
BRANNOX_TEST_DUMPER_LOCK=brannox-test-winusb BRANNOX_SIM_BINDING=WinUSB,WinUSB,WinUSB,WinUSB \
  "$root/tests/win/usb/wine_winusb.sh" fault_matrix_test.exe \
  --gtest_filter=FaultMatrix.NoSaveIsLostUnderAnySingleFault </dev/null
