// Text that arrives as a buffer of lines: which line breaks it uses, cutting
// 8-bit, UTF-16 and mixed buffers into lines, complete lines of a buffer
// still being filled, line counts and widths, LF to CR LF, visible line-break
// markers, tab expansion and lines that begin with a given text.
#pragma once

#include <string>
#include <vector>

#include "util/byte_array.h"
#include "util/jx_types.h"

// Line-ending kinds of detect_line_endings.
const int LINE_ENDS_CRLF = 1;
const int LINE_ENDS_CR = 2;
const int LINE_ENDS_LF = 3;
const int LINE_ENDS_LFCR = 4;
const int LINE_ENDS_MIXED = 6;
const int LINE_ENDS_NONE = 7;

// The kind of break used in the n bytes (the last byte is only looked at as
// the second of a pair).
int detect_line_endings(const char* p, int n);
// The same over byte_count / 2 units.
int detect_line_endings_utf16(const ushort16* p, uint32 byte_count);
// Moves *pos just past the next CR LF or LF (a CR not followed by LF is
// passed over with the unit after it) and lowers *remaining by the units
// passed. False, nothing changed, when no break follows.
bool skip_to_next_line_utf16(const ushort16** pos, int* remaining);

// Lines by the kind found in the first 1024 bytes, each trimmed; empty
// pieces between breaks are dropped. Returns the number of lines; 0 (empty
// list) for mixed or no breaks.
int split_text_lines(const char* p, int n, std::vector<std::string>& list);
// Every CR LF, LF or CR ends a line, whatever the others use; each line is
// trimmed and kept when empty; text after the last break is a line too.
void split_at_any_line_end(const char* p, size_t n, std::vector<std::string>& list);
// Every LF ends a line (trimmed, kept when empty); the tail after the last
// LF is kept when at least two bytes long; without any LF the whole text.
bool split_lines(const byte_array& text, std::vector<std::string>& list);
// UTF-16 form: lines end at LF units; the tail is not kept.
bool split_lines_utf16(const byte_array& text, std::vector<std::wstring>& list);
// 8-bit or UTF-16 (told by zero bytes among the first four); lines in UTF-8.
// Text after the last line end is not kept.
bool split_lines_any(std::vector<std::string>& list, const char* p, uint32 n, bool trim, bool skip_empty);
// The complete (LF-ended) lines; *consumed is set just past the last LF.
bool split_complete_lines(uint32* consumed, std::vector<std::string>& list, const char* p, uint32 n, bool trim,
                          bool skip_empty);
// Lines = LF count + 1; width = longest line in characters.
bool count_lines_and_width(int* lines, int* width, const std::string& text);
// For LF text only: out becomes the text with CR before every LF.
bool lf_to_crlf(const char* p, int n, std::string& out);
// Line breaks written as "[CRLF]", "[LFCR]", "[LF]" or "[CR]".
std::string& mark_newlines(std::string& text);
std::wstring& mark_newlines_w(std::wstring& text);
// mark_newlines, then every CR or LF still left (a lone CR beside an LF) as
// "[CR]" or "[LF]": a CSV cell keeps no raw line break.
std::string& mark_all_newlines(std::string& text);
// Tabs replaced by blanks by the library's column rule (width 0 means 4).
// False, out untouched, when there is no tab. With look_for_utf16 and a
// UTF-16 tab (09 00) in the buffer, the UTF-16 form is used.
bool expand_tabs(const char* p, int n, int tab_width, std::string& out, bool look_for_utf16);
// The same over UTF-16 units; the result is appended to out.
bool expand_tabs_utf16(const char* p, int byte_count, int tab_width, std::string& out);
// Appends the lines of the first n - 1 bytes that begin with prefix (ASCII
// case ignored); only the first one unless all is set.
bool find_lines_starting_with(const char* p, int n, const char* prefix, std::vector<std::string>& list, bool all);

// Lines of a text buffer of 8-bit or 4-byte characters, as wide text.
bool text_buffer_to_wide_lines(const byte* p, uint32 byte_count, std::vector<std::wstring>& list);
