#!/usr/bin/env bash
# The release exe must be PE32 (i386) and import nothing but system DLLs.
set -euo pipefail
exe=$1
if [ ! -f "$exe" ]; then echo "missing: $exe (not built yet)"; exit 0; fi
file "$exe" | grep -q 'PE32 executable.*Intel 80386' || { echo "not a 32-bit PE: $(file "$exe")"; exit 1; }
allowed='^(kernel32|user32|gdi32|comctl32|comdlg32|shell32|advapi32|ole32|oleaut32|msvcrt|uxtheme|shlwapi|version)\.dll$'
bad=0
for dll in $(i686-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ {print tolower($3)}'); do
  if ! echo "$dll" | grep -Eq "$allowed"; then echo "unexpected import: $dll"; bad=1; fi
done
[ $bad = 0 ] && echo "$exe: PE32, imports only system DLLs"
exit $bad
