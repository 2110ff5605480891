#!/usr/bin/env bash
# Checks the release exes in a folder (default build/win32/bin): prints each
# one's size, kind and imports, and fails unless Brannox.exe is a PE32 GUI
# program, brannox-cli.exe (when built) a PE32 console program, and both
# import nothing but KnownDLLs. The dialog's size against its 256 KiB
# target is a figure, printed, not a check: a fix that needs bytes must
# never be held back by it.
#
# A DLL imported at load time is looked for in the program's own folder
# before the system folder, unless it is one of Windows' KnownDLLs, which
# the loader always takes from the system ("Dynamic-link library search
# order" on Microsoft Learn). Users run Brannox from their Downloads folder,
# where any file may land: so the exes import KnownDLLs only, and bind every
# other DLL at run time from the system folder (dumper/win32/system_library.h).
# The list is the registry key that holds them,
#   HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs,
# as Windows 10 (22H2) and Windows 11 (23H2) have it, without the WOW64 and
# x86-emulation DLLs that no program imports. comctl32, uxtheme, version,
# winmm and the like are not in it, and so are refused here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/win32/bin}
known_dlls='^(advapi32|clbcatq|combase|comdlg32|coml2|difxapi|gdi32|gdiplus|imagehlp|imm32|kernel32|msctf|msvcrt|normaliz|nsi|ole32|oleaut32|psapi|rpcrt4|sechost|setupapi|shcore|shell32|shlwapi|user32|wldap32|ws2_32)\.dll$'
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
    if [[ $dll =~ $known_dlls ]]; then
      echo "  imports $dll"
    else
      echo "  FAILED: imports $dll, which is not a KnownDLL: Windows would look for it beside the program first"; bad=1
    fi
  done
}

if [ -f "$bin/Brannox.exe" ]; then
  check "$bin/Brannox.exe" "Windows GUI"
  size=$(stat -c %s "$bin/Brannox.exe")
  echo "  size: $size bytes (target: under 262144, 256 KiB)"
else
  echo "FAILED: no $bin/Brannox.exe"; bad=1
fi
if [ -f "$bin/brannox-cli.exe" ]; then
  check "$bin/brannox-cli.exe" "Windows CUI"
fi
[ $bad = 0 ] && echo "release exes: PE32, KnownDLLs only"
exit $bad
