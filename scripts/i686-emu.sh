#!/usr/bin/env bash
# Runs 32-bit (i686) Windows programs on this x86_64 machine, whose kernel
# executes no 32-bit x86 code at all.
#
# An i386 Debian root holds Debian's 32-bit Wine; every i386 program in it
# runs under QEMU user-mode emulation, reached through a binfmt_misc instance
# private to a user namespace. The host's package architectures, its Wine and
# its global binfmt_misc stay as they are: never add i386 or wine32 here.
#
#   scripts/i686-emu.sh prepare
#       The host side only: checks the host packages (scripts/setup.sh
#       installs them), fetches qemu, builds the namespace helper.
#   scripts/i686-emu.sh setup
#       prepare, then builds the root and its prefix where missing; quick
#       when nothing is.
#   scripts/i686-emu.sh run [-b DIR]... [--] CMD [ARGS...]
#       Runs CMD in the root with Wine's environment. Each DIR (and the X
#       socket folder) is bound into the root at its own path, so Windows
#       programs see host folders as Z:\<path>. Runs take turns.
#
# All of it lives under ~/.cache/brannox/i686 (BRANNOX_I686_CACHE). Each part
# keeps the hash of its recipe beside it and is built again when that changes.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cache=${BRANNOX_I686_CACHE:-$HOME/.cache/brannox/i686}
root=$cache/root
qemu=$cache/qemu/usr/bin/qemu-i386
userns_run=$cache/userns_run

SUITE=bookworm
# Bookworm's own qemu 7.2 spends about a minute of CPU in every Wine process;
# 10.0 from bookworm-backports does not.
QEMU_VERSION="1:10.0.2+ds-2+deb13u1~bpo12+1"
ROOT_PACKAGES="wine wine32 locales fonts-wqy-microhei"
PREFIX=/root/.wine
HOST_PACKAGES="mmdebstrap gcc libc6-dev gcc-multilib"

# The Debian archive that serves $SUITE, from the host's apt configuration;
# found once by setup and used from then on.
. "$here/apt-archive.sh"
archive=""
find_archive() { archive=$(debian_archive "$SUITE"); }
mirror() { echo "$archive"; }

log() { echo "[i686 $(date +%T)] $*" >&2; }
hash_of() { sha256sum | cut -c1-16; }
# True when `file` holds `hash`.
current() { [ -f "$1" ] && [ "$(cat "$1")" = "$2" ]; }

lock() {
  mkdir -p "$cache"
  exec 9>"$cache/.lock"
  flock 9
}

# scripts/setup.sh installs these with every other host package, before
# anything runs beside it: here they are only checked.
host_packages() {
  local missing="" p
  for p in $HOST_PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  echo "i686-emu.sh: host packages missing:$missing; run scripts/setup.sh first" >&2
  exit 1
}

# qemu-user from bookworm-backports, fetched with an apt configuration of our
# own (the host's sources and lists stay as they are) and only unpacked.
fetch_qemu() {
  local stamp=$cache/qemu.recipe want
  want=$(echo "$QEMU_VERSION" | hash_of)
  current "$stamp" "$want" && [ -x "$qemu" ] && return 0
  log "fetching qemu-user $QEMU_VERSION"
  local apt=$cache/apt
  rm -rf "$apt" "$cache/qemu"
  mkdir -p "$apt/lists/partial" "$apt/archives/partial"
  echo "deb $(mirror) $SUITE-backports main" >"$apt/sources.list"
  local opts=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
              -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt" -o Dir::Cache::archives="$apt/archives"
              -o APT::Architectures::=amd64 -o APT::Sandbox::User=root)
  apt-get "${opts[@]}" update >/dev/null
  (cd "$apt" && { apt-get "${opts[@]}" download "qemu-user=$QEMU_VERSION" ||
                  apt-get "${opts[@]}" download "qemu-user/$SUITE-backports"; })
  dpkg-deb -x "$apt"/qemu-user_*.deb "$cache/qemu"
  rm -rf "$apt"
  "$qemu" --version | sed -n 1p >&2
  echo "$want" >"$stamp"
}

build_userns_run() {
  local stamp=$cache/userns_run.recipe want
  want=$(hash_of <"$here/i686/userns_run.c")
  current "$stamp" "$want" && [ -x "$userns_run" ] && return 0
  gcc -O2 -Wall -Wextra -o "$userns_run" "$here/i686/userns_run.c"
  echo "$want" >"$stamp"
}

