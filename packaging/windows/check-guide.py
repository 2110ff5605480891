#!/usr/bin/env python3
"""Checks the zip's README.txt as a Windows user meets it in Notepad.

    check-guide.py README.txt PROGRAM

PROGRAM is a built brannox-cli, whose help names the commands, options and
exit codes. The guide must be plain text (no Markdown), with no line over
80 columns, CRLF line ends, Chinese first, then English; name every command
and option of both programs; give the exit codes as the help (and so the
manual pages) does and nowhere else; and carry nothing of Linux or of the
developers' trees.
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from layout import width  # noqa: E402

MARKDOWN = [
    (r'\*\*|__', 'bold markup'),
    (r'`', 'a backtick'),
    (r'^\s*#', 'a Markdown heading'),
    (r'^\s*\|.*\|\s*$', 'a table row'),
    (r'^\s*(=+|-{3,})\s*$', 'an underlined heading'),
    (r'\]\(', 'a Markdown link'),
    (r'<!--', 'an HTML comment'),
]
# What belongs to Linux or to the developers' trees, not to a Windows user.
FOREIGN = ['XDG', 'udev', 'LANG=', 'LC_ALL', 'build/', '~/', '.local/share', 'apt ', 'man brannox-cli',
           'inf-wizard', 'twice as long']
# The dialog's rows and its system menu item, each a command of Brannox.exe,
# as each part's dialog names them (English where Windows is not Chinese).
DIALOG = {'zh': ['卡带存档备份到电脑', '电脑存档写入卡带', '执行', '打开存档历史文件夹'],
          'en': ["Back the cartridge's save up to the PC", 'Write a PC save into the cartridge', 'Run',
                 'Open the save history folder']}
LOCALES = {'zh': 'zh_CN.UTF-8', 'en': 'C.UTF-8'}


def help_text(program, language, *args):
    env = dict(os.environ, LC_ALL=LOCALES[language], LANGUAGE='')
    return subprocess.run([program, *args, '--help'], stdout=subprocess.PIPE, env=env,
                          check=True).stdout.decode('utf-8')


def section(text, heading):
    """The indented lines under a heading of a help text."""
    found = re.search(r'^%s\n((?:  .*\n?)+)' % re.escape(heading), text, re.M)
    return found.group(1).splitlines() if found else []


def exit_codes(help, heading):
    """{code: text} of a help's exit code lines, a text over more lines joined."""
    codes = {}
    for line in section(help, heading):
        found = re.match(r'\s*(\d+(?:\+\w+)?)\s{2,}(.*)', line)
        if found:
            last = found.group(1)
            codes[last] = found.group(2)
        else:
            codes[last] += ' ' + line.strip()
    return codes


def normal(text):
    """Text without its layout: no spaces at all, which the guide's wrapping
    adds or drops next to Chinese text."""
    return re.sub(r'\s+', '', text)


def main():
    raw = open(sys.argv[1], 'rb').read()
    program = sys.argv[2]
    problems = []
    if not raw.startswith(b'\xef\xbb\xbf'):
        problems.append('no byte order mark')
    if re.search(rb'(?<!\r)\n', raw):
        problems.append('line ends that are not CRLF')
    text = raw.decode('utf-8-sig').replace('\r\n', '\n')
    lines = text.split('\n')
    for number, line in enumerate(lines, 1):
        if width(line) > 80:
            problems.append('line %d is %d columns wide' % (number, width(line)))
        for pattern, what in MARKDOWN:
            if re.search(pattern, line):
                problems.append('line %d has %s: %s' % (number, what, line.strip()))
        for word in FOREIGN:
            if word in line:
                problems.append('line %d names %s: %s' % (number, word, line.strip()))

    english = re.search(r'^BRANNOX \S+ FOR WINDOWS$', text, re.M)
    english_at = english.start() if english else -1
    parts = {'zh': text[:english_at], 'en': text[english_at:]}
    if english_at < 0 or not re.search(r'[\u4e00-\u9fff]{20}', parts['zh']):
        problems.append('not Chinese first, then English')
        parts = {'zh': text, 'en': text}
    for language, part in parts.items():
        main_help = help_text(program, language)
        commands_heading = '命令：' if language == 'zh' else 'Commands:'
        commands = [line.split()[0] for line in section(main_help, commands_heading.replace('：', ':'))
                    if not line.startswith('   ')]
        if not commands:
            problems.append('the %s help lists no commands' % language)
        words = set(commands)
        for command in [''] + commands:
            options_heading = '选项:' if language == 'zh' else 'Options:'
            for line in section(help_text(program, language, *([command] if command else [])), options_heading):
                if not line.startswith('   '):  # an entry, not its text going on
                    words.update(re.findall(r'--?[\w-]+', line.strip().split('  ')[0]))
        words.update(DIALOG[language])
        joined = re.sub(r'(?<=[\u4e00-\u9fff])\n\s*(?=[\u4e00-\u9fff])', '', part)
        # An English label may wrap: a line break in it reads as a space.
        joined = re.sub(r'\n\s*', ' ', joined)
        for word in sorted(words):
            if not re.search(r'(?<![\w-])%s(?![\w-])' % re.escape(word), joined):
                problems.append('the %s guide does not name %s' % (language, word))

        # The exit codes: those of the help, each once, in a list of their own.
        codes = exit_codes(main_help, '退出码：' if language == 'zh' else 'Exit codes:')
        listed = re.findall(r'^  (\d+(?:\+\w+)?)  (.*(?:\n {5,}.*)*)', part, re.M)
        if sorted(code for code, _ in listed) != sorted(codes):
            problems.append('the %s guide lists the exit codes %s, the help %s'
                            % (language, [code for code, _ in listed], sorted(codes)))
        for code, said in listed:
            if normal(said) != normal(codes.get(code, '')):
                problems.append('the %s guide says exit code %s is "%s", the help "%s"'
                                % (language, code, ' '.join(said.split()), codes.get(code)))
    for problem in problems:
        print('README.txt: ' + problem, file=sys.stderr)
    sys.exit(1 if problems else 0)


main()
