#!/usr/bin/env bash
# Builds one or more of the trees: native, win64, win32, fuzz (default: all).
# BRANNOX_CMAKE_ARGS, if set, goes to every configure (settings such as
# -DBRANNOX_DUMPER_MANUFACTURER=...); the cache keeps it afterwards.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(native win64 win32 fuzz)
for t in "${targets[@]}"; do
  case "$t" in
    native) args=() ;;
    win64) args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake") ;;
    win32) args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DBRANNOX_TESTS=OFF) ;;
    fuzz) args=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DBRANNOX_FUZZ=ON) ;;
    *) echo "unknown build: $t" >&2; exit 2 ;;
  esac
  # shellcheck disable=SC2086 # the settings are separate words
  cmake -S "$root" -B "$root/build/$t" -DCMAKE_BUILD_TYPE=Release "${args[@]}" ${BRANNOX_CMAKE_ARGS:-} >/dev/null
  cmake --build "$root/build/$t" -j "$(nproc)"
done
