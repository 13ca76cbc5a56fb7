// Number text: the system's number notations (decimal with a sign, "0x"/"x"
// hex, "o" octal, a quoted character, hex floating point) to numbers, and
// numbers to decimal or zero-padded lower-case hex text.
#pragma once

#include <ios>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "util/jx_types.h"

// Integer parsers: the out value is 0 on entry unless said otherwise.
bool parse_uint(const char* text, uint32& value);
bool parse_uint_str(const std::string& text, uint32& value);
bool parse_uint_w(const std::wstring& text, uint32& value);
bool parse_int(const char* text, int32& value);  // value unchanged when false
bool parse_int_str(const std::string& text, int32& value);
bool parse_uint64(const char* text, ulong64& value);
bool parse_uint64_str(const std::string& text, ulong64& value);
bool parse_uint64_wide_utf8(const std::wstring& text, ulong64& value);
// Trims and lower-cases the caller's text in place; reads the full unsigned
// 64 bits (offsets of 2 GiB and more must come through whole).
bool parse_uint64_trim(std::string& text, ulong64& value);
bool parse_uint64_w(const std::wstring& text, ulong64& value);
bool parse_uint64_cstr_trim(const char* text, ulong64& value);
// base is std::ios::dec, std::ios::hex or std::ios::oct
ulong64 read_u64_with_base(const std::string& text, std::ios_base::fmtflags base);
ulong64 read_u64_with_base_w(const std::wstring& text, std::ios_base::fmtflags base);
bool is_hex_digit(int c);
// The value of a hex digit (either case): 0 to 15, or -1 for anything else.
int hex_digit_value(int c);
bool first_word(const std::string& text, std::string& word);
bool pop_first_word(std::string& text, std::string& word);
bool parse_range_list(std::vector<std::pair<ulong64, ulong64>>& out, const std::string& text, char separator,
                      char range_char);
bool parse_number_list(const std::string& text, std::vector<ulong64>& out);

// Floating point.
bool parse_double(const char* text, double& value);
bool parse_double_w(const wchar_t* text, double& value);
bool parse_float(const char* text, float& value);
bool parse_hex_double(std::string& text, double& value);

// Formatters. format_hex with the hex flag: "0x" and lower-case digits,
// zero-padded to width or, for width 0, to 2/4/6/8 digits by magnitude.
std::string format_hex(ulong64 value, bool hex, uint32 width);
// The one hex field: prefix, then the lower-case hex digits of value
// zero-padded to at least width (0: as many as it takes, at most 40).
std::string hex_field(ulong64 value, uint32 width, const char* prefix = "");
// The field's digits (no prefix) into buf; returns their count.
int hex_field_digits(char (&buf)[48], ulong64 value, uint32 width);
// The same field appended to text (for writers that build a line in place).
void append_hex_field(std::string& text, ulong64 value, uint32 width, const char* prefix = "");
// The same field written into a stream (out << hex_padded{value, width}),
// without "0x"; the stream's base, fill and adjustment stay as they were.
struct hex_padded {
  ulong64 value;
  uint32 width;
};
std::ostream& operator<<(std::ostream& out, const hex_padded& field);
std::string number_text_to_hex(const std::string& text, bool hex, uint32 width);
bool int_to_text(int32 value, std::string& out);
bool u64_to_text(ulong64 value, std::string& out);
std::string& double_to_text(std::string& out, double value, int precision);
std::string double_to_text_2dp(double value);
double round_to_hundredths(double value);
std::string hex_manipulators(std::ostream& out, bool hex, uint32 width);
void write_blanks(std::ostream& out, uint32 count);