# The command, run inside the root by `enter`: a private binfmt_misc sends
# i386 ELF files to qemu (flag F opens qemu now, so it still works after the
# chroot), then proc, /dev, the X socket folder and the given folders, then
# the chroot with a clean environment.
# shellcheck disable=SC2016 # expanded by the inner shell
inner='
set -e
root=$1 qemu=$2 nbinds=$3
shift 3
binds=("${@:1:$nbinds}")
shift "$nbinds"
mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
magic="\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00"
mask="\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff"
printf "%s" ":qemu-i386:M::$magic:$mask:$qemu:OCF" >/proc/sys/fs/binfmt_misc/register
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mkdir -p "$root/tmp/.X11-unix"
[ -d /tmp/.X11-unix ] && mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
for d in "${binds[@]}"; do
  mkdir -p "$root$d"
  mount --bind "$d" "$root$d"
done
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
exec chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 \
  PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin \
  DISPLAY="${DISPLAY:-}" XAUTHORITY="${XAUTHORITY:-}" \
  WINEPREFIX='"$PREFIX"' WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" "$@"
'

# enter [-b DIR]... [--] CMD [ARGS...]
enter() {
  local binds=()
  while [ $# -gt 0 ]; do
    case "$1" in
      -b) binds+=("$(cd "$2" && pwd)"); shift 2 ;;
      --) shift; break ;;
      *) break ;;
    esac
  done
  [ $# -gt 0 ] || set -- /bin/bash
  "$userns_run" /bin/bash -c "$inner" inner "$root" "$qemu" "${#binds[@]}" "${binds[@]}" "$@"
}

# The i386 Debian root with the 32-bit Wine and the zh_CN.UTF-8 locale, in
# which Wine's code page is 936. No package is installed under emulation:
# apt resolves and fetches here, natively, and the packages are only unpacked:
# the Essential set, usr-is-merged (else usrmerge and perl come in for
# init-system-helpers) and $ROOT_PACKAGES with what they depend on. No
# maintainer script runs; configure_root does what the runs here need of
# theirs. /bin, /sbin and /lib are links into /usr, as in any new bookworm.
build_root() {
  log "unpacking $ROOT_PACKAGES and the Essential set ($SUITE, i386)"
  # shellcheck disable=SC2016 # expanded by mmdebstrap's hook shell
  mmdebstrap --quiet --mode=root --variant=extract --architectures=i386 --skip=check/signed-by \
    --setup-hook='for d in bin sbin lib; do ln -s "usr/$d" "$1/$d"; mkdir -p "$1/usr/$d"; done' \
    --include='?essential' --include="usr-is-merged,${ROOT_PACKAGES// /,}" \
    "$SUITE" "$root" "$(mirror)"
  configure_root
  make_locale
}

# Natively, what the skipped maintainer scripts leave that Wine and the
# shell scripts run in the root rely on.
configure_root() {
  # base-passwd's users and groups (Wine looks up the prefix's owner) and
  # libc-bin's name service switch.
  cp "$root/usr/share/base-passwd/passwd.master" "$root/etc/passwd"
  cp "$root/usr/share/base-passwd/group.master" "$root/etc/group"
  cp "$root/usr/share/libc-bin/nsswitch.conf" "$root/etc/nsswitch.conf"
  root_alternatives
  wine_builtin_zlib
  # fontconfig-config's, with its questions' defaults: slight hinting, no
  # bitmap fonts.
  ln -s /usr/share/fontconfig/conf.avail/10-hinting-slight.conf "$root/etc/fonts/conf.d/"
  ln -s /usr/share/fontconfig/conf.avail/70-no-bitmaps.conf "$root/etc/fonts/conf.d/"
  mkdir -p "$root/usr/local/share/fonts"
  # The host's ldconfig reads the i386 libraries as well as its own and
  # writes the cache the root's ld.so reads.
  ldconfig -r "$root"
}

