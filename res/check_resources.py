#!/usr/bin/env python3
"""Checks Brannox's compiled resources against what the program must carry.

Reads the resource tree of a COFF object (the compiled Brannox.rc), a linked
PE exe, or a .res file, decodes every resource itself (no Windows needed) and
compares it with the tables below. Prints one line per fault; exit status 1
when anything is off.

Usage: check_resources.py FILE...
       check_resources.py --product-version EXE   prints its ProductVersion
"""
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

RT_ICON, RT_STRING, RT_DIALOG, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 6, 5, 14, 16, 24
ZH_CN, EN_US = 2052, 1033
NO_ID = 0xFFFFFFFF  # IDC_STATIC (-1) as a DIALOGEX item id
CLASS_ORDINALS = {0x80: 'Button', 0x81: 'Edit', 0x82: 'Static'}

# Every resource the program has, as (type, name, language); the 13 icon
# images are counted separately since their ids are the compiler's choice.
RESOURCES = {
    (RT_GROUP_ICON, 128, ZH_CN),
    (RT_DIALOG, 100, ZH_CN),
    (RT_DIALOG, 102, ZH_CN),
    (RT_STRING, 101 // 16 + 1, ZH_CN),
    (RT_DIALOG, 100, EN_US),
    (RT_DIALOG, 102, EN_US),
    (RT_STRING, 101 // 16 + 1, EN_US),
    (RT_VERSION, 1, ZH_CN),
    (RT_MANIFEST, 1, EN_US),
}

FONT = (9, 0, 0, 1, 'MS Shell Dlg')  # point size, weight, italic, charset, face

# (id, language): (style, ext style, (x, y, cx, cy), caption, controls)
# control: (id, class, text, (x, y, cx, cy), style); ext style and help id are 0.
# The English templates are the Chinese ones with English texts.
DIALOGS = {
    (100, ZH_CN): (0x80C800C8, 0, (0, 0, 170, 62), '关于 Brannox', [
        (NO_ID, 'Static', 128, (14, 14, 21, 20), 0x50000003),
        (NO_ID, 'Static', 'Brannox，1.0 版', (42, 14, 114, 8), 0x50020080),
        (NO_ID, 'Static', None, (42, 26, 114, 8), 0x50020000),  # wording is free
        (1, 'Button', '确定', (113, 41, 50, 14), 0x50030001),
    ]),
    (102, ZH_CN): (0x90C800C8, 0x00040000, (0, 0, 301, 74), 'USB DUMP器存档工具（1.0）', [
        (NO_ID, 'Button', '电脑存档写入卡带', (7, 7, 287, 29), 0x50000007),
        (NO_ID, 'Button', '卡带存档备份到电脑', (7, 38, 287, 29), 0x50000007),
        (NO_ID, 'Static', '存档保存位置:', (12, 50, 47, 9), 0x50020000),
        (NO_ID, 'Static', '存档读取位置:', (12, 19, 47, 9), 0x50020000),
        (1001, 'Edit', '', (59, 49, 172, 12), 0x50810880),
        (1002, 'Button', '...', (237, 17, 20, 12), 0x50010000),
        (1003, 'Button', '执行', (263, 49, 24, 12), 0x50010000),
        (1004, 'Button', '执行', (263, 17, 24, 12), 0x50010000),
        (1005, 'Button', '...', (237, 49, 20, 12), 0x50010000),
        (1000, 'Edit', '', (59, 17, 172, 12), 0x50810880),
    ]),
    (100, EN_US): (0x80C800C8, 0, (0, 0, 170, 62), 'About Brannox', [
        (NO_ID, 'Static', 128, (14, 14, 21, 20), 0x50000003),
        (NO_ID, 'Static', 'Brannox, version 1.0', (42, 14, 114, 8), 0x50020080),
        (NO_ID, 'Static', None, (42, 26, 114, 8), 0x50020000),  # wording is free
        (1, 'Button', 'OK', (113, 41, 50, 14), 0x50030001),
    ]),
    (102, EN_US): (0x90C800C8, 0x00040000, (0, 0, 301, 74), 'USB dumper save tool (1.0)', [
        (NO_ID, 'Button', 'Write a PC save into the cartridge', (7, 7, 287, 29), 0x50000007),
        (NO_ID, 'Button', "Back the cartridge's save up to the PC", (7, 38, 287, 29), 0x50000007),
        (NO_ID, 'Static', 'Back up to:', (12, 50, 47, 9), 0x50020000),
        (NO_ID, 'Static', 'Save file:', (12, 19, 47, 9), 0x50020000),
        (1001, 'Edit', '', (59, 49, 172, 12), 0x50810880),
        (1002, 'Button', '...', (237, 17, 20, 12), 0x50010000),
        (1003, 'Button', 'Run', (263, 49, 24, 12), 0x50010000),
        (1004, 'Button', 'Run', (263, 17, 24, 12), 0x50010000),
        (1005, 'Button', '...', (237, 49, 20, 12), 0x50010000),
        (1000, 'Edit', '', (59, 17, 172, 12), 0x50810880),
    ]),
}

STRINGS = {
    ZH_CN: {101: '关于 Brannox(&A)...', 103: '打开存档历史文件夹(&H)'},
    EN_US: {101: '&About Brannox...', 103: 'Open the save &history folder'},
}

# Icon group 128: (size, bits per pixel) in group order.
ICON_IMAGES = [(48, 4), (32, 4), (24, 4), (16, 4),
               (48, 8), (32, 8), (24, 8), (16, 8),
               (256, 32), (48, 32), (32, 32), (24, 32), (16, 32)]

VERSION = (0x00010000, 0x00000001)  # 1.0.0.1 as (MS, LS) for file and product
VERSION_LANG_BLOCK = '080403a8'
TRANSLATION = (0x0804, 936)
# key: exact value, or None for a Chinese text of our own wording
VERSION_STRINGS = {
    'CompanyName': None,
    'FileDescription': None,
    'FileVersion': '1.0.0.1',
    'InternalName': 'Brannox.exe',
    'LegalCopyright': None,
    'OriginalFilename': 'Brannox.exe',
    'ProductName': None,
    'ProductVersion': '1.0.0.1',
}

faults = []


def fault(what):
    faults.append(what)


def expect(what, got, want):
    if got != want:
        fault('%s: got %r, want %r' % (what, got, want))


# ---- reading the resource tree ------------------------------------------------

def walk_tree(blob, base, data_offset):
    """Flattens a resource directory into {(type, name, lang): bytes}."""
    def name_of(entry, level_base):
        if entry & 0x80000000:
            off = base + (entry & 0x7FFFFFFF)
            n = struct.unpack_from('<H', blob, off)[0]
            return blob[off + 2:off + 2 + 2 * n].decode('utf-16-le')
        return entry

    def directory(off, path, out):
        named, ids = struct.unpack_from('<HH', blob, off + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from('<II', blob, off + 16 + 8 * i)
            key = path + (name_of(name, base),)
            if target & 0x80000000:
                directory(base + (target & 0x7FFFFFFF), key, out)
            else:
                rva, size = struct.unpack_from('<II', blob, base + target)
                start = data_offset(rva)
                out[key] = blob[start:start + size]
        return out
    return directory(base, (), {})


def sections(blob, header_off):
    count = struct.unpack_from('<H', blob, header_off + 2)[0]
    opt_size = struct.unpack_from('<H', blob, header_off + 16)[0]
    first = header_off + 20 + opt_size
    out = []
    for i in range(count):
        name, vsize, va, raw_size, raw = struct.unpack_from('<8sIIII', blob, first + 40 * i)
        out.append((name.rstrip(b'\0').decode(), va, max(vsize, raw_size), raw))
    return out


def resources_of_pe(blob):
    pe = struct.unpack_from('<I', blob, 0x3C)[0]
    if blob[pe:pe + 4] != b'PE\0\0':
        raise ValueError('not a PE file')
    opt = pe + 24
    magic = struct.unpack_from('<H', blob, opt)[0]
    dirs = opt + (96 if magic == 0x10B else 112)
    rsrc_rva = struct.unpack_from('<I', blob, dirs + 2 * 8)[0]
    for name, va, size, raw in sections(blob, pe + 4):
        if va <= rsrc_rva < va + size:
            return walk_tree(blob, raw + rsrc_rva - va, lambda rva: raw + rva - va)
    raise ValueError('exe has no resource section')


def resources_of_coff(blob):
    # In the object the data entries hold offsets into .rsrc (relocated at link time).
    for name, va, size, raw in sections(blob, 0):
        if name == '.rsrc':
            return walk_tree(blob, raw, lambda off: raw + off)
    raise ValueError('object has no .rsrc section')


def resources_of_res(blob):
    out, off = {}, 0
    while off + 8 <= len(blob):
        data_size, header_size = struct.unpack_from('<II', blob, off)
        p = off + 8
        ids = []
        for _ in range(2):
            if struct.unpack_from('<H', blob, p)[0] == 0xFFFF:
                ids.append(struct.unpack_from('<H', blob, p + 2)[0])
                p += 4
            else:
                end = p
                while blob[end:end + 2] != b'\0\0':
                    end += 2
                ids.append(blob[p:end].decode('utf-16-le'))
                p = end + 2
        p = (p + 3) & ~3
        lang = struct.unpack_from('<H', blob, p + 6)[0]
        if ids[0] != 0:
            out[(ids[0], ids[1], lang)] = blob[off + header_size:off + header_size + data_size]
        off = (off + header_size + data_size + 3) & ~3
    return out


def load(path):
    with open(path, 'rb') as f:
        blob = f.read()
    if blob[:2] == b'MZ':
        return resources_of_pe(blob)
    if blob[:8] == b'\0\0\0\0\x20\0\0\0':
        return resources_of_res(blob)
    return resources_of_coff(blob)


# ---- decoding ------------------------------------------------------------------

class Reader:
    def __init__(self, data, off=0):
        self.data, self.off = data, off

    def take(self, fmt):
        values = struct.unpack_from('<' + fmt, self.data, self.off)
        self.off += struct.calcsize('<' + fmt)
        return values if len(values) > 1 else values[0]

    def text(self):
        end = self.off
        while self.data[end:end + 2] != b'\0\0':
            end += 2
        s = self.data[self.off:end].decode('utf-16-le')
        self.off = end + 2
        return s

    def sz_or_ord(self):
        first = struct.unpack_from('<H', self.data, self.off)[0]
        if first == 0xFFFF:
            self.off += 2
            return self.take('H')
        return self.text()

    def align(self):
        self.off = (self.off + 3) & ~3


def check_dialog(key, data):
    style, exstyle, rect, caption, controls = DIALOGS[key]
    r = Reader(data)
    where = 'dialog %d (language %d)' % key
    version, signature, help_id, got_ex, got_style, count = r.take('HHIIIH')
    expect(where + ' is DIALOGEX', (version, signature), (1, 0xFFFF))
    expect(where + ' style', hex(got_style), hex(style))
    expect(where + ' ext style', hex(got_ex), hex(exstyle))
    expect(where + ' help id', help_id, 0)
    expect(where + ' rect', r.take('hhhh'), rect)
    expect(where + ' menu', r.sz_or_ord(), '')
    expect(where + ' class', r.sz_or_ord(), '')
    expect(where + ' caption', r.text(), caption)
    if got_style & 0x40:  # DS_SETFONT
        expect(where + ' font', r.take('HHBB') + (r.text(),), FONT)
    else:
        fault(where + ': no font')
    expect(where + ' control count', count, len(controls))
    for i, (cid, cls, text, crect, cstyle) in enumerate(controls[:count]):
        r.align()
        at = '%s control %d' % (where, i)
        c_help, c_ex, c_style = r.take('III')
        got_rect = r.take('hhhh')
        got_id = r.take('I')
        got_cls = r.sz_or_ord()
        got_text = r.sz_or_ord()
        extra = r.take('H')
        r.off += extra
        expect(at + ' id', got_id, cid)
        expect(at + ' class', CLASS_ORDINALS.get(got_cls, got_cls), cls)
        if text is None:
            chinese = key[1] == ZH_CN
            if not isinstance(got_text, str) or not got_text or (
                    any('\u4e00' <= ch <= '\u9fff' for ch in got_text) != chinese) or (
                    not chinese and not got_text.isascii()):
                fault('%s text: want a notice in the template\'s language, got %r' % (at, got_text))
        else:
            expect(at + ' text', got_text, text)
        expect(at + ' rect', got_rect, crect)
        expect(at + ' style', hex(c_style), hex(cstyle))
        expect(at + ' ext style/help id/extra', (c_ex, c_help, extra), (0, 0, 0))


def check_strings(block_id, lang, data):
    r = Reader(data)
    for index in range(16):
        n = r.take('H')
        s = data[r.off:r.off + 2 * n].decode('utf-16-le')
        r.off += 2 * n
        sid = (block_id - 1) * 16 + index
        expect('string %d (language %d)' % (sid, lang), s, STRINGS.get(lang, {}).get(sid, ''))


def check_icon_image(what, data, size, bpp):
    if data[:8] == b'\x89PNG\r\n\x1a\n':
        if size != 256:
            fault(what + ': only the 256 px image is PNG')
        w, h, depth, colour = struct.unpack_from('>IIBB', data, 16)
        expect(what + ' PNG header', (w, h, depth, colour), (size, size, 8, 6))
        chunks, off = [], 8
        while off < len(data):
            n = struct.unpack_from('>I', data, off)[0]
            kind, body = data[off + 4:off + 8], data[off + 8:off + 8 + n]
            if zlib.crc32(kind + body) != struct.unpack_from('>I', data, off + 8 + n)[0]:
                fault('%s: bad CRC in %s' % (what, kind))
            chunks.append((kind, body))
            off += 12 + n
        raw = zlib.decompress(b''.join(b for k, b in chunks if k == b'IDAT'))
        expect(what + ' PNG pixel bytes', len(raw), size * (1 + 4 * size))
        alphas = {raw[y * (1 + 4 * size) + 4 + 4 * x] for y in range(size) for x in range(size)}
        if raw[::1 + 4 * size] != bytes(size):
            fault(what + ': PNG rows use filters this check does not decode')
        elif alphas == {0} or 0 not in alphas:
            fault(what + ': PNG is blank or has no transparent border')
        expect(what + ' PNG chunks', [k for k, b in chunks][-1:], [b'IEND'])
        return
    if size == 256:
        fault(what + ': the 256 px image should be PNG')
    hsize, w, h, planes, got_bpp, compression = struct.unpack_from('<IiiHHI', data)
    expect(what + ' DIB header', (hsize, w, h, planes, got_bpp, compression),
           (40, size, 2 * size, 1, bpp, 0))
    colours = 1 << bpp if bpp <= 8 else 0
    xor_stride = (size * bpp + 31) // 32 * 4
    and_stride = (size + 31) // 32 * 4
    expect(what + ' bytes', len(data), 40 + 4 * colours + (xor_stride + and_stride) * size)
    mask = data[len(data) - and_stride * size:]
    rows = [mask[y * and_stride:y * and_stride + (size + 7) // 8] for y in range(size)]
    bits = [(row[x // 8] >> (7 - x % 8)) & 1 for row in rows for x in range(size)]
    if all(bits) or not any(bits):
        fault(what + ': AND mask is all transparent or all opaque')


def check_icons(res):
    group = res.get((RT_GROUP_ICON, 128, ZH_CN))
    if group is None:
        return
    r = Reader(group)
    expect('icon group header', r.take('HHH')[:2], (0, 1))
    entries = [r.take('BBBBHHIH') for _ in range(len(group[6:]) // 14)]
    got = [(w or 256, b) for w, h, c, _, p, b, n, i in entries]
    expect('icon group images', got, ICON_IMAGES)
    for w, h, colours, _, planes, bpp, nbytes, image_id in entries:
        size = w or 256
        what = 'icon %d (%d px, %d bpp)' % (image_id, size, bpp)
        expect(what + ' group entry', (h or 256, colours, planes), (size, 16 if bpp == 4 else 0, 1))
        data = res.get((RT_ICON, image_id, ZH_CN))
        if data is None:
            fault(what + ': image missing')
            continue
        expect(what + ' size in group', nbytes, len(data))
        check_icon_image(what, data, size, bpp)
    ids = {i for *_, i in entries}
    images = {name for (t, name, lang) in res if t == RT_ICON}
    expect('icon images not in the group', sorted(images - ids), [])


def version_node(data, off):
    """One VS_VERSIONINFO-style node: (key, value type, value length, value bytes, children)."""
    length, value_len, vtype = struct.unpack_from('<HHH', data, off)
    r = Reader(data, off + 6)
    key = r.text()
    r.align()
    value_bytes = value_len * 2 if vtype == 1 else value_len
    value = data[r.off:r.off + value_bytes]
    r.off += value_bytes
    r.align()
    children = []
    while r.off < off + length:
        child = version_node(data, r.off)
        children.append(child)
        r.off = (r.off + struct.unpack_from('<H', data, r.off)[0] + 3) & ~3
    return key, vtype, value_len, value, children


def check_version(data):
    key, _, _, fixed, children = version_node(data, 0)
    expect('version root', key, 'VS_VERSION_INFO')
    sig, _, fms, fls, pms, pls, _, flags, _, ftype = struct.unpack_from('<10I', fixed)
    expect('version signature', hex(sig), hex(0xFEEF04BD))
    expect('file version', (fms, fls), VERSION)
    expect('product version', (pms, pls), VERSION)
    expect('file flags, type', (flags, ftype), (0, 1))
    blocks = {k: kids for k, _, _, _, kids in children}
    expect('version blocks', sorted(blocks), ['StringFileInfo', 'VarFileInfo'])
    tables = {k: kids for k, _, _, _, kids in blocks.get('StringFileInfo', [])}
    expect('string file info blocks', sorted(tables), [VERSION_LANG_BLOCK])
    got = {}
    for k, vtype, vlen, value, _ in tables.get(VERSION_LANG_BLOCK, []):
        text = value.decode('utf-16-le')
        expect('version %s is text ending in one NUL' % k,
               (vtype, text.endswith('\0'), text.count('\0'), vlen), (1, True, 1, len(text)))
        got[k] = text.rstrip('\0')
    expect('version string keys', sorted(got), sorted(VERSION_STRINGS))
    for k, want in VERSION_STRINGS.items():
        if want is not None:
            expect('version ' + k, got.get(k), want)
        elif not any('\u4e00' <= ch <= '\u9fff' for ch in got.get(k, '')):
            fault('version %s: want a Chinese text, got %r' % (k, got.get(k)))
    var = {k: value for k, _, _, value, _ in blocks.get('VarFileInfo', [])}
    expect('translation', var.get('Translation'), struct.pack('<HH', *TRANSLATION))


def product_version(path):
    """The ProductVersion text of a file's version resource."""
    _, _, _, _, children = version_node(load(path)[(RT_VERSION, 1, ZH_CN)], 0)
    for block, _, _, _, tables in children:
        for table in (tables if block == 'StringFileInfo' else []):
            for k, _, _, value, _ in table[4]:
                if k == 'ProductVersion':
                    return value.decode('utf-16-le').rstrip('\0')
    raise ValueError('no ProductVersion in ' + path)


def check_manifest(data):
    try:
        root = ET.fromstring(data)
    except ET.ParseError as e:
        fault('manifest is not XML: %s' % e)
        return
    levels = [(e.get('level'), e.get('uiAccess')) for e in root.iter()
              if e.tag.endswith('}requestedExecutionLevel')]
    expect('manifest execution level', levels, [('asInvoker', 'false')])
    deps = [e.tag for e in root.iter() if e.tag.endswith('}dependency')]
    expect('manifest dependencies', deps, [])
    # DPI: per-monitor v2 where Windows has it, else system-aware. Each in
    # its own namespace under asm.v3's application/windowsSettings, or
    # Windows does not read it.
    settings = '{urn:schemas-microsoft-com:asm.v3}application/{urn:schemas-microsoft-com:asm.v3}windowsSettings/'
    aware = [e.text.strip() for e in root.findall(settings + '{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware')]
    expect('manifest dpiAware', aware, ['true'])
    modes = [[m.strip() for m in e.text.split(',')] for e in
             root.findall(settings + '{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness')]
    expect('manifest dpiAwareness', modes, [['PerMonitorV2', 'System']])
    others = [child.tag for block in root.iter() if block.tag.endswith('}windowsSettings')
              for child in block if not child.tag.endswith(('}dpiAware', '}dpiAwareness'))]
    expect('manifest other window settings', others, [])


def check(path):
    res = load(path)
    got = {key for key in res if key[0] != RT_ICON}
    expect('resources', sorted(got, key=str), sorted(RESOURCES, key=str))
    icon_langs = {lang for (t, _, lang) in res if t == RT_ICON}
    expect('icon image languages', icon_langs, {ZH_CN})
    for dlg_id, lang in DIALOGS:
        if (RT_DIALOG, dlg_id, lang) in res:
            check_dialog((dlg_id, lang), res[(RT_DIALOG, dlg_id, lang)])
    for (t, name, lang), data in res.items():
        if t == RT_STRING:
            check_strings(name, lang, data)
    check_icons(res)
    if (RT_VERSION, 1, ZH_CN) in res:
        check_version(res[(RT_VERSION, 1, ZH_CN)])
    if (RT_MANIFEST, 1, EN_US) in res:
        check_manifest(res[(RT_MANIFEST, 1, EN_US)])


def main():
    if len(sys.argv) < 2:
        sys.exit('usage: check_resources.py FILE... | --product-version EXE')
    if sys.argv[1] == '--product-version' and len(sys.argv) == 3:
        print(product_version(sys.argv[2]))
        return
    for path in sys.argv[1:]:
        before = len(faults)
        try:
            check(path)
        except (ValueError, struct.error, UnicodeDecodeError, zlib.error) as e:
            fault('cannot read resources: %s' % e)
        for f in faults[before:]:
            print(('%s: %s' % (path, f)).encode('ascii', 'backslashreplace').decode())
        print('%s: %s' % (path, 'FAILED' if len(faults) > before else 'ok'))
    sys.exit(1 if faults else 0)


if __name__ == '__main__':
    main()
