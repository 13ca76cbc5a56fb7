// HTML files rendered to plain text with a light wiki-like markup, and
// script elements stripped from HTML files.
//
// Both read the whole input file and hand their result back to the caller;
// neither writes a file.
#pragma once

#include <string>

// The rendered text of the HTML file followed by its tokens with the tags
// tidied: "<hN>"/"</hN>" as N '=', "<p" as a line feed, "<br/>" as "// ",
// "<b>" as '_', "<i>"/"<strong>" as '*', "<pre" as "[%" ... "%]", block
// quotes as '[' '"' ... '"' ']', sup '^', sub '~', code '%', "<img " as
// "[src, alt]", list items as "1. " (ordered) or '*'. False, out empty, when
// the file cannot be read.
bool html_file_to_text(std::string& out, const char* in_path);
// Every byte of the HTML file that no script element holds (nothing for an
// empty file or one above 4 GiB). False, out empty, when the file cannot be
// read.
bool strip_elements_from_file(std::string& out, const char* in_path);
