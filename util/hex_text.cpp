/*
 * Turns bytes into text and text back into bytes: joined hex, dumps, field lines, GUIDs, IPv6
 * groups, byte lists and search patterns. Joined hex goes through bytes_to_hex_joined, on which
 * the array, list and C-array forms build. The list readers cut the text into items and convert
 * them one by one, but differ in strictness: read_hex_byte_list rejects a bad item, while
 * parse_byte_items leaves a zero for one it cannot convert. No state is kept between calls, though
 * the stream writers that use std::hex leave the stream's number format changed.
 */
#include "util/hex_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "util/byte_integers.h"
#include "util/byte_search.h"
#include "util/number_text.h"
#include "util/text_split.h"

namespace {

const char k_hex[] = "0123456789abcdef";

void append_hex_byte(std::string& out, byte b) {
  out += k_hex[b >> 4];
  out += k_hex[b & 15];
}

char printable(byte b) { return (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.'; }

// Pieces between separators, optionally trimmed; empty pieces are dropped.
std::vector<std::string> split_items(const std::string& text, char sep, bool trim) {
  std::vector<std::string> out;
  split_by_char(text, sep, out, trim, false);
  return out;
}

std::vector<std::string> blank_tokens(const std::string& text) {
  std::vector<std::string> out;
  split_command_words(text.c_str(), 0, out, false);
  return out;
}

}  // namespace

guid_struct guid_struct::from_bytes(const byte* p) {
  guid_struct g;
  g.data1 = static_cast<uint32>(bytes_to_u64_le(p, 4));
  g.data2 = static_cast<uint16_t>(bytes_to_u64_le(p + 4, 2));
  g.data3 = static_cast<uint16_t>(bytes_to_u64_le(p + 6, 2));
  std::memcpy(g.data4, p + 8, 8);
  return g;
}

// Shifts the fields out instead of copying their memory, so the order does not depend on the
// machine: data1 = 0x33221100 gives the bytes 00 11 22 33. p must have room for 16 bytes.
void guid_struct::to_bytes(byte* p) const {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<byte>(data1 >> (8 * i));
  for (int i = 0; i < 2; ++i) p[4 + i] = static_cast<byte>(data2 >> (8 * i));
  for (int i = 0; i < 2; ++i) p[6 + i] = static_cast<byte>(data3 >> (8 * i));
  std::memcpy(p + 8, data4, 8);
}

bool bytes_to_hex_joined(std::string& out, const byte* p, size_t n, const std::string& separator, bool prefix) {
  if (!p || n == 0) return false;
  // Built in a local string and swapped in at the end, so separator may be the same string as out,
  // and out keeps its old text when there are no bytes. byte_array_to_hex_joined clears out first
  // and gives neither guarantee.
  std::string s;
  s.reserve(n * (2 + separator.size() + (prefix ? 2 : 0)));
  for (size_t i = 0; i < n; ++i) {
    if (i) s += separator;
    if (prefix) s += "0x";
    append_hex_byte(s, p[i]);
  }
  out.swap(s);
  return true;
}

bool byte_array_to_hex_joined(std::string& out, const byte_array& bytes, const std::string& separator, bool prefix) {
  out.clear();
  if (bytes.empty()) return false;
  return bytes_to_hex_joined(out, bytes.data(), bytes.size(), separator, prefix);
}

std::string bytes_to_hex_list(const byte_array& bytes, const std::string& separator) {
  std::string out;
  byte_array_to_hex_joined(out, bytes, separator, false);
  return out;
}

void write_hex_list(const byte_array& bytes, std::ostream& out) { out << bytes_to_hex_list(bytes, " "); }

void bytes_to_hex(std::string& out, const byte* p, size_t n, bool blanks) {
  out.clear();
  if (!p || n == 0) return;
  bytes_to_hex_joined(out, p, n, blanks ? " " : "", false);
}

// Appends to out, 16 bytes a line. A full line already ends in a newline, so with final_newline a
// count of 16 ends in two newlines, and a count of 0 gives a single newline.
void hex_dump_text(std::string& out, const byte* p, size_t count, bool final_newline) {
  if (!p) count = 0;
  std::string s;
  // A full line takes 16 * 3 + 2 + 16 + 1 = 67 characters, so 68 a line is enough.
  s.reserve((count / 16 + 2) * 68);
  std::string chars;
  for (size_t i = 0; i < count; ++i) {
    append_hex_byte(s, p[i]);
    s += ' ';
    chars += printable(p[i]);
    if (i % 16 == 15) {
      s += "  ";
      s += chars;
      s += '\n';
      chars.clear();
    }
  }
  if (count % 16) {
    // Each missing byte is three columns wide: for count 20 the last line holds 4 bytes, and 36
    // blanks bring its characters under those of the lines above.
    s.append(3 * (16 - count % 16), ' ');
    s += "  ";
    s += chars;
  }
  if (final_newline) s += '\n';
  out += s;
}

void write_hex_line16_raw(const byte* p, std::ostream& out) {
  // These settings stay on the stream after the call, so a caller that prints decimal numbers next
  // must reset them. The width lasts for one output and is set again for each byte below.
  out << std::hex << std::right << std::setfill('0');
  for (int i = 0; i < 16; ++i) {
    if (i) out << ' ';
    out << std::setw(2) << static_cast<unsigned>(p[i]);
  }
}

void write_hex_line16(const byte* p, std::ostream& out) {
  write_hex_line16_raw(p, out);
  out << '\n';
}

static size_t field_line(std::ostream& out, ulong64 first, int first_digits, ulong64 second, int second_digits,
                         uint32 label_width, const std::string& label, const std::string& text) {
  char buf[96];
  // The digit counts are minimum widths; larger values widen their column. Two 64-bit values take
  // at most 2 + 16 + 3 + 16 + 3 = 40 characters, well within buf.
  std::snprintf(buf, sizeof buf, "0x%0*llx : %0*llx : ", first_digits, static_cast<unsigned long long>(first),
                second_digits, static_cast<unsigned long long>(second));
  std::string l = label + ":";
  if (l.size() < label_width) l.append(label_width - l.size(), ' ');
  out << buf << l << text << '\n';
  // The length of text alone, not of the written line.
  return text.size();
}

size_t write_field_line(std::ostream& out, ulong64 offset, ulong64 value, uint32 label_width, const std::string& label,
                        const std::string& text) {
  // Offset 0x10 and value 0x2a start the line with "0x010 : 00002a : ".
  return field_line(out, offset, 3, value, 6, label_width, label, text);
}

size_t write_field_line_sum(std::ostream& out, ulong64 offset, ulong64 base, uint32 label_width,
                            const std::string& label, const std::string& text) {
  // The position comes first here, then the offset within the base: base 0x400 and offset 0x10
  // give "0x000410 : 010 : ".
  return field_line(out, base + offset, 6, offset, 3, label_width, label, text);
}

bool bytes_to_c_array(const char* name, const byte_array& bytes, std::string& out) {
  if (!name || bytes.empty()) return false;
  std::string list;
  bytes_to_hex_joined(list, bytes.data(), bytes.size(), ", ", true);
  out = std::string("const byte ") + name + "[] = {" + list + "};";
  return true;
}

std::string dash_line(int count) { return count > 0 ? std::string(static_cast<size_t>(count), '-') : std::string(); }

bool write_bytes_or_strings(std::ostream& out, const byte* p, uint32 n, bool strings, int min_length,
                            const std::string& sep) {
  if (!p || n == 0) return false;
  if (!strings) {
    out << std::right << std::hex << std::setfill('0');
    for (uint32 i = 0; i < n; ++i) {
      if (i > 0) out << ' ';
      out << std::setw(2) << static_cast<unsigned>(p[i]);
    }
    return true;
  }
  if (min_length > 0 && n < static_cast<uint32>(min_length)) return false;
  // The extractors are given an int length, so bytes past 0x7FFFFFFF are not searched.
  const int length = n > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(n);
  std::vector<std::string> ascii, wide;
  std::vector<ulong64> ascii_at, wide_at;
  extract_strings_ascii(p, length, min_length, ascii, ascii_at, false, false);
  extract_strings_utf16(p, length, min_length, wide, wide_at, false, false);
  if (ascii.empty() && wide.empty()) return false;
  // Merge by offset; an ASCII string goes first at an equal offset.
  size_t a = 0, w = 0;
  bool first = true;
  while (a < ascii.size() || w < wide.size()) {
    // Taking the smaller head each time gives offset order only if both lists are themselves in
    // ascending order.
    bool take_ascii = w >= wide.size() || (a < ascii.size() && ascii_at[a] <= wide_at[w]);
    if (!first) out << sep;
    out << (take_ascii ? ascii[a++] : wide[w++]);
    first = false;
  }
  return true;
}

bool guid_struct_to_c_text(std::string& out, const guid_struct& guid) {
  char buf[128];
  int n = std::snprintf(buf, sizeof buf, "0x%08x, 0x%04x, 0x%04x", guid.data1, guid.data2, guid.data3);
  out.assign(buf, static_cast<size_t>(n));
  for (byte b : guid.data4) {
    out += ", 0x";
    append_hex_byte(out, b);
  }
  return true;
}

bool guid_struct_index_to_c_text(std::string& out, const guid_struct& guid, uint16_t index) {
  guid_struct_to_c_text(out, guid);
  out += ", ";
  out += std::to_string(index);
  return true;
}

// Styles 0 and 1 print field values, styles 2 and 3 the stored bytes: a GUID that begins 33221100
// in style 0 begins 00 11 22 33 in style 2. A style outside 1 to 3 gives the dashed form.
bool guid_to_text_styled(std::string& out, guid_struct guid, int style) {
  out.clear();
  byte raw[16];
  guid.to_bytes(raw);
  switch (style) {
    case 1:
      return guid_struct_to_c_text(out, guid);
    case 2:
      bytes_to_hex_joined(out, raw, 16, " ", false);
      return true;
    case 3:
      bytes_to_hex_joined(out, raw, 16, ", ", true);
      return true;
    default: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-", guid.data1, guid.data2, guid.data3);
      out = buf;
      append_hex_byte(out, guid.data4[0]);
      append_hex_byte(out, guid.data4[1]);
      out += '-';
      for (int i = 2; i < 8; ++i) append_hex_byte(out, guid.data4[i]);
      return true;
    }
  }
}

bool guid_struct_from_text(const std::string& text, guid_struct& guid) {
  if (text.size() < 22) return false;
  guid = guid_struct();
  // Hex extraction stops at the dash, and get() then takes one character, whatever it is. Once an
  // extraction fails, the stream refuses the rest and the later variables keep their zeros; the
  // result is still true, so true does not prove that the text was a GUID.
  std::istringstream in(text);
  in >> std::hex;
  uint32 a = 0;
  unsigned b = 0, c = 0, d = 0;
  unsigned long long e = 0;
  in >> a;
  in.get();
  in >> b;
  in.get();
  in >> c;
  in.get();
  in >> d;
  in.get();
  in >> e;
  guid.data1 = a;
  guid.data2 = static_cast<uint16_t>(b);
  guid.data3 = static_cast<uint16_t>(c);
  // The last two groups are read as numbers and taken apart from the high end, which keeps text
  // order: 8899 gives 88 99, and aabbccddeeff is shifted by 40 for aa down to 0 for ff.
  guid.data4[0] = static_cast<byte>(d >> 8);
  guid.data4[1] = static_cast<byte>(d);
  for (int i = 0; i < 6; ++i) guid.data4[2 + i] = static_cast<byte>(e >> (8 * (5 - i)));
  return true;
}

bool ipv6_to_text(const uint16_t* groups, size_t byte_length, std::string& out) {
  out.clear();
  if (!groups || byte_length == 0) return false;
  size_t count = byte_length / 2;
  const byte* raw = reinterpret_cast<const byte*>(groups);
  std::vector<unsigned> g(count);
  // Reads each group high byte first from memory, so the groups must lie in network order whatever
  // the machine's own order is. byte_length counts bytes, not groups.
  for (size_t i = 0; i < count; ++i) g[i] = (static_cast<unsigned>(raw[2 * i]) << 8) | raw[2 * i + 1];
  // Finds the first run of zero groups, which need not be the longest and may be a single group.
  // With no zero group run_start stays at count, an index the loop below does not reach.
  size_t run_start = count, run_end = count;
  for (size_t i = 0; i < count; ++i) {
    if (g[i] == 0) {
      run_start = i;
      run_end = i;
      while (run_end + 1 < count && g[run_end + 1] == 0) ++run_end;
      break;
    }
  }
  char buf[8];
  for (size_t i = 0; i < count; ++i) {
    bool last = i + 1 == count;
    // Groups 2001, db8, five zeros and 1 write "2001:" and "db8:", then one more ':' for the whole
    // run, then "1": "2001:db8::1". A run at the start has no colon before it and so writes two.
    if (i == run_start) {
      // The shortened run writes "::" with what stands before it; a run
      // that reaches the last group still ends in "::".
      if (i == 0) out += ':';
      out += ':';
      continue;
    }
    if (i > run_start && i <= run_end) continue;
    std::snprintf(buf, sizeof buf, "%x", g[i]);
    out += buf;
    if (!last) out += ':';
  }
  return true;
}

namespace {

// "4d", "0x4d", "x4d", "d": one byte.
bool read_hex_byte(std::string item, byte& value) {
  // The prefix tests require something after the prefix, so a bare "x" or "0x" is left whole and
  // fails the digit test.
  if (item.size() > 1 && (item[0] == 'x' || item[0] == 'X')) item.erase(0, 1);
  if (item.size() > 2 && item[0] == '0' && (item[1] == 'x' || item[1] == 'X')) item.erase(0, 2);
  if (item.empty() || item.size() > 2) return false;
  for (char c : item)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  // stoul cannot throw here: one or two hex digits are certain, and they fit a byte.
  value = static_cast<byte>(std::stoul(item, nullptr, 16));
  return true;
}

}  // namespace

bool read_hex_byte_list(const std::string& value, byte_array& bytes, std::string& why) {
  bytes.clear();
  char sep = 0;
  // The order of this list decides, not the position in the text: "4d, 5a" is split at the blank,
  // and the comma left on "4d," is cut off below.
  for (char c : {' ', ',', ':', '-'})
    if (!sep && value.find(c) != std::string::npos) sep = c;
  size_t start = 0;
  for (;;) {
    const size_t end = sep ? value.find(sep, start) : std::string::npos;
    // Two separators in a row give an empty item, which is refused. The trimming below leaves the
    // last character standing, so an item made of a lone separator is refused too.
    std::string item = value.substr(start, end == std::string::npos ? end : end - start);
    while (item.size() > 1 && std::string(" ,:-").find(item.back()) != std::string::npos) item.pop_back();
    byte b = 0;
    if (!read_hex_byte(item, b)) {
      why = (item == value ? std::string() : "\"" + item + "\" is ") + "not a hex byte";
      bytes.clear();
      return false;
    }
    bytes.push_back(b);
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

bool address_text_to_bytes(const std::string& text, byte_array& out) {
  out.clear();
  if (text.size() > 80) return false;
  char sep = text.find('.') != std::string::npos   ? '.'
             : text.find(':') != std::string::npos ? ':'
             : text.find('-') != std::string::npos ? '-'
                                                   : 0;
  if (!sep) return false;
  std::vector<std::string> items = split_items(text, sep, false);
  if (items.empty()) return false;
  // Hardware addresses (':' or '-') are always hex; dotted addresses are
  // decimal unless an item shows a hex letter.
  bool hex = sep != '.';
  const std::string& first = items[0];
  // An 'x' in the first or second place of the first item means that the items carry their own
  // prefix. In that case none is added below and the search for hex letters is skipped.
  bool first_has_x = (first.size() > 0 && (first[0] == 'x' || first[0] == 'X')) ||
                     (first.size() > 1 && (first[1] == 'x' || first[1] == 'X'));
  if (!first_has_x && !hex) {
    for (const std::string& item : items)
      if (item.find_first_of("abcdefABCDEF") != std::string::npos) {
        hex = true;
        break;
      }
  }
  for (const std::string& item : items) {
    // The prefix tells parse_uint_str the base: "00-1a" is passed on as "0x00" and "0x1a".
    std::string t = (hex && !first_has_x) ? "0x" + item : item;
    uint32 v = 0;
    // out keeps the bytes read before the bad item, so a caller must look at the result before
    // using it.
    if (!parse_uint_str(t, v)) return false;
    out.push_back(static_cast<byte>(v));
  }
  return true;
}

bool address_text_to_buffer(const std::string& text, byte* out, size_t n) {
  // Read into a temporary, so the caller's buffer is written only when exactly n bytes came out.
  byte_array tmp;
  if (!out || !address_text_to_bytes(text, tmp) || tmp.size() != n) return false;
  std::memcpy(out, tmp.data(), n);
  return true;
}

byte_array& parse_byte_items(byte_array& out, const std::string& text, char separator, bool hex) {
  std::vector<std::string> items = split_items(text, separator, true);
  // One zero for each item in advance: a decimal item that cannot be read leaves its zero, and the
  // items after it keep their positions.
  out.assign(items.size(), 0);
  for (size_t i = 0; i < items.size(); ++i) {
    if (hex) {
      out[i] = static_cast<byte>(std::strtoul(items[i].c_str(), nullptr, 16));
    } else {
      int32 v = 0;
      if (parse_int_str(items[i], v)) out[i] = static_cast<byte>(v);
    }
  }
  return out;
}

void hex_string_to_bytes(byte_array& out, const std::string& hex) {
  out.clear();
  out.reserve(hex.size() / 2 + 1);
  // Takes two characters at a time. An odd last digit makes a byte of its own, so "abc" gives ab
  // 0c; a pair that does not start with a hex digit gives 0.
  for (size_t i = 0; i < hex.size(); i += 2) {
    std::string group = hex.substr(i, 2);
    out.push_back(is_hex_digit(group[0]) ? static_cast<byte>(std::strtol(group.c_str(), nullptr, 16)) : 0);
  }
}

// Appends to out without clearing it, and on failure leaves there what was already read.
bool parse_hex_byte_tokens(const std::string& text, byte_array& out) {
  for (const std::string& t : blank_tokens(text)) {
    if (t.size() > 2) return false;
    if (t == "??") {
      out.push_back(0);  // keeps the positions of the bytes after it
      continue;
    }
    unsigned long v = std::strtoul(t.c_str(), nullptr, 16);
    // Two hex digits cannot exceed 255, but strtoul also accepts a sign: "-1" wraps to a huge
    // value and is refused here.
    if (v > 255) return false;
    out.push_back(static_cast<byte>(v));
  }
  return true;
}

// codes is not cleared, and the trimming and checks at the end run over the whole vector, so it
// must come in empty.
bool parse_byte_pattern(const std::string& text, std::vector<uint16_t>& codes) {
  for (std::string t : blank_tokens(text)) {
    if (t == "??") {
      codes.push_back(PATTERN_ANY_BYTE);
    } else if (t[0] == '*') {
      // A gap takes two codes, the marker and its length in hex: "*10" becomes 0xFFFE, 0x0010, a
      // gap of 16, and a bare "*" has length 0.
      codes.push_back(PATTERN_GAP);
      t.erase(0, 1);
      if (t.size() > 2) return false;
      codes.push_back(static_cast<uint16_t>(t.empty() ? 0 : std::strtoul(t.c_str(), nullptr, 16)));
    } else {
      if (t.size() != 2) return false;
      unsigned long v = std::strtoul(t.c_str(), nullptr, 16);
      if (v > 255) return false;
      codes.push_back(static_cast<uint16_t>(v));
    }
  }
  if (codes.empty()) return false;
  for (;;) {
    if (!codes.empty() && codes.back() == PATTERN_ANY_BYTE) {
      codes.pop_back();
    } else if (codes.size() >= 2 && codes[codes.size() - 2] == PATTERN_GAP) {
      codes.resize(codes.size() - 2);
    } else {
      break;
    }
  }
  // A pattern of nothing but wildcards would match everywhere.
  if (codes.empty()) return false;
  for (size_t i = 0; i + 1 < codes.size(); ++i) {
    if (codes[i] != PATTERN_GAP) continue;
    ++i;  // the gap's length
    if (i + 1 < codes.size() && (codes[i + 1] == PATTERN_ANY_BYTE || codes[i + 1] == PATTERN_GAP)) return false;
  }
  return true;
}

// Without a '%' the result is false and out is empty, so the caller must go on with its own text.
// text must not be the same string as out, which is cleared first.
bool percent_decode(std::string& out, const std::string& text, char special, const std::string& replacement) {
  out.clear();
  size_t pct = text.find('%');
  if (text.empty() || pct == std::string::npos) return false;
  std::string s = text.substr(0, pct);
  size_t i = pct;
  while (i < text.size()) {
    // text[i] is a '%'
    if (i + 1 >= text.size()) {
      s += '%';
      break;
    }
    size_t pair = i + 1;
    size_t len = std::min<size_t>(2, text.size() - pair);
    unsigned long v = std::strtoul(text.substr(pair, len).c_str(), nullptr, 16);
    // Undoes repeated escaping: in "%2541" the 25 is a '%' again, the next pair 41 is taken as its
    // digits, and the result is "A". A next pair that is not hex reads as 0 and is written behind
    // a '%' below, so "%25zz" gives "%zz".
    while (v == 0x25 && pair + len + 2 <= text.size()) {
      pair += 2;
      len = 2;
      v = std::strtoul(text.substr(pair, len).c_str(), nullptr, 16);
    }
    // Control characters, bytes from 128 up and unreadable pairs stay escaped: "%0a" comes out as
    // it went in.
    if (v < 32 || v >= 128) {
      s += '%';
      s += text.substr(pair, len);
    } else if (static_cast<char>(v) == special) {
      // This applies to an escaped special; the same character standing plainly in the text is
      // copied unchanged.
      s += replacement;
    } else {
      s += static_cast<char>(v);
    }
    size_t next = text.find('%', pair + len);
    // Copies the plain text up to the next '%', so that i again stands on one when the loop goes
    // round.
    s += text.substr(pair + len, next == std::string::npos ? std::string::npos : next - pair - len);
    if (next == std::string::npos) break;
    i = next;
  }
  out.swap(s);
  return true;
}
