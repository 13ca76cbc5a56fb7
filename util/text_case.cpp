/*
 * Maps and compares letter case for narrow and wide text through several separate routes. Narrow
 * mapping uses the classic locale's facet, wide mapping uses the process locale, and the
 * option-word comparison folds A to Z by arithmetic and consults no locale. The equality functions
 * lower private copies and compare those, the ordering functions pass on to the C library, and the
 * traits fold to upper case one character at a time. Results of different routes can differ
 * outside ASCII, so a lookup should use the same route as the data it searches.
 */
#include "util/text_case.h"

#include <cctype>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <locale>
#include <strings.h>

namespace {

// The classic locale's ctype facet: ASCII letters only, whatever the
// environment says. Built once on first use.
const std::ctype<char>& ascii_ctype() {
  // A facet lives only as long as a locale that holds it, so the locale is kept static beside the
  // reference and declared before it.
  static const std::locale loc = std::locale::classic();
  static const std::ctype<char>& facet = std::use_facet<std::ctype<char>>(loc);
  return facet;
}

std::string lowered(const std::string& s) {
  std::string copy(s);
  to_lower(copy);
  return copy;
}

std::wstring lowered_w(const std::wstring& s) {
  std::wstring copy(s);
  to_lower_w(copy);
  return copy;
}

// toupper of a narrow character as a signed value: ASCII is mapped, bytes
// 0x80..0xFF keep their (negative) value and so order before ASCII.
int upper_signed(char c) {
  // The unsigned copy makes the range test work whether or not char is signed, and keeps negative
  // values from toupper, which is undefined for them except for EOF. Byte 0xE9 comes back as -23.
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 0x80) return static_cast<signed char>(c);
  return std::toupper(u);
}

}  // namespace

std::string& to_lower(std::string& text) {
  if (!text.empty()) ascii_ctype().tolower(&text[0], &text[0] + text.size());
  return text;
}

void to_upper(std::string& text) {
  if (!text.empty()) ascii_ctype().toupper(&text[0], &text[0] + text.size());
}

void to_lower_buffer(char* p, int n) {
  if (p == nullptr || n <= 0) return;
  ascii_ctype().tolower(p, p + n);
}

wchar_t lower_char_w(wchar_t c) {
  // ASCII lowers alike in every locale but for 'I' (a dotless i in some),
  // which goes through towlower with the rest.
  if (c >= 0 && c < 0x80 && c != L'I') return c >= L'A' && c <= L'Z' ? wchar_t(c + (L'a' - L'A')) : c;
  return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}

// One character maps to one character, so the length never changes; equals_ignore_case_w relies on
// that when it compares sizes first.
std::wstring& to_lower_w(std::wstring& text) {
  for (wchar_t& c : text) c = lower_char_w(c);
  return text;
}

void to_upper_w(std::wstring& text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
}

void to_lower_list(std::vector<std::string>& list) {
  for (std::string& s : list) to_lower(s);
}

namespace {

template <typename View>
bool same_word_characters(View a, View b) {
  // Equal sizes are also what keeps b[i] in range in the loop below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto x = a[i], y = b[i];
    // The range test matters: '[' and '{' are also 32 apart, like 'A' and 'a', but must stay
    // different.
    const auto lx = (x >= 'A' && x <= 'Z') ? decltype(x)(x + ('a' - 'A')) : x;
    const auto ly = (y >= 'A' && y <= 'Z') ? decltype(y)(y + ('a' - 'A')) : y;
    if (lx != ly) return false;
  }
  return true;
}

}  // namespace

bool words_equal(std::string_view a, std::string_view b) { return same_word_characters(a, b); }

bool words_equal_w(std::wstring_view a, std::wstring_view b) { return same_word_characters(a, b); }

bool equals_ignore_case(const std::string& a, const std::string& b) {
  return a.size() == b.size() && lowered(a) == lowered(b);
}

bool equals_ignore_case_w(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() && lowered_w(a) == lowered_w(b);
}

bool starts_equal_ignore_case(const std::string& a, const std::string& b, int n) {
  if (n <= 0) return true;
  size_t len = static_cast<size_t>(n);
  // substr would quietly cut a short string to what it has, so "ab" and "ab" would pass for n = 3
  // without this test.
  if (a.size() < len || b.size() < len) return false;
  return lowered(a.substr(0, len)) == lowered(b.substr(0, len));
}

bool starts_equal_ignore_case_w(const std::wstring& a, const std::wstring& b, int n) {
  if (n <= 0) return true;
  size_t len = static_cast<size_t>(n);
  if (a.size() < len || b.size() < len) return false;
  return lowered_w(a.substr(0, len)) == lowered_w(b.substr(0, len));
}

bool equals_ignore_case_n(const char* a, const char* b, int n) {
  if (n <= 0) return true;
  if (a == nullptr || b == nullptr) return false;
  // The length is given explicitly, so zero bytes do not end the copies and both buffers must hold
  // n readable bytes.
  std::string sa(a, static_cast<size_t>(n)), sb(b, static_cast<size_t>(n));
  return to_lower(sa) == to_lower(sb);
}

int compare_text(const char* a, const char* b, bool ignore_case) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  // Only the sign of the result has a meaning; the C functions promise no particular size.
  return ignore_case ? strcasecmp(a, b) : std::strcmp(a, b);
}

int compare_w(const wchar_t* a, const wchar_t* b, bool ignore_case) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  return ignore_case ? wcscasecmp(a, b) : std::wcscmp(a, b);
}

ulong64 match_prefix64(const char* a, const char* b, ulong64 n) {
  if (a == nullptr || b == nullptr || n == 0) return 0;
  // The index of the first difference is also the count of equal bytes: "abcd" and "abxd" give 2
  // for n = 4, but all ones for n = 2. The n = 0 case returns earlier, or it would end as all ones
  // too.
  for (ulong64 i = 0; i < n; ++i)
    if (a[i] != b[i]) return i;
  return ~0ULL;
}

bool ci_char_traits::eq(char a, char b) { return upper_signed(a) == upper_signed(b); }
// Folding to upper case places '_' (0x5F) after every letter, since 'z' is compared as 'Z' (0x5A).
bool ci_char_traits::lt(char a, char b) { return upper_signed(a) < upper_signed(b); }

// Hides the inherited version, which knows nothing of this eq and lt; string comparison goes
// through the traits' compare, so all three must agree.
int ci_char_traits::compare(const char* p, const char* q, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!eq(p[i], q[i])) return lt(p[i], q[i]) ? -1 : 1;
  return 0;
}

const char* ci_char_traits::find(const char* p, size_t n, char c) {
  for (size_t i = 0; i < n; ++i)
    if (eq(p[i], c)) return p + i;
  return nullptr;
}

bool ci_wchar_traits::eq(wchar_t a, wchar_t b) {
  // Folds upwards, while equals_ignore_case_w folds downwards; characters without a one-to-one
  // case pair may compare differently in the two.
  return std::towupper(static_cast<wint_t>(a)) == std::towupper(static_cast<wint_t>(b));
}

bool ci_wchar_traits::lt(wchar_t a, wchar_t b) {
  return std::towupper(static_cast<wint_t>(a)) < std::towupper(static_cast<wint_t>(b));
}

int ci_wchar_traits::compare(const wchar_t* p, const wchar_t* q, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!eq(p[i], q[i])) return lt(p[i], q[i]) ? -1 : 1;
  return 0;
}

const wchar_t* ci_wchar_traits::find(const wchar_t* p, size_t n, wchar_t c) {
  for (size_t i = 0; i < n; ++i)
    if (eq(p[i], c)) return p + i;
  return nullptr;
}
