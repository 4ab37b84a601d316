#!/usr/bin/python3
"""Draws the desktop icons of Corvex from the program's own icon artwork
(res/images/draw_images.py: an envelope with an arrow) and writes them beside
this script:

  corvex-16.png, corvex-32.png   the simplified small design (icon 144)
  corvex-48.png, corvex-128.png  the full design (icon 128)
  corvex.svg                     the full design as a scalable picture

The PNG files come from the same drawing code as the program's icons, so the
menu, the window and the notification area show one picture. The SVG repeats
that geometry in vector form on the same 64-unit grid. Pure standard library;
run it again after the artwork changes.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "res", "images"))

import draw_images as art  # noqa: E402  (found through the path above)

SIZES = [(16, False), (32, False), (48, True), (128, True)]


def colour(rgb):
    return "#%02x%02x%02x" % rgb


def points(pts):
    return " ".join("%.2f,%.2f" % p for p in pts)


def svg():
    """The full design (art.logo at 64 units) as SVG elements."""
    # Envelope box and stroke, as art.logo(64) passes them to art.envelope.
    l, t, r, b, line = 3.0, 12.0, 50.0, 46.0, 2.6
    radius = max(1.0, (b - t) * 0.08)
    mx, my = (l + r) / 2, t + (b - t) * 0.55
    # Arrow box, as art.logo(64) passes it to art.arrow.
    al, at, ar, ab = 26.0, 34.0, 62.0, 60.0
    h = ab - at
    shaft_t, shaft_b = at + h * 0.3, ab - h * 0.3
    head = al + (ar - al) * 0.5
    outer = [(al, shaft_t), (head, shaft_t), (head, at), (ar, (at + ab) / 2), (head, ab),
             (head, shaft_b), (al, shaft_b)]
    inset = max(0.8, h * 0.07)
    inner = [(al + inset, shaft_t + inset), (head + inset * 0.4, shaft_t + inset),
             (head + inset * 0.4, at + inset * 2.4), (ar - inset * 2.2, (at + ab) / 2),
             (head + inset * 0.4, ab - inset * 2.4), (head + inset * 0.4, shaft_b - inset),
             (al + inset, shaft_b - inset)]
    half = line / 2
    return "\n".join([
        '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">',
        '  <title>Corvex</title>',
        '  <rect x="%.2f" y="%.2f" width="%.2f" height="%.2f" rx="%.2f" fill="%s"/>'
        % (l, t, r - l, b - t, radius, colour(art.PAPER)),
        '  <polygon points="%s" fill="%s"/>' % (points([(l, t), (r, t), (mx, my)]),
                                                colour(art.FLAP)),
        '  <path d="M %.2f %.2f L %.2f %.2f L %.2f %.2f" fill="none" stroke="%s" '
        'stroke-width="%.2f" stroke-linecap="round" stroke-linejoin="round"/>'
        % (l + line, t + line, mx, my, r - line, t + line, colour(art.INK), line),
        '  <rect x="%.2f" y="%.2f" width="%.2f" height="%.2f" rx="%.2f" fill="none" '
        'stroke="%s" stroke-width="%.2f"/>'
        % (l + half, t + half, r - l - line, b - t - line, max(0.5, radius - half),
           colour(art.INK), line),
        '  <polygon points="%s" fill="%s"/>' % (points(outer), colour(art.ARROW_EDGE)),
        '  <polygon points="%s" fill="%s"/>' % (points(inner), colour(art.ARROW)),
        '</svg>',
        ''])


def main():
    for size, detail in SIZES:
        with open(os.path.join(HERE, "corvex-%d.png" % size), "wb") as f:
            f.write(art.logo(size, detail).png())
    with open(os.path.join(HERE, "corvex.svg"), "w") as f:
        f.write(svg())


if __name__ == "__main__":
    main()
