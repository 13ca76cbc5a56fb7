/*
 * Reads numbers from text and writes numbers as decimal or hex text. The integer parsers choose
 * the base from the text's own prefix and leave the digits to strtoul32 or strtou64, which stop at
 * the first foreign character and saturate, so true does not mean that the whole text was read.
 * Wide-text parsers convert and pass on to the char ones, and lists and ranges go through the same
 * 64-bit parsers item by item. Zero-padded hex fields all end in hex_field_digits, which fills a
 * buffer the caller owns.
 */
#include "util/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "fileio/text_conversions.h"
#include "util/text_case.h"
#include "util/text_filters.h"
#include "util/text_split.h"
#include "util/text_trim.h"

namespace {

int digit_value(char c) {
  const int d = hex_digit_value(c);
  return d < 0 ? 99 : d;
}

// strtoul as a 32-bit C library does it: blanks, a sign, an optional "0x"
// for base 16, digits up to the first that is not of the base; a value too
// large for 32 bits gives 0xFFFFFFFF, a '-' negates modulo 2^32.
uint32 strtoul32(const char* p, int base) {
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // "0x" is skipped only with a hex digit after it; otherwise the 0 alone is the number and the x
  // ends it.
  if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16) p += 2;
  ulong64 v = 0;
  bool overflow = false;
  for (; digit_value(*p) < base; ++p) {
    v = v * static_cast<ulong64>(base) + static_cast<ulong64>(digit_value(*p));
    // Holding v at the limit keeps the next multiplication inside 64 bits however many digits
    // follow.
    if (v > 0xFFFFFFFFull) overflow = true, v = 0xFFFFFFFFull;
  }
  // Overflow is decided before the sign, so a '-' does not change it. Without overflow "-1" gives
  // 0xFFFFFFFF.
  if (overflow) return 0xFFFFFFFFu;
  uint32 r = static_cast<uint32>(v);
  return negative ? static_cast<uint32>(0u - r) : r;
}

// strtoull semantics: the full unsigned 64 bits, saturating.
ulong64 strtou64(const char* p, int base) { return static_cast<ulong64>(std::strtoull(p, nullptr, base)); }

std::string lowered(std::string s) { return to_lower(s); }

}  // namespace

// The prefix is tested on a lower-cased copy, while digits and a quoted character are taken from
// t, which keeps its case. What follows the digits is not checked: "12ab" gives 12 and true.
bool parse_uint(const char* text, uint32& value) {
  value = 0;
  if (!text || !*text) return false;
  std::string t(text);
  trim_whitespace(t);
  std::string l = lowered(t);
  if (l.size() > 1 && l[1] == 'x') {
    value = strtoul32(t.c_str() + 2, 16);
  } else if (!l.empty() && l[0] == 'x') {
    value = strtoul32(t.c_str() + 1, 16);
  } else if (!l.empty() && l[0] == 'o') {
    value = strtoul32(t.c_str() + 1, 8);
  } else if (!l.empty() && (l[0] == '+' || l[0] == '-' || (l[0] >= '0' && l[0] <= '9'))) {
    value = strtoul32(t.c_str(), 10);
  } else if (t.size() == 3 && t[0] == '\'' && t[2] == '\'') {
    value = static_cast<unsigned char>(t[1]);
  } else {
    return false;
  }
  return true;
}

bool parse_uint_str(const std::string& text, uint32& value) { return parse_uint(text.c_str(), value); }

bool parse_uint_w(const std::wstring& text, uint32& value) {
  std::string narrow;
  wide_to_narrow_truncate(text, narrow);
  return parse_uint(narrow.c_str(), value);
}

