// Scraping raw bytes and loosely written text: printable ASCII and UTF-16
// strings with their offsets, buffers cut at a 16-bit separator or at zero
// bytes, number lists, hex-dump text back to bytes, 16-byte values in three
// notations, a text's offset in a byte range, the difference of two value
// sets, a packed switch taken from a wide argument list, and the
// text_scan_record record. Nothing here keeps state.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "util/byte_array.h"
#include "util/hex_text.h"
#include "util/jx_types.h"

// Printable runs (0x20..0x7E; TAB, LF and CR too with whitespace) of at
// least min_len characters, leading blanks dropped, with their offsets
// (base + index of the run's first kept byte). Without append both lists
// are emptied first. False for a null pointer or len <= 0.
bool extract_ascii_strings(const byte* p, int len, int min_len, std::vector<std::string>& strings,
                           std::vector<ulong64>& offsets, ulong64 base, bool append, bool whitespace);
// The same over UTF-16LE characters whose high byte is 0, at even and odd
// offsets alike.
bool extract_utf16_strings(const byte* p, int len, int min_len, std::vector<std::string>& strings,
                           std::vector<ulong64>& offsets, ulong64 base, bool append, bool whitespace);

// Cuts the bytes where the little-endian 16-bit value at a position equals
// sep; the non-empty pieces (trimmed with trim) are appended. Returns len;
// 0 for a null or empty buffer.
int split_at_u16(const byte* p, int len, ushort16 sep, std::vector<std::string>& list, bool trim);
// Zero-separated strings of 7-bit bytes, empty ones kept (appended). A byte
// from 0x80 up ends the current string and is dropped. len -1: up to the
// first zero byte.
void split_zero_separated(const byte* p, int len, std::vector<std::string>& list);
// The range split at zero bytes, empty pieces dropped; the list is emptied.
bool split_bytes_at_zero(const byte_array& bytes, std::vector<std::string>& list);
std::string& lower_copy(std::string& out, const char* text);
ushort16* to_utf16_crlf_into(std::vector<ushort16>& out, const char* text);

// Number lists: blank-separated words for sep ' ', else the pieces between
// separators (appended, not emptied first).
bool parse_number_list_sep(const std::string& text, std::vector<ulong64>& out, char sep);
// The low bytes of the blank-separated numbers.
bool parse_byte_words(const std::string& text, byte_array& out);
// Splits at the first of separators found in text; returns it (0: none, the
// whole text is the one item).
char parse_number_list_any(std::vector<ulong64>& out, const std::string& text, bool trim, bool keep_empty,
                           const std::string& separators);
// The hex column of a dump ("offset  hex bytes  text"), located on the first
// line and cut at the same place on every line.
bool parse_hex_dump_text(byte_array& out, const std::string& text);
// GUID text (with '-'), 32 hex digits, or 47 characters of blank-separated
// hex bytes; any other text leaves the 16 bytes as they are.
void parse_16_bytes(byte* out16, const std::string& text);
// 32 hex digits as a GUID whose fields are written as numbers; any other
// text leaves the record untouched.
void guid_from_hex32(guid_struct& guid, const std::string& text);
// base + index of text's first occurrence in the range.
bool find_text_offset(ulong64& offset, const byte_array& range, const std::string& text, ulong64 base);
// The values in exactly one of the sets; true when the sets are equal. One
// empty set and one not: the other's values and false.
bool u64_set_difference(std::vector<ulong64>& out, const std::set<ulong64>& a, const std::set<ulong64>& b);
// '-' plus the letters a..z of code (most significant byte first), looked up
// ignoring case; removed from list unless keep.
bool take_switch_code_w(ulong64 code, std::vector<std::wstring>& list, bool keep);

struct text_scan_record {
  ushort16 m_kind = 1;
  ushort16 m_word2 = 0;
  uint32 m_count1 = 0;
  uint32 m_count2 = 0;
  std::vector<ulong64> m_values64;
  std::vector<uint32> m_values32;
  std::vector<ulong64> m_values64b;
  std::vector<std::string> m_texts;
  std::vector<std::string> m_strings;
  uint32 m_words[4] = {0, 0, 0, 0};

  text_scan_record() { reset(); }
  // Kind 1, everything else zero or empty.
  bool reset();
};
