/*
 * Copies text character by character into escaped, printable, identifier, widened or narrowed
 * form. Nothing is kept between calls. The string filters clear out before they read their input,
 * so out and the input must be different strings.
 */
#include "util/text_filters.h"

#include <cctype>

namespace {

template <class S>
void escape_impl(S& text, const S& set) {
  if (set.empty()) return;
  S out;
  out.reserve(text.size() + 16);
  for (auto c : text) {
    // A backslash gets no treatment of its own: unless set contains it, one already in text stays
    // single.
    if (set.find(c) != S::npos) out += static_cast<typename S::value_type>('\\');
    out += c;
  }
  text.swap(out);
}

bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

}  // namespace

void escape_chars(std::string& text, const std::string& set) { escape_impl(text, set); }
void escape_chars_w(std::wstring& text, const std::wstring& set) { escape_impl(text, set); }

bool filter_printable(std::string& out, const byte* p, int n, bool keep_crlf, char replacement) {
  out.clear();
  if (p == nullptr || n <= 0) return false;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n && p[i] != 0; ++i) {
    byte c = p[i];
    if ((c >= 0x20 && c <= 0x7E) || (keep_crlf && (c == '\r' || c == '\n')))
      out += static_cast<char>(c);
    else if (replacement != 0)
      out += replacement;
  }
  return true;
}

int copy_printable_prefix(const byte* p, std::string& out, int n) {
  out.clear();
  if (p == nullptr || n <= 0) return 0;
  int i = 0;
  while (i < n && p[i] >= 0x20 && p[i] <= 0x7E) ++i;
  out.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(i));
  return i;
}

std::string& to_identifier(std::string& out, const std::string& text) {
  out.clear();
  bool pending = false;
  for (char c : text) {
    if (!is_identifier_char(c)) {
      pending = true;
      continue;
    }
    // The '_' waits for the next kept character, so runs at either end leave no trace: "  a, b!"
    // becomes "a_b".
    if (pending && !out.empty()) out += '_';
    pending = false;
    out += c;
  }
  return out;
}

int non_alpha_to_underscore(std::string& text) {
  // The cast matters because isalpha is undefined for negative values, which bytes above 0x7F have
  // where char is signed.
  for (char& c : text)
    if (!std::isalpha(static_cast<unsigned char>(c))) c = '_';
  return static_cast<int>(text.size());
}

wchar_t* narrow_to_wide_array(const std::string& text, wchar_t* arr, int max) {
  if (arr == nullptr) return nullptr;
  arr[0] = 0;
  if (max < 0 || text.size() > static_cast<size_t>(max)) return nullptr;
  size_t i = 0;
  for (unsigned char c : text) arr[i++] = static_cast<wchar_t>(c);
  arr[i] = 0;
  return arr;
}

void wide_to_narrow_truncate(const std::wstring& text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  // Characters above 0xFF lose their high bits: U+0141 comes out as 0x41, 'A'.
  for (wchar_t c : text) out += static_cast<char>(static_cast<unsigned>(c) & 0xFF);
}