bool parse_int(const char* text, int32& value) {
  if (!text || !*text) return false;
  std::string t(text);
  trim_whitespace(t);
  to_lower(t);
  // A '-' in front of a hex or octal number negates it: "-0x10" is -16.
  bool negative = !t.empty() && t[0] == '-';
  size_t x = t.find('x');
  size_t o = t.find('o');
  if (x != std::string::npos) {
    uint32 v = strtoul32(t.c_str() + x + 1, 16);
    // Negated as unsigned, where wrapping is defined, so "-0x80000000" comes out as the lowest
    // int32.
    value = static_cast<int32>(negative ? 0u - v : v);
  } else if (o != std::string::npos) {
    uint32 v = strtoul32(t.c_str() + o + 1, 8);
    value = static_cast<int32>(negative ? 0u - v : v);
  } else {
    // Text of blanks alone ends up here, empty after the trim. Decimals keep their low 32 bits, so
    // "4294967295" gives -1.
    if (t.empty() || !(t[0] == '-' || t[0] == '+' || (t[0] >= '0' && t[0] <= '9'))) return false;
    // atoi with the C library's 32-bit wrap made explicit
    value = static_cast<int32>(static_cast<uint32>(std::strtoll(t.c_str(), nullptr, 10)));
  }
  return true;
}

bool parse_int_str(const std::string& text, int32& value) { return parse_int(text.c_str(), value); }

bool parse_uint64(const char* text, ulong64& value) {
  value = 0;
  if (!text) return false;
  size_t total = std::strlen(text);
  if (total > 30) return false;
  const char* s = text;
  while (*s == ' ') ++s;
  if (!*s) return false;
  size_t len = std::strlen(s);
  // Only leading blanks are allowed: " 12" is read, "12 " and "1 2" are refused.
  if (std::memchr(s, ' ', len)) return false;
  if (len > 2 && (s[1] == 'x' || s[1] == 'X')) {
    // 16 hex digits are exactly 64 bits. The limits below, 22 octal digits and 20 decimal
    // characters, are what the largest value needs; a greater value of that length saturates.
    if (len - 2 > 16) return false;
    value = strtou64(s + 2, 16);
  } else if (len > 2 && (s[0] == 'x' || s[0] == 'X')) {
    if (len - 1 > 16) return false;
    value = strtou64(s + 1, 16);
  } else if (s[0] == 'o' || s[0] == 'O') {
    if (len - 1 > 22) return false;
    value = strtou64(s + 1, 8);
  } else {
    if (len > 20) return false;
    value = strtou64(s, 10);
  }
  return true;
}

bool parse_uint64_str(const std::string& text, ulong64& value) { return parse_uint64(text.c_str(), value); }

bool parse_uint64_wide_utf8(const std::wstring& text, ulong64& value) {
  return parse_uint64(wide_to_utf8(text).c_str(), value);
}

// The caller's text loses its prefix as well as its blanks: "0x1F" leaves "1f". Unlike
// parse_uint64 this has no length limit and accepts trailing blanks.
bool parse_uint64_trim(std::string& text, ulong64& value) {
  value = 0;
  if (text.empty()) return false;
  trim_whitespace(text);
  to_lower(text);
  size_t x = text.find('x');
  size_t o = text.find('o');
  if (x != std::string::npos) {
    text = text.substr(x + 1);
    value = strtou64(text.c_str(), 16);
  } else if (o != std::string::npos) {
    text = text.substr(o + 1);
    value = strtou64(text.c_str(), 8);
  } else {
    if (text.empty() || !(text[0] == '-' || text[0] == '+' || (text[0] >= '0' && text[0] <= '9'))) return false;
    value = strtou64(text.c_str(), 10);
  }
  return true;
}

bool parse_uint64_w(const std::wstring& text, ulong64& value) {
  std::string narrow;
  wide_to_narrow_truncate(text, narrow);
  return parse_uint64_trim(narrow, value);
}

bool parse_uint64_cstr_trim(const char* text, ulong64& value) {
  value = 0;
  if (!text) return false;
  std::string copy(text);
  return parse_uint64_trim(copy, value);
}

ulong64 read_u64_with_base(const std::string& text, std::ios_base::fmtflags base) {
  std::istringstream in(text);
  in.setf(base, std::ios::basefield);
  ulong64 v = 0;
  // Any failure gives 0, a number too large for 64 bits included, so the caller cannot tell a
  // failure from a real 0.
  if (!(in >> v)) return 0;
  return v;
}

ulong64 read_u64_with_base_w(const std::wstring& text, std::ios_base::fmtflags base) {
  std::wistringstream in(text);
  in.setf(base, std::ios::basefield);
  ulong64 v = 0;
  if (!(in >> v)) return 0;
  return v;
}

