/*
 * Escapes text for markup and handles a quoted-printable form. The table forms and the HTML
 * escapers share replace_walk, which goes through the input once, copies line ends, optionally
 * percent-escapes characters outside printable ASCII, and replaces the first table pattern that
 * matches. Replacement text is not scanned again, so the '&' of a new "&lt;" is not escaped a
 * second time. The quoted-printable pair and escape_char use loops of their own.
 */
#include "util/number_text.h"
#include "util/markup_escape.h"

#include <cwctype>

#include "util/text_replace.h"

namespace {

// What happens to characters outside 0x20 to 0x7E: left to the table, written as "%xx", or written
// so unless they form well-formed UTF-8.
enum class escape_mode { none, outside_ascii, keep_utf8 };

const char hex_digits[] = "0123456789abcdef";

// Touches A to Z only and ignores the locale, so bytes of multi-byte sequences compare unchanged.
template <class Char>
Char lower_ascii(Char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}

// Length of the well-formed UTF-8 sequence of at least two bytes at p (n
// bytes available), or 0.
size_t utf8_sequence(const byte* p, size_t n) {
  // The lead byte fixes the length and narrows the second byte, which shuts out overlong forms: E0
  // 80 80 fails because E0 needs at least A0 next. Lead bytes C0, C1 and F5 upwards are refused
  // outright.
  const byte b = p[0];
  size_t len;
  byte lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // The length test comes first, so a sequence cut off by the end of the input is not read past
  // it.
  if (n < len || p[1] < lo || p[1] > hi) return 0;
  for (size_t i = 2; i < len; ++i)
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  return len;
}

template <class Char, class Str>
void append_percent(Str& out, Char c) {
  const unsigned v = static_cast<unsigned>(c) & 0xFF;
  out += static_cast<Char>('%');
  out += static_cast<Char>(hex_digits[v >> 4]);
  out += static_cast<Char>(hex_digits[v & 0xF]);
}

// The table walk of both replace_by_table forms.
template <class Char, class Str>
bool replace_walk(const Char* p, size_t n, const std::vector<Str>& patterns, const std::vector<Str>& replacements,
                  Str& out, bool no_case, escape_mode escape) {
  out.clear();
  // A replacement is looked up by its pattern's index, so both tables must have the same size. On
  // false, out is empty.
  if (!p || n == 0 || patterns.empty() || patterns.size() != replacements.size()) return false;
  out.reserve(n);
  for (size_t i = 0; i < n;) {
    const Char c = p[i];
    // Line ends are copied before the escape and the table are tried, so they are never written as
    // "%0d" or "%0a", and a pattern that starts with one cannot match.
    if (c == '\r' || c == '\n') {
      out += c;
      ++i;
      continue;
    }
    if (escape != escape_mode::none) {
      const unsigned low = static_cast<unsigned>(c) & 0xFF;
      if constexpr (sizeof(Char) == 1) {
        // A whole sequence is copied at once: C3 A9 stays as it is, while a lone C3 falls through
        // and becomes "%c3".
        if (escape == escape_mode::keep_utf8 && low >= 0x80) {
          const size_t len = utf8_sequence(reinterpret_cast<const byte*>(p + i), n - i);
          if (len) {
            out.append(p + i, len);
            i += len;
            continue;
          }
        }
      }
      if (low < 0x20 || low > 0x7E) {
        append_percent(out, c);
        ++i;
        continue;
      }
    }
    bool replaced = false;
    // Table order decides, not length: a pattern listed after its own prefix is never reached.
    // Empty patterns are skipped because they would match without moving i.
    for (size_t k = 0; k < patterns.size(); ++k) {
      const Str& pat = patterns[k];
      if (pat.empty() || pat.size() > n - i) continue;
      size_t j = 0;
      if (no_case) {
        while (j < pat.size() && lower_ascii(p[i + j]) == lower_ascii(pat[j])) ++j;
      } else {
        while (j < pat.size() && p[i + j] == pat[j]) ++j;
      }
      if (j == pat.size()) {
        out += replacements[k];
        i += pat.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      out += c;
      ++i;
    }
  }
  return true;
}

const std::vector<std::string>& html_patterns() {
  static const std::vector<std::string> list = {"<", ">", "&"};
  return list;
}
const std::vector<std::string>& html_replacements() {
  static const std::vector<std::string> list = {"&lt;", "&gt;", "&amp;"};
  return list;
}

template <class Str>
void escape_char_impl(Str& text, typename Str::value_type c, typename Str::value_type e) {
  // Text without c is left untouched and nothing is copied. Otherwise e goes before each c: with c
  // '"' and e '\', a"b becomes a\"b.
  const size_t first = text.find(c);
  if (first == Str::npos) return;
  Str out(text, 0, first);
  for (size_t i = first; i < text.size(); ++i) {
    if (text[i] == c) out += e;
    out += text[i];
  }
  text.swap(out);
}

}  // namespace

bool replace_by_table(const byte* p, size_t n, const std::vector<std::string>& patterns,
                      const std::vector<std::string>& replacements, std::string& out, bool no_case, bool escape) {
  return replace_walk(reinterpret_cast<const char*>(p), n, patterns, replacements, out, no_case,
                      escape ? escape_mode::outside_ascii : escape_mode::none);
}

bool replace_by_table_w(const wchar_t* p, size_t n, const std::vector<std::wstring>& patterns,
                        const std::vector<std::wstring>& replacements, std::wstring& out, bool no_case, bool escape) {
  return replace_walk(p, n, patterns, replacements, out, no_case,
                      escape ? escape_mode::outside_ascii : escape_mode::none);
}

std::string html_escape(const char* text) {
  std::string out;
  if (text) {
    const std::string in(text);
    replace_walk(in.data(), in.size(), html_patterns(), html_replacements(), out, true, escape_mode::keep_utf8);
  }
  return out;
}

std::wstring html_escape_w(const std::wstring& text) {
  static const std::vector<std::wstring> patterns = {L"<", L">", L"&"};
  static const std::vector<std::wstring> replacements = {L"&lt;", L"&gt;", L"&amp;"};
  std::wstring out;
  // The walk returns false here only for empty text, so returning text gives an empty result.
  if (!replace_by_table_w(text.data(), text.size(), patterns, replacements, out, true, true)) return text;
  return out;
}

std::string& html_escape_text(std::string& out, const std::string& text) {
  static const std::vector<std::string> patterns = {"&", "<", ">", "\"", "'"};
  static const std::vector<std::string> replacements = {"&amp;", "&lt;", "&gt;", "&quot;", "&#39;"};
  std::string escaped;
  // Works into a local string, so out and text may be the same object.
  replace_walk(text.data(), text.size(), patterns, replacements, escaped, false, escape_mode::none);
  out.clear();
  // Runs after the escaping, or the '<' and '>' of the added tag would be escaped too. A lone line
  // feed is not replaced.
  return replace_all_into(out, escaped, "\r\n", "<br />");
}

std::string& qp_encode(std::string& out, const std::string& text) {
  // Clearing out first means that it must not be the same object as text.
  out.clear();
  if (text.empty()) return out;
  std::string src;
  // Done before the soft breaks are added, so their '=' is not encoded. '=' is the only character
  // encoded; the others pass through as they are.
  replace_all_into(src, text, "=", "=3D");
  // A soft break adds 3 characters for about 75 of text, which is one in 25: 1500 characters
  // reserve 60 more.
  out.reserve(src.size() + src.size() / 25 + 3);
  unsigned count = 0;
  for (char c : src) {
    // Every '=' here starts an "=3D": a soft break never splits one.
    if (count == 75 || (c == '=' && count > 72)) {
      out += "=\r\n";
      count = 0;
    } else if (c == '\r' || c == '\n') {
      // A line end in the text itself starts the count again.
      count = 0;
    } else {
      ++count;
    }
    out += c;
  }
  return out;
}

std::string& qp_decode(std::string& out, const std::string& text) {
  // As in qp_encode, out must not be the same object as text.
  out.clear();
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    // An '=' with fewer than two characters after it cannot be a code and is copied as it is.
    if (c != '=' || i + 2 >= text.size()) {
      out += c;
      ++i;
      continue;
    }
    const char a = text[i + 1], b = text[i + 2];
    if (hex_digit_value(a) >= 0 && hex_digit_value(b) >= 0) {
      // "=3D" gives 3 * 16 + 13 = 61, which is '='. An '=' before CR LF is a soft break, and all
      // three characters are dropped.
      out += static_cast<char>(hex_digit_value(a) * 16 + hex_digit_value(b));
    } else if (!(a == '\r' && b == '\n')) {
      out += a;
      out += b;
    }
    i += 3;
  }
  return out;
}

void escape_char(std::string& text, char c, char e) { escape_char_impl(text, c, e); }
void escape_char_w(std::wstring& text, wchar_t c, wchar_t e) { escape_char_impl(text, c, e); }
