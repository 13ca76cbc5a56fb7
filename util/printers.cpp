/*
 * Formats lists, quoted pairs and table headers as text, keeping no state between calls. The list
 * writers check their values in counted_values, turn them into text through the caller's function
 * and meet in write_texts, which takes casing and separator from the same flags word. The two
 * header printers share write_header_columns, which lays out the names and fills the caller's
 * positions and widths, and then each removes the last separator in its own way. The widths found
 * by table_column_widths or row_column_widths can be handed to a header printer as its widths
 * argument.
 */
#include "util/printers.h"

#include <cstdarg>
#include <iomanip>

#include "fileio/text_conversions.h"
#include "util/number_text.h"
#include "util/text_case.h"
#include "util/text_trim.h"

namespace {

// The first match in this order wins when several separator bits are set; 0 means the texts run
// together.
char list_separator(uint32 flags) {
  if (flags & LIST_SEP_UNDERSCORE) return '_';
  if (flags & LIST_SEP_BLANK) return ' ';
  if (flags & LIST_SEP_DOT) return '.';
  if (flags & LIST_SEP_SLASH) return '/';
  if (flags & LIST_SEP_BACKSLASH) return '\\';
  if (flags & LIST_SEP_BAR) return '|';
  return 0;
}

// Changes ASCII letters only, so the bytes of UTF-8 sequences pass through. The first matching
// rule applies: with LIST_CAPITALISE_FIRST and LIST_LOWER, "ab" and "CD" become "Ab" and "cd",
// because the second text falls through to the later tests.
std::string cased(std::string text, uint32 flags, bool first_value) {
  auto up = [](char& c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  };
  if (flags & LIST_CAPITALISE) {
    if (!text.empty()) up(text[0]);
  } else if ((flags & LIST_CAPITALISE_FIRST) && first_value) {
    if (!text.empty()) up(text[0]);
  } else if (flags & LIST_UPPER) {
    for (char& c : text) up(c);
  } else if (flags & LIST_LOWER) {
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

void write_texts(std::ostream& out, uint32 flags, const std::vector<std::string>& texts) {
  char sep = list_separator(flags);
  for (size_t i = 0; i < texts.size(); ++i) {
    out << cased(texts[i], flags, i == 0);
    // Empty texts keep their separators: "a", "" and "b" with LIST_SEP_DOT give "a..b".
    if (sep && i + 1 < texts.size()) out << sep;
  }
}

// The values to write, or false when the list is not acceptable.
template <class V>
bool counted_values(uint32 flags, const V* values, std::vector<V>& out) {
  if (!values) return false;
  uint32 n = flags & LIST_COUNT_MASK;
  // With a count exactly n entries are read, and a zero among them rejects the list.
  if (n) {
    for (uint32 i = 0; i < n; ++i) {
      if (!values[i]) return false;
      out.push_back(values[i]);
    }
    return true;
  }
  for (uint32 i = 0; values[i]; ++i) {
    // Ten values at most may precede the terminating zero; a non-zero eleventh rejects the list,
    // which bounds the read when no terminator comes.
    if (i >= 10) return false;
    out.push_back(values[i]);
  }
  return !out.empty();
}

std::ostringstream& write_fixed(std::ostringstream& out, uint32 flags, value_text_fn fn,
                                std::initializer_list<const void*> values) {
  out.str(std::string());
  for (const void* v : values)
    if (!v) return out;
  std::vector<const void*> list(values);
  // The caller's count bits give way to the real number of values. LIST_APPEND is dropped because
  // the stream has just been cleared.
  flags = (flags & ~LIST_COUNT_MASK & ~LIST_APPEND) | static_cast<uint32>(list.size());
  return write_converted_list(out, flags, fn, list.data());
}

// Moves the write position back n characters, to the start at most.
template <class S>
bool seek_back(S& out, uint32 n) {
  if (out.fail()) return false;
  auto pos = out.tellp();
  if (pos == decltype(pos)(-1)) return false;
  auto back = static_cast<std::streamoff>(n);
  out.seekp(pos < back ? decltype(pos)(0) : pos - back);
  return true;
}

// Without truncate only the position moves: "abc, " moved back by 2 still reads "abc, " until the
// tail is overwritten. With truncate it reads "abc".
template <class S>
bool unwrite(S& out, uint32 n, bool truncate) {
  if (!seek_back(out, n)) return false;
  if (!truncate) return true;
  const auto target = out.tellp();
  // Cut at the position itself, so text holding zero characters (UTF-16
  // and binary) is kept whole up to there.
  auto text = out.str().substr(0, static_cast<size_t>(target));
  // Emptying the buffer puts the position back to 0; writing the kept part again leaves it at the
  // end, ready for more text.
  out.str(decltype(text)());
  out << text;
  return true;
}

}  // namespace

std::ostringstream& write_converted_list(std::ostringstream& out, uint32 flags, value_text_fn fn,
                                         const void* const* values) {
  // Clearing comes before the checks, so without LIST_APPEND a rejected list leaves an empty
  // stream, not the old text.
  if (!(flags & LIST_APPEND)) out.str(std::string());
  std::vector<const void*> list;
  if (!fn || !counted_values(flags, values, list)) return out;
  std::vector<std::string> texts;
  for (const void* v : list) {
    // fn may reuse its buffer on the next call, so each text is copied at once; a null result
    // keeps its place as an empty text.
    const char* t = fn(v);
    texts.push_back(t ? t : "");
  }
  // An earlier ostream_unwrite may have left the position before the end, where new text would
  // overwrite the old.
  if (flags & LIST_APPEND) out.seekp(0, std::ios::end);
  write_texts(out, flags, texts);
  return out;
}

std::ostringstream& write_converted_list2(std::ostringstream& out, uint32 flags, value_text_fn fn, const void* v1,
                                          const void* v2) {
  return write_fixed(out, flags, fn, {v1, v2});
}
std::ostringstream& write_converted_list3(std::ostringstream& out, uint32 flags, value_text_fn fn, const void* v1,
                                          const void* v2, const void* v3) {
  return write_fixed(out, flags, fn, {v1, v2, v3});
}
std::ostringstream& write_converted_list4(std::ostringstream& out, uint32 flags, value_text_fn fn, const void* v1,
                                          const void* v2, const void* v3, const void* v4) {
  return write_fixed(out, flags, fn, {v1, v2, v3, v4});
}
std::ostringstream& write_converted_list5(std::ostringstream& out, uint32 flags, value_text_fn fn, const void* v1,
                                          const void* v2, const void* v3, const void* v4, const void* v5) {
  return write_fixed(out, flags, fn, {v1, v2, v3, v4, v5});
}
std::ostringstream& write_converted_list6(std::ostringstream& out, uint32 flags, value_text_fn fn, const void* v1,
                                          const void* v2, const void* v3, const void* v4, const void* v5,
                                          const void* v6) {
  return write_fixed(out, flags, fn, {v1, v2, v3, v4, v5, v6});
}
std::ostringstream& write_converted_list7(std::ostringstream& out, uint32 flags, value_text_fn fn, const void* v1,
                                          const void* v2, const void* v3, const void* v4, const void* v5,
                                          const void* v6, const void* v7) {
  return write_fixed(out, flags, fn, {v1, v2, v3, v4, v5, v6, v7});
}

// Zero cannot be listed: {3, 0, 5} with a count of 3 gives an empty string, and with a count of 0
// only the text of 3.
std::string join_converted_list(uint32 flags, int_text_fn fn, const int* values) {
  std::vector<int> list;
  if (!fn || !counted_values(flags, values, list)) return std::string();
  std::vector<std::string> texts;
  for (int v : list) {
    const char* t = fn(v);
    texts.push_back(t ? t : "");
  }
  std::ostringstream out;
  write_texts(out, flags, texts);
  return out.str();
}

// A count of 0 reads no arguments and gives an empty string. va_arg cannot check types, so each
// argument must be a const char*; a null one stands for an empty text.
std::string join_text_list(uint32 flags, ...) {
  uint32 n = flags & LIST_COUNT_MASK;
  std::vector<std::string> texts;
  va_list ap;
  va_start(ap, flags);
  for (uint32 i = 0; i < n; ++i) {
    const char* t = va_arg(ap, const char*);
    texts.push_back(t ? t : "");
  }
  va_end(ap);
  std::ostringstream out;
  write_texts(out, flags, texts);
  return out.str();
}

bool ostream_unwrite(std::ostringstream& out, uint32 n, bool truncate) { return unwrite(out, n, truncate); }

bool ostream_unwrite_w(std::wostringstream& out, uint32 n, bool truncate) { return unwrite(out, n, truncate); }

bool ostream_rewind_w(std::wostream& out, uint32 n) { return seek_back(out, n); }

bool table_column_widths(std::vector<uint32>& widths, const std::vector<std::vector<std::string>>& table) {
  widths.clear();
  for (const auto& row : table)
    for (size_t j = 0; j < row.size(); ++j) {
      uint32 len = static_cast<uint32>(row[j].size());
      // j rises from 0 by one, so push_back lands exactly on index j. Rows {"a", "bbb"} and {"cc"}
      // give the widths 2 and 3.
      if (j >= widths.size())
        widths.push_back(len);
      else if (len > widths[j])
        widths[j] = len;
    }
  return !widths.empty();
}

// A cell no longer than its column changes nothing, and columns past the end of the row stay as
// they are. A new column gets the cell's length limited by cap: 15 bytes under a cap of 10 give
// 10.
bool row_column_widths(std::vector<uint32>& widths, const std::vector<std::string>& row, uint32 cap) {
  if (row.empty()) return false;
  size_t initial = widths.size();
  for (size_t i = 0; i < row.size(); ++i) {
    uint32 len = static_cast<uint32>(row[i].size());
    uint32 capped = len < cap ? len : cap;
    if (i >= initial)
      widths.push_back(capped);
    else if (widths[i] < len)
      widths[i] = capped;
  }
  return true;
}

namespace {

// The two overloads let write_header_columns serve narrow and wide names; narrow text is taken to
// be UTF-8 already.
std::string utf8_of(const std::string& text) { return text; }
std::string utf8_of(const std::wstring& text) { return wide_to_utf8(text); }

// " Size " and "size" share one map entry, so lookups in name_widths need the trimmed lower-case
// form too.
std::string column_key(std::string name) {
  trim_whitespace(name);
  return to_lower(name);
}
std::wstring column_key(std::wstring name) {
  trim_whitespace_w(name);
  return to_lower_w(name);
}

// The header's columns into s: each name left-aligned in its width (its own
// length, or the given width when the list matches the names and is wider),
// then the separator; positions, the name-width map and the widths follow.
template <class S>
void write_header_columns(std::ostringstream& s, std::vector<uint32>& positions, std::map<S, uint32>& name_widths,
                          std::vector<uint32>& widths, const std::vector<S>& names, const S& separator) {
  positions.clear();
  name_widths.clear();
  // Holds one entry more than names, the last being where a further column would start: "Id" and
  // "Name" with " | " and no given widths yield 0, 5 and 12.
  positions.push_back(0);
  s << std::setfill(' ') << std::left;
  uint32 p = 0;
  const uint32 sep_len = static_cast<uint32>(separator.size());
  const std::string sep_utf8 = utf8_of(separator);
  // Collected apart because widths is still read as input inside the loop.
  std::vector<uint32> new_widths;
  for (size_t i = 0; i < names.size(); ++i) {
    uint32 w = static_cast<uint32>(names[i].size());
    if (widths.size() == names.size() && widths[i] > w) w = widths[i];
    p += sep_len + w;
    new_widths.push_back(w);
    positions.push_back(p);
    // setw acts on the next output only, so the separator is not padded.
    s << std::setw(static_cast<int>(w)) << utf8_of(names[i]) << sep_utf8;
    S key = column_key(names[i]);
    auto it = name_widths.find(key);
    if (it == name_widths.end())
      name_widths[key] = w;
    else if (w > it->second)
      it->second = w;
  }
  widths = new_widths;
}

}  // namespace

bool print_column_header(std::ostream& out, std::vector<uint32>& positions, std::map<std::string, uint32>& name_widths,
                         std::vector<uint32>& widths, const std::vector<std::string>& names,
                         const std::string& separator, bool line_end) {
  // Without names the two layout results are emptied, but widths keeps its contents.
  if (names.empty()) {
    positions.clear();
    name_widths.clear();
    return false;
  }
  // A local stream keeps the fill and alignment settings off out and allows the step back even
  // when out cannot seek.
  std::ostringstream s;
  write_header_columns(s, positions, name_widths, widths, names, separator);
  // The next text overwrites the last separator.
  ostream_unwrite(s, static_cast<uint32>(separator.size()), false);
  s << "   ";
  if (line_end) s << '\n';
  out << s.str();
  return true;
}

bool print_column_header_w(std::ostream& out, std::vector<uint32>& positions,
                           std::map<std::wstring, uint32>& name_widths, std::vector<uint32>& widths,
                           const std::vector<std::wstring>& names, const std::wstring& separator) {
  if (names.empty()) {
    positions.clear();
    name_widths.clear();
    return false;
  }
  std::ostringstream s;
  write_header_columns(s, positions, name_widths, widths, names, separator);
  std::string text = s.str();
  // The text is UTF-8 by now, so the separator is measured in converted bytes, not in wide
  // characters.
  const size_t sep_bytes = utf8_of(separator).size();
  text.erase(text.size() >= sep_bytes ? text.size() - sep_bytes : 0);
  out << text << '\n';
  return true;
}

void print_quoted_pairs(std::ostream& out, const std::vector<std::string>& keys, const std::vector<std::string>& values,
                        char separator) {
  // The keys set the number of pairs: a key without a value gets "", and surplus values are not
  // written.
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i) out << separator << ' ';
    out << '"' << keys[i] << "\":";
    out << '"' << (i < values.size() ? values[i] : std::string()) << '"';
  }
}

void print_quoted_map(std::ostream& out, const std::map<std::string, std::string>& pairs, char separator) {
  bool first = true;
  // Pairs come out in the map's key order, whatever the order of insertion.
  for (const auto& kv : pairs) {
    if (!first) out << separator << ' ';
    first = false;
    out << '"' << kv.first << "\":\"" << kv.second << '"';
  }
}

bool string_list_views(std::vector<const char*>& pointers, std::vector<uint32>& lengths,
                       const std::vector<std::string>& list) {
  pointers.assign(list.size(), nullptr);
  lengths.assign(list.size(), 0);
  for (size_t i = 0; i < list.size(); ++i) {
    lengths[i] = static_cast<uint32>(list[i].size());
    // An empty text keeps the null pointer and length 0 assigned above, so entries still match the
    // list by index.
    if (!list[i].empty()) pointers[i] = list[i].data();
  }
  return !pointers.empty();
}

std::ostream& print_hex_label(std::ostream& out, const char* label, ulong64 value) {
  if (!label) return out;
  std::string v = format_hex(value, true, 2);
  out << label << ": " << v << '/' << v;
  return out;
}
