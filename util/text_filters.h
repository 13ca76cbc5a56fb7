// Backslash escaping and filters that reduce text to printable or to
// identifier characters.
#pragma once

#include <string>

#include "util/jx_types.h"

// Puts a backslash before every character of text that occurs in set.
void escape_chars(std::string& text, const std::string& set);
void escape_chars_w(std::wstring& text, const std::wstring& set);

// out = up to n bytes at p (stopping at a zero byte): 0x20..0x7E copied, CR
// and LF copied when keep_crlf, every other byte replaced by replacement
// (dropped when replacement is 0). False, out empty, for null or n <= 0.
bool filter_printable(std::string& out, const byte* p, int n, bool keep_crlf, char replacement);
// Copies the leading bytes in 0x20..0x7E (at most n) into out; returns how
// many.
int copy_printable_prefix(const byte* p, std::string& out, int n);
// out = the characters a-z A-Z 0-9 - . _ of text, each run of others between
// two kept characters turned into one '_'. Returns out.
std::string& to_identifier(std::string& out, const std::string& text);
// Every byte that is not a letter (isalpha, process locale) becomes '_';
// returns the length.
int non_alpha_to_underscore(std::string& text);

// Widens each byte of text (as its value 0..255, the Latin-1 reading) into
// arr, followed by a zero; arr must hold max + 1 elements. Null when text is
// longer than max (arr then holds an empty text) or arr is null. This is not
// a UTF-8 decoder: use utf8_to_wide for UTF-8 text.
wchar_t* narrow_to_wide_array(const std::string& text, wchar_t* arr, int max);
// out = the low 8 bits of each wide character.
void wide_to_narrow_truncate(const std::wstring& text, std::string& out);
