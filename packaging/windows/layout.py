"""Plain-text layout for the Windows users' guide: Notepad shows it as it is,
so it is wrapped here, by display width (a Chinese character takes two
columns), with lists where a web page would have tables.

The source files are blocks separated by blank lines:
- a block whose lines all start with four spaces is kept as it is (commands
  to type, paths);
- any other block is a run of paragraphs and list items ("- " or "1. " at
  the start of a line, maybe indented), each flowed again into lines of at
  most WIDTH columns with its hanging indent.
Lines are joined without a space where Chinese punctuation meets the join; a line
never starts with closing punctuation nor ends with an opening bracket.
"""
import re
import unicodedata

WIDTH = 76
# Whether the text is Chinese, where a line may break between any two
# Chinese characters; elsewhere lines break only at spaces.
CHINESE = True

CLOSING = set('，。、；：？！）》」』”’…%,.;:?!)]')
OPENING = set('（《「『“‘([')


def width(text):
    return sum(2 if unicodedata.east_asian_width(c) in 'WFA' else 1 for c in text)


def wide(c):
    return unicodedata.east_asian_width(c) in 'WF'


def join(lines):
    """Source lines of one paragraph as one line: a space between them unless
    a wide character stands on either side of the join."""
    text = ''
    for line in lines:
        line = line.strip()
        if text and line and spaced(text[-1], line[0]):
            text += ' '
        text += line
    return text


def spaced(left, right):
    """Whether a join between these two characters takes a space: between
    two narrow ones, and between a Chinese character (not punctuation) and a
    letter or digit."""
    if not wide(left) and not wide(right):
        return True
    def ideograph(c):
        return '\u4E00' <= c <= '\u9FFF'

    def latin(c):
        return c.isascii() and (c.isalnum() or c in '%$.-\\')
    return ideograph(left) and latin(right) or ideograph(right) and latin(left)


def tokens(text, chinese):
    """The pieces a line may break between, each with the spaces that follow
    it: words; in Chinese text also each Chinese character, except inside a
    path or a short quoted name. Closing punctuation sticks to what comes before it, opening
    brackets to what comes after."""
    pieces = []
    for word in re.findall(r'\S+\s*', text):
        if not chinese or '\\' in word or '/' in word:
            pieces.append(word)
        else:
            # A short quoted name (a menu item, a button) stays whole.
            pieces += re.findall(r'“[^”\s]{1,12}”[^\s\u2E80-\u9FFF\uFF00-\uFFEF\u3000-\u303F“]*\s*'
                                 r'|[^\s\u2E80-\u9FFF\uFF00-\uFFEF\u3000-\u303F\u201C\u201D\u2018\u2019\u2026]+\s*|\S\s*', word)
    merged = []
    for piece in pieces:
        if merged and (piece[0] in CLOSING or merged[-1][-1] in OPENING):
            merged[-1] += piece
        else:
            merged.append(piece)
    return merged


def fill(text, first, rest, limit=WIDTH, chinese=None):
    """One paragraph flowed into lines: first and rest are the prefixes."""
    lines, line = [], first
    prefix_only = True
    for piece in tokens(text, CHINESE if chinese is None else chinese):
        candidate = line + piece
        if not prefix_only and width(candidate.rstrip()) > limit:
            lines.append(line.rstrip())
            line = rest + piece.lstrip()
        else:
            line = candidate
        prefix_only = False
    lines.append(line.rstrip())
    return lines


ITEM = re.compile(r'^(\s*)(- |\d+\. )')


def layout(source, chinese=None, limit=WIDTH):
    """The source text laid out: a list of lines."""
    out = []
    for block in re.split(r'\n[ \t]*\n', source.strip('\n')):
        lines = block.split('\n')
        if out:
            out.append('')
        if all(line.startswith('    ') for line in lines) and not ITEM.match(lines[0]):
            out += [line.rstrip() for line in lines]
            continue
        # Items: each starts at a bullet; a paragraph has no bullet.
        items, current = [], []
        for line in lines:
            if ITEM.match(line) and current:
                items.append(current)
                current = []
            current.append(line)
        items.append(current)
        for item in items:
            found = ITEM.match(item[0])
            if found:
                first = found.group(0)
                rest = ' ' * len(first)
                head = item[0][len(first):].strip()
                if len(item) > 1 and head.isascii() and ' ' not in head and re.search(r'[\\/]', head):
                    # A path that heads its item keeps a line of its own.
                    out.append(first + head)
                    first, item = rest, ['', *item[1:]]
                text = join([item[0][len(first):]] + item[1:])
            else:
                indent = re.match(r'\s*', item[0]).group(0)
                first = rest = indent
                text = join(item)
            out += fill(text, first, rest, limit, chinese)
    return out
