#!/usr/bin/env bash
# Benchmarks, on demand: prints tables, asserts nothing.
#   bash bench/run.sh [RUNS]    (default 11; the tables show medians)
# - requests per command path against the protocol's minimum, and the time
#   the commands of brannox-cli (natively) and of the dialog (under Wine)
#   take beyond the device time of a low-speed USB device (the simulated
#   dumper's latency model: 1 ms per control transfer plus 1 ms per 8 bytes
#   of data stage); bench/table.h says what each column is;
# - start-up of Brannox.exe against a bare Win32 program that shows the same
#   dialog template, built the same way,
#   x86_64 under Wine and the i686 release under emulation.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-11}
# A process start under Wine varies far more than a transfer: twice the runs.
starts=$((2 * runs))
bash "$root/scripts/setup.sh" >/dev/null
bash "$root/scripts/build.sh" native win64 >/dev/null

echo "== brannox-cli (native, real libusb 0.1 under umockdev), model: 1 ms per transfer + 1 ms per 8 bytes, median of $runs runs"
BRANNOX_SIM_LATENCY=1000,1000 LD_PRELOAD=libumockdev-preload.so.0 "$root/build/native/bin/cli_bench" "$runs"
echo

bin="$root/build/win64/bin"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  . "$1/scripts/wine-env.sh"
  wine_prepare_prefix
  wine_start_server
  sh "$1/scripts/sim-dlls.sh" install "$1/build/win64/system32"
  trap '\''wine_stop_server; sh "$1/scripts/sim-dlls.sh" restore'\'' EXIT
  cd "$2"
  echo "== Dialog commands (x86_64 under Wine), model: 1 ms per transfer + 1 ms per 8 bytes, median of $3 runs"
  BRANNOX_SIM_LATENCY=1000,1000 wine commands_bench.exe "$3" </dev/null
  echo
  echo "== Start-up to the main window (x86_64 under Wine), median of $4 runs"
  wine startup_bench.exe "$4" bare_dialog.exe Brannox.exe </dev/null
' bench "$root" "$bin" "$runs" "$starts"

# The release exe itself (i686) runs only under emulation, which takes some
# minutes to set up the first time (scripts/i686-emu.sh).
bash "$root/scripts/build.sh" win32 win32-bench >/dev/null
bash "$root/scripts/i686-emu.sh" setup
run="$root/build/win32-bench/run"
rm -rf "$run" && mkdir -p "$run"
cp "$root/build/win32/bin/Brannox.exe" "$root/build/win32-bench/bin/bare_dialog.exe" \
  "$root/build/win32-bench/bin/startup_bench.exe" "$run/"
echo
echo "== Start-up to the main window (i686 release under emulation), median of $starts runs"
# shellcheck disable=SC2016 # expanded inside the emulated root
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  binds=(-b "$2")
  [ -z "${XAUTHORITY:-}" ] || binds+=(-b "$(dirname "$XAUTHORITY")")
  bash "$1/scripts/i686-emu.sh" run "${binds[@]}" -- /bin/sh -c "
    cd \"\$1\" && wine startup_bench.exe \"\$2\" bare_dialog.exe Brannox.exe </dev/null
    rc=\$?
    wineserver -k
    exit \$rc" run "$2" "$3"' bench "$root" "$run" "$starts"
