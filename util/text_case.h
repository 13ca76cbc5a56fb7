// Case mapping and comparison without regard to case.
//
// Narrow case mapping changes exactly the ASCII letters (classic locale);
// bytes 0x80..0xFF are never touched, so UTF-8 text stays intact. Wide case
// mapping uses towlower/towupper under the process locale.
//
// The comparisons work on copies: the caller's strings are never changed
// (a path compared without regard to case must still open the same file).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/jx_types.h"

// In place.
std::string& to_lower(std::string& text);
void to_upper(std::string& text);
void to_lower_buffer(char* p, int n);
std::wstring& to_lower_w(std::wstring& text);
// The one character to_lower_w lowers c to.
wchar_t lower_char_w(wchar_t c);
void to_upper_w(std::wstring& text);
void to_lower_list(std::vector<std::string>& list);

// The one comparison of option words (the walker's check, its engine, the
// option lookups of every list): equal length, ASCII letters equal without
// regard to case, every other character equal as it is. No locale has a
// say: a word is ASCII, and a text that holds anything else is no word.
bool words_equal(std::string_view a, std::string_view b);
bool words_equal_w(std::wstring_view a, std::wstring_view b);

// Equal length and equal after lower-casing.
bool equals_ignore_case(const std::string& a, const std::string& b);
bool equals_ignore_case_w(const std::wstring& a, const std::wstring& b);
// The first n characters are equal after lower-casing (false when either is
// shorter than n; true for n <= 0).
bool starts_equal_ignore_case(const std::string& a, const std::string& b, int n);
bool starts_equal_ignore_case_w(const std::wstring& a, const std::wstring& b, int n);
// The n bytes at a and b (zero bytes included) are equal after lower-casing.
// True for n <= 0; false when a pointer is null and n > 0.
bool equals_ignore_case_n(const char* a, const char* b, int n);
// strcasecmp/strcmp (wcscasecmp/wcscmp); a null pointer orders first.
int compare_text(const char* a, const char* b, bool ignore_case);
int compare_w(const wchar_t* a, const wchar_t* b, bool ignore_case);
// Number of equal leading bytes of the n at a and b; all ones when all n are
// equal; 0 for a null pointer or n = 0.
ulong64 match_prefix64(const char* a, const char* b, ulong64 n);

// Character traits for case-insensitive string types. Narrow characters
// order as signed values, so bytes 0x80..0xFF come before ASCII.
struct ci_char_traits : public std::char_traits<char> {
  static bool eq(char a, char b);
  static bool lt(char a, char b);
  static int compare(const char* p, const char* q, size_t n);
  static const char* find(const char* p, size_t n, char c);
};

struct ci_wchar_traits : public std::char_traits<wchar_t> {
  static bool eq(wchar_t a, wchar_t b);
  static bool lt(wchar_t a, wchar_t b);
  static int compare(const wchar_t* p, const wchar_t* q, size_t n);
  static const wchar_t* find(const wchar_t* p, size_t n, wchar_t c);
};
