/*
 * Joins smaller library calls into finished steps that check their input, convert it and pass it
 * on. The longest chain reads records: the text is cut into brace groups, each group's field
 * values are fetched, and the names with a lower-cased index are set beside them. Quote-aware
 * splitting works in two passes, a plain split and then a repair of the pieces that carry quotes.
 * The two file transforms share one reader that accepts a file whole or not at all, work in
 * memory, and swap the result into out only at the end.
 */
#include "util/text_conveniences.h"

#include <sys/stat.h>

#include <algorithm>
#include <list>
#include <new>

#include "fileio/text_conversions.h"
#include "fileio/whole_file.h"
#include "util/address_text.h"
#include "util/console_status.h"
#include "util/html_scan.h"
#include "util/markup_escape.h"
#include "util/tag_scanners.h"
#include "util/text_case.h"
#include "util/text_lines.h"
#include "util/text_split.h"
#include "util/text_trim.h"
#include "util/text_values.h"
#include "util/utf16_text.h"

void text_record::reset() {
  m_names.clear();
  m_values.clear();
  m_index.clear();
}

std::string utf16_unit_to_utf8(ushort16 unit) {
  std::string out;
  // Half of a surrogate pair has no UTF-8 form of its own. The replacement is made before the
  // range tests, so it takes the three-byte branch and gives EF BF BD.
  if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
  if (unit < 0x80) {
    out += char(unit);
  } else if (unit < 0x800) {
    out += char(0xC0 | (unit >> 6));
    out += char(0x80 | (unit & 0x3F));
  } else {
    out += char(0xE0 | (unit >> 12));
    out += char(0x80 | ((unit >> 6) & 0x3F));
    out += char(0x80 | (unit & 0x3F));
  }
  return out;
}

std::string latin1_byte_to_utf8(byte c) {
  std::string out;
  if (c < 0x80) {
    out += char(c);
  } else {
    // Latin-1 codes equal the Unicode code points, so two bytes are enough: 0xE9 becomes C3 A9.
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  }
  return out;
}

std::string& utf16z_to_utf8(const ushort16* p, std::string& out) {
  out.clear();
  if (p) utf16_to_utf8(p, out, -1, false);
  return out;
}

std::string utf16z_to_utf8_string(const ushort16* p) {
  std::string out;
  return utf16z_to_utf8(p, out);
}

bool utf16_multi_string_to_list(const byte_array& bytes, std::vector<std::wstring>& list) {
  list.clear();
  if (bytes.empty()) return false;
  std::wstring text;
  text.reserve(bytes.size() / 2);
  // The low byte comes first: 41 00 00 00 42 00 00 00 becomes A, zero, B, zero, and the split at
  // zero then gives "A" and "B".
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) text += wchar_t(bytes[i] | (bytes[i + 1] << 8));
  return split_by_char_w(text, L'\0', list, false, false);
}

bool ipv4_to_wide_text(uint32 value, std::wstring& out) {
  out.clear();
  std::string text;
  ipv4_to_text(value, text);
  out = utf8_to_wide(text);
  return true;
}

std::string html_escape_cstr(const char* const* text) {
  if (!text || !*text) return std::string();
  return html_escape(*text);
}

int set_terminal_title_prefix(int n, const std::string& text) {
  // A negative n, or one at or past the size, keeps the whole text; n counts bytes.
  const std::string title = n >= 0 && size_t(n) < text.size() ? text.substr(0, size_t(n)) : text;
  set_terminal_title(title.c_str());
  return int(title.size());
}

int set_terminal_title_prefix_stream(int n, const std::ostringstream& text) {
  return set_terminal_title_prefix(n, text.str());
}

bool take_packed_option(ulong64 packed_name, std::vector<std::string>& list, bool keep) {
  std::string option = "-";
  // Skipping bytes outside a..z also drops zero padding: 0x0000000068656C70 gives "-help".
  for (int shift = 56; shift >= 0; shift -= 8) {
    const char c = char((packed_name >> shift) & 0xFF);
    if (c >= 'a' && c <= 'z') option += c;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    if (!equals_ignore_case(list[i], option)) continue;
    // The indexes after i shift here, which does no harm because the function returns at once; a
    // second equal entry stays in the list.
    if (!keep) list.erase(list.begin() + long(i));
    return true;
  }
  return false;
}

bool split_quoted(const std::string& text, char sep, std::vector<std::string>& list, bool trim, bool keep_empty) {
  // The split is asked not to trim, because blanks next to a separator may belong to a quoted
  // group that is joined again below.
  if (!split_by_char(text, sep, list, false, keep_empty)) return false;
  if (text.find('"') == std::string::npos) return true;
  std::vector<std::string> out;
  out.reserve(list.size());
  auto add = [&](std::string item) {
    if (trim) trim_whitespace(item);
    if (!item.empty() || keep_empty) out.push_back(std::move(item));
  };
  bool in_group = false;
  std::string group;
  for (const std::string& item : list) {
    const size_t quotes = size_t(std::count(item.begin(), item.end(), '"'));
    if (!in_group) {
      // A single quote mark opens a group that a later piece must close: a,"b,c",d is split into
      // a, "b, c" and d, and the middle two are joined to "b,c" again.
      if (quotes == 1) {
        in_group = true;
        group = item;
      } else if (quotes >= 2) {
        add(item);
      } else {
        out.push_back(item);
      }
      continue;
    }
    group += sep;
    group += item;
    if (quotes) {
      add(group);
      in_group = false;
    }
  }
  if (in_group) add(group);
  list.swap(out);
  return true;
}

