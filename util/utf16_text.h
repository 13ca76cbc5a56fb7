// UTF-16 text as it lies on disk (names, labels, index entries) into wide
// and UTF-8 text; text back into UTF-16; lists between narrow and wide form;
// multi-strings; a line reader over UTF-16.
//
// UTF-16 pointers may be of any alignment; units are read in the machine's
// order. A byte count of -1 means "unknown length, up to the zero unit";
// each operation states its own unit limit for that case.
//
// Decoding: surrogate pairs are joined and a lone low surrogate is kept as
// a character of its own value. A high surrogate without its low partner
// makes the whole text come out unit by unit (every unit one character, no
// pairs joined), so nothing of the name is lost or replaced.
#pragma once

#include <string>
#include <vector>

#include "util/byte_array.h"
#include "util/jx_types.h"

// Reads at most byte_count / 2 units (500 for -1), stopping at a zero unit.
// Returns the bytes read (terminator not counted); 0 for null or nothing.
int utf16_to_wide(const ushort16* p, std::wstring& out, int byte_count);
// The same into UTF-8; with terminator, 2 more when the zero unit lies
// within byte_count.
int utf16_to_utf8(const ushort16* p, std::string& out, int byte_count, bool terminator);
void utf16_to_utf8_counted(const ushort16* p, std::string& out, int& count, int byte_count);
// At most 768 units up to the zero unit, one character each, lower-cased.
std::wstring utf16_to_lower_w(const ushort16* p);

// One character per byte, bytes read as signed values (0xE9 -> 0xFFFFFFE9).
void widen_bytes(const std::string& text, std::wstring& out);
// The same; a null or empty text leaves out as it was.
void widen_cstr(const char* text, std::wstring& out);
std::string wide_cstr_to_utf8(const wchar_t* text);
std::string& wide_cstr_to_utf8_into(std::string& out, const wchar_t* text);
bool wide_cstr_to_float(const wchar_t* text, float& value);

// One unit per byte (signed widening), LF as CR LF, then a zero unit.
// Returns the first unit, or null for a null or empty text.
ushort16* to_utf16_crlf(std::vector<ushort16>& out, const char* text);
// Low 16 bits of each character, LF as CR LF, no terminator.
ushort16* to_utf16_crlf_w_into(std::vector<ushort16>& out, const wchar_t* text);
ushort16* to_utf16_crlf_w(std::vector<ushort16>& out, const std::wstring& text);
// Units, less one trailing zero unit.
int utf16_vector_length(const std::vector<ushort16>& units);
// Bytes, without any trailing zero units.
int utf16_vector_byte_length(const std::vector<ushort16>& units);
int utf16_length(const ushort16* p);
// As utf16_length; 0 when the text is longer than 512 units.
int utf16_length_capped(const ushort16* p);
// A backslash before every unit that is one of specials; returns how many.
int escape_utf16_units(std::vector<ushort16>& units, const std::wstring& specials);
// Zero-terminated UTF-16LE items followed by one more zero unit.
bool wide_list_to_multi_utf16(const std::vector<std::wstring>& list, byte_array& out);

// Lists between UTF-8 and wide; items that do not convert become empty.
void to_wide_list(const std::vector<std::string>& list, std::vector<std::wstring>& out);
void to_wide_list_presized(std::vector<std::wstring>& out, const std::vector<std::string>& list);
void to_narrow_list(const std::vector<std::wstring>& list, std::vector<std::string>& out);
void to_narrow_list_presized(std::vector<std::string>& out, const std::vector<std::wstring>& list);
// Appends the arguments, decoded from UTF-8.
bool argv_to_wide_list(std::vector<std::wstring>& out, int argc, const char* const* argv);
// Moves the first item that begins with prefix (case ignored) into out.
bool take_prefixed_item_w(const char* prefix, std::wstring& out, std::vector<std::wstring>& list);

// Multi-strings: zero-separated UTF-16 strings in one buffer.
// Every piece, empty ones too; for -1 only the first string (at most 512 units).
bool utf16_multi_to_wide_list(std::vector<std::wstring>& out, const ushort16* p, uint32 byte_count);
// Pieces; then with stop_at_double_zero a further zero unit ends the list,
// without it further zero units are skipped.
void utf16_pieces_to_wide_list(const ushort16* p, std::vector<std::wstring>& out, int byte_count,
                               bool stop_at_double_zero);
// The non-empty runs; returns the bytes looked at (byte_count rounded down to even).
int decode_utf16_multi(const ushort16* p, std::vector<std::wstring>& out, int byte_count);
// The next line (up to CR, CR LF or LF) in UTF-8. With join_continued a
// backslash before the break continues the line. The cursor moves only when
// a break was met.
std::string read_utf16_line(const ushort16*& cursor, int& remaining, bool join_continued);
