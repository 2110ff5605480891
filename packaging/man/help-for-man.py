#!/usr/bin/env python3
"""The help of brannox-cli, laid out for help2man.

    help-for-man.py PROGRAM --help | --version

help2man runs this in place of the program. --version passes through; --help
gathers the program's own help and the help of each command it lists, and
lays them out as help2man reads them: the usage lines for the synopsis, the
options, a COMMANDS section with each command's usage, text, arguments and
options, and an EXIT STATUS section from the help's footer. Every word comes
from the program; this only moves blocks about, so the page follows the help.
"""
import re
import subprocess
import sys
import unicodedata


def run(*args):
    done = subprocess.run(list(args), stdout=subprocess.PIPE, check=True)
    return done.stdout.decode('utf-8')


def blocks(text):
    """The blocks of a help text, split at blank lines, as lists of lines."""
    result, current = [], []
    for line in text.splitlines():
        if line.strip():
            current.append(line.rstrip())
        elif current:
            result.append(current)
            current = []
    if current:
        result.append(current)
    return result


def is_heading(line):
    return not line.startswith(' ') and line.endswith((':', '：'))


def parse(text):
    """(description, usage line, [(heading, [lines])], [notes]) of one help
    text; notes are the paragraphs under no heading, after the first."""
    parts = blocks(text)
    head = parts[0]
    usage = next(line for line in head if line.startswith(('Usage:', '用法:')))
    description = [line for line in head if line != usage]
    sections = [(part[0], entries(part[1:])) for part in parts[1:] if is_heading(part[0])]
    notes = [join(part) for part in parts[1:] if not is_heading(part[0])]
    return description, usage, sections, notes


def entries(lines):
    """A section's lines, one per entry: the program wraps an entry's text
    onto lines indented deeper than the entry, which are joined to it."""
    result = []
    for line in lines:
        if result and len(line) - len(line.lstrip()) > 2:
            result[-1] += joiner(result[-1], line.strip()) + line.strip()
        else:
            result.append(line)
    return result


def joiner(left, right):
    return ' ' if left and right and space_between(left[-1], right[0]) else ''


def is_exit_codes(heading):
    return heading.startswith(('Exit codes', '退出码'))


def wide(c):
    return unicodedata.east_asian_width(c) in 'WF'


def space_between(left, right):
    """Whether wrapped lines that meet between these two characters take a
    space: between two narrow ones, and between a Chinese character and a
    Latin word or path; never next to Chinese punctuation."""
    def ideograph(c):
        return '\u4e00' <= c <= '\u9fff'

    def latin(c):
        return c.isascii() and (c.isalnum() or c in '%$.-\\')
    if not wide(left) and not wide(right):
        return True
    return ideograph(left) and latin(right) or ideograph(right) and latin(left)


def join(lines):
    """Wrapped lines as one, with a space where they meet only if it
    belongs there."""
    text = ''
    for line in lines:
        line = line.strip()
        if text and line and space_between(text[-1], line[0]):
            text += ' '
        text += line
    return text


def spaced(lines):
    """Option lines with a space after each comma: "-f, --force"."""
    return [re.sub(r'^(\s+-\S*?),(?=-)', r'\1, ', line) for line in lines]


def command_entry(program, name):
    """One command as a sub-section: its usage, its text, its arguments and
    options (-h,--help, which every command has, left out)."""
    description, usage, sections, _notes = parse(run(program, name, '--help'))
    synopsis = usage.split(':', 1)[1].strip()
    entry = ['', synopsis + ':', '  ' + join(description)]
    for heading, lines in sections:
        if is_exit_codes(heading):
            continue
        lines = ['  ' + line.strip() for line in lines if not line.strip().startswith('-h,--help')]
        if lines:
            entry += [''] + spaced(lines)
    return synopsis, entry


def main():
    program, option = sys.argv[1], sys.argv[2]
    if option != '--help':
        sys.stdout.write(run(program, option))
        return
    description, usage, sections, notes = parse(run(program, '--help'))
    # The headings are the program's, in its language; their places are
    # fixed: the options, the command list, the exit codes.
    (options_heading, options), (_, command_list), (_, exit_codes) = sections
    label, synopsis = usage.split(':', 1)
    # help2man takes "Usage:" (or its translation) and "or:" lines for the
    # synopsis; its Chinese reads "或者".
    more = 'or' if label == 'Usage' else '或者'
    # The program's one-line description is the page's NAME (the include
    # file's), so the DESCRIPTION starts with the include's overview.
    out = [label + ':' + synopsis]
    entries = []
    for line in command_list:
        command_synopsis, entry = command_entry(program, line.split()[0])
        out.append('  %s: %s' % (more, command_synopsis))
        entries += entry
    # The help's closing notes (what happens when the dumper is busy) go to
    # the description, which help2man takes from between usage and options.
    out += [line for note in notes for line in ('', note)]
    out += ['', options_heading] + spaced(options)
    out += ['', '*COMMANDS*'] + entries
    out += ['', '*EXIT STATUS*', ''] + exit_codes
    sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
