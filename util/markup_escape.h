// Escaping text for HTML and XML and for quoted-printable mail bodies.
#pragma once

#include <string>
#include <vector>

#include "util/jx_types.h"

// out = the n bytes at p with pattern i replaced by replacement i (the first
// pattern in list order that matches at a position wins; with no_case ASCII
// letters compare without regard to case). CR and LF are copied as they are.
// With escape every other byte outside 0x20..0x7E becomes '%' and two
// lower-case hex digits. False (out empty) for a null text, n of 0, no
// patterns or lists of different lengths.
bool replace_by_table(const byte* p, size_t n, const std::vector<std::string>& patterns,
                      const std::vector<std::string>& replacements, std::string& out, bool no_case, bool escape);
// The same over wide characters; escape tests and writes the low 8 bits.
bool replace_by_table_w(const wchar_t* p, size_t n, const std::vector<std::wstring>& patterns,
                        const std::vector<std::wstring>& replacements, std::wstring& out, bool no_case, bool escape);

// '<', '>' and '&' as "&lt;", "&gt;" and "&amp;". Well-formed UTF-8 passes
// unchanged; control bytes (CR and LF excepted) and bytes that are not part of
// a well-formed UTF-8 sequence become "%xx". Empty for a null or empty text.
std::string html_escape(const char* text);
// The same table on wide text, every character whose low 8 bits lie outside
// 0x20..0x7E (CR and LF excepted) as "%xx"; an empty text comes back as is.
std::wstring html_escape_w(const std::wstring& text);
// '&', '<', '>', '"' and '\'' as entities, then every CR LF as "<br />".
std::string& html_escape_text(std::string& out, const std::string& text);

// Quoted-printable: '=' as "=3D", and a soft line break "=\r\n" when 75
// characters have been counted since the last line end (the character after
// a soft break is not counted, so later lines hold 76), or before an "=3D"
// that would not fit whole. Nothing else is encoded.
std::string& qp_encode(std::string& out, const std::string& text);
// "=XX" (hex) as its byte, "=\r\n" removed, '=' before two other characters
// dropped; an '=' among the last two characters is kept as it stands.
std::string& qp_decode(std::string& out, const std::string& text);

// From the first c on, e is written before every c; the text before the
// first c is untouched.
void escape_char(std::string& text, char c, char e);
void escape_char_w(std::wstring& text, wchar_t c, wchar_t e);
