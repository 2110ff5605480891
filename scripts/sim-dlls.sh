#!/bin/sh
# Puts the simulated libusb0.dll, winusb.dll and setupapi.dll where a driver
# install puts the real ones, the Wine prefix's system folder ($WINEPREFIX:
# system32 is the 64-bit one in the x86_64 tests' prefix, and the only one in
# the 32-bit prefix of the emulated i686 root, as SysWOW64 is what a 32-bit
# program on 64-bit Windows sees as its system folder), and takes them out
# again. Brannox loads those DLLs from the system folder only.
#   sim-dlls.sh install DIR   the three from DIR (build/win64/system32)
#   sim-dlls.sh restore       the folder as it was
# Wine's own winusb.dll and setupapi.dll there are kept aside meanwhile. Wine
# itself goes on using its builtin ones: it loads a native one of these names
# only where WINEDLLOVERRIDES (or an AppDefaults key) says so, as the tests
# that reach the dumper through WinUSB do (tests/win/usb/wine_winusb.sh).
set -eu
system="$WINEPREFIX/drive_c/windows/system32"
kept="$WINEPREFIX/brannox-kept-dlls"
case "${1:-}" in
  install)
    [ -d "$system" ] || { echo "sim-dlls.sh: no Wine prefix at $WINEPREFIX" >&2; exit 1; }
    mkdir -p "$kept"
    for dll in winusb.dll setupapi.dll; do
      # Kept once: after a run that ended before its restore, the file in
      # the system folder is a simulation, and Wine's own is already kept.
      if [ ! -e "$kept/$dll" ] && [ ! -e "$kept/$dll.none" ]; then
        if [ -e "$system/$dll" ]; then cp -p "$system/$dll" "$kept/$dll"; else : >"$kept/$dll.none"; fi
      fi
    done
    for dll in libusb0.dll winusb.dll setupapi.dll; do
      cp "$2/$dll" "$system/$dll"
    done
    ;;
  restore)
    rm -f "$system/libusb0.dll" "$system/libusb0.dll.brannox-kept"
    for dll in winusb.dll setupapi.dll; do
      if [ -e "$kept/$dll" ]; then
        mv -f "$kept/$dll" "$system/$dll"
      elif [ -e "$kept/$dll.none" ]; then
        rm -f "$system/$dll" "$kept/$dll.none"
      fi
    done
    rmdir "$kept" 2>/dev/null || true
    ;;
  *) sed -n '2,13p' "$0" >&2; exit 2 ;;
esac
