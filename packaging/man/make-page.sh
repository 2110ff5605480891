#!/bin/sh
# Makes the manual page brannox-cli(1) in one language from the built
# program's own help:
#   make-page.sh HELP2MAN PROGRAM LANGUAGE INCLUDE OUTPUT
# LANGUAGE is en or zh_CN; the Chinese page is made under zh_CN.UTF-8, where
# the program and help2man both speak Chinese.
set -eu
help2man=$1 program=$2 language=$3 include=$4 output=$5
here=$(cd "$(dirname "$0")" && pwd)

# help2man runs one command with --help and --version: a shim that lays the
# help out for it (help-for-man.py).
mkdir -p "$output.d"
shim=$output.d/brannox-cli
printf '#!/bin/sh\nexec python3 "%s" "%s" "$@"\n' "$here/help-for-man.py" "$program" >"$shim"
chmod +x "$shim"

# The page's date is the packaging changelog's, not the build's.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && command -v dpkg-parsechangelog >/dev/null; then
  SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$here/../debian/changelog" -STimestamp)
  export SOURCE_DATE_EPOCH
fi

if [ "$language" = en ]; then
  LC_ALL=C.UTF-8 LANGUAGE='' "$help2man" --no-info --section=1 --include="$include" \
    --output="$output.tmp" "$shim"
else
  # The sections the help brings (COMMANDS, EXIT STATUS) get Chinese names;
  # help2man names its own ones.
  LC_ALL=zh_CN.UTF-8 LANGUAGE='' "$help2man" --no-info --section=1 --locale=zh_CN.UTF-8 \
    --include="$include" --output="$output.tmp" "$shim"
  sed -i -e 's/^\.SH COMMANDS$/.SH 命令/' -e 's/^\.SH "EXIT STATUS"$/.SH 退出状态/' "$output.tmp"
  # groff breaks lines only at spaces, which Chinese text has few of: a
  # break point (\:) after each Chinese character of a text line, except
  # after an opening bracket and before closing punctuation, lets it fill
  # lines as it does English. NAME is left alone: whatis and apropos read it
  # as it stands.
  perl -CSD -i -pe 'if (/^\.SH /) { $name = /^\.SH "?(NAME|\x{540D}\x{79F0})"?$/ }
    next if /^[.\x27]/ || $name;
    s/([\x{2E80}-\x{9FFF}\x{FF00}-\x{FFEF}])(?<![\x{FF08}\x{300A}\x{300C}\x{300E}\x{3010}\x{201C}])(?=[^\x{3001}\x{3002}\x{FF09}\x{FF0C}\x{FF1A}\x{FF1B}\x{FF01}\x{FF1F}\x{300B}\x{300D}\x{300F}\x{3011}\x{201D}\n])/$1\\:/g' "$output.tmp"
  # An input line break is a space to groff: none where Chinese text meets
  # Chinese text across it, or where Chinese punctuation meets a font macro
  # (\c joins the lines); a Chinese word and a Latin one keep their space.
  perl -CSD -0777 -i -pe '
    s/^([^.\x27\n][^\n]*[\x{2E80}-\x{9FFF}\x{FF00}-\x{FFEF}])\n(?=[\x{2E80}-\x{9FFF}\x{FF00}-\x{FFEF}])/$1\\c\n/mg;
    s/^([^.\x27\n][^\n]*[\x{3000}-\x{303F}\x{FF00}-\x{FFEF}])\n(?=\.(?:[BI]|[BIR][BIR]) )/$1\\c\n/mg;
    s/^(\.(?:[BI]|[BIR][BIR]) [^\n]*[\x{2E80}-\x{9FFF}\x{FF00}-\x{FFEF}])\n(?=[\x{2E80}-\x{9FFF}\x{FF00}-\x{FFEF}])/$1\\c\n/mg' "$output.tmp"
  # The date as Chinese writes it: 2026年12月, not "2026 十二月".
  if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    date=$(date -u -d "@$SOURCE_DATE_EPOCH" +'%Y年%-m月')
  else
    date=$(date -u +'%Y年%-m月')
  fi
  sed -i "s/^\(\.TH [^ ]* \"[^\"]*\" \)\"[^\"]*\"/\1\"$date\"/" "$output.tmp"
fi
# A command's usage heads its sub-section, without help2man's colon.
sed -i -e 's/^\(\.SS ".*\):"$/\1"/' "$output.tmp"
# No hyphenation: it would break paths and option names at line ends.
sed -i -e 's/^\(\.TH .*\)$/\1\n.nh/' "$output.tmp"
# Left adjusted: justifying a line before a long path spreads it thin, and
# Chinese text has few spaces to stretch.
sed -i -e 's/^\(\.TH .*\)$/\1\n.ad l/' "$output.tmp"
rm -r "$output.d"
mv "$output.tmp" "$output"
