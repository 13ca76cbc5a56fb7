// Substring search in narrow and wide text. Searches without regard to case
// work on lower-cased copies; the caller's text and pattern never change.
#pragma once

#include <string>

// Position of the first occurrence of pattern, or -1 (also for an
// occurrence at the very end of the text: an empty pattern in empty text).
int find_substring(const std::string& text, const std::string& pattern, bool ignore_case);
int find_substring_w(const std::wstring& text, const std::wstring& pattern, bool ignore_case);

// First occurrence at or after start: *pos is moved just past it and the
// result is true; otherwise false and *pos is -1 (or the text's length for
// an empty pattern searched from the end). False for a null pos or pattern,
// or a negative start, without touching *pos when pos/pattern is null.
bool find_after(int* pos, const std::string& text, int start, const std::string& pattern);
bool find_after_w(int* pos, const std::wstring& text, int start, const wchar_t* pattern);

// *pos receives the position of the first occurrence at or after start, or
// -1; true when there is one that does not lie at the very end of the text.
bool find_from(int* pos, const std::string& text, int start, const char* pattern);
bool find_from_w(int* pos, const std::wstring& text, int start, const wchar_t* pattern);

// Points into text at the first match of pattern without regard to case
// (ASCII letters for the narrow form, towlower for the wide); null when
// absent or when an argument is null.
const char* find_ignore_case(const char* text, const char* pattern);
const wchar_t* find_ignore_case_w(const wchar_t* text, const wchar_t* pattern);

int count_char(const std::string& text, char c);
// Not empty, and every byte a tab, LF, CR or in 0x20..0x7E.
bool is_printable_text(const std::string& text);
