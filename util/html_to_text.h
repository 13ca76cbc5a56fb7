// HTML files rendered to plain text with a light wiki-like markup, and
// script elements stripped from HTML files.
//
// Both read the whole input first and write their result to a new file
// beside the output that is then renamed over it, so the input may also be
// the output and a failed write leaves the old output as it was.
#pragma once

// Writes the rendered text of the HTML file followed by its tokens with the
// tags tidied: "<hN>"/"</hN>" as N '=', "<p" as a line feed, "<br/>" as "// ",
// "<b>" as '_', "<i>"/"<strong>" as '*', "<pre" as "[%" ... "%]", block
// quotes as '[' '"' ... '"' ']', sup '^', sub '~', code '%', "<img " as
// "[src, alt]", list items as "1. " (ordered) or '*'. Returns 0; a file that
// cannot be read or written ends it quietly.
int html_file_to_text(const char* in_path, const char* out_path);
// Removes every script element of the HTML file and writes every kept byte
// over the input (in_place), to out_path, or (with neither, or when the
// output cannot be created) to standard output. True when the input could
// be read.
bool strip_elements_from_file(const char* in_path, const char* out_path, bool in_place);
