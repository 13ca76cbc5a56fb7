// Conversions between UTF-8 (std::string or byte_array), wide text (one
// code point per 32-bit wchar_t) and UTF-16 (16-bit units; on disk little-
// endian unit pairs).
//
// UTF-8 is read by the rules of well-formed UTF-8: overlong forms, values
// above U+10FFFF, stray or missing continuation bytes and a surrogate pair
// written as two 3-byte forms are no character, so no separator or NUL can
// hide in a long form. UTF-16 decoding never stops on an unpaired surrogate
// (NTFS names may hold one): it stays the unit it is, and the UTF-8 encoder
// writes it in its own 3-byte form (as WTF-8 does), which decodes back to
// it. So every on-disk name has one text, distinct names stay distinct, and
// a text turns back into the name's units.
//
// Text from this host (a path given on the command line or picked in a
// dialog, a name read from a folder) is bytes and need not be UTF-8. The
// decoders marked "escaping" below keep each byte b (0x80..0xFF) that starts
// no well-formed sequence as the value BYTE_ESCAPE_BASE + b (U+110080 ..
// U+1100FF), and every encoder turns such a value back into the byte b. So
// bytes -> wide -> bytes gives the bytes it started from, and a path opens
// the very file it named. The escapes lie above U+10FFFF, where no character
// and no UTF-16 unit is: an escape is never taken for an unpaired surrogate
// of an NTFS name (U+DC80..U+DCFF are such surrogates), never matches an
// on-disk name, and UTF-16 encoding refuses it, so it never reaches the
// volume as a name. Messages show such a byte as "\xNN" (shown_bytes).
//
// Functions with an output argument return bool and clear the output first
// unless stated otherwise; functions that return a string return an empty one
// on failure.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "util/byte_array.h"
#include "util/byte_span.h"
#include "util/jx_types.h"

// The escape of a byte that is not UTF-8.
const uint32 BYTE_ESCAPE_BASE = 0x110000;
inline wchar_t byte_escape(byte b) { return static_cast<wchar_t>(BYTE_ESCAPE_BASE + b); }
inline bool is_byte_escape(wchar_t c) {
  return static_cast<uint32>(c) >= BYTE_ESCAPE_BASE + 0x80 && static_cast<uint32>(c) <= BYTE_ESCAPE_BASE + 0xFF;
}
bool has_byte_escape(const std::wstring& text);
// A host path (or any text) as messages, logs and the window's labels show
// it: each byte that is not part of well-formed UTF-8 as "\x" and two
// lower-case hex digits, the rest as it is. A surrogate's 3-byte form (which
// the decoders take for an NTFS name's unpaired unit) is not well-formed
// UTF-8 and is shown as its three bytes, so the result is always valid
// UTF-8. Rows written to output files never go through here: they keep an
// NTFS name's unpaired surrogate in its 3-byte form.
std::string shown_bytes(const std::string& text);
std::string shown_text(const std::wstring& text);  // shown_bytes(wide_to_utf8(text))

// UTF-8 and wide.
std::wstring utf8_to_wide(const std::string& text);                      // escaping
bool assign_wide_from_utf8(std::wstring& out, const std::string& text);  // escaping; false only for ""
// Strict: false at the first byte that starts no well-formed sequence, out
// holding the characters before it.
bool utf8_decode_to_wide(std::wstring& out, const std::string& text);
bool assign_wide_from_utf8_bytes(std::wstring& out, const byte_array& bytes);  // escaping
std::wstring wide_from_utf8_bytes(const byte_array& bytes);                    // escaping
// Escapes become their bytes; stops before any other value above U+10FFFF.
std::string wide_to_utf8(const std::wstring& text);
bool assign_utf8_from_wide(std::string& out, const std::wstring& text);
bool encode_wide_to_utf8(std::string& out, const std::wstring& text);
// Appends to out; keeps what was encoded before a value above U+10FFFF
// that is no escape.
bool append_wide_as_utf8(std::string& out, const std::wstring& text);
// The run of ASCII units at the start of count units at from, copied to to
// (room for count) as append_wide_as_utf8 encodes them; returns its length.
size_t copy_ascii_units(char* to, const wchar_t* from, size_t count);
bool utf8_from_code_points(std::string& out, const std::vector<uint32>& values);
bool utf8_bytes_from_wide(byte_array& out, const std::wstring& text);
bool utf8_list_to_wide(std::vector<std::wstring>& out, const std::vector<std::string>& list);  // escaping
bool wide_list_to_utf8(std::vector<std::string>& out, const std::vector<std::wstring>& list);
int count_utf8_chars(const std::string& text);  // 0 for empty or malformed (strict)
bool latin1_to_utf8(std::string& out, const std::string& text);
std::vector<uint32> code_points_from_wide(const std::wstring& text);
std::string string_from_bytes(const byte_array& bytes);
bool assign_bytes_from_string(byte_array& out, const std::string& text);

// UTF-16.
// units points at byte_count / 2 units (an odd last byte is ignored); false,
// out untouched, for a count below 2 or a null pointer.
bool utf8_from_utf16(std::string& out, const ushort16* units, size_t byte_count);
bool utf8_from_utf16_vector(std::string& out, const std::vector<ushort16>& units);
bool utf8_from_utf16_string(std::string& out, const std::string& le_pairs);
bool assign_wide_from_utf16(std::wstring& out, const std::vector<ushort16>& units);
// The same over the little-endian units of bytes (an odd last byte is left out).
bool assign_wide_from_le_units(std::wstring& out, byte_span bytes);
bool utf8_bytes_from_utf16(byte_array& out, const std::vector<ushort16>& units);
std::string utf8_string_from_utf16(const std::vector<ushort16>& units);
// Appends to out (not cleared). Strict.
bool code_points_from_utf8(std::vector<uint32>& out, const std::string& text);
bool code_points_from_utf16(std::vector<uint32>& out, const std::vector<ushort16>& units);
bool code_points_from_utf16_bytes(std::vector<uint32>& out, const byte_array& le_bytes);
// A surrogate value (an unpaired unit of a name) is written as that unit.
// False at 0xFFFF or a value above U+10FFFF (the units written before it
// stay).
bool utf16_from_code_points(std::vector<ushort16>& out, const std::vector<uint32>& values);
bool utf16_from_utf8(std::vector<ushort16>& out, const std::string& text);
bool utf16_from_utf8_bytes(std::vector<ushort16>& out, const byte_array& bytes);
bool utf16_units_from_bytes(std::vector<ushort16>& out, const byte* p, size_t byte_count);
bool utf16_units_from_byte_array(std::vector<ushort16>& out, const byte_array& bytes);
// One wchar_t per unit, surrogates not joined.
std::wstring widen_utf16_units(const std::vector<ushort16>& units);
