#!/usr/bin/env bash
# Packs the release:
# - build/dist/brannox-cli_<version>_amd64.deb, the Debian package of
#   brannox-cli (built in build/deb with its manual pages and Debian's
#   hardening flags): the program, the
#   udev rule, the manual pages in English and Chinese, the bash completion,
#   the copyright file, the third-party notices and the changelog; its
#   dependencies from the binary (dpkg-shlibdeps), its maintainer scripts
#   from packaging/debian/;
# - build/dist/Brannox-<version>.zip: the i686 Brannox.exe, brannox-cli.exe
#   when it is built, LICENSE, THIRD-PARTY-NOTICES.txt and README.txt, the
#   Windows users' guide in Chinese and English, each with the manual of
#   brannox-cli.exe (packaging/windows/).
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
# Built with Debian's hardening flags (packaging/debian/buildflags.cmake).
BRANNOX_CMAKE_ARGS="${BRANNOX_CMAKE_ARGS:-} -C $root/packaging/debian/buildflags.cmake" bash "$root/scripts/build.sh" deb
work=$root/build/deb-package
rm -rf "$work"
mkdir -p "$work/debian" "$work/root/DEBIAN"
staged=$work/root
DESTDIR=$staged cmake --install "$root/build/deb" --prefix /usr --strip >/dev/null
# As dh_strip leaves a program: without the compilers' .comment and .note.
strip --remove-section=.comment --remove-section=.note "$staged/usr/bin/brannox-cli"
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
# README.txt, the Windows users' guide, from packaging/windows/: its own text
# and the manual of brannox-cli.exe from the program's help; checked as a
# Windows user reads it (packaging/windows/check-guide.py).
guide=$work/README.txt
python3 "$root/packaging/windows/make-guide.py" "$staged/usr/bin/brannox-cli" "$version" "$guide"
python3 "$root/packaging/windows/check-guide.py" "$guide" "$staged/usr/bin/brannox-cli"
python3 - "$root" "$bin" "$dist" "$version" "$guide" <<'PY'
import os, sys, zipfile

root, bin_dir, dist, version, guide_path = sys.argv[1:6]
guide = open(guide_path, 'rb').read()
top = 'Brannox-' + version + '/'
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
    if z.read(top + 'README.txt') != guide:
        sys.exit('package: README.txt in the zip differs from ' + guide_path)
    print(path)
    for info in z.infolist():
        print('  %-32s %9d bytes' % (info.filename, info.file_size))
PY
