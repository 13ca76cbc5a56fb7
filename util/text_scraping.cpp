/*
 * Turns raw bytes and loosely formatted text into strings, numbers and bytes. The two string
 * extractors feed characters one at a time into a string_run, which decides what to keep and
 * stores text and offset together, so entries added by one call match up by position in both
 * lists. The list parsers cut the text with the split helpers, convert piece by piece and pass
 * over pieces that fail. The readers of 32 hex digits go through hex_digits and write their target
 * only after the last digit has been read. State lives in locals and the caller's arguments.
 */
#include "util/text_scraping.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "util/number_text.h"
#include "util/text_case.h"
#include "util/text_split.h"
#include "util/text_trim.h"
#include "util/utf16_text.h"

namespace {

bool is_printable(byte c) { return c >= 0x20 && c <= 0x7E; }
// The blank is absent here because is_printable already accepts it.
bool is_space_char(byte c) { return c == '\t' || c == '\n' || c == '\r'; }

// The value of n hex digits at text[at]; false when one is not a hex digit.
bool hex_digits(const std::string& text, size_t at, size_t n, ulong64& value) {
  // Each digit moves the value up by four bits: "4A" gives 4, then 0x4A. The caller must ensure
  // that at + n lies within text, and must ignore value after a false result, since it then holds
  // only the digits read so far.
  value = 0;
  for (size_t i = 0; i < n; ++i) {
    const int d = hex_digit_value(text[at + i]);
    if (d < 0) return false;
    value = (value << 4) | ulong64(d);
  }
  return true;
}

// A run of a string scan: leading blanks dropped, kept when long enough.
struct string_run {
  std::string text;
  // Until the first kept character a blank is dropped; afterwards blanks belong to the text. A
  // kept TAB, LF or CR sets this too, so a blank right after one stays.
  bool started = false;

  void add(byte c, bool whitespace) {
    if (is_printable(c)) {
      if (c == ' ' && !started) return;
      text += char(c);
      started = true;
    } else if (whitespace && is_space_char(c)) {
      text += char(c);
      started = true;
    }
  }
  void end(int min_len, ulong64 offset, std::vector<std::string>& strings, std::vector<ulong64>& offsets) {
    // A negative min_len counts as 0; converted directly to size_t it would be huge and no run
    // would pass. With 0, even an empty run is stored.
    if (text.size() >= size_t(std::max(min_len, 0))) {
      strings.push_back(text);
      offsets.push_back(offset);
    }
    // Runs that were too short are cleared as well, or their characters would lead the next run.
    text.clear();
    started = false;
  }
};

}  // namespace

bool extract_ascii_strings(const byte* p, int len, int min_len, std::vector<std::string>& strings,
                           std::vector<ulong64>& offsets, ulong64 base, bool append, bool whitespace) {
  if (!p || len <= 0) return false;
  if (!append) {
    strings.clear();
    offsets.clear();
  }
  string_run run;
  // Kept characters are adjacent, so a run starts at its end position minus its length: in 01 20
  // 61 62 00 the run "ab" ends at index 4 and gets offset 4 - 2 = 2, past the dropped blank.
  for (int i = 0; i < len; ++i) {
    const byte c = p[i];
    if (is_printable(c) || (whitespace && is_space_char(c)))
      run.add(c, whitespace);
    else
      run.end(min_len, base + ulong64(i) - run.text.size(), strings, offsets);
  }
  // A run that reaches the end of the buffer has no byte after it to end it.
  run.end(min_len, base + ulong64(len) - run.text.size(), strings, offsets);
  return true;
}

bool extract_utf16_strings(const byte* p, int len, int min_len, std::vector<std::string>& strings,
                           std::vector<ulong64>& offsets, ulong64 base, bool append, bool whitespace) {
  if (!p || len <= 0) return false;
  if (!append) {
    strings.clear();
    offsets.clear();
  }
  string_run run;
  int i = 0;
  while (i < len - 1) {
    const byte c = p[i];
    if (p[i + 1] == 0 && (is_printable(c) || (whitespace && is_space_char(c)))) {
      run.add(c, whitespace);
      i += 2;
    } else {
      // Two bytes per character, hence the factor 2: in 61 00 62 00 FF FF the run ends at i = 4
      // with two characters and starts at 4 - 4 = 0.
      run.end(min_len, base + ulong64(i) - 2 * run.text.size(), strings, offsets);
      // A step of one byte, not two, lets a string at an odd offset be found.
      i += 1;
    }
  }
  run.end(min_len, base + ulong64(i) - 2 * run.text.size(), strings, offsets);
  return true;
}

