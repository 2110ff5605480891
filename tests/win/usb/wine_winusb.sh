#!/bin/sh
# Runs a Windows test under Wine with the simulated winusb.dll and
# setupapi.dll beside it loaded instead of Wine's own.
WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winusb,setupapi=n,b" exec wine "$@"
