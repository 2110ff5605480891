#!/usr/bin/env bash
# Installs everything the builds and tests need; safe to run again.
set -euo pipefail

PKGS="cmake make g++ pkg-config libusb-dev umockdev libumockdev-dev libglib2.0-dev
  googletest libgtest-dev libcli11-dev g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64
  wine wine64 xvfb xauth fonts-wqy-microhei imagemagick python3 locales file
  clang libclang-rt-14-dev"
PKGS="$PKGS dpkg-dev lintian help2man man-db groff-base debootstrap bash-completion"  # brannox-cli's Debian package, manual pages and their checks

missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends $missing
fi

# Wine takes its ANSI code page from the locale: zh_CN.UTF-8 gives 936.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi

# The Wine prefix the Windows tests and the tool run in.
. "$(dirname "$0")/wine-env.sh"
wine_prepare_prefix