int split_at_u16(const byte* p, int len, ushort16 sep, std::vector<std::string>& list, bool trim) {
  if (!p || len <= 0) return 0;
  std::string piece;
  auto flush = [&]() {
    if (trim) trim_whitespace(piece);
    if (!piece.empty()) list.push_back(piece);
    piece.clear();
  };
  int i = 0;
  while (i < len) {
    // After a mismatch the position moves by one byte, so sep is matched at odd positions too. The
    // low byte comes first: sep 0x0A0D matches the bytes 0D 0A.
    if (i + 1 < len && ushort16(p[i] | (p[i + 1] << 8)) == sep) {
      if (i != 0) flush();
      piece.clear();
      i += 2;
      continue;
    }
    piece += char(p[i]);
    ++i;
  }
  flush();
  return len;
}

void split_zero_separated(const byte* p, int len, std::vector<std::string>& list) {
  if (!p || len == 0) return;
  if (len == -1) len = int(strnlen(reinterpret_cast<const char*>(p), 0x7FFFFFFF));
  if (len < 0) return;
  int i = 0;
  // The bytes "ab", 0, 0, "cd" give "ab", "" and "cd". A zero as the last byte adds no empty item,
  // because i has then reached len.
  while (i < len) {
    std::string item;
    while (i < len && p[i] != 0 && p[i] < 0x80) item += char(p[i++]);
    list.push_back(item);
    ++i;  // over the zero byte, or over a byte from 0x80 up, which is dropped
  }
}

bool split_bytes_at_zero(const byte_array& bytes, std::vector<std::string>& list) {
  const std::string text(bytes.begin(), bytes.end());
  // With zero as separator split_by_char reads the whole text; with another one it would stop at
  // the first zero.
  return split_by_char(text, '\0', list, false, false);
}

