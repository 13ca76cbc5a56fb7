#!/usr/bin/env python3
"""Prints the runs of the built-in name case folding for util/name_case.cpp.

    case_fold_runs.py

Unicode's simple case folding (the C and S mappings of CaseFolding.txt) of
the basic multilingual plane, as python's own Unicode tables give it: a
character whose full folding is one character folds to it; one whose full
folding is longer folds to its lower case when that is one character (the
S mappings), else to itself. The mappings are packed into runs of
characters that move by the same amount, one after another (step 1) or
every other one (step 2), one run a line: first, last, amount, step.
"""
import sys
import unicodedata


def simple_fold(code):
    ch = chr(code)
    full = ch.casefold()
    if len(full) == 1:
        return ord(full)
    lower = ch.lower()
    return ord(lower) if len(lower) == 1 else code


def main():
    moved = {}
    for code in range(0x10000):
        if 0xD800 <= code <= 0xDFFF:
            continue
        to = simple_fold(code)
        if to != code:
            moved[code] = to
    codes = sorted(moved)
    runs = []
    i = 0
    while i < len(codes):
        first = codes[i]
        delta = moved[first] - first
        best = (i, 1)
        for step in (1, 2):
            j = i
            while (j + 1 < len(codes) and codes[j + 1] == codes[j] + step
                   and moved[codes[j + 1]] - codes[j + 1] == delta):
                j += 1
            if j > best[0]:
                best = (j, step)
        last, step = best
        runs.append((first, codes[last], delta, step))
        i = last + 1
    print("    // Unicode %s, %d characters in %d runs." % (unicodedata.unidata_version, len(moved), len(runs)))
    for first, last, delta, step in runs:
        print("    {0x%04X, 0x%04X, %d, %d}," % (first, last, delta, step))
    return 0


if __name__ == "__main__":
    sys.exit(main())
