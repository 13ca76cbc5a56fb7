#!/usr/bin/env python3
"""Writes nesk_readme.htm, the page Help > "Readme..." opens, from README.md.

    readme_html.py README.md OUT.htm

The build runs it, so the page always says what README.md says. It knows
the Markdown that README.md uses: headings, paragraphs, nested "- " lists
(with continuation lines), four-space code blocks, tables, and inline
`code`, **bold** and *emphasis*.
"""
import html
import os
import re
import sys


def inline(text):
    out = []
    # Code spans first: nothing inside them is markup.
    for i, piece in enumerate(re.split(r"`([^`]*)`", text)):
        if i % 2:
            out.append("<code>" + html.escape(piece) + "</code>")
            continue
        piece = html.escape(piece, quote=False)
        piece = re.sub(r"\*\*(.+?)\*\*", r"<strong>\1</strong>", piece)
        piece = re.sub(r"(?<![\w*])\*(?!\s)(.+?)(?<!\s)\*(?![\w*])", r"<em>\1</em>", piece)
        out.append(piece)
    return "".join(out)


def table_cells(line):
    # A "|" escaped as "\|" belongs to the cell.
    cells = re.split(r"(?<!\\)\|", line.strip().strip("|"))
    return [inline(c.strip().replace("\\|", "|")) for c in cells]


def convert(lines):
    out = []
    para = []
    list_depths = []  # indentation of each open list
    item_open = False

    def end_paragraph():
        if para:
            out.append("<p>" + inline(" ".join(para)) + "</p>")
            para.clear()

    def close_lists(to_depth=0):
        nonlocal item_open
        while len(list_depths) > to_depth:
            out.append("</li></ul>")
            list_depths.pop()
        item_open = bool(list_depths)

    i = 0
    while i < len(lines):
        line = lines[i].rstrip("\n")
        stripped = line.strip()
        indent = len(line) - len(line.lstrip(" "))
        if not stripped:
            end_paragraph()
            i += 1
            continue
        heading = re.match(r"(#{1,6})\s+(.*)", line)
        if heading:
            end_paragraph()
            close_lists()
            level = len(heading.group(1))
            out.append("<h%d>%s</h%d>" % (level, inline(heading.group(2)), level))
            i += 1
            continue
        bullet = re.match(r"(\s*)- (.*)", line)
        if bullet:
            end_paragraph()
            depth = len(bullet.group(1))
            while list_depths and list_depths[-1] > depth:
                out.append("</li></ul>")
                list_depths.pop()
            if list_depths and list_depths[-1] == depth:
                out.append("</li><li>")
            else:
                out.append("<ul><li>")
                list_depths.append(depth)
            item_open = True
            para.append(bullet.group(2))
            i += 1
            continue
        if item_open and indent > list_depths[-1]:
            para.append(stripped)
            i += 1
            continue
        if indent >= 4:
            end_paragraph()
            close_lists()
            block = []
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                block.append(lines[i].rstrip("\n")[4:])
                i += 1
            while block and not block[-1].strip():
                block.pop()
            out.append("<pre>" + html.escape("\n".join(block)) + "</pre>")
            continue
        if stripped.startswith("|"):
            end_paragraph()
            close_lists()
            rows = []
            while i < len(lines) and lines[i].strip().startswith("|"):
                rows.append(lines[i])
                i += 1
            out.append("<table>")
            for n, row in enumerate(rows):
                if n == 1 and re.fullmatch(r"[\s|:-]+", row.strip()):
                    continue
                tag = "th" if n == 0 else "td"
                out.append("<tr>" + "".join("<%s>%s</%s>" % (tag, c, tag) for c in table_cells(row)) + "</tr>")
            out.append("</table>")
            continue
        close_lists()
        para.append(stripped)
        i += 1
    end_paragraph()
    close_lists()
    return out


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: readme_html.py README.md OUT.htm")
    with open(sys.argv[1], encoding="utf-8") as f:
        lines = f.readlines()
    body = "\n".join(convert(lines))
    page = (
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>nesk readme</title>\n"
        "<style>body{font-family:sans-serif;max-width:60em;margin:auto;padding:1em}"
        "pre,code{background:#f4f4f4}table{border-collapse:collapse}"
        "td,th{border:1px solid #ccc;padding:2px 6px;text-align:left}</style>\n"
        "</head>\n<body>\n" + body + "\n</body>\n</html>\n"
    )
    # Written whole under a temporary name, then moved into place.
    tmp = sys.argv[2] + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(page)
    os.replace(tmp, sys.argv[2])


if __name__ == "__main__":
    main()