int hex_digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_hex_digit(int c) { return digit_value(static_cast<char>(c & 0xFF)) < 16; }

bool first_word(const std::string& text, std::string& word) {
  word.clear();
  if (text.empty()) return false;
  std::istringstream in(text);
  in >> word;
  return true;
}

bool pop_first_word(std::string& text, std::string& word) {
  if (text.empty()) return false;
  first_word(text, word);
  size_t p = word.empty() ? std::string::npos : text.find(word);
  // Only the word goes and the blanks around it stay: "ab cd" leaves " cd". The first match is the
  // word itself, since nothing but white space can stand before it.
  if (p != std::string::npos) text.erase(p, word.size());
  return true;
}

// With ',' and '-', "10-20,5" gives (10, 20) and (5, 5). The two ends are not put in order, and a
// number that parse_uint64 refuses counts as 0, so "5-" gives (5, 0).
bool parse_range_list(std::vector<std::pair<ulong64, ulong64>>& out, const std::string& text, char separator,
                      char range_char) {
  out.clear();
  if (text.empty()) return false;
  std::vector<std::string> items;
  split_by_char(text, separator, items, false, false);
  for (std::string& item : items) {
    trim_whitespace(item);
    size_t r = item.find(range_char);
    ulong64 low = 0, high = 0;
    if (r == std::string::npos) {
      parse_uint64_str(item, low);
      high = low;
    } else {
      std::string a = item.substr(0, r), b = item.substr(r + 1);
      trim_whitespace(a);
      trim_whitespace(b);
      parse_uint64_str(a, low);
      parse_uint64_str(b, high);
    }
    out.emplace_back(low, high);
  }
  return true;
}

bool parse_number_list(const std::string& text, std::vector<ulong64>& out) {
  out.clear();
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    ulong64 v = 0;
    // Words that do not start like a number are passed over: "1 abc 0x10" gives 1 and 16.
    if (parse_uint64_trim(word, v)) out.push_back(v);
  }
  return !out.empty();
}

bool parse_double(const char* text, double& value) {
  value = 0;
  if (!text || !*text) return false;
  value = std::atof(text);
  return true;
}

bool parse_double_w(const wchar_t* text, double& value) {
  value = 0;
  if (!text) return false;
  return parse_double(wide_to_utf8(std::wstring(text)).c_str(), value);
}

bool parse_float(const char* text, float& value) {
  value = 0;
  if (!text) return false;
  value = static_cast<float>(std::atof(text));
  return true;
}

// "0x1.8p3" is (1 + 8/16) * 2^3 = 12. The caller's text serves as working space and ends up as
// "1.8"; value stays 0 when the result is false.
bool parse_hex_double(std::string& text, double& value) {
  value = 0;
  if (text.size() <= 2) return false;
  to_lower(text);
  bool negative = text[0] == '-';
  size_t at = negative ? 1 : 0;
  if (text.compare(at, 2, "0x") != 0) return false;
  text = text.substr(at + 2);
  std::string exponent;
  bool has_exponent = false;
  size_t p = text.find('p');
  if (p != std::string::npos) {
    exponent = text.substr(p + 1);
    has_exponent = true;
    text.erase(p);
  }
  std::string int_digits = text, frac_digits;
  size_t dot = text.find('.');
  if (dot != std::string::npos) {
    int_digits = text.substr(0, dot);
    frac_digits = text.substr(dot + 1);
  }
  double f = 0;
  // Goes from the last digit back, dividing all so far by 16 at each step: "28" gives 8/16 = 0.5,
  // then (0.5 + 2)/16 = 0.15625.
  for (size_t i = frac_digits.size(); i-- > 0;) {
    int d = digit_value(frac_digits[i]);
    if (d > 15) return false;
    f = (f + d) / 16.0;
  }
  double v = 0;
  for (char c : int_digits) {
    int d = digit_value(c);
    if (d > 15) return false;
    v = v * 16.0 + d;
  }
  v += f;
  if (negative) v = -v;
  // The exponent is a decimal power of two with an optional sign; nothing after the p counts as 0.
  if (has_exponent) v *= std::pow(2.0, std::atoi(exponent.c_str()));
  value = v;
  return true;
}

