#!/usr/bin/env python3
"""The zip's README.txt: the Windows users' guide, Chinese first, then
English, each followed by the manual of brannox-cli.exe.

    make-guide.py PROGRAM VERSION OUTPUT

PROGRAM is a built brannox-cli (any platform's: the help is the same). The
manual comes from the same source as the manual pages, the program's own
help (laid out by ../man/help-for-man.py's parser), with the Windows
sections of manual.<language>.txt in place of the Linux ones. The guide's
own text is guide.<language>.txt. Written as UTF-8 with a byte order mark
and CRLF line ends, for Notepad, old ones too.
"""
import importlib.util
import os
import re
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import layout as text_layout  # noqa: E402
from layout import WIDTH, fill, join, layout, width  # noqa: E402

# The manual pages' own reading of --help (its file name has dashes, so it
# is loaded by path).
man_reader = importlib.util.spec_from_file_location('help_for_man', os.path.join(here, '..', 'man', 'help-for-man.py'))
help_for_man = importlib.util.module_from_spec(man_reader)
man_reader.loader.exec_module(help_for_man)

LOCALES = {'zh_CN': 'zh_CN.UTF-8', 'en': 'C.UTF-8'}
HEADINGS = {
    'zh_CN': {'title': 'brannox-cli.exe 手册', 'NAME': '名称', 'SYNOPSIS': '概要', 'OPTIONS': '选项',
              'COMMANDS': '命令', 'EXIT STATUS': '退出状态'},
    'en': {'title': 'brannox-cli.exe manual', 'NAME': 'NAME', 'SYNOPSIS': 'SYNOPSIS', 'OPTIONS': 'OPTIONS',
           'COMMANDS': 'COMMANDS', 'EXIT STATUS': 'EXIT STATUS'},
}


def helps(program, language):
    """The program's help and each command's, parsed, in one language."""
    env = dict(os.environ, LC_ALL=LOCALES[language], LANGUAGE='')

    def run(*args):
        done = subprocess.run([program, *args], stdout=subprocess.PIPE, env=env, check=True)
        return help_for_man.parse(done.stdout.decode('utf-8'))

    main = run('--help')
    (_, options), (_, command_list), (_, _codes) = main[2]
    commands = [(line.split()[0], run(line.split()[0], '--help')) for line in command_list]
    return main, commands


def entries(lines):
    """Option or argument lines ("  -q,--quiet   no progress bar") as list
    items: the names, then the text indented below them."""
    out = []
    for line in lines:
        parts = re.split(r'\s{2,}', line.strip(), 1)
        names = re.sub(r',(?=-)', ', ', parts[0])
        out.append('  ' + names)
        if len(parts) > 1:
            out += fill(parts[1], '      ', '      ')
    return out


def exit_codes(lines):
    """[(code, text)] of the help's exit code lines, a text that went on
    over more lines joined."""
    codes = []
    for line in lines:
        found = re.match(r'\s*(\d+(?:\+\w+)?)\s{2,}(.*)', line)
        if found:
            codes.append([found.group(1), found.group(2)])
        else:
            codes[-1][1] = join([codes[-1][1], line])
    return [tuple(code) for code in codes]


def sections(path):
    """The [SECTION] blocks of a manual.<language>.txt, in their order."""
    text = open(path, encoding='utf-8').read()
    found = re.findall(r'^\[([^\]\n]+)\]\n(.*?)(?=^\[|\Z)', text, re.S | re.M)
    return [(name, body.strip('\n')) for name, body in found]


def indented(lines, by='  '):
    return [by + line if line else line for line in lines]


def manual(program, language):
    names = HEADINGS[language]
    main, commands = helps(program, language)
    description, usage, main_sections, _notes = main
    (options_heading, options), _, (_, codes) = main_sections
    label, synopsis = usage.split(':', 1)
    own = sections(os.path.join(here, 'manual.%s.txt' % language))
    out = [names['title'], '']
    out += [names['NAME'], ''] + fill('brannox-cli.exe - ' + join(description), '  ', '    ')
    out += ['', names['SYNOPSIS'], '', '  ' + synopsis.strip()]
    for name, (_d, command_usage, _s, _n) in commands:
        out.append('  ' + command_usage.split(':', 1)[1].strip())
    for name, body in own:
        if name == 'DESCRIPTION':
            out += ['', name if language == 'en' else '描述', ''] + indented(layout(body, limit=WIDTH - 2))
    out += ['', names['OPTIONS'], ''] + entries(options)
    out += ['', names['COMMANDS']]
    for name, (command_description, command_usage, command_sections, _n) in commands:
        out += ['', '  ' + command_usage.split(':', 1)[1].strip()]
        out += fill(join(command_description), '    ', '    ')
        for heading, lines in command_sections:
            if help_for_man.is_exit_codes(heading):
                continue
            lines = [line for line in lines if not line.strip().startswith('-h,--help')]
            if lines:
                out += [''] + indented(entries(lines), '  ')
    out += ['', names['EXIT STATUS'], '']
    for code, text in exit_codes(codes):
        out += fill(text, '  %s  ' % code, ' ' * (len(code) + 4))
    for name, body in own:
        if name != 'DESCRIPTION':
            out += ['', name, ''] + indented(layout(body, limit=WIDTH - 2))
    return out


def main():
    program, version, output = sys.argv[1:4]
    out = ['Brannox ' + version, '']
    for language in ('zh_CN', 'en'):
        text_layout.CHINESE = language == 'zh_CN'
        guide = open(os.path.join(here, 'guide.%s.txt' % language), encoding='utf-8').read()
        out += layout(guide.replace('@VERSION@', version)) + ['', ''] + manual(program, language) + ['', '']
    text = '\n'.join(out).rstrip('\n') + '\n'
    too_wide = [line for line in text.split('\n') if width(line) > 80]
    if too_wide:
        sys.exit('make-guide: lines over 80 columns:\n' + '\n'.join(too_wide))
    with open(output, 'wb') as f:
        f.write(('\ufeff' + text).replace('\n', '\r\n').encode('utf-8'))


main()
