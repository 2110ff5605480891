#!/usr/bin/env python3
"""Checks that THIRD-PARTY-NOTICES.txt names what each program carries.

    check-notices.py NOTICES PROGRAM...

Each program's entry in the notices' list (a paragraph headed by its file
name) must name every third-party component found in the program: CLI11 by
its classes' type names, the MinGW-w64 runtime and the GCC runtime by strings
of their own, and each shared library an ELF program needs by its soname. A
program that does not exist is skipped (brannox-cli.exe is built only where
its tree has it).
"""
import os
import re
import subprocess
import sys

# A component, and bytes that only its code puts into a program.
MARKERS = [
    ('CLI11', b'N3CLI'),  # typeinfo names of namespace CLI's classes
    ('MinGW-w64 runtime', b'Mingw-w64 runtime failure'),  # its pseudo-relocation code
    ('libgcc', b'libgcc_s_dw2-1.dll'),  # crtbegin looks for the DLL before using its own unwinder
    ('libstdc++', b'St9exception'),
]
# What the notices call the shared libraries the Linux program needs.
SONAMES = {
    'libusb-0.1.so.4': 'libusb 0.1',
    'libc.so.6': 'GNU C library',
    'libstdc++.so.6': 'libstdc++',
    'libgcc_s.so.1': 'libgcc_s',
}
SECTIONS = ['1. CLI11', '2. The MinGW-w64 runtime', '3. The GCC runtime libraries']


def entries(notices):
    """The list's paragraphs by the program they are about."""
    listing = notices.split('\n' + SECTIONS[0], 1)[0]
    result = {}
    for block in re.split(r'\n\s*\n', listing):
        head = block.split('\n', 1)[0]
        result[head.split(' (', 1)[0]] = block
    return result


def components(program):
    data = open(program, 'rb').read()
    found = [name for name, marker in MARKERS if marker in data]
    unknown = []
    if data.startswith(b'\x7fELF'):
        dynamic = subprocess.run(['readelf', '-d', program], stdout=subprocess.PIPE, check=True).stdout.decode()
        for soname in re.findall(r'\(NEEDED\).*\[(.*)\]', dynamic):
            if soname in SONAMES:
                found.append(SONAMES[soname])
            else:
                unknown.append(soname)
    return found, unknown


def main():
    notices = open(sys.argv[1], encoding='utf-8').read()
    problems = ['lacks its section "%s"' % section for section in SECTIONS if '\n' + section not in notices]
    listed = entries(notices)
    for program in sys.argv[2:]:
        if not os.path.exists(program):
            continue
        name = os.path.basename(program)
        if name not in listed:
            problems.append('has no entry for ' + name)
            continue
        found, unknown = components(program)
        problems += ['does not know %s, which %s needs' % (soname, name) for soname in unknown]
        problems += ['does not name %s under %s' % (part, name) for part in found if part not in listed[name]]
        print('  %s: %s' % (name, ', '.join(found) or 'no third-party code'))
    for problem in problems:
        print('package: THIRD-PARTY-NOTICES.txt ' + problem, file=sys.stderr)
    sys.exit(1 if problems else 0)


main()
