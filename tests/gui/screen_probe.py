#!/usr/bin/env python3
"""Reads what the drive scripts need from a screenshot of the main window.

Usage: screen_probe.py tabs SHOT X Y WIDTH HEIGHT
       screen_probe.py thumb SHOT X Y WIDTH HEIGHT
       screen_probe.py red SHOT X Y WIDTH HEIGHT
SHOT is a binary PPM (8- or 16-bit) of the screen; X Y WIDTH HEIGHT a
rectangle of it (for tabs and thumb: the main window's place).

tabs: the tab row along the bottom of the window's tab book. A tab is drawn
with a white left edge and a black right edge, each a vertical line 12 to 50
pixels long that starts inside the 50 pixels above the window's bottom edge;
the current tab reaches over the shadow of the tab book's border, which runs
above the others. Prints the number of tabs and the index of the current
one (-1: none or more than one), then a line "X Y" per tab, a point on its
label. Exit status 1 when no tab is found.
thumb: the bar of the data viewer is the 10 pixels ending 15 pixels inside
the window's right edge; its trough is a stipple (neighbouring pixels
differ), the thumb is solid. Prints the first and last row of the longest
stretch of stipple: with the thumb at the top it starts below the thumb,
with the thumb at the bottom it ends above it.
red: the number of pure red pixels in the rectangle.
"""
import sys

WHITE, BLACK, RED = (255, 255, 255), (0, 0, 0), (255, 0, 0)


def load(path):
    data = open(path, "rb").read()
    tokens, pos = [], 0
    while len(tokens) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while data[pos:pos + 1] != b"\n":
                pos += 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        tokens.append(data[start:pos])
    pos += 1
    if tokens[0] != b"P6":
        sys.exit("not a binary PPM")
    width, height, maxval = int(tokens[1]), int(tokens[2]), int(tokens[3])
    step = 6 if maxval > 255 else 3
    pixels = data[pos:]

    def pixel(x, y):
        o = (y * width + x) * step
        if step == 6:
            return pixels[o], pixels[o + 2], pixels[o + 4]
        return pixels[o], pixels[o + 1], pixels[o + 2]

    return width, height, pixel


def tabs(shot, x, y, w, h):
    width, height, pixel = load(shot)
    top, bottom = y + h - 50, min(y + h, height)
    # Vertical runs of one colour that start inside the band: (x, top row).
    edges = {WHITE: [], BLACK: []}
    for px in range(max(x, 0), min(x + w, width)):
        r = top
        while r < bottom:
            c = pixel(px, r)
            if c not in edges:
                r += 1
                continue
            start = r
            while r < bottom and pixel(px, r) == c:
                r += 1
            if start > top and pixel(px, start - 1) != c and 12 <= r - start <= 50:
                edges[c].append((px, start))
    rows = [row for runs in edges.values() for _, row in runs]
    if not rows:
        sys.exit("no tab found")
    # The tabs' edges start on one row, just below the tab book's border.
    row = min(rows)
    # A tab runs from a white edge, or from just after a black one, to the
    # next such boundary (the current tab covers its neighbours' edges).
    xs = sorted({px for px, r in edges[WHITE] if r <= row + 2} | {px + 1 for px, r in edges[BLACK] if r <= row + 2})
    if len(xs) < 2:
        sys.exit("no tab found")
    centres = [(left + right) // 2 for left, right in zip(xs, xs[1:])]
    # The current tab reaches over the border's shadow: above its top row
    # its own face shows, above the others the shadow.
    current = [i for i, cx in enumerate(centres) if pixel(cx, row - 1) == pixel(cx, row)]
    print(len(centres), current[0] if len(current) == 1 else -1)
    for cx in centres:
        print(cx, row + 8)


def thumb(shot, x, y, w, h):
    width, height, pixel = load(shot)
    bx = x + w - 20
    # Rows of the trough's stipple: neighbouring pixels differ.
    rows = [r for r in range(y + 100, min(y + h, height) - 20) if pixel(bx, r) != pixel(bx + 1, r)]
    best, start, prev = (0, -1, -1), None, None
    for r in rows + [None]:
        if r is not None and prev is not None and r == prev + 1:
            prev = r
            continue
        if start is not None and prev - start > best[0]:
            best = (prev - start, start, prev)
        start = prev = r
    if best[1] < 0:
        sys.exit("no trough found")
    print(best[1], best[2])


def red(shot, x, y, w, h):
    width, height, pixel = load(shot)
    print(sum(1 for py in range(y, min(y + h, height)) for px in range(x, min(x + w, width)) if pixel(px, py) == RED))


def main():
    probes = {"tabs": tabs, "thumb": thumb, "red": red}
    if len(sys.argv) != 7 or sys.argv[1] not in probes:
        sys.exit(__doc__)
    probes[sys.argv[1]](sys.argv[2], *map(int, sys.argv[3:7]))


main()