std::string format_hex(ulong64 value, bool hex, uint32 width) {
  char buf[48];
  if (!hex) {
    std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(value));
    return buf;
  }
  if (width == 0) {
    // The highest value of a width takes the next one: 0xFE gives "0xfe", 0xFF gives "0x00ff". The
    // width is only a minimum, so 0x123456789 keeps its nine digits.
    if (value >> 32)
      width = 8;
    else if (value <= 0xFE)
      width = 2;
    else if (value <= 0xFFFE)
      width = 4;
    else if (value <= 0xFFFFFE)
      width = 6;
    else
      width = 8;
  }
  return hex_field(value, width, "0x");
}

// Zero-filled to width, at most 40.
int hex_field_digits(char (&buf)[48], ulong64 value, uint32 width) {
  // The cap keeps the field inside the 48 bytes of buf. No closing NUL is written, so callers must
  // go by the returned count: 0x1f with width 4 is "001f" and 4.
  if (width > 40) width = 40;
  char digits[16];
  const int n = int(std::to_chars(digits, digits + sizeof digits, value, 16).ptr - digits);
  const int fill = int(width) > n ? int(width) - n : 0;
  std::memset(buf, '0', size_t(fill));
  std::memcpy(buf + fill, digits, size_t(n));
  return fill + n;
}

std::string hex_field(ulong64 value, uint32 width, const char* prefix) {
  std::string text;
  append_hex_field(text, value, width, prefix);
  return text;
}

void append_hex_field(std::string& text, ulong64 value, uint32 width, const char* prefix) {
  char buf[48];
  const int n = hex_field_digits(buf, value, width);
  text.append(prefix).append(buf, size_t(n));
}

std::ostream& operator<<(std::ostream& out, const hex_padded& field) {
  char buf[48];
  // write is unformatted output, so a width pending on the stream is neither applied nor used up.
  return out.write(buf, hex_field_digits(buf, field.value, field.width));
}

std::string number_text_to_hex(const std::string& text, bool hex, uint32 width) {
  ulong64 v = 0;
  if (!parse_uint64_str(text, v)) return "NaN";
  return format_hex(v, hex, width);
}

bool int_to_text(int32 value, std::string& out) {
  out = std::to_string(value);
  return true;
}

bool u64_to_text(ulong64 value, std::string& out) {
  out = std::to_string(value);
  return true;
}

std::string& double_to_text(std::string& out, double value, int precision) {
  out.clear();
  double integer = 0;
  double fraction = std::modf(value, &integer);
  out = std::to_string(static_cast<ulong64>(integer));
  if (fraction != 0 || std::isnan(fraction)) {
    std::ostringstream s;
    // The precision counts significant digits of the fraction alone: with 2, 3.14159 gives "3.14"
    // and 3.01234 gives "3.012".
    s.precision(precision);
    s << fraction;
    std::string f = s.str();
    size_t p = f.find("0.");
    if (p != std::string::npos) f.erase(0, p + 1);
    out += f;
  }
  return out;
}

std::string double_to_text_2dp(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", value);
  return buf;
}

double round_to_hundredths(double value) {
  float v = static_cast<float>(value);
  // Adding a half before the floor sends halves upward, below zero too: -1.125 gives -1.12. The
  // work is done in float, so the result is the float near the hundredth, widened.
  float scaled = v * 100.0f + 0.5f;
  return static_cast<double>(std::floor(scaled) / 100.0f);
}

std::string hex_manipulators(std::ostream& out, bool hex, uint32 width) {
  std::string prefix;
  if (hex) {
    out << std::hex << std::right << std::setfill('0');
    prefix = "0x";
  } else {
    out << std::dec << std::right << std::setfill(' ');
  }
  // The next formatted output spends the width, so writing the returned prefix with << first would
  // use it up. Base, adjustment and fill stay set on the stream.
  if (width) out.width(width);
  return prefix;
}

void write_blanks(std::ostream& out, uint32 count) {
  // Needed because the statement below writes one blank and pads it to count, so it cannot write
  // none. The stream's fill stays a blank afterwards.
  if (count == 0) return;
  out << std::setfill(' ') << std::setw(static_cast<int>(count)) << ' ';
}
