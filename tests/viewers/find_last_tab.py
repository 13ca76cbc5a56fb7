#!/usr/bin/env python3
"""Finds the last tab of the window's bottom tab row on a screenshot, or
where a viewer's scroll bar thumb stands.

Usage: find_last_tab.py SHOT.ppm X Y WIDTH HEIGHT
       find_last_tab.py --thumb SHOT.ppm X Y WIDTH HEIGHT
SHOT is a binary PPM (8- or 16-bit) of the screen; X Y WIDTH HEIGHT the main
window's place. The tab row runs along the bottom of the tab book, 30 pixels
above the window's bottom edge; the last tab ends at the rightmost dark pixel
of that row (its border). Prints the point 15 pixels inside that edge.
With --thumb: the bar is the 10 pixels ending 15 pixels inside the window's
right edge; its trough is a stipple (neighbouring pixels differ), the thumb
is solid. Prints the first and last row of the longest stretch of stipple:
with the thumb at the top it starts below the thumb, with the thumb at the
bottom it ends above it.
"""
import sys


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


def main():
    if sys.argv[1] == "--thumb":
        thumb(sys.argv[2], *map(int, sys.argv[3:7]))
        return
    shot, x, y, w, h = sys.argv[1], *map(int, sys.argv[2:6])
    width, height, pixel = load(shot)
    row = y + h - 30
    if row >= height:
        sys.exit("window below the screen")
    for px in range(min(x + w, width) - 20, x + w // 2, -1):
        if sum(pixel(px, row)) < 200:
            print(px - 15, row)
            return
    sys.exit("no tab found")


main()
