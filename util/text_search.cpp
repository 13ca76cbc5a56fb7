/*
 * Finds substrings in narrow and wide text and reports them as int positions or as pointers into
 * the caller's text. The find_after and find_from pairs check their pointers and hand over to one
 * template each, shared by both character types. Searches that ignore case run on lower-cased
 * copies and carry the position back to the original, which holds only while lower-casing keeps
 * the length.
 */
#include "util/text_search.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>

#include "util/text_case.h"

namespace {

// A position as the int the callers take; positions beyond INT_MAX count
// as not found.
template <class S>
int as_int_pos(const S& text, size_t p) {
  // The second test turns a hit at the very end into -1, which happens for an empty pattern in
  // empty text. An empty pattern in other text gives 0.
  if (p == S::npos || p >= text.size() || p > static_cast<size_t>(INT_MAX)) return -1;
  return static_cast<int>(p);
}

template <class S>
bool find_after_impl(int* pos, const S& text, int start, const S& pattern) {
  // Checked before the cast, which would turn a negative start into a huge position.
  if (start < 0) {
    *pos = -1;
    return false;
  }
  size_t p = text.find(pattern, static_cast<size_t>(start));
  if (p == S::npos || p > static_cast<size_t>(INT_MAX)) {
    *pos = -1;
    return false;
  }
  *pos = static_cast<int>(p);
  if (p == text.size()) return false;  // an empty pattern found at the very end
  *pos = static_cast<int>(p + pattern.size());
  // *pos can serve as the next start: searching "a,b,c" for "," from 0 gives 2, then 4, then false
  // with -1. An empty pattern does not move it forward, so such a loop needs a non-empty one.
  return true;
}

template <class S>
bool find_from_impl(int* pos, const S& text, int start, const S& pattern) {
  size_t p = start < 0 ? S::npos : text.find(pattern, static_cast<size_t>(start));
  if (p == S::npos || p > static_cast<size_t>(INT_MAX)) {
    *pos = -1;
    return false;
  }
  *pos = static_cast<int>(p);
  // *pos stays on the match itself, unlike in find_after_impl, so a caller looking for the next
  // one must step past it first.
  return p != text.size();
}

}  // namespace

int find_substring(const std::string& text, const std::string& pattern, bool ignore_case) {
  if (!ignore_case) return as_int_pos(text, text.find(pattern));
  std::string t(text), p(pattern);
  return as_int_pos(t, to_lower(t).find(to_lower(p)));
}

int find_substring_w(const std::wstring& text, const std::wstring& pattern, bool ignore_case) {
  if (!ignore_case) return as_int_pos(text, text.find(pattern));
  std::wstring t(text), p(pattern);
  return as_int_pos(t, to_lower_w(t).find(to_lower_w(p)));
}

bool find_after(int* pos, const std::string& text, int start, const std::string& pattern) {
  if (pos == nullptr) return false;
  return find_after_impl(pos, text, start, pattern);
}

bool find_after_w(int* pos, const std::wstring& text, int start, const wchar_t* pattern) {
  // The null test must come first, since a std::wstring cannot be built from a null pointer.
  if (pos == nullptr || pattern == nullptr) return false;
  return find_after_impl(pos, text, start, std::wstring(pattern));
}

bool find_from(int* pos, const std::string& text, int start, const char* pattern) {
  if (pos == nullptr || pattern == nullptr) return false;
  return find_from_impl(pos, text, start, std::string(pattern));
}

bool find_from_w(int* pos, const std::wstring& text, int start, const wchar_t* pattern) {
  if (pos == nullptr || pattern == nullptr) return false;
  return find_from_impl(pos, text, start, std::wstring(pattern));
}

const char* find_ignore_case(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return nullptr;
  std::string t(text), p(pattern);
  const char* hit = std::strstr(to_lower(t).c_str(), to_lower(p).c_str());
  // The subtraction needs to_lower to change t in place and return it, so that hit points into t's
  // own buffer. For "Say HELLO" and "hello" the distance is 4, and the result is text + 4.
  return hit == nullptr ? nullptr : text + (hit - t.c_str());
}

const wchar_t* find_ignore_case_w(const wchar_t* text, const wchar_t* pattern) {
  if (text == nullptr || pattern == nullptr) return nullptr;
  std::wstring t(text), p(pattern);
  const wchar_t* hit = std::wcsstr(to_lower_w(t).c_str(), to_lower_w(p).c_str());
  return hit == nullptr ? nullptr : text + (hit - t.c_str());
}

int count_char(const std::string& text, char c) { return static_cast<int>(std::count(text.begin(), text.end(), c)); }

bool is_printable_text(const std::string& text) {
  // Needed because the loop below finds nothing to reject in an empty text and would let it pass.
  if (text.empty()) return false;
  for (unsigned char c : text)
    if (!(c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7E))) return false;
  return true;
}
