#!/usr/bin/env bash
# scripts/apt-archive.sh: the archive address comes from the host's apt
# configuration only, in both of its formats, and its absence is an error.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/apt-archive.sh"

failures=0 passed=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# check NAME SUITE WANT: WANT is the address, or "error".
# The sources are $scratch/sources.list and $scratch/parts/*, made by the case.
check() {
  local name=$1 suite=$2 want=$3 got rc
  printf 'Dir::Etc::sourcelist "%s/sources.list"; Dir::Etc::sourceparts "%s/parts";\n' \
    "$scratch" "$scratch" >"$scratch/apt.conf"
  got=$(APT_CONFIG=$scratch/apt.conf debian_archive "$suite" 2>"$scratch/err")
  rc=$?
  if [ "$want" = error ]; then
    if [ $rc -ne 0 ] && [ -z "$got" ] && grep -q "no Debian archive for $suite" "$scratch/err"; then
      passed=$((passed + 1))
    else
      echo "FAIL $name: wanted an error, got rc $rc, '$got'"; failures=$((failures + 1))
    fi
  elif [ $rc -eq 0 ] && [ "$got" = "$want" ]; then
    passed=$((passed + 1))
  else
    echo "FAIL $name: wanted '$want', got rc $rc, '$got' ($(cat "$scratch/err"))"; failures=$((failures + 1))
  fi
  rm -rf "$scratch/sources.list" "$scratch/parts"
  mkdir -p "$scratch/parts"
}
mkdir -p "$scratch/parts"

# One-line format: options in brackets, comments and deb-src skipped.
printf '%s\n' 'deb-src http://src.example/debian bookworm main' \
  '# deb http://commented.example/debian bookworm main' \
  'deb [arch=amd64 signed-by=/k.gpg] http://one.example/debian bookworm main' >"$scratch/sources.list"
check one-line bookworm http://one.example/debian

# deb822: the suite picks the stanza; a disabled stanza and deb-src-only ones do not count.
printf '%s\n' 'Types: deb' 'URIs: http://off.example/debian' 'Suites: bookworm' 'Enabled: no' '' \
  'Types: deb-src' 'URIs: http://src.example/debian' 'Suites: bookworm' '' \
  '# a comment' 'Types: deb' 'URIs: http://security.example/debian-security' 'Suites: bookworm-security' '' \
  'Types: deb deb-src' 'URIs: http://a.example/debian' 'Suites: bookworm bookworm-updates' \
  'Components: main' >"$scratch/parts/debian.sources"
check deb822 bookworm http://a.example/debian

# A .list in the parts folder counts; files of other names do not.
echo 'deb http://disabled.example/debian bookworm main' >"$scratch/parts/old.list.disabled"
echo 'deb http://parts.example/debian bookworm main' >"$scratch/parts/extra.list"
check parts-list bookworm http://parts.example/debian

# Sources for other suites only, and no sources at all: an error, no fallback.
echo 'deb http://one.example/debian trixie main' >"$scratch/sources.list"
check other-suite bookworm error
check nothing bookworm error

echo "apt archive: $passed passed, $failures failed"
[ $failures -eq 0 ]
