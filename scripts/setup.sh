#!/usr/bin/env bash
# Installs everything the builds and tests need; safe to run again.
#
# This is the one place that installs host packages, and it runs before
# anything else: an install that upgrades libc or locales while a test runs
# would pull the ground from under it. Everything it makes besides packages
# is made the way a later upgrade keeps (the locale through /etc/locale.gen).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

PKGS="cmake make g++ pkg-config libusb-dev umockdev libumockdev-dev libglib2.0-dev
  googletest libgtest-dev libcli11-dev g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64
  wine wine64 xvfb xauth fonts-wqy-microhei imagemagick python3 locales file
  clang libclang-rt-14-dev"
# The i686 emulation's host side (scripts/i686-emu.sh): the root's packages
# are fetched and unpacked with mmdebstrap, and its two helpers are compiled
# here, one of them 32-bit.
PKGS="$PKGS mmdebstrap gcc libc6-dev gcc-multilib"
# brannox-cli's Debian package, its manual pages, and their checks (the
# install check's throwaway root is made with debootstrap).
PKGS="$PKGS dpkg-dev lintian help2man man-db groff-base bash-completion debootstrap"

missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  # shellcheck disable=SC2086 # one word per package
  apt-get install -y --no-install-recommends $missing
fi

. "$here/locale.sh"
# Wine takes its ANSI code page from the locale: zh_CN.UTF-8 gives 936,
# en_US.UTF-8 1252 and ja_JP.UTF-8 932. A locale made with localedef alone
# is lost when the locales package (or a dpkg-reconfigure) runs locale-gen
# again; one listed in /etc/locale.gen is made again each time.
generate=false
for locale in $BRANNOX_LOCALES; do
  line=$(brannox_locale_gen_line "$locale")
  if ! grep -qx "$line" /etc/locale.gen 2>/dev/null; then
    # The package's own commented line, or a line of ours where there is none.
    sed -i "s/^# *$line *\$/$line/" /etc/locale.gen 2>/dev/null || true
    grep -qx "$line" /etc/locale.gen 2>/dev/null || echo "$line" >>/etc/locale.gen
    generate=true
  fi
done
if $generate || ! brannox_locale_present; then
  locale-gen
fi

# The Wine prefix the Windows tests and the tool run in. A new process: this
# one started before the locale existed, and its C library would not see it.
bash -c '. "$1/wine-env.sh" && wine_prepare_prefix' prefix "$here"
