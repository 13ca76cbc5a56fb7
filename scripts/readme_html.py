#!/usr/bin/env python3
"""Writes nesk_readme.htm, the page Help > "Readme..." opens, from the manual.

    readme_html.py OUT.htm PAGE.md...

The build runs it on the manual's pages (docs/README.md, then each page it
lists), so the page always says what they say: one HTML page holding them
in the order given. It knows the Markdown that the pages use: headings,
paragraphs, nested "- " lists (with continuation lines), four-space code
blocks, tables, and inline `code`, **bold**, *emphasis* and [links](page.md#heading).
Each heading gets an id made of its page's name and the heading's anchor as
the Markdown sites make it, and a link to a page of the manual, or to a
heading of one, leads to that id within the one HTML page.
"""
import html
import os
import re
import sys


LINK = re.compile(r"\[([^\]]+)\]\(([^)\s]+)\)")


def page_id(path):
    return os.path.splitext(os.path.basename(path))[0]


def anchor(heading):
    """The anchor the Markdown sites give a heading: lower case, blanks as
    dashes, no punctuation but dashes and underscores."""
    text = re.sub(r"[`*]", "", heading).strip().lower()
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def href(target, page):
    """Where a link of page leads: a page of the manual, or a heading of one,
    within the one HTML page; any other address as it is."""
    if re.match(r"[a-z]+:", target):
        return target
    path, _, heading = target.partition("#")
    name = page_id(path) if path else page
    return "#" + name + ("-" + heading if heading else "")


def inline(text, page=""):
    # Links first, their text read as any other text.
    pieces = LINK.split(text)
    if len(pieces) > 1:
        out = []
        for i in range(0, len(pieces), 3):
            out.append(inline(pieces[i], page))
            if i + 2 < len(pieces):
                out.append('<a href="%s">%s</a>' % (html.escape(href(pieces[i + 2], page)), inline(pieces[i + 1], page)))
        return "".join(out)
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


def table_cells(line, page):
    # A "|" escaped as "\|" belongs to the cell.
    cells = re.split(r"(?<!\\)\|", line.strip().strip("|"))
    return [inline(c.strip().replace("\\|", "|"), page) for c in cells]


def convert(lines, page=""):
    out = []
    para = []
    list_depths = []  # indentation of each open list
    item_open = False

    def end_paragraph():
        if para:
            out.append("<p>" + inline(" ".join(para), page) + "</p>")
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
            ident = page if level == 1 else page + "-" + anchor(heading.group(2))
            out.append('<h%d id="%s">%s</h%d>' % (level, html.escape(ident), inline(heading.group(2), page), level))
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
                out.append("<tr>" + "".join("<%s>%s</%s>" % (tag, c, tag) for c in table_cells(row, page)) + "</tr>")
            out.append("</table>")
            continue
        close_lists()
        para.append(stripped)
        i += 1
    end_paragraph()
    close_lists()
    return out


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: readme_html.py OUT.htm PAGE.md...")
    body = []
    for path in sys.argv[2:]:
        with open(path, encoding="utf-8") as f:
            body += convert(f.readlines(), page_id(path))
    body = "\n".join(body)
    page = (
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>nesk manual</title>\n"
        "<style>body{font-family:sans-serif;max-width:60em;margin:auto;padding:1em}"
        "pre,code{background:#f4f4f4}table{border-collapse:collapse}"
        "td,th{border:1px solid #ccc;padding:2px 6px;text-align:left}</style>\n"
        "</head>\n<body>\n" + body + "\n</body>\n</html>\n"
    )
    # Written whole under a temporary name, then moved into place.
    tmp = sys.argv[1] + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(page)
    os.replace(tmp, sys.argv[1])


if __name__ == "__main__":
    main()
