#!/usr/bin/env bash
# Runs the release Brannox.exe (build/win32, i686) under emulation
# (scripts/i686-emu.sh). The simulated libusb0.dll, winusb.dll and
# setupapi.dll, built for i686 in build/win32-test, go into the emulated
# 32-bit prefix's system folder (what a 32-bit program sees as its system
# folder, as SysWOW64 on 64-bit Windows), where a driver install puts the
# real ones, for the run's time (scripts/sim-dlls.sh). The acceptance
# driver, built there too, takes Brannox.exe through a backup, a write with
# both questions answered, a start without a dumper, a file error (an
# exception through the lean runtime), and a slow write through which the
# window answers, holds log-off and waits with a close; runs one backup with
# brannox-cli.exe when that is built; starts it with paths as the shell
# does (shell32 bound at run time, stdcall in 32-bit); plants a winusb.dll, setupapi.dll
# and libusb0.dll beside copies of both programs, none of which they may
# load; then a backup and a write over WinUSB, and a dialog left open with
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
cp "$root/build/win32/bin/Brannox.exe" "$tree/bin/brannox_acceptance.exe" "$tree/bin/planted.dll" "$run/"
if [ -f "$root/build/win32/bin/brannox-cli.exe" ]; then
  cp "$root/build/win32/bin/brannox-cli.exe" "$run/"
fi

tests="Commands.BackupCopiesTheCartridgeSaveIntoANewFile"
tests+=":Commands.WriteAnsweredYesStoresTheFileInTheCartridge"
tests+=":Commands.WithoutADumperNothingIsCreated"
tests+=":Commands.WriteOfAMissingFileIsAFileErrorAndTheWindowGoesOn"
tests+=":AliveWindow.*"
tests+=":CommandLine.*"
tests+=":StartedWith.*"
tests+=":Planted.*"
binds=(-b "$tree" -b "$root/scripts")
[ -z "${XAUTHORITY:-}" ] || binds+=(-b "$(dirname "$XAUTHORITY")")
# shellcheck disable=SC2016 # expanded inside the root
bash "$root/scripts/i686-emu.sh" run "${binds[@]}" -- /bin/sh -c '
  sh "$3/sim-dlls.sh" install "$4" || exit 1
  cd "$1" && wine brannox_acceptance.exe --gtest_filter="$2" </dev/null
  rc=$?
  wineserver -k
  sh "$3/sim-dlls.sh" restore
  exit $rc' run "$run" "$tests" "$root/scripts" "$tree/system32"

# The same backup and write with the dumper bound to WinUSB: Brannox.exe
# reaches it through the simulated winusb.dll and setupapi.dll of the system
# folder (Wine loads them for Brannox.exe only, by its per-program overrides).
tests="Commands.BackupCopiesTheCartridgeSaveIntoANewFile"
tests+=":Commands.WriteAnsweredYesStoresTheFileInTheCartridge"
# Programs taking turns on one dumper, bound to libusb0 and to WinUSB (the
# tests set each binding, and the overrides brannox-cli.exe needs, themselves).
tests+=":TakingTurns.*"
# shellcheck disable=SC2016 # expanded inside the root
bash "$root/scripts/i686-emu.sh" run "${binds[@]}" -- /bin/sh -c '
  sh "$3/sim-dlls.sh" install "$4" || exit 1
  key="HKCU\\Software\\Wine\\AppDefaults\\Brannox.exe\\DllOverrides"
  wine reg add "$key" /v winusb /d native,builtin /f >/dev/null 2>&1 &&
    wine reg add "$key" /v setupapi /d native,builtin /f >/dev/null 2>&1 || exit 1
  cd "$1" && BRANNOX_SIM_BINDING=WinUSB wine brannox_acceptance.exe --gtest_filter="$2" </dev/null
  rc=$?
  wine reg delete "HKCU\\Software\\Wine\\AppDefaults\\Brannox.exe" /f >/dev/null 2>&1
  wineserver -k
  sh "$3/sim-dlls.sh" restore
  exit $rc' run "$run" "$tests" "$root/scripts" "$tree/system32"
