// Replacing, cutting and removing characters and substrings, in place.
// Forms that ignore case search a lower-cased copy of the text (ASCII
// letters for narrow text, towlower for wide); the pattern arguments are
// never changed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Every character equal to from (with both_cases: to tolower(from) or
// toupper(from)) becomes to. Nothing happens when from equals to. The wide
// form knows the other case only for characters below 256.
void replace_char(std::string& text, char from, char to, bool both_cases);
void replace_char_w(std::wstring& text, wchar_t from, wchar_t to, bool both_cases);
// The same on n characters of a caller's buffer (null or n <= 0: nothing).
void replace_char_buffer(char* buf, int n, char from, char to, bool ignore_case);
void replace_char_buffer_w(wchar_t* buf, int n, wchar_t from, wchar_t to, bool ignore_case);

// Replaces the first occurrence of pattern; true when there was one. An
// empty pattern puts the replacement in front of a non-empty text.
bool replace_first(std::string& text, const std::string& pattern, const std::string& replacement, bool ignore_case);
bool replace_first_ci(std::string& text, const char* pattern, const char* replacement);
bool replace_first_w(std::wstring& text, const std::wstring& pattern, const std::wstring& replacement,
                     bool ignore_case);
bool replace_first_ci_w(std::wstring& text, const wchar_t* pattern, const wchar_t* replacement);

// Cuts the text at the first occurrence of pattern (keeps what stood
// before); true when it was cut.
bool truncate_at(std::string& text, const std::string& pattern, bool ignore_case);
bool truncate_at_char(std::string& text, char c, bool ignore_case);
// Erases the first occurrence of pattern; true when there was one.
bool erase_first(std::string& text, const std::string& pattern, bool ignore_case);
// Wide twins of truncate_at and erase_first.
bool truncate_at_w(std::wstring& text, const std::wstring& pattern, bool ignore_case);
bool erase_first_w(std::wstring& text, const std::wstring& pattern, bool ignore_case);
// erase_first on a zero-terminated buffer, rewritten in place (it only gets
// shorter). False for a null buffer or pattern, or no occurrence.
bool erase_first_in_buffer(char* buf, const char* pattern, bool ignore_case);
// The same on a zero-terminated wide buffer, the edit made on its UTF-8 form.
// False, nothing written, also when the text would not come back shorter.
bool erase_first_in_buffer_w(wchar_t* buf, const wchar_t* pattern, bool ignore_case);
// Removes every occurrence of pattern from the new[]-allocated buffer *buf of
// *len bytes. When something was removed, *buf is replaced by a new new[]
// buffer (the old one is delete[]d) and *len by its length. False only for a
// null argument, a length of 0 or a failed allocation.
bool remove_all_in_buffer(char** buf, size_t* len, const char* pattern, bool ignore_case);

// Remove every c; return how many went.
int remove_char(std::string& text, char c);
int remove_char_w(std::wstring& text, wchar_t c);
// The text without the characters c; the whole text when that is empty.
std::string without_char(const std::string& text, char c);
// Replaces every occurrence (replacements are not searched again); true when
// something was replaced.
bool replace_all(std::string& text, const std::string& pattern, const std::string& replacement);
// out = src with every occurrence replaced; empty for an empty src or
// pattern. Returns out.
std::string& replace_all_into(std::string& out, const std::string& src, const std::string& pattern,
                              const std::string& replacement);
// replace_all for each pair from[i] -> to[i] in order, when both lists are
// non-empty and of equal size.
std::string& replace_all_pairs(std::string& text, const std::vector<std::string>& from,
                               const std::vector<std::string>& to);
