#!/usr/bin/env bash
# Packs the release:
# - build/dist/brannox-cli_<version>_amd64.deb, the Debian package of
#   brannox-cli (built in build/deb with its manual pages): the program, the
#   udev rule, the manual pages in English and Chinese, the bash completion,
#   the copyright file, the third-party notices and the changelog; its
#   dependencies from the binary (dpkg-shlibdeps), its maintainer scripts
#   from packaging/debian/;
# - build/dist/Brannox-<version>.zip: the i686 Brannox.exe, brannox-cli.exe
#   when it is built, LICENSE, THIRD-PARTY-NOTICES.txt and README.txt, the
#   user guide: the README's section
#   between its user-guide markers, then brannox-cli's manual page as plain
#   text in both languages.
# THIRD-PARTY-NOTICES.txt must name what each program carries
# (packaging/check-notices.py).
# The version is the ProductVersion of Brannox.exe's own version resource.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/win32/bin
dist=$root/build/dist
version=$(python3 "$root/res/check_resources.py" --product-version "$bin/Brannox.exe")
mkdir -p "$dist"

# ---- the Debian package ------------------------------------------------------
bash "$root/scripts/build.sh" deb
work=$root/build/deb-package
rm -rf "$work"
mkdir -p "$work/debian" "$work/root/DEBIAN"
staged=$work/root
DESTDIR=$staged cmake --install "$root/build/deb" --prefix /usr --strip >/dev/null
cp "$root/packaging/debian/control" "$root/packaging/debian/changelog" "$work/debian/"
changelog_version=$(dpkg-parsechangelog -l "$work/debian/changelog" -SVersion)
if [ "$changelog_version" != "$version" ]; then
  echo "package: packaging/debian/changelog's latest entry is $changelog_version, the program is $version:" \
       "add an entry for $version" >&2
  exit 1
fi
# As Debian's own packages have them: manual pages and changelog compressed,
# without a time stamp; the copyright file beside the changelog.
find "$staged/usr/share/man" -type f -name '*.1' -exec gzip -9n {} +
doc=$staged/usr/share/doc/brannox-cli
install -d "$doc"
install -m 644 "$root/packaging/debian/copyright" "$doc/copyright"
install -m 644 "$root/THIRD-PARTY-NOTICES.txt" "$doc/THIRD-PARTY-NOTICES.txt"
gzip -9n <"$root/packaging/debian/changelog" >"$doc/changelog.gz"
install -m 755 "$root/packaging/debian/postinst" "$root/packaging/debian/postrm" "$staged/DEBIAN/"
(cd "$staged" && find usr -type f -printf '%P\0' | sort -z | sed -z 's|^|usr/|' | xargs -0 md5sum >DEBIAN/md5sums)
chmod 644 "$staged/DEBIAN/md5sums"
(cd "$work" && dpkg-shlibdeps -Tdebian/substvars "root/usr/bin/brannox-cli" &&
  dpkg-gencontrol -pbrannox-cli -v"$version" -Tdebian/substvars -Proot)
deb=$dist/brannox-cli_${version}_amd64.deb
dpkg-deb --root-owner-group -Zxz --build "$staged" "$deb.tmp" >/dev/null
mv "$deb.tmp" "$deb"
echo "$deb"
dpkg-deb --field "$deb" Package Version Depends | sed 's/^/  /'

# ---- the notices ---------------------------------------------------------------
echo "third-party components:"
python3 "$root/packaging/check-notices.py" "$root/THIRD-PARTY-NOTICES.txt" \
  "$bin/Brannox.exe" "$bin/brannox-cli.exe" "$staged/usr/bin/brannox-cli"

# ---- the zip -----------------------------------------------------------------
# brannox-cli's manual pages as plain text, for the Windows users' guide.
man_text() {
  groff -k -man -Tutf8 -rcR=1 -rLL=78n -rHY=0 -P-cbou "$1" | cat -s
}
man_text "$root/build/deb/packaging/man/en/brannox-cli.1" >"$work/brannox-cli.en.txt"
man_text "$root/build/deb/packaging/man/zh_CN/brannox-cli.1" >"$work/brannox-cli.zh_CN.txt"
python3 - "$root/README.md" "$bin" "$dist" "$version" "$work/brannox-cli.zh_CN.txt" "$work/brannox-cli.en.txt" <<'PY'
import os, re, sys, zipfile

readme, bin_dir, dist, version = sys.argv[1:5]
text = open(readme, encoding='utf-8').read()
found = re.search(r'^<!-- user-guide\b.*?-->\n(.*?)^<!-- /user-guide -->', text, re.S | re.M)
if not found or not found.group(1).strip():
    sys.exit('package: no user guide between the markers in ' + readme)
pages = [open(page, encoding='utf-8').read().rstrip() for page in sys.argv[5:]]
if not all(pages):
    sys.exit('package: an empty manual page of brannox-cli')
manual = ('\n\n## brannox-cli(1): 手册 / manual\n\n'
          + '\n\n'.join(pages))
# For Notepad, old ones too: a byte order mark and CRLF line ends.
guide = '\ufeffBrannox ' + version + '\n\n' + found.group(1).strip() + manual + '\n'
guide = guide.replace('\n', '\r\n').encode('utf-8')

top = 'Brannox-' + version + '/'
root = os.path.dirname(readme)
licences = ['LICENSE', 'THIRD-PARTY-NOTICES.txt']
files = [(name, os.path.join(bin_dir, name)) for name in ('Brannox.exe', 'brannox-cli.exe')
         if os.path.exists(os.path.join(bin_dir, name))]
path = os.path.join(dist, 'Brannox-' + version + '.zip')
with zipfile.ZipFile(path + '.tmp', 'w', zipfile.ZIP_DEFLATED) as z:
    for name, source in files:
        z.write(source, top + name)
    for name in licences:
        z.writestr(top + name, open(os.path.join(root, name), encoding='utf-8').read()
                   .replace('\n', '\r\n').encode('utf-8'))
    z.writestr(top + 'README.txt', guide)
os.replace(path + '.tmp', path)

# Read it back: every file whole.
with zipfile.ZipFile(path) as z:
    if z.testzip() is not None:
        sys.exit('package: damaged ' + path)
    for name, source in files:
        if z.read(top + name) != open(source, 'rb').read():
            sys.exit('package: %s differs from %s' % (name, source))
    for name in licences:
        got = z.read(top + name).decode('utf-8').replace('\r\n', '\n')
        if got != open(os.path.join(root, name), encoding='utf-8').read():
            sys.exit('package: %s in the zip differs from the repository\'s' % name)
    # The guide covers both programs in both languages, and ends with both
    # manual pages whole.
    read = z.read(top + 'README.txt').decode('utf-8-sig').replace('\r\n', '\n')
    for part in ['### 中文', '### English', '**命令行工具 brannox-cli.exe**',
                 '**The command-line tool brannox-cli.exe**', '名称\n', 'NAME\n'] + pages:
        if part not in read:
            sys.exit('package: README.txt lacks ' + part.splitlines()[0])
    print(path)
    for info in z.infolist():
        print('  %-32s %9d bytes' % (info.filename, info.file_size))
PY
