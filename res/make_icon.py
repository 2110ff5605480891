#!/usr/bin/env python3
"""Draws Brannox's application icon and writes it as a Windows .ico file.

The picture is a game cartridge with a green badge holding a down arrow:
the save going from the cartridge to the PC. It is described once in unit
coordinates and rendered at every size, so all 13 images agree.

Usage: make_icon.py OUTPUT.ico   (Python 3 standard library only)
"""
import struct
import sys
import zlib

# (size, bits per pixel) in the order they sit in the icon group.
IMAGES = [(48, 4), (32, 4), (24, 4), (16, 4),
          (48, 8), (32, 8), (24, 8), (16, 8),
          (256, 32), (48, 32), (32, 32), (24, 32), (16, 32)]

# The 16 colours every 4-bit icon is drawn with (the standard VGA set).
VGA16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
         (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
         (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
         (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
BLACK, DARK_GREEN, SILVER, GREY, RED, GREEN, WHITE = 0, 2, 7, 8, 9, 10, 15

# Paint: (true colour, VGA index used by the 4-bit images).
OUTLINE = ((40, 43, 50), BLACK)
BODY = ((128, 134, 146), GREY)
BODY_LIGHT = ((168, 174, 186), SILVER)
RIDGE = ((84, 88, 98), BLACK)
LABEL = ((246, 238, 214), WHITE)
STRIPE = ((210, 58, 58), RED)
INK = ((110, 112, 122), GREY)
BADGE_EDGE = ((28, 94, 42), DARK_GREEN)
BADGE = ((52, 168, 83), GREEN)
ARROW = ((255, 255, 255), WHITE)


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def rect(x0, y0, x1, y1):
    return rounded_rect(x0, y0, x1, y1, 0.0)


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def triangle(a, b, c):
    def side(p, q, x, y):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

    def inside(x, y):
        s = (side(a, b, x, y), side(b, c, x, y), side(c, a, x, y))
        return all(v >= 0 for v in s) or all(v <= 0 for v in s)
    return inside


def layers(size):
    """Shapes from bottom to top; details that would smear at small sizes are left out."""
    def g(v):  # snap to the pixel grid, so edges stay crisp at 16 and 24 px
        return round(v * size) / size
    w = max(1.0 / size, 0.014)  # outline width: one pixel, but not hairline at 256
    cx, cy, r = g(0.70), g(0.71), 0.27
    out = [
        (rounded_rect(g(0.10), g(0.04), g(0.78), g(0.92), 0.08), OUTLINE),
        (rounded_rect(g(0.10) + w, g(0.04) + w, g(0.78) - w, g(0.92) - w, 0.08 - w), BODY),
    ]
    if size >= 32:
        out.append((rect(g(0.10) + w, g(0.12), g(0.16), g(0.84)), BODY_LIGHT))
    if size >= 24:
        out += [
            (rounded_rect(g(0.20), g(0.13), g(0.68), g(0.54), 0.04), OUTLINE),
            (rounded_rect(g(0.20) + w, g(0.13) + w, g(0.68) - w, g(0.54) - w, 0.04 - w), LABEL),
            (rect(g(0.20) + w, g(0.13) + w, g(0.68) - w, g(0.25)), STRIPE),
        ]
    else:  # at 16 px a label outline would merge with the body's: plain label, thicker stripe
        out += [(rect(g(0.25), g(0.19), g(0.625), g(0.56)), LABEL),
                (rect(g(0.25), g(0.19), g(0.625), g(0.32)), STRIPE)]
    if size >= 32:
        out += [(rect(g(0.27), g(0.33), g(0.61), g(0.37)), INK),
                (rect(g(0.27), g(0.42), g(0.52), g(0.46)), INK)]
    if size >= 24:
        for y in (0.62, 0.70, 0.78):
            out.append((rect(g(0.20), g(y), g(0.44), g(y + 0.04)), RIDGE))
    out += [
        (circle(cx, cy, r), BADGE_EDGE),
        (circle(cx, cy, r - w), BADGE),
        (rect(cx - g(0.05), g(0.52), cx + g(0.05), g(0.72)), ARROW),
        (triangle((cx - g(0.14), g(0.68)), (cx + g(0.14), g(0.68)), (cx, g(0.86))), ARROW),
    ]
    return out


def sample(shapes, x, y):
    for inside, paint in reversed(shapes):
        if inside(x, y):
            return paint
    return None


def render_rgba(size):
    """Anti-aliased RGBA rows, top row first."""
    shapes = layers(size)
    n = 2 if size > 64 else 4
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for sy in range(n):
                for sx in range(n):
                    paint = sample(shapes, (px + (sx + 0.5) / n) / size,
                                   (py + (sy + 0.5) / n) / size)
                    if paint:
                        c = paint[0]
                        r, g, b, a = r + c[0], g + c[1], b + c[2], a + 1
            if a:
                row.append((r // a, g // a, b // a, a * 255 // (n * n)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def palette_256():
    """A colour cube, the artwork's own colours, then greys to fill 256 slots."""
    pal = [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)]
    for paint in (OUTLINE, BODY, BODY_LIGHT, RIDGE, LABEL, STRIPE, INK, BADGE_EDGE, BADGE):
        if paint[0] not in pal:
            pal.append(paint[0])
    grey = 8
    while len(pal) < 256:
        if (grey, grey, grey) not in pal:
            pal.append((grey, grey, grey))
        grey += 6
    return pal


def nearest(pal, c):
    return min(range(len(pal)),
               key=lambda i: (pal[i][0] - c[0]) ** 2 + (pal[i][1] - c[1]) ** 2 + (pal[i][2] - c[2]) ** 2)


def and_mask(opaque):
    """1-bit mask, bottom row first, rows padded to 32 bits; set bits are transparent."""
    size = len(opaque)
    stride = (size + 31) // 32 * 4
    out = bytearray()
    for row in reversed(opaque):
        bits = bytearray(stride)
        for x, solid in enumerate(row):
            if not solid:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += bits
    return bytes(out)


def dib(size, bpp, palette, pixel_rows, opaque):
    """A BITMAPINFOHEADER icon image: colour table, XOR bits, AND mask."""
    stride = (size * bpp + 31) // 32 * 4
    xor = bytearray()
    for row in reversed(pixel_rows):
        line = bytearray()
        if bpp == 4:
            for x in range(0, size, 2):
                line.append(row[x] << 4 | (row[x + 1] if x + 1 < size else 0))
        elif bpp == 8:
            line += bytes(row)
        else:
            for r, g, b, a in row:
                line += bytes((b, g, r, a))
        xor += line + bytes(stride - len(line))
    mask = and_mask(opaque)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, bpp, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    table = b''.join(bytes((b, g, r, 0)) for r, g, b in palette)
    return header + table + bytes(xor) + mask


def png(rgba):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    size = len(rgba)
    raw = b''.join(b'\0' + bytes(v for px in row for v in px) for row in rgba)
    return (b'\x89PNG\r\n\x1a\n'
            + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9))
            + chunk(b'IEND', b''))


def image(size, bpp):
    if bpp == 32:
        rgba = render_rgba(size)
        if size >= 256:
            return png(rgba)
        opaque = [[px[3] > 0 for px in row] for row in rgba]
        return dib(size, 32, [], rgba, opaque)
    if bpp == 8:
        pal = palette_256()
        rgba = render_rgba(size)
        opaque = [[px[3] >= 128 for px in row] for row in rgba]
        rows = [[nearest(pal, px) if solid else 0 for px, solid in zip(row, orow)]
                for row, orow in zip(rgba, opaque)]
        return dib(size, 8, pal, rows, opaque)
    # 4-bit: one sample per pixel, each shape in its own VGA colour, no blending.
    shapes = layers(size)
    paints = [[sample(shapes, (x + 0.5) / size, (y + 0.5) / size) for x in range(size)]
              for y in range(size)]
    opaque = [[p is not None for p in row] for row in paints]
    rows = [[p[1] if p else 0 for p in row] for row in paints]
    return dib(size, 4, VGA16, rows, opaque)


def icon_file():
    blobs = [image(size, bpp) for size, bpp in IMAGES]
    offset = 6 + 16 * len(IMAGES)
    head = struct.pack('<HHH', 0, 1, len(IMAGES))
    for (size, bpp), blob in zip(IMAGES, blobs):
        head += struct.pack('<BBBBHHII', size % 256, size % 256, 16 if bpp == 4 else 0, 0,
                            1, bpp, len(blob), offset)
        offset += len(blob)
    return head + b''.join(blobs)


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: make_icon.py OUTPUT.ico')
    with open(sys.argv[1], 'wb') as f:
        f.write(icon_file())


if __name__ == '__main__':
    main()
