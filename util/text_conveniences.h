// Ready-made steps built from the library's blocks: single code units to
// UTF-8, UTF-16 multi-strings to lists, terminal titles cut to a length,
// option lookup by a packed name, quote-aware splitting, named fields read
// from braced groups into text_record values, the filters that carry
// signature bytes, and two whole-file transforms (removing a markup
// element, expanding tabs) that read a file and hand the result back.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "util/byte_array.h"
#include "util/jx_types.h"
#include "util/path_filter.h"

// One group read by parse_record_groups: field names and values in the
// same order, and each lower-cased name's index.
struct text_record {
  std::vector<std::string> m_names;
  std::vector<std::string> m_values;
  std::map<std::string, int> m_index;

  void reset();
};

// UTF-8 of one UTF-16 unit; a surrogate unit gives U+FFFD.
std::string utf16_unit_to_utf8(ushort16 unit);
// UTF-8 of one Latin-1 character.
std::string latin1_byte_to_utf8(byte c);
// The text up to its first zero unit (at most 500 units) in UTF-8; out is
// emptied first. A null pointer gives an empty text.
std::string& utf16z_to_utf8(const ushort16* p, std::string& out);
std::string utf16z_to_utf8_string(const ushort16* p);
// The strings of a NUL-separated UTF-16LE block (each unit one character,
// a final odd byte ignored, empty strings dropped). False for an empty buffer.
bool utf16_multi_string_to_list(const byte_array& bytes, std::vector<std::wstring>& list);
bool ipv4_to_wide_text(uint32 value, std::wstring& out);
// html_escape of *text; empty for a null pointer.
std::string html_escape_cstr(const char* const* text);

// Sets the terminal title to the first n characters of text; returns the
// title's length.
int set_terminal_title_prefix(int n, const std::string& text);
int set_terminal_title_prefix_stream(int n, const std::ostringstream& text);

// The option '-' plus the letters a..z of the 64-bit value (most significant
// byte first; other bytes skipped), looked up ignoring case and removed from
// list unless keep is set.
bool take_packed_option(ulong64 packed_name, std::vector<std::string>& list, bool keep);
// Splits at sep, then joins the pieces of each double-quoted group back
// together as written (quotes kept). A group that is never closed becomes
// one item too. False for an empty text.
bool split_quoted(const std::string& text, char sep, std::vector<std::string>& list, bool trim, bool keep_empty);
// One text_record per top-level brace group of text with the values of the
// given field names. False when no group was found.
bool parse_record_groups(std::vector<text_record>& out, const std::vector<std::string>& names, const std::string& text);
// The indexes of the filters whose signature bytes are not empty.
bool filters_with_signature(std::vector<uint32>& out, const std::vector<path_filter>& filters);

// Files these two read are refused when empty or above this size. Neither
// writes a file: the result is handed back in out.
const uint32 MAX_REWRITE_FILE_SIZE = 0x10000000;
// The bytes of the regular file at in_path with every element of that name
// removed (UTF-16LE when the file starts with FF FE; the bytes as they are
// when it holds none). False, out empty, when the file cannot be read whole.
bool strip_element_in_file(byte_array& out, const char* in_path, const char* name);
// The text of the regular file at in_path with its tabs expanded (width 0
// means 4; with look_for_utf16 a UTF-16 tab selects the UTF-16 form). False,
// out empty, when the file cannot be read whole or holds no tab.
bool expand_tabs_in_file(std::string& out, const char* in_path, int tab_width, bool look_for_utf16);
