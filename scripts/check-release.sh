#!/usr/bin/env bash
# Checks the release exes in a folder (default build/win32/bin): prints each
# one's size, kind and imports, and fails unless Brannox.exe is a PE32 GUI
# program under 256 KiB, brannox-cli.exe (when built) a PE32 console program, and both
# import nothing but DLLs that every Windows has.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/win32/bin}
system_dlls='^(kernel32|user32|gdi32|comctl32|comdlg32|shell32|advapi32|ole32|oleaut32|msvcrt|uxtheme|shlwapi|version)\.dll$'
bad=0

# check EXE SUBSYSTEM: SUBSYSTEM is how objdump names it, "Windows GUI" or "Windows CUI".
check() {
  local exe=$1 want=$2 headers dll
  # objdump for i686 does not read an x86_64 exe: that fails as not PE32.
  headers=$(i686-w64-mingw32-objdump -p "$exe" 2>/dev/null) || headers=""
  echo "$(basename "$exe"): $(stat -c %s "$exe") bytes, $(sed -n 's/^Subsystem[[:space:]]*[0-9a-f]*[[:space:]]*//p' <<<"$headers")"
  # Here-strings, not pipes: grep -q stops reading early, and with pipefail
  # the writer's broken pipe would count as a failure.
  if ! grep -q '^Magic[[:space:]]*010b[[:space:]]*(PE32)$' <<<"$headers"; then
    echo "  FAILED: not a 32-bit PE: $(file -b "$exe")"; bad=1
  fi
  if ! grep -q "^Subsystem[[:space:]]*[0-9a-f]*[[:space:]]*($want)$" <<<"$headers"; then
    echo "  FAILED: not a $want program"; bad=1
  fi
  for dll in $(awk '/DLL Name:/ {print tolower($3)}' <<<"$headers"); do
    if [[ $dll =~ $system_dlls ]]; then
      echo "  imports $dll"
    else
      echo "  FAILED: imports $dll, which is not a system DLL"; bad=1
    fi
  done
}

if [ -f "$bin/Brannox.exe" ]; then
  check "$bin/Brannox.exe" "Windows GUI"
  # The dialog stays small: under 256 KiB.
  if [ "$(stat -c %s "$bin/Brannox.exe")" -ge 262144 ]; then
    echo "  FAILED: Brannox.exe is 256 KiB or more"; bad=1
  fi
else
  echo "FAILED: no $bin/Brannox.exe"; bad=1
fi
if [ -f "$bin/brannox-cli.exe" ]; then
  check "$bin/brannox-cli.exe" "Windows CUI"
fi
[ $bad = 0 ] && echo "release exes: PE32, system DLLs only"
exit $bad
