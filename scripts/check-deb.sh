#!/usr/bin/env bash
# Checks the Debian package of brannox-cli that scripts/package.sh made:
#   1. lintian --pedantic -I reports no tag at all;
#   2. its files: the program, the udev rule, both manual pages, the bash
#      completion, the copyright file (machine-readable: the program's MIT
#      licence and CLI11's), the third-party notices and the changelog, the
#      maintainer scripts, and libusb 0.1 among its dependencies; the
#      program's hardening; what the completion offers; that every help fits
#      80 columns, a command's help does not repeat the tool's notes, and a
#      usage error under a Chinese locale is in Chinese;
#   3. both manual pages render with man -l, and under groff -ww, without a
#      warning; lexgrog reads their NAME as written; their layout at 80
#      columns, FILES and EXAMPLES;
#   4. apt-get installs it into a throwaway Debian root (debootstrap, kept
#      under ~/.cache/brannox/deb-root, BRANNOX_DEB_ROOT_CACHE, and copied for
#      each run), where brannox-cli --version and info (exit 2: no dumper)
#      run, the maintainer scripts tell a running udev and leave a root
#      without one alone, and purging it leaves nothing behind.
# Runs as root (chroot). The Debian archive is the one the host's apt uses.
# check-deb.sh --base-root makes the cached root alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${BRANNOX_DEB_ROOT_CACHE:-$HOME/.cache/brannox/deb-root}
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
log() { echo "[deb $(date +%T)] $*" >&2; }

# The host's Debian release, and the archive its apt fetches that release from.
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
. "$root/scripts/apt-archive.sh"
mirror=$(debian_archive "$suite")

# The base root: a minimal Debian of the host's release. Made again when its
# recipe (this function, the release, the archive) changes.
make_base() {
  local base=$1
  debootstrap --variant=minbase "$suite" "$base" "$mirror" >/dev/null
  echo "deb $mirror $suite main" >"$base/etc/apt/sources.list"
  # Thrown away, never repaired: dpkg need not sync every file.
  echo force-unsafe-io >"$base/etc/dpkg/dpkg.cfg.d/brannox-unsafe-io"
  chroot "$base" apt-get clean
}
# Takes the cache's lock (fd 8) and makes the base root where missing; the
# caller releases the lock when it has what it needs.
ensure_base() {
  local want
  want=$( { declare -f make_base; echo "$suite $mirror"; } | sha256sum | cut -c1-16)
  mkdir -p "$cache"
  exec 8>"$cache/.lock"
  flock 8
  if [ "$(cat "$cache/base.recipe" 2>/dev/null)" != "$want" ] || [ ! -x "$cache/base/usr/bin/apt-get" ]; then
    log "debootstrap: $suite from $mirror (first time only)"
    rm -rf "$cache/base" "$cache/base.tmp" "$cache/base.recipe"
    make_base "$cache/base.tmp" || { rm -rf "$cache/base.tmp"; exit 1; }
    mv "$cache/base.tmp" "$cache/base"
    echo "$want" >"$cache/base.recipe"
  fi
}
# --base-root: only the cached base root, which takes minutes the first
# time; ./test makes it beside the builds.
if [ "${1:-}" = --base-root ]; then
  ensure_base
  exit 0
fi

version=$(python3 "$root/res/check_resources.py" --product-version "$root/build/win32/bin/Brannox.exe")
deb=${1:-$root/build/dist/brannox-cli_${version}_amd64.deb}

