#!/usr/bin/python3
"""Draws the program's pictures and writes them as PNG files and as the C++
table of image resources (AppImages.cpp) that the program is built with.

  icon 128    the program's icon: an envelope with an arrow, 64 x 64
  icon 144    the same design simplified for small sizes, 32 x 32
  bitmap 143  the About box picture, 48 x 48
  bitmap 146  the About box band: three envelopes passed along by arrows, 144 x 32

Run it from anywhere; it writes beside itself. Pure standard library.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SS = 4  # samples per pixel along each axis

PAPER = (252, 250, 242)
INK = (38, 84, 150)
FLAP = (214, 224, 240)
ARROW = (232, 122, 30)
ARROW_EDGE = (170, 80, 10)


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]

    def paint(self, inside, colour, alpha=1.0):
        """Blends colour over every pixel by the share of its samples inside."""
        for y in range(self.h):
            for x in range(self.w):
                hits = 0
                for sy in range(SS):
                    for sx in range(SS):
                        if inside(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS):
                            hits += 1
                if not hits:
                    continue
                a = alpha * hits / (SS * SS)
                p = self.px[y * self.w + x]
                out_a = a + p[3] * (1 - a)
                for i in range(3):
                    c = colour[i] / 255.0
                    p[i] = (c * a + p[i] * p[3] * (1 - a)) / out_a if out_a else 0
                p[3] = out_a

    def png(self):
        rows = b""
        for y in range(self.h):
            rows += b"\0"
            for x in range(self.w):
                p = self.px[y * self.w + x]
                rows += bytes(round(max(0, min(1, v)) * 255) for v in p)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        return (b"\x89PNG\r\n\x1a\n"
                + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 9))
                + chunk(b"IEND", b""))


def polygon(points):
    def inside(x, y):
        hit = False
        n = len(points)
        for i in range(n):
            (x1, y1), (x2, y2) = points[i], points[(i + 1) % n]
            if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
                hit = not hit
        return hit
    return inside


def rounded_rect(l, t, r, b, radius):
    def inside(x, y):
        if not (l <= x <= r and t <= y <= b):
            return False
        cx = min(max(x, l + radius), r - radius)
        cy = min(max(y, t + radius), b - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2
    return inside


def segment(x1, y1, x2, y2, width):
    def inside(x, y):
        dx, dy = x2 - x1, y2 - y1
        t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
        px, py = x1 + t * dx, y1 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2
    return inside


def outline(inner, outer):
    return lambda x, y: outer(x, y) and not inner(x, y)


def envelope(c, l, t, r, b, line, detail=True):
    """An envelope filling the box (l, t)-(r, b) with a stroke of width line."""
    radius = max(1.0, (b - t) * 0.08)
    c.paint(rounded_rect(l, t, r, b, radius), PAPER)
    mx = (l + r) / 2
    my = t + (b - t) * 0.55
    if detail:
        c.paint(polygon([(l, t), (r, t), (mx, my)]), FLAP)
    c.paint(segment(l + line, t + line, mx, my, line), INK)
    c.paint(segment(r - line, t + line, mx, my, line), INK)
    c.paint(outline(rounded_rect(l + line, t + line, r - line, b - line, max(0.5, radius - line)),
                    rounded_rect(l, t, r, b, radius)), INK)


def arrow(c, l, t, r, b):
    """A right-pointing arrow filling the box (l, t)-(r, b)."""
    h = b - t
    shaft_t, shaft_b = t + h * 0.3, b - h * 0.3
    head = l + (r - l) * 0.5
    shape = [(l, shaft_t), (head, shaft_t), (head, t), (r, (t + b) / 2), (head, b),
             (head, shaft_b), (l, shaft_b)]
    c.paint(polygon(shape), ARROW_EDGE)
    inset = max(0.8, h * 0.07)
    inner = [(l + inset, shaft_t + inset), (head + inset * 0.4, shaft_t + inset),
             (head + inset * 0.4, t + inset * 2.4), (r - inset * 2.2, (t + b) / 2),
             (head + inset * 0.4, b - inset * 2.4), (head + inset * 0.4, shaft_b - inset),
             (l + inset, shaft_b - inset)]
    c.paint(polygon(inner), ARROW)


def logo(size, detail=True):
    c = Canvas(size, size)
    s = size / 64.0
    envelope(c, 3 * s, 12 * s, 50 * s, 46 * s, max(1.0, 2.6 * s), detail)
    arrow(c, 26 * s, 34 * s, 62 * s, 60 * s)
    return c


def band():
    c = Canvas(144, 32)
    for i, x in enumerate((4, 56, 108)):
        envelope(c, x, 7, x + 30, 27, 1.6)
        if i < 2:
            arrow(c, x + 33, 10, x + 50, 24)
    return c


IMAGES = [
    ("icon 128", "Icon128", "icon128.png", lambda: logo(64)),
    ("icon 144", "Icon144", "icon144.png", lambda: logo(32, detail=False)),
    ("bitmap 143", "Bitmap143", "bitmap143.png", lambda: logo(48)),
    ("bitmap 146", "Bitmap146", "bitmap146.png", band),
]


def main():
    out = ["// Generated by draw_images.py beside this file; edit the script, not this file.",
           "// The program's icons and pictures as PNG image resources.",
           '#include "res/AppResources.h"', "", "namespace {", ""]
    tables = []
    for label, name, filename, draw in IMAGES:
        data = draw().png()
        with open(os.path.join(HERE, filename), "wb") as f:
            f.write(data)
        out.append("// %s (%s)" % (label, filename))
        out.append("const unsigned char k%sData[] = {" % name)
        for i in range(0, len(data), 16):
            out.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 16]) + ",")
        out.append("};")
        out.append("")
        tables.append((label, name))
    out.append("} // namespace")
    out.append("")
    ids = {"Icon128": "IDR_MAINFRAME", "Icon144": "IDI_SMALL", "Bitmap143": "IDB_ABOUT_LOGO",
           "Bitmap146": "IDB_ABOUT_BAND"}
    for label, name in tables:
        out.append("const ImageResource& res::%sImage() {" % name)
        out.append("    static const ImageResource image{res::%s, k%sData, sizeof k%sData};"
                   % (ids[name], name, name))
        out.append("    return image;")
        out.append("}")
        out.append("")
    with open(os.path.join(HERE, "AppImages.cpp"), "w") as f:
        f.write("\n".join(out).rstrip() + "\n")


if __name__ == "__main__":
    main()
