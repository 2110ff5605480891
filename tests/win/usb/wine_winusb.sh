#!/bin/sh
# Runs a Windows test under Wine with the simulated winusb.dll and
# setupapi.dll of the prefix's system folder (scripts/sim-dlls.sh) loaded
# instead of Wine's own builtin ones.
WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winusb,setupapi=n,b" exec wine "$@"
