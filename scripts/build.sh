#!/usr/bin/env bash
# Builds one or more of the trees: native, win64, win32, fuzz (default: these
# four), deb: brannox-cli and its manual pages alone, for the Debian package
# (scripts/package.sh), win32-test: the i686 simulated libusb0.dll, winusb.dll and setupapi.dll, the planted DLL and the acceptance driver
# that run the release exe under emulation (scripts/test-i686.sh), and
# win32-bench: the i686 start-up benchmark, built like the release
# (bench/run.sh).
# BRANNOX_CMAKE_ARGS, if set, goes to every configure (settings such as
# -DBRANNOX_DUMPER_MANUFACTURER=...); the cache keeps it afterwards.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(native win64 win32 fuzz)
# The Windows test trees are built at -O1, not CMake's -O3 for Release:
# what they build is tested, never shipped (the release is win32, at -Os),
# and -O3 costs a quarter more compile time, most of it in the tests.
lean=(-DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG")
for t in "${targets[@]}"; do
  type=Release toolchain="" args=() only=()
  case "$t" in
    native) ;;
    deb) args=(-DBRANNOX_TESTS=OFF) only=(--target brannox-cli manual_pages) ;;
    win64) toolchain=mingw-x86_64 args=("${lean[@]}") ;;
    win32) type=MinSizeRel toolchain=mingw-i686-release args=(-DBRANNOX_TESTS=OFF) ;;
    win32-test) toolchain=mingw-i686 args=(-DBRANNOX_PROGRAM=OFF "${lean[@]}") only=(--target libusb0_sim winusb_sim setupapi_sim planted_dll brannox_acceptance) ;;
    win32-bench) type=MinSizeRel toolchain=mingw-i686-release args=(-DBRANNOX_TESTS=OFF -DBRANNOX_BENCH=ON -DBRANNOX_PROGRAM=ON)
      only=(--target bare_dialog startup_bench) ;;
    # The two targets alone: the save/ libraries the tree also holds take
    # them nothing, and cost a build with the sanitizers.
    fuzz) args=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DBRANNOX_FUZZ=ON)
      only=(--target name_pattern_fuzz string_descriptor_fuzz) ;;
    *) echo "unknown build: $t" >&2; exit 2 ;;
  esac
  fresh=()
  if [ -n "$toolchain" ]; then
    toolchain=$root/cmake/$toolchain.cmake
    args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
    # CMake keeps the compilers and flags a tree was first made with: after a
    # change of its toolchain files the tree is made afresh.
    stamp=$root/build/$t/toolchain.sha256
    want=$(cat "$toolchain" "$root/cmake/mingw-common.cmake" | sha256sum)
    cache=$root/build/$t/CMakeCache.txt
    if [ -f "$cache" ] && [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
      fresh=(--fresh)
      # Dumper settings pinned earlier outlive the remake.
      while IFS= read -r setting; do args+=("-D$setting"); done < <(
        grep -E '^BRANNOX_(DUMPER_MANUFACTURER|WRITE_MASK|SIM_MANUFACTURER):' "$cache" || true)
    fi
  fi
  # shellcheck disable=SC2086 # the settings are separate words
  cmake "${fresh[@]}" -S "$root" -B "$root/build/$t" -DCMAKE_BUILD_TYPE=$type "${args[@]}" ${BRANNOX_CMAKE_ARGS:-} >/dev/null
  [ -z "$toolchain" ] || echo "$want" >"$stamp"
  cmake --build "$root/build/$t" -j "$(nproc)" "${only[@]}"
done
