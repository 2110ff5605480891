#!/usr/bin/env bash
# Runs the release Brannox.exe (build/win32, i686) under emulation
# (scripts/i686-emu.sh). The acceptance driver, built for i686 beside the
# simulated libusb0.dll in build/win32-test, takes it through a backup, a
# write with both questions answered, a start without a dumper, a file
# error (an exception through the lean runtime), and a slow write through
# which the window answers, holds log-off and waits with a close; and runs one backup with
# brannox-cli.exe when that is built; then, beside the simulated winusb.dll,
# a backup and a write over WinUSB, and a dialog left open with
# brannox-cli.exe, and two dialogs, taking turns on one dumper both ways.
# Expects a display: xvfb-run -a -s "-screen 0 1024x768x24" bash scripts/test-i686.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/i686-emu.sh" setup
bash "$root/scripts/build.sh" win32-test

tree=$root/build/win32-test
run=$tree/run
rm -rf "$run"
mkdir -p "$run"
cp "$root/build/win32/bin/Brannox.exe" "$tree/bin/libusb0.dll" "$tree/bin/brannox_acceptance.exe" "$run/"
if [ -f "$root/build/win32/bin/brannox-cli.exe" ]; then
  cp "$root/build/win32/bin/brannox-cli.exe" "$run/"
fi

tests="Commands.BackupCopiesTheCartridgeSaveIntoANewFile"
tests+=":Commands.WriteAnsweredYesStoresTheFileInTheCartridge"
tests+=":Commands.WithoutADumperNothingIsCreated"
tests+=":Commands.WriteOfAMissingFileIsAFileErrorAndTheWindowGoesOn"
tests+=":AliveWindow.*"
tests+=":CommandLine.*"
binds=(-b "$tree")
[ -z "${XAUTHORITY:-}" ] || binds+=(-b "$(dirname "$XAUTHORITY")")
# shellcheck disable=SC2016 # expanded inside the root
bash "$root/scripts/i686-emu.sh" run "${binds[@]}" -- /bin/sh -c '
  cd "$1" && wine brannox_acceptance.exe --gtest_filter="$2" </dev/null
  rc=$?
  wineserver -k
  exit $rc' run "$run" "$tests"

# The same backup and write with the dumper bound to WinUSB: Brannox.exe
# reaches it through the simulated winusb.dll and setupapi.dll beside it
# (Wine loads them for Brannox.exe only, by its per-program overrides).
winusb=$tree/run-winusb
rm -rf "$winusb"
mkdir -p "$winusb"
cp "$run/Brannox.exe" "$run/libusb0.dll" "$run/brannox_acceptance.exe" "$tree/bin/winusb.dll" \
  "$tree/bin/setupapi.dll" "$winusb/"
[ ! -f "$run/brannox-cli.exe" ] || cp "$run/brannox-cli.exe" "$winusb/"
tests="Commands.BackupCopiesTheCartridgeSaveIntoANewFile"
tests+=":Commands.WriteAnsweredYesStoresTheFileInTheCartridge"
# Programs taking turns on one dumper, bound to libusb0 and to WinUSB (the
# tests set each binding, and the overrides brannox-cli.exe needs, themselves).
tests+=":TakingTurns.*"
# shellcheck disable=SC2016 # expanded inside the root
bash "$root/scripts/i686-emu.sh" run "${binds[@]}" -- /bin/sh -c '
  key="HKCU\\Software\\Wine\\AppDefaults\\Brannox.exe\\DllOverrides"
  wine reg add "$key" /v winusb /d native,builtin /f >/dev/null 2>&1 &&
    wine reg add "$key" /v setupapi /d native,builtin /f >/dev/null 2>&1 || exit 1
  cd "$1" && BRANNOX_SIM_BINDING=WinUSB wine brannox_acceptance.exe --gtest_filter="$2" </dev/null
  rc=$?
  wine reg delete "HKCU\\Software\\Wine\\AppDefaults\\Brannox.exe" /f >/dev/null 2>&1
  wineserver -k
  exit $rc' run "$winusb" "$tests"
