#!/usr/bin/env bash
# Packs the release into build/dist/Brannox-<version>.zip: the i686
# Brannox.exe, brannox-cli.exe when it is built, and README.txt, the user
# guide: the README's section between its user-guide markers. The version is
# the ProductVersion of Brannox.exe's own version resource.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/win32/bin
version=$(python3 "$root/res/check_resources.py" --product-version "$bin/Brannox.exe")
python3 - "$root/README.md" "$bin" "$root/build/dist" "$version" <<'PY'
import os, re, sys, zipfile

readme, bin_dir, dist, version = sys.argv[1:]
text = open(readme, encoding='utf-8').read()
found = re.search(r'^<!-- user-guide\b.*?-->\n(.*?)^<!-- /user-guide -->', text, re.S | re.M)
if not found or not found.group(1).strip():
    sys.exit('package: no user guide between the markers in ' + readme)
# For Notepad, old ones too: a byte order mark and CRLF line ends.
guide = '\ufeffBrannox ' + version + '\n\n' + found.group(1).strip() + '\n'
guide = guide.replace('\n', '\r\n').encode('utf-8')

top = 'Brannox-' + version + '/'
files = [(name, os.path.join(bin_dir, name)) for name in ('Brannox.exe', 'brannox-cli.exe')
         if os.path.exists(os.path.join(bin_dir, name))]
os.makedirs(dist, exist_ok=True)
path = os.path.join(dist, 'Brannox-' + version + '.zip')
with zipfile.ZipFile(path + '.tmp', 'w', zipfile.ZIP_DEFLATED) as z:
    for name, source in files:
        z.write(source, top + name)
    z.writestr(top + 'README.txt', guide)
os.replace(path + '.tmp', path)

# Read it back: every file whole.
with zipfile.ZipFile(path) as z:
    if z.testzip() is not None:
        sys.exit('package: damaged ' + path)
    for name, source in files:
        if z.read(top + name) != open(source, 'rb').read():
            sys.exit('package: %s differs from %s' % (name, source))
    print(path)
    for info in z.infolist():
        print('  %-32s %9d bytes' % (info.filename, info.file_size))
PY