std::string& lower_copy(std::string& out, const char* text) {
  out.clear();
  if (!text) return out;
  out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

ushort16* to_utf16_crlf_into(std::vector<ushort16>& out, const char* text) {
  out.clear();
  return to_utf16_crlf(out, text);
}

bool parse_number_list_sep(const std::string& text, std::vector<ulong64>& out, char sep) {
  if (sep == ' ') return parse_number_list(text, out);
  std::vector<std::string> items;
  split_by_char(text, sep, items, false, false);
  for (std::string& item : items) {
    ulong64 v = 0;
    if (parse_uint64_trim(item, v)) out.push_back(v);
  }
  return !out.empty();
}

bool parse_byte_words(const std::string& text, byte_array& out) {
  out.clear();
  std::vector<std::string> words;
  split_words(text, words);
  for (const std::string& w : words) {
    uint32 v = 0;
    // Larger numbers are reduced, not rejected: 300 (0x12C) is stored as 0x2C.
    if (parse_uint_str(w, v)) out.push_back(byte(v & 0xFF));
  }
  return !out.empty();
}

char parse_number_list_any(std::vector<ulong64>& out, const std::string& text, bool trim, bool keep_empty,
                           const std::string& separators) {
  out.clear();
  if (text.empty()) return 0;
  std::vector<std::string> items;
  // The separator is returned even when no item parses, so the caller must look at out to see
  // whether there were numbers.
  const char sep = split_at_first_found(items, text, trim, keep_empty, separators);
  for (const std::string& item : items) {
    ulong64 v = 0;
    if (parse_uint64_str(item, v)) out.push_back(v);
  }
  return sep;
}

bool parse_hex_dump_text(byte_array& out, const std::string& text) {
  out.clear();
  if (text.empty()) return false;
  std::vector<std::string> lines;
  if (!split_by_char(text, '\n', lines, true, false) || lines.empty()) return false;
  const size_t open = lines[0].find("  ");
  if (open == std::string::npos) return false;
  const size_t start = open + 2;
  const size_t close = lines[0].find("  ", start);
  if (close == std::string::npos) return false;
  // For a first line "00000000  41 42 43  ABC" open is 8, start 10 and close 18, so the column is
  // 8 characters wide.
  const size_t width = close - start;
  std::vector<std::string> items;
  for (const std::string& line : lines) {
    // The first line too short to reach the column ends the dump; bytes read before it are kept.
    if (line.size() <= start) break;
    std::string column = line.substr(start, width);
    if (!trim_whitespace(column)) break;
    split_by_char(column, ' ', items, true, false);
    for (const std::string& item : items) {
      ulong64 v = 0;
      if (item.size() == 2 && hex_digits(item, 0, 2, v)) out.push_back(byte(v));
    }
  }
  return !out.empty();
}

void parse_16_bytes(byte* out16, const std::string& text) {
  if (!out16) return;
  if (text.find('-') != std::string::npos) {
    guid_struct guid;
    if (guid_struct_from_text(text, guid)) guid.to_bytes(out16);
    return;
  }
  if (text.size() == 32) {
    // Collected in a temporary first, so a bad digit halfway leaves out16 unchanged.
    byte tmp[16];
    for (size_t i = 0; i < 16; ++i) {
      ulong64 v = 0;
      if (!hex_digits(text, 2 * i, 2, v)) return;
      tmp[i] = byte(v);
    }
    std::memcpy(out16, tmp, 16);
    return;
  }
  // 16 pairs of digits and 15 blanks between them make 47 characters.
  if (text.size() == 47 && text.find(' ') != std::string::npos) {
    byte_array bytes;
    parse_byte_items(bytes, text, ' ', true);
    if (bytes.size() == 16) std::memcpy(out16, bytes.data(), 16);
  }
}

void guid_from_hex32(guid_struct& guid, const std::string& text) {
  if (text.size() != 32) return;
  ulong64 d1 = 0, d2 = 0, d3 = 0, tail[8] = {};
  if (!hex_digits(text, 0, 8, d1) || !hex_digits(text, 8, 4, d2) || !hex_digits(text, 12, 4, d3)) return;
  for (size_t i = 0; i < 8; ++i)
    if (!hex_digits(text, 16 + 2 * i, 2, tail[i])) return;
  // The fields are set only now that all 32 digits are known to be valid. "00112233" becomes the
  // number 0x00112233 in data1, whereas parse_16_bytes stores such digits byte by byte in text
  // order.
  guid = guid_struct();
  guid.data1 = uint32(d1);
  guid.data2 = uint16_t(d2);
  guid.data3 = uint16_t(d3);
  for (size_t i = 0; i < 8; ++i) guid.data4[i] = byte(tail[i]);
}

bool find_text_offset(ulong64& offset, const byte_array& range, const std::string& text, ulong64 base) {
  offset = 0;
  if (range.empty() || text.size() > range.size()) return false;
  // The cast to byte matters where char is signed: 0xE9 would otherwise compare as a negative
  // number and never match. An empty text is found at the start, giving base.
  const auto it =
      std::search(range.begin(), range.end(), text.begin(), text.end(), [](byte a, char b) { return a == byte(b); });
  if (it == range.end()) return false;
  offset = base + ulong64(it - range.begin());
  return true;
}

bool u64_set_difference(std::vector<ulong64>& out, const std::set<ulong64>& a, const std::set<ulong64>& b) {
  out.clear();
  try {
    if (a.empty() != b.empty()) {
      const std::set<ulong64>& other = a.empty() ? b : a;
      out.assign(other.begin(), other.end());
      return false;
    }
    // Relies on both sets being sorted: {1, 2, 3} and {2, 3, 4} give 1 and 4.
    std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  } catch (const std::bad_alloc&) {
    // False with an empty out therefore means that memory ran out, not that the sets differ.
    out.clear();
    return false;
  }
  return out.empty();
}

bool take_switch_code_w(ulong64 code, std::vector<std::wstring>& list, bool keep) {
  std::wstring option = L"-";
  for (int shift = 56; shift >= 0; shift -= 8) {
    const wchar_t c = wchar_t((code >> shift) & 0xFF);
    // Other bytes, such as leading zeros, are skipped: 0x68656C70 gives "-help". A code without
    // such letters leaves just "-".
    if (c >= L'a' && c <= L'z') option += c;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    if (!words_equal_w(list[i], option)) continue;
    // Only the first match is removed, and the loop is left at once, so the shifted indexes are
    // not used.
    if (!keep) remove_list_item_w(int(i), list);
    return true;
  }
  return false;
}

bool text_scan_record::reset() {
  m_kind = 1;
  m_word2 = 0;
  m_count1 = 0;
  m_count2 = 0;
  m_values64.clear();
  m_values32.clear();
  m_values64b.clear();
  m_texts.clear();
  m_strings.clear();
  std::fill(std::begin(m_words), std::end(m_words), 0u);
  return true;
}
