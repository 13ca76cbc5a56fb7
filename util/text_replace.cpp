/*
 * Replaces, removes or cuts off characters and patterns in strings and raw buffers, in narrow and
 * wide forms. The functions that act on a first match get its position from find_first or
 * find_first_w and then edit the string once. The replace-all functions share replace_all_impl,
 * which builds a new string, and leave it to the callers to keep empty patterns out. The
 * raw-buffer functions write back in place, except remove_all_in_buffer, which may hand the caller
 * a new array.
 */
#include "util/text_replace.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cwctype>
#include <cwchar>
#include <new>

#include "fileio/text_conversions.h"
#include "util/text_search.h"
#include "util/utf16_text.h"

namespace {

char lower_c(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
char upper_c(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

wchar_t other_case_w(wchar_t c, bool upper) {
  // toupper and tolower are defined only for unsigned char values and EOF, so characters beyond
  // 255 are returned unchanged. The test for negative values matters where wchar_t is signed.
  if (c < 0 || c >= 256) return c;
  return static_cast<wchar_t>(upper ? std::toupper(static_cast<int>(c)) : std::tolower(static_cast<int>(c)));
}

// Independent of the locale, unlike lower_c; bytes above 0x7F compare only as themselves.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool ascii_equal_ignore_case(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

template <class S>
void replace_in_set(S& text, const S& set, typename S::value_type to) {
  // The search goes on at p + 1, so it ends even when to is itself in set.
  for (size_t p = text.find_first_of(set); p != S::npos; p = text.find_first_of(set, p + 1)) text[p] = to;
}

// Position of the first occurrence in text, or npos (also when it lies at
// the very end).
size_t find_first(const std::string& text, const std::string& pattern, bool ignore_case) {
  int p = find_substring(text, pattern, ignore_case);
  return p < 0 ? std::string::npos : static_cast<size_t>(p);
}

size_t find_first_w(const std::wstring& text, const std::wstring& pattern, bool ignore_case) {
  int p = find_substring_w(text, pattern, ignore_case);
  return p < 0 ? std::wstring::npos : static_cast<size_t>(p);
}

template <class S>
bool replace_all_impl(S& out, const S& src, const S& pattern, const S& replacement) {
  // The search runs over src and never over out, so a replacement that contains the pattern is not
  // replaced again. Matches do not overlap: "aaa" with pattern "aa" gives one replacement and a
  // leftover "a". The pattern must not be empty, or from would never advance and the loop would
  // not end.
  bool any = false;
  size_t from = 0;
  for (size_t p = src.find(pattern); p != S::npos; p = src.find(pattern, from)) {
    out.append(src, from, p - from);
    out.append(replacement);
    from = p + pattern.size();
    any = true;
  }
  out.append(src, from, S::npos);
  return any;
}

}  // namespace

void replace_char(std::string& text, char from, char to, bool both_cases) {
  if (from == to) return;
  std::string set(1, both_cases ? lower_c(from) : from);
  // The second case is added only when it differs, so a digit or sign leaves a set of one
  // character.
  if (both_cases && upper_c(from) != set[0]) set += upper_c(from);
  replace_in_set(text, set, to);
}

void replace_char_w(std::wstring& text, wchar_t from, wchar_t to, bool both_cases) {
  if (from == to) return;
  std::wstring set(1, both_cases ? other_case_w(from, false) : from);
  if (both_cases && other_case_w(from, true) != set[0]) set += other_case_w(from, true);
  replace_in_set(text, set, to);
}

void replace_char_buffer(char* buf, int n, char from, char to, bool ignore_case) {
  if (buf == nullptr || n <= 0) return;
  char want = ignore_case ? lower_c(from) : from;
  // All n characters are visited; a zero in the buffer does not end the loop.
  for (int i = 0; i < n; ++i)
    if ((ignore_case ? lower_c(buf[i]) : buf[i]) == want) buf[i] = to;
}

void replace_char_buffer_w(wchar_t* buf, int n, wchar_t from, wchar_t to, bool ignore_case) {
  if (buf == nullptr || n <= 0) return;
  // towlower is applied to any wide character, whereas replace_char_w changes case only below 256.
  auto low = [](wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); };
  wchar_t want = ignore_case ? low(from) : from;
  for (int i = 0; i < n; ++i)
    if ((ignore_case ? low(buf[i]) : buf[i]) == want) buf[i] = to;
}

bool replace_first(std::string& text, const std::string& pattern, const std::string& replacement, bool ignore_case) {
  size_t p = find_first(text, pattern, ignore_case);
  if (p == std::string::npos) return false;
  text.replace(p, pattern.size(), replacement);
  return true;
}

bool replace_first_ci(std::string& text, const char* pattern, const char* replacement) {
  // Checked before the call because building a std::string from a null pointer is undefined.
  if (pattern == nullptr || replacement == nullptr) return false;
  return replace_first(text, pattern, replacement, true);
}

bool replace_first_w(std::wstring& text, const std::wstring& pattern, const std::wstring& replacement,
                     bool ignore_case) {
  size_t p = find_first_w(text, pattern, ignore_case);
  if (p == std::wstring::npos) return false;
  text.replace(p, pattern.size(), replacement);
  return true;
}

bool replace_first_ci_w(std::wstring& text, const wchar_t* pattern, const wchar_t* replacement) {
  if (pattern == nullptr || replacement == nullptr) return false;
  return replace_first_w(text, pattern, replacement, true);
}

bool truncate_at(std::string& text, const std::string& pattern, bool ignore_case) {
  size_t p = find_first(text, pattern, ignore_case);
  if (p == std::string::npos) return false;
  // The match goes too: cutting "key=value" at "=" leaves "key".
  text.erase(p);
  return true;
}

bool truncate_at_char(std::string& text, char c, bool ignore_case) {
  return truncate_at(text, std::string(1, c), ignore_case);
}

bool erase_first(std::string& text, const std::string& pattern, bool ignore_case) {
  size_t p = find_first(text, pattern, ignore_case);
  if (p == std::string::npos) return false;
  text.erase(p, pattern.size());
  return true;
}

bool erase_first_in_buffer(char* buf, const char* pattern, bool ignore_case) {
  if (buf == nullptr || pattern == nullptr) return false;
  std::string s(buf);
  if (!erase_first(s, pattern, ignore_case)) return false;
  std::memcpy(buf, s.c_str(), s.size() + 1);  // shorter than the original
  return true;
}

bool truncate_at_w(std::wstring& text, const std::wstring& pattern, bool ignore_case) {
  size_t p = find_first_w(text, pattern, ignore_case);
  if (p == std::wstring::npos) return false;
  text.erase(p);
  return true;
}

bool erase_first_w(std::wstring& text, const std::wstring& pattern, bool ignore_case) {
  size_t p = find_first_w(text, pattern, ignore_case);
  if (p == std::wstring::npos) return false;
  text.erase(p, pattern.size());
  return true;
}

bool erase_first_in_buffer_w(wchar_t* buf, const wchar_t* pattern, bool ignore_case) {
  if (buf == nullptr || pattern == nullptr) return false;
  // The search is done on UTF-8 copies, so it is the narrow erase_first that decides what matches.
  std::string text, pat;
  wide_cstr_to_utf8_into(text, buf);
  wide_cstr_to_utf8_into(pat, pattern);
  if (!erase_first(text, pat, ignore_case)) return false;
  const std::wstring back = utf8_to_wide(text);
  // An empty result from non-empty text means that the conversion back failed, and a longer one
  // might not fit the buffer. In both cases buf stays as it was.
  if ((back.empty() && !text.empty()) || back.size() > std::wcslen(buf)) return false;
  std::wmemcpy(buf, back.c_str(), back.size() + 1);
  return true;
}

bool remove_all_in_buffer(char** buf, size_t* len, const char* pattern, bool ignore_case) {
  if (buf == nullptr || *buf == nullptr || len == nullptr || *len == 0 || pattern == nullptr) return false;
  size_t plen = std::strlen(pattern);
  if (plen == 0) return true;  // an empty pattern removes nothing
  // The result is never longer than the input, so *len bytes are enough. No terminating zero is
  // added; *len alone tells where the text ends.
  char* out = new (std::nothrow) char[*len];
  if (out == nullptr) return false;
  const char* in = *buf;
  size_t i = 0, n = 0;
  bool removed = false;
  while (i < *len) {
    // A rest shorter than the pattern cannot match and is copied whole, which also keeps the
    // comparison below inside the buffer.
    if (*len - i < plen) {
      std::memcpy(out + n, in + i, *len - i);
      n += *len - i;
      break;
    }
    bool match = ignore_case ? ascii_equal_ignore_case(in + i, pattern, plen) : std::memcmp(in + i, pattern, plen) == 0;
    if (match) {
      // The scan goes on after the match and does not look back at what has been joined: removing
      // "ab" from "aabb" leaves "ab".
      i += plen;
      removed = true;
    } else {
      out[n++] = in[i++];
    }
  }
  // With no match the caller keeps the old array, and the result is still true, so true does not
  // tell whether anything was removed.
  if (!removed) {
    delete[] out;
    return true;
  }
  // *buf must come from new char[], and the caller then owns the new array in the same way.
  // Pointers into the old one are dead from here on.
  delete[] * buf;
  *buf = out;
  *len = n;
  return true;
}

int remove_char(std::string& text, char c) {
  size_t before = text.size();
  // remove only moves the kept characters to the front; the erase cuts the rest, and the change in
  // size is the count returned.
  text.erase(std::remove(text.begin(), text.end(), c), text.end());
  return static_cast<int>(before - text.size());
}

int remove_char_w(std::wstring& text, wchar_t c) {
  size_t before = text.size();
  text.erase(std::remove(text.begin(), text.end(), c), text.end());
  return static_cast<int>(before - text.size());
}

std::string without_char(const std::string& text, char c) {
  std::string out(text);
  remove_char(out, c);
  // Text made only of c comes back unchanged: "---" without '-' is still "---". Non-empty text
  // therefore never gives an empty result.
  return out.empty() ? text : out;
}

bool replace_all(std::string& text, const std::string& pattern, const std::string& replacement) {
  // Searching first means that text without a match costs no new string.
  if (text.empty() || pattern.empty() || text.find(pattern) == std::string::npos) return false;
  std::string out;
  out.reserve(text.size());
  replace_all_impl(out, text, pattern, replacement);
  text.swap(out);
  return true;
}

std::string& replace_all_into(std::string& out, const std::string& src, const std::string& pattern,
                              const std::string& replacement) {
  out.clear();
  // An empty pattern gives an empty out, not a copy of src. out is cleared before src is read, so
  // the two must be different strings.
  if (src.empty() || pattern.empty()) return out;
  out.reserve(src.size() + 256);
  replace_all_impl(out, src, pattern, replacement);
  return out;
}

std::string& replace_all_pairs(std::string& text, const std::vector<std::string>& from,
                               const std::vector<std::string>& to) {
  if (text.empty() || from.empty() || from.size() != to.size()) return text;
  // Each pair works on the result of the ones before it, so order counts: with a to b and then b
  // to c, "a" ends as "c".
  for (size_t i = 0; i < from.size(); ++i) replace_all(text, from[i], to[i]);
  return text;
}