[ -f "$deb" ] || { echo "check-deb: no $deb (run scripts/package.sh)" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "check-deb: must run as root (chroot)" >&2; exit 1; }
scratch=$(mktemp -d)
cleanup() {
  local m
  # Mounts of the throwaway root, innermost first.
  for m in $(awk -v r="$scratch/" 'index($2, r) == 1 {print $2}' /proc/mounts | sort -r); do
    umount -l "$m" || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

# ---- 1. lintian ----------------------------------------------------------------
log "lintian"
lintian --pedantic -I --tag-display-limit 0 "$deb" >"$scratch/lintian.txt" 2>&1 || true
sed 's/^/  /' "$scratch/lintian.txt"
if grep -q '^[EWIPXCMO]: ' "$scratch/lintian.txt"; then fail "lintian --pedantic -I reports tags"; fi

# ---- 2. contents ---------------------------------------------------------------
log "contents"
dpkg-deb -x "$deb" "$scratch/x"
dpkg-deb -e "$deb" "$scratch/x/DEBIAN"
for f in usr/bin/brannox-cli usr/lib/udev/rules.d/60-brannox.rules \
         usr/share/man/man1/brannox-cli.1.gz usr/share/man/zh_CN/man1/brannox-cli.1.gz \
         usr/share/bash-completion/completions/brannox-cli \
         usr/share/doc/brannox-cli/copyright usr/share/doc/brannox-cli/changelog.gz \
         usr/share/doc/brannox-cli/THIRD-PARTY-NOTICES.txt \
         DEBIAN/postinst DEBIAN/postrm DEBIAN/md5sums; do
  [ -s "$scratch/x/$f" ] || fail "the package lacks $f"
done
cmp -s "$scratch/x/usr/lib/udev/rules.d/60-brannox.rules" "$root/packaging/linux/60-brannox.rules" ||
  fail "the package's udev rule is not packaging/linux/60-brannox.rules"
file -b "$scratch/x/usr/bin/brannox-cli" | grep -q 'x86-64.*stripped' || fail "usr/bin/brannox-cli is not a stripped x86-64 program"
file -b "$scratch/x/usr/bin/brannox-cli" | grep -q 'not stripped' && fail "usr/bin/brannox-cli is not stripped"
# Hardened as Debian builds its programs: symbols bound at start, a
# read-only GOT, the stack protector, fortified functions; no .comment.
program=$scratch/x/usr/bin/brannox-cli
# Here-strings, not pipes: grep -q stops reading early, and with pipefail
# the writer's broken pipe would count as a failure.
dynamic=$(readelf -d "$program") segments=$(readelf -lW "$program")
symbols=$(readelf --dyn-syms -W "$program") sections=$(readelf -SW "$program")
grep -q 'FLAGS.*BIND_NOW' <<<"$dynamic" || fail "brannox-cli is not linked with -z now"
grep -q GNU_RELRO <<<"$segments" || fail "brannox-cli is not linked with -z relro"
grep -q ' __stack_chk_fail' <<<"$symbols" || fail "brannox-cli has no stack protector"
grep -q ' __[a-z_]*_chk' <<<"$symbols" || fail "brannox-cli calls no fortified function"
grep -q ' \.comment ' <<<"$sections" && fail "brannox-cli keeps its .comment section"
depends=$(dpkg-deb --field "$deb" Depends)
echo "  Depends: $depends"
echo "$depends" | grep -Eq '(^|, )libusb-0\.1-4 ' || fail "Depends lacks libusb-0.1-4: $depends"
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
# Nothing but these files and their folders.
unexpected=$(cd "$scratch/x" && find usr -type f | grep -Ev '^usr/(bin/brannox-cli|lib/udev/rules\.d/60-brannox\.rules|share/man/(zh_CN/)?man1/brannox-cli\.1\.gz|share/bash-completion/completions/brannox-cli|share/doc/brannox-cli/(copyright|changelog\.gz|THIRD-PARTY-NOTICES\.txt))$' || true)
[ -z "$unexpected" ] || fail "unexpected files in the package: $unexpected"

# The copyright file: in the machine-readable format, the program under the
# MIT licence (Expat), CLI11, which is compiled in, under its BSD licence.
copyright=$scratch/x/usr/share/doc/brannox-cli/copyright
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
awk '/^Files: \*$/ {f = 1} f && /^License: / {print $2; exit}' "$copyright" | grep -qx Expat ||
  fail "the copyright file's Files: * is not under the MIT (Expat) licence"
grep -q '^Comment: CLI11' "$copyright" && grep -q '^License: BSD-3-clause$' "$copyright" ||
  fail "the copyright file has no stanza for CLI11"
cmp -s "$scratch/x/usr/share/doc/brannox-cli/THIRD-PARTY-NOTICES.txt" "$root/THIRD-PARTY-NOTICES.txt" ||
  fail "the package's THIRD-PARTY-NOTICES.txt is not the repository's"

# The bash completion, with the package's own program: each command line
# (its last word being completed) and the words it must offer, or none;
# prefixes narrow the lists so that commands and options added later keep
# these cases true.
if [ -f /usr/share/bash-completion/bash_completion ]; then
  mkdir -p "$scratch/files/folder" && touch "$scratch/files/game.sav" "$scratch/files/notes.txt"
  completions=$(cd "$scratch/files" && PATH=$scratch/x/usr/bin:$PATH LANG=zh_CN.UTF-8 bash -c '
    . /usr/share/bash-completion/bash_completion
    . "$1"
    offer() {
      COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
      COMPREPLY=()
      _brannox_cli brannox-cli "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
      echo "$* => ${COMPREPLY[*]}"
    }
    offer brannox-cli b
    offer brannox-cli ve
    offer brannox-cli --v
    offer brannox-cli -q
    offer brannox-cli backup --f
    offer brannox-cli backup ""
    offer brannox-cli -q write ""
    offer brannox-cli write --y
    offer brannox-cli verify g
    offer brannox-cli info ""
    offer brannox-cli backup --n
    offer brannox-cli undo -
    offer brannox-cli info -
    offer brannox-cli history -
    offer brannox-cli write game.sav ""
    offer brannox-cli backup -f game.sav ""
    offer brannox-cli backup -q ""
    offer brannox-cli --help ""
    offer brannox-cli --version ""
    offer brannox-cli write --help ""
  ' completion "$scratch/x/usr/share/bash-completion/completions/brannox-cli" 2>&1)
  expected='brannox-cli b => backup
brannox-cli ve => verify
brannox-cli --v => --version
brannox-cli -q => -q
brannox-cli backup --f => --force
brannox-cli backup  => game.sav folder
brannox-cli -q write  => game.sav folder
brannox-cli write --y => --yes
brannox-cli verify g => game.sav
brannox-cli info  => 
brannox-cli backup --n => --no-wait
brannox-cli undo - => -h --help -y --yes -q --quiet --no-wait
brannox-cli info - => -h --help
brannox-cli history - => -h --help
brannox-cli write game.sav  => 
brannox-cli backup -f game.sav  => 
brannox-cli backup -q  => game.sav folder
brannox-cli --help  => 
brannox-cli --version  => 
brannox-cli write --help  => '
  [ "$completions" = "$expected" ] || fail "bash completion offers otherwise:
$(diff <(echo "$expected") <(echo "$completions"))"
else
  fail "no bash-completion on this machine: the completion is not checked"
fi

# The command line's edges, with the package's own program: every help fits
# 80 columns (a Chinese character takes two); a command's help points to the
# tool's notes instead of repeating them; a usage error under a Chinese
# locale says nothing in English but the words it quotes.
python3 - "$scratch/x/usr/bin/brannox-cli" >"$scratch/cli-edges.txt" 2>&1 <<'PY' || { fail "the command line's edges:"; sed 's/^/  /' "$scratch/cli-edges.txt" >&2; }
import os, re, subprocess, sys, unicodedata
program = sys.argv[1]
def run(locale, *args):
    done = subprocess.run([program, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=dict(os.environ, LC_ALL=locale))
    return done.returncode, done.stdout.decode() + done.stderr.decode()
def width(line):
    return sum(2 if unicodedata.east_asian_width(c) in 'WFA' else 1 for c in line)
bad = []
commands = ['backup', 'write', 'verify', 'info', 'history', 'undo']
for locale in ('C.UTF-8', 'zh_CN.UTF-8'):
    main = run(locale, '--help')[1]
    notes = [line for line in main.splitlines()[-3:] if line.strip()]
    for command in [None] + commands:
        text = run(locale, *([command] if command else []), '--help')[1]
        bad += ['%s %s --help: %d columns: %s' % (locale, command or '', width(line), line)
                for line in text.splitlines() if width(line) > 80]
        if command and any(note in text for note in notes):
            bad.append('%s %s --help repeats the tool\'s closing notes' % (locale, command))
for args in (['bogus'], [], ['backup', 'a', 'b'], ['write'], ['backup', '--force=x'], ['--bogus'], ['info', 'x']):
    code, text = run('zh_CN.UTF-8', *args)
    left = text
    for word in ['brannox-cli', '--help', 'FILE', '--force'] + commands + args:
        left = left.replace(word, '')
    english = re.findall(r'[A-Za-z]{2,}(?: [A-Za-z]+)*', left)
    if code != 1 or english:
        bad.append('brannox-cli %s under zh_CN: exit %d, English words %s: %s' % (' '.join(args), code, english, text))
print('\n'.join(bad))
sys.exit(1 if bad else 0)
PY

# ---- 3. manual pages -----------------------------------------------------------
log "manual pages"
for page in man1/brannox-cli.1.gz zh_CN/man1/brannox-cli.1.gz; do
  path=$scratch/x/usr/share/man/$page
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "$path" >"$scratch/page.txt" 2>"$scratch/warnings.txt" ||
    fail "man -l $page failed"
  zcat "$path" | groff -k -man -ww -Tutf8 -z 2>>"$scratch/warnings.txt" || fail "groff failed on $page"
  if [ -s "$scratch/warnings.txt" ]; then
    fail "$page renders with warnings:"
    sed 's/^/  /' "$scratch/warnings.txt" >&2
  fi
  # The page carries the program's commands and the sections added to it.
  for word in backup write verify info --force --yes --quiet 60-brannox.rules brannox/history LC_ALL; do
    grep -q -- "$word" "$scratch/page.txt" || fail "$page lacks $word"
  done
done
LC_ALL=C.UTF-8 man -l "$scratch/x/usr/share/man/man1/brannox-cli.1.gz" 2>/dev/null |
  grep -q '^EXIT STATUS' || fail "the English page has no EXIT STATUS section"
LC_ALL=C.UTF-8 man -l "$scratch/x/usr/share/man/zh_CN/man1/brannox-cli.1.gz" 2>/dev/null |
  grep -q '^退出状态' || fail "the Chinese page has no 退出状态 section"

# whatis and apropos read NAME as lexgrog does: the include file's line as
# it stands, with no break points or other escapes left in it.
for language in en zh_CN; do
  case $language in en) page=man1/brannox-cli.1.gz ;; *) page=zh_CN/man1/brannox-cli.1.gz ;; esac
  want=$(sed -n '2{s/\\-/-/g;p;q}' "$root/packaging/man/brannox-cli.$language.h2m")
  got=$(lexgrog "$scratch/x/usr/share/man/$page" | sed 's/^[^:]*: "\(.*\)"$/\1/')
  [ "$got" = "$want" ] || fail "lexgrog reads $page's NAME as '$got', not '$want'"
done

# The layout as a reader sees it, 80 columns wide: no word hyphenated at a
# line's end; Chinese text with no space after its punctuation and no
# opening bracket left at a line's end; the overview first in DESCRIPTION;
# the lock file and history.txt under FILES; history and undo among the
# EXAMPLES, and LC_ALL, not LANG=, to choose the language.
render() { LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$scratch/x/usr/share/man/$1" 2>/dev/null; }
render man1/brannox-cli.1.gz >"$scratch/en.txt"
render zh_CN/man1/brannox-cli.1.gz >"$scratch/zh.txt"
for text in en zh; do
  hyphenated=$(grep -n -e '[[:alpha:]]-$' -e '‐$' "$scratch/$text.txt" || true)
  [ -z "$hyphenated" ] || fail "the $text page hyphenates at a line's end: $hyphenated"
  for word in brannox-dumper.lock history.txt 'brannox-cli history' 'brannox-cli undo' 'LC_ALL='; do
    grep -q -- "$word" "$scratch/$text.txt" || fail "the $text page lacks $word"
  done
  grep -q 'LANG=' "$scratch/$text.txt" && fail "the $text page sets LANG=, which LC_ALL overrides"
  grep -q 'REQUIRED\|必需' "$scratch/$text.txt" && fail "the $text page shows CLI11's REQUIRED label"
done
spaced=$(grep -n '[，。；：、！？）] [^ ]\|（$' "$scratch/zh.txt" || true)
[ -z "$spaced" ] || fail "the Chinese page has a space after punctuation or a bracket at a line's end: $spaced"
grep -q '^ *brannox-cli moves' <<<"$(grep -A1 '^DESCRIPTION' "$scratch/en.txt")" ||
  fail "the English page's DESCRIPTION does not start with its overview"
grep -q ' [0-9]\{4\}年[0-9]\{1,2\}月 ' "$scratch/zh.txt" || fail "the Chinese page's date is not written 2026年12月"

# ---- 4. install and purge in a throwaway root ----------------------------------
ensure_base
log "throwaway root"
cp -a "$cache/base" "$scratch/root"
flock -u 8
r=$scratch/root
mount -t proc proc "$r/proc"
cp /etc/resolv.conf "$r/etc/resolv.conf"
in_root() {
  chroot "$r" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
# What the root holds, apt's and dpkg's own records and logs aside.
snapshot() {
  (cd "$r" && find . -xdev \( -path ./proc -o -path ./tmp -o -path ./run -o -path ./var/lib/dpkg \
     -o -path ./var/lib/apt -o -path ./var/cache -o -path ./var/log -o -path ./etc/ld.so.cache \
     -o -path ./root \) -prune -o -print | sort)
}
snapshot >"$scratch/before.txt"
cp "$deb" "$r/tmp/"
name=$(basename "$deb")

in_root apt-get update -qq >/dev/null || fail "apt-get update in the root failed"
if in_root apt-get install -y -q --no-install-recommends "/tmp/$name" >"$scratch/apt.txt" 2>&1; then
  in_root dpkg-query -W -f='${Status}\n' libusb-0.1-4 | grep -q 'install ok installed' ||
    fail "apt-get did not install libusb-0.1-4 with the package"
  got=$(in_root brannox-cli --version) || fail "brannox-cli --version failed in the root"
  [ "$got" = "brannox-cli $version" ] || fail "brannox-cli --version says '$got', not 'brannox-cli $version'"
  status=0
  in_root brannox-cli info >"$scratch/info.txt" 2>&1 || status=$?
  [ "$status" = 2 ] || { fail "brannox-cli info ended with $status, not 2 (no dumper)"; cat "$scratch/info.txt" >&2; }
  [ -f "$r/usr/share/man/zh_CN/man1/brannox-cli.1.gz" ] || fail "no Chinese manual page in the root"

  # With a running udev (its control socket there) the maintainer scripts
  # reload the rules and trigger the dumper's ids; a stand-in udevadm where
  # udev's own goes (apt runs dpkg with PATH=/usr/sbin:/usr/bin:/sbin:/bin)
  # records what it was told.
  cat >"$r/usr/bin/udevadm" <<'EOF'
#!/bin/sh
echo "udevadm $*" >>/tmp/udevadm.log
EOF
  chmod 755 "$r/usr/bin/udevadm"
  in_root sh -c 'DPKG_MAINTSCRIPT_NAME=postinst /var/lib/dpkg/info/brannox-cli.postinst configure' ||
    fail "postinst without a running udev failed"
  [ ! -e "$r/tmp/udevadm.log" ] || fail "postinst called udevadm with no udev running"
  mkdir -p "$r/run/udev"
  python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$r/run/udev/control"
  in_root apt-get install -y -q --reinstall "/tmp/$name" >>"$scratch/apt.txt" 2>&1 || fail "reinstalling failed"
  grep -q '^udevadm control --reload-rules$' "$r/tmp/udevadm.log" 2>/dev/null || fail "postinst did not reload the udev rules"
  grep -q '^udevadm trigger .*idVendor=16c0.*idProduct=05de' "$r/tmp/udevadm.log" 2>/dev/null ||
    fail "postinst did not trigger the dumper's ids"
  rm -f "$r/tmp/udevadm.log"

  in_root apt-get purge -y -q --autoremove brannox-cli >>"$scratch/apt.txt" 2>&1 || fail "apt-get purge failed"
  grep -q '^udevadm control --reload-rules$' "$r/tmp/udevadm.log" 2>/dev/null || fail "postrm did not reload the udev rules"
  grep -q 'keeps its access until it is unplugged' "$scratch/apt.txt" ||
    fail "postrm did not say that a plugged-in dumper keeps its access until it is unplugged"
  rm -rf "$r/usr/bin/udevadm" "$r/run/udev"
  in_root dpkg-query -W brannox-cli >/dev/null 2>&1 && fail "brannox-cli is still installed"
  in_root dpkg-query -W -f='${Status}\n' libusb-0.1-4 2>/dev/null | grep -q 'install ok installed' &&
    fail "libusb-0.1-4 stayed after the purge"
  snapshot >"$scratch/after.txt"
  if ! diff -u "$scratch/before.txt" "$scratch/after.txt" >"$scratch/left.txt"; then
    fail "the purge left the root changed:"
    sed 's/^/  /' "$scratch/left.txt" >&2
  fi
else
  fail "apt-get install of the package failed:"
  sed 's/^/  /' "$scratch/apt.txt" >&2
fi

if [ "$failures" -gt 0 ]; then
  echo "check-deb: $failures failures" >&2
  exit 1
fi
echo "check-deb: $name: lintian --pedantic -I without a tag, hardening, contents, manual pages, install, run and purge in a throwaway $suite root"
