/*
 * Trims narrow and wide strings in place, measuring the unwanted run first and erasing it
 * afterwards. The narrow white-space trims share one helper that takes separate leading and
 * trailing character sets, while the wide trim moves a pair of bounds and erases outside them.
 * Nothing is kept between calls.
 */
#include "util/text_trim.h"

#include <algorithm>

namespace {

// The blank must stay first: trim_whitespace_keep_blanks passes k_whitespace + 1 to get the same
// set without it.
const char k_whitespace[] = " \t\r\n";

bool trim_with_sets(std::string& text, const char* leading, const char* trailing) {
  if (text.empty()) return false;
  size_t first = text.find_first_not_of(leading);
  if (first == std::string::npos) {
    text.clear();
    return false;
  }
  if (first != 0) text.erase(0, first);
  size_t last = text.find_last_not_of(trailing);
  if (last == std::string::npos) {
    // Only possible when the trailing set is narrower than the leading
    // one; what is left are characters of the trailing set alone.
    text.clear();
    return false;
  }
  text.erase(last + 1);
  return true;
}

template <class S, class C>
void erase_trailing_run(S& text, C c) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] == c) --n;
  text.erase(n);
}

}  // namespace

bool trim_whitespace(std::string& text) { return trim_with_sets(text, k_whitespace, k_whitespace); }

bool trim_whitespace_keep_blanks(std::string& text, bool keep_trailing_blanks) {
  return trim_with_sets(text, k_whitespace, keep_trailing_blanks ? k_whitespace + 1 : k_whitespace);
}

bool trim_whitespace_keep_newline(std::string& text, bool keep) { return trim_whitespace_keep_blanks(text, keep); }

bool trim_whitespace_bounds_w(const wchar_t* text, size_t& begin, size_t& end) {
  while (begin < end && text[begin] == L' ') ++begin;
  while (end > begin && text[end - 1] == L' ') --end;
  while (begin < end && text[begin] == L'\t') ++begin;
  // Taken before the CR and LF loops, so true can come with an empty result: a lone CR counts as
  // left here and is removed below.
  const bool left = end > begin;
  while (end > begin && text[end - 1] == L'\t') --end;
  while (end > begin && text[end - 1] == L'\r') --end;
  while (end > begin && text[end - 1] == L'\n') --end;
  return left;
}

bool trim_whitespace_w(std::wstring& text) {
  size_t begin = 0, end = text.size();
  const bool left = trim_whitespace_bounds_w(text.data(), begin, end);
  // The tail goes first, because end counts from the untouched start of the text.
  text.erase(end);
  text.erase(0, begin);
  return left;
}

void trim_crlf(std::string& text) {
  size_t first = text.find_first_not_of("\r\n");
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  text.erase(0, first);
  text.erase(text.find_last_not_of("\r\n") + 1);
}

bool trim_quotes(std::string& text) {
  if (text.empty()) return false;
  trim_whitespace(text);
  // White space was trimmed before the quotes, so blanks inside them stay. The second test for
  // emptiness covers a lone quote, which this line already removes.
  if (!text.empty() && (text[0] == '"' || text[0] == '\'')) text.erase(0, 1);
  if (!text.empty() && (text.back() == '"' || text.back() == '\'')) text.pop_back();
  return true;
}

int trim_trailing_crlf(std::string& text) {
  size_t n = text.size();
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n')) --n;
  int removed = static_cast<int>(text.size() - n);
  text.erase(n);
  return removed;
}

bool trim_trailing_nuls(std::string& text) {
  erase_trailing_run(text, '\0');
  return true;
}

bool trim_trailing_nuls_w(std::wstring& text) {
  erase_trailing_run(text, L'\0');
  return true;
}

bool drop_last_chars(std::string& text, int n) {
  if (text.empty() || n <= 0) return false;
  // The min keeps the subtraction from wrapping below zero: "abc" with n = 5 erases from 0.
  text.erase(text.size() - std::min(text.size(), static_cast<size_t>(n)));
  return true;
}

bool drop_last_chars_w(std::wstring& text, unsigned n) {
  if (text.empty() || n == 0) return false;
  text.erase(text.size() - std::min(text.size(), static_cast<size_t>(n)));
  return true;
}