# The links the packages' postinsts make with update-alternatives: wine's
# (wine, wineserver, wineboot, ... to their -stable names, at wine's
# priority), awk, which and pager. The host's update-alternatives keeps
# them in the root's own database.
root_alternatives() {
  local ua=(update-alternatives --quiet --root "$root") slaves=() f name
  for f in "$root"/usr/bin/*-stable; do
    name=$(basename "$f" -stable)
    [ "$name" = wine ] || slaves+=(--slave "/usr/bin/$name" "$name" "/usr/bin/$name-stable")
  done
  "${ua[@]}" --install /usr/bin/wine wine /usr/bin/wine-stable 70 "${slaves[@]}"
  "${ua[@]}" --install /usr/bin/awk awk /usr/bin/mawk 5 --slave /usr/bin/nawk nawk /usr/bin/mawk
  "${ua[@]}" --install /usr/bin/which which /usr/bin/which.debianutils 0
  "${ua[@]}" --install /usr/bin/pager pager /bin/more 50
}

# libwine's postinst: Wine's own DLLs import zlib1.dll, which it loads only
# as a builtin one: libz-mingw-w64's, its DOS stub marked "Wine builtin DLL".
wine_builtin_zlib() {
  local pair in out
  for pair in i686:i386 x86_64:x86_64; do
    in=$root/usr/${pair%:*}-w64-mingw32/lib/zlib1.dll
    out=$root/usr/lib/i386-linux-gnu/wine/${pair#*:}-windows/zlib1.dll
    { head -c 64 "$in"; printf 'Wine builtin DLL'; head -c 16 /dev/zero; tail -c +97 "$in"; } >"$out"
  done
}

# zh_CN.UTF-8 in the root's locale archive, compiled by the host's localedef
# from the root's own sources; the root's C library must then load it (one
# short emulated run). Where it does not, a host of another glibc, the
# root's localedef makes it, under emulation.
make_locale() {
  rm -f "$root/usr/lib/locale/locale-archive"
  I18NPATH=$root/usr/share/i18n LC_ALL=C localedef --prefix="$root" -i zh_CN -f UTF-8 zh_CN.UTF-8 >/dev/null 2>&1 || true
  [ "$(enter /usr/bin/locale charmap 2>/dev/null)" = UTF-8 ] && return 0
  log "the host's localedef did not do for the root: localedef under emulation"
  rm -f "$root/usr/lib/locale/locale-archive"
  enter /usr/bin/env LC_ALL=C LANG=C localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
}

# Wine under qemu gets every CPU fault with trap number -1 and raises an
# illegal instruction instead of an access violation; trapno_fix.c repairs it.
install_trapno_fix() {
  local stamp=$root/opt/brannox/trapno_fix.recipe want
  want=$(hash_of <"$here/i686/trapno_fix.c")
  current "$stamp" "$want" && return 0
  mkdir -p "$root/opt/brannox"
  gcc -m32 -O2 -Wall -Wextra -shared -fPIC -o "$root/opt/brannox/trapno_fix.so" "$here/i686/trapno_fix.c" -ldl
  echo /opt/brannox/trapno_fix.so >"$root/etc/ld.so.preload"
  echo "$want" >"$stamp"
}

# Wine in the root needs zh_CN.UTF-8 for code page 936 and Chinese file names.
root_locale_present() {
  localedef --list-archive "$root/usr/lib/locale/locale-archive" 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'
}

# A 32-bit prefix with a virtual desktop, as the x86_64 tests use: no wait
# for a window manager at every closed window.
make_prefix() {
  log "creating the 32-bit Wine prefix"
  enter /bin/sh -c "wineboot -i >/dev/null 2>&1; wineserver -w
    wine reg add 'HKCU\\Software\\Wine\\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    wine reg add 'HKCU\\Software\\Wine\\Explorer\\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
    wineserver -w"
  [ -s "$root$PREFIX/system.reg" ]
  # The first Wine process wrote fontconfig's cache of the root's fonts;
  # without it each one would scan them again, under emulation.
  compgen -G "$root/var/cache/fontconfig/*.cache-*" >/dev/null || {
    echo "i686-emu.sh: no fontconfig cache in the root after wineboot" >&2
    return 1
  }
}

# The host side: packages checked, qemu fetched, the namespace helper built.
# Quick when done; ./test runs it before anything runs beside it.
prepare() {
  [ "$(id -u)" = 0 ] || { echo "i686-emu.sh: must run as root" >&2; exit 1; }
  host_packages
  find_archive
  fetch_qemu
  build_userns_run
}

setup() {
  lock
  prepare
  local want
  # The recipe: build_root and every function it calls.
  want=$( { declare -f build_root configure_root root_alternatives wine_builtin_zlib make_locale
           echo "$SUITE $ROOT_PACKAGES $QEMU_VERSION"; } | hash_of)
  if ! current "$cache/root.recipe" "$want"; then
    rm -rf "$root" "$cache/root.recipe"
    build_root
    echo "$want" >"$cache/root.recipe"
  fi
  root_locale_present || make_locale
  install_trapno_fix
  want=$(declare -f make_prefix | hash_of)
  if ! current "$root$PREFIX/.brannox-recipe" "$want"; then
    rm -rf "${root:?}$PREFIX"
    make_prefix
    echo "$want" >"$root$PREFIX/.brannox-recipe"
  fi
}

case "${1:-}" in
  prepare) lock; prepare ;;
  setup) setup ;;
  run)
    shift
    lock
    root_locale_present || {
      echo "i686-emu.sh: locale zh_CN.UTF-8 is missing in the i386 root ($root): scripts/i686-emu.sh setup makes it" >&2
      exit 1
    }
    enter "$@" ;;
  *) sed -n '2,22p' "$0" >&2; exit 2 ;;
esac