bool parse_record_groups(std::vector<text_record>& out, const std::vector<std::string>& names,
                         const std::string& text) {
  out.clear();
  std::list<std::string> groups;
  if (!split_brace_groups(nullptr, groups, text)) return false;
  for (const std::string& group : groups) {
    // The record is added before its group is read, so out[i] belongs to the i-th group even when
    // reading fails and the record is left empty. Such records still count towards the result.
    out.emplace_back();
    text_record& rec = out.back();
    if (!json_field_values(rec.m_values, names, group)) {
      rec.reset();
      continue;
    }
    rec.m_names.resize(rec.m_values.size());
    for (size_t i = 0; i < rec.m_values.size() && i < names.size(); ++i) {
      rec.m_names[i] = names[i];
      // to_lower changes its argument, so it works on a copy and m_names keeps the given spelling.
      std::string key = names[i];
      // emplace does not overwrite: of two names that differ only in case, the first keeps the
      // index.
      rec.m_index.emplace(to_lower(key), int(i));
    }
  }
  return !out.empty();
}

bool filters_with_signature(std::vector<uint32>& out, const std::vector<path_filter>& filters) {
  out.clear();
  for (size_t i = 0; i < filters.size(); ++i)
    if (!filters[i].m_signature.empty()) out.push_back(uint32(i));
  return !out.empty();
}

namespace {

// The whole file, refused when empty or above MAX_REWRITE_FILE_SIZE: a
// shortened read would hand back part of the file as the whole of it.
bool read_whole_for_rewrite(const char* path, byte_array& out) {
  out.clear();
  struct stat st;
  if (!path || !*path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_size <= 0 || ulong64(st.st_size) > MAX_REWRITE_FILE_SIZE) return false;
  // The file may change between stat and the read, so the size read is compared with the size stat
  // gave.
  return read_file_bytes(out, path, MAX_REWRITE_FILE_SIZE) && out.size() == size_t(st.st_size);
}

}  // namespace

bool strip_element_in_file(byte_array& out, const char* in_path, const char* name) {
  out.clear();
  if (!in_path || !name) return false;
  try {
    byte_array buf;
    if (!read_whole_for_rewrite(in_path, buf)) return false;
    if (buf.size() >= 2 && buf[0] == 0xFF && buf[1] == 0xFE) {
      // The wide remover works on whole characters: widen the UTF-16 units,
      // remove, and narrow them back (a final odd byte stays as it was).
      std::wstring wide_name;
      widen_cstr(name, wide_name);
      const size_t units = buf.size() / 2;
      std::vector<wchar_t> wide(units);
      // The FF FE mark is widened like any other unit and becomes the first character, 0xFEFF.
      for (size_t i = 0; i < units; ++i) wide[i] = wchar_t(buf[2 * i] | (buf[2 * i + 1] << 8));
      // The size limit keeps this in 32 bits: 0x10000000 bytes are 0x8000000 units, or 0x20000000
      // bytes with a four-byte wchar_t.
      uint32 len = uint32(units * sizeof(wchar_t));
      if (!remove_elements_w(wide.data(), &len, wide_name.c_str())) return false;
      const size_t kept = len / sizeof(wchar_t);
      // One more byte is reserved for an odd tail: a 7-byte file with all 3 units kept gives 6 + 1
      // bytes.
      byte_array narrowed(kept * 2 + (buf.size() & 1));
      for (size_t i = 0; i < kept; ++i) {
        narrowed[2 * i] = byte(wide[i] & 0xFF);
        narrowed[2 * i + 1] = byte((wide[i] >> 8) & 0xFF);
      }
      if (buf.size() & 1) narrowed.back() = buf.back();
      out.swap(narrowed);
      return true;
    }
    uint32 len = uint32(buf.size());
    if (!remove_elements(buf.data(), &len, name)) return false;
    // resize with a larger length would append zero bytes to the file's content, so such a length
    // is refused.
    if (len > buf.size()) return false;
    buf.resize(len);
    out.swap(buf);
    return true;
  } catch (const std::exception&) {
    out.clear();
    return false;
  }
}

bool expand_tabs_in_file(std::string& out, const char* in_path, int tab_width, bool look_for_utf16) {
  out.clear();
  if (!in_path) return false;
  try {
    byte_array buf;
    if (!read_whole_for_rewrite(in_path, buf)) return false;
    std::string expanded;
    // The reader's size limit makes the cast to int lossless. Only width 0 is replaced; a negative
    // width is passed on as it is.
    if (!expand_tabs(reinterpret_cast<const char*>(buf.data()), int(buf.size()), tab_width ? tab_width : 4, expanded,
                     look_for_utf16))
      return false;
    out.swap(expanded);
    return true;
  } catch (const std::exception&) {
    out.clear();
    return false;
  }
}
