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
  # before closing punctuation, lets it fill lines as it does English; left
  # adjusted, as justifying would only stretch the few spaces.
  perl -CSD -i -pe 's/^(\.TH .*)$/$1\n.ad l/;
    next if /^[.\x27]/;
    s/([\x{2E80}-\x{9FFF}\x{FF00}-\x{FFEF}])(?=[^\x{3001}\x{3002}\x{FF09}\x{FF0C}\x{FF1A}\x{FF1B}\x{FF01}\x{FF1F}\n])/$1\\:/g' "$output.tmp"
fi
# A command's usage heads its sub-section, without help2man's colon.
sed -i -e 's/^\(\.SS ".*\):"$/\1"/' "$output.tmp"
rm -r "$output.d"
mv "$output.tmp" "$output"
