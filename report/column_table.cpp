/*
 * Fills the cells of a report row from numbers, texts, times, bytes and lists, and turns titles
 * and rows into column lines. Setters replace what a cell held with a value, a type and flags; a
 * split type can take the next cell as well. write_column_row settles the header, builds the line
 * in a reused state and puts it out. For CSV, csv_cell_text hands back the caller's own text when
 * nothing has to change, so a copy is made only when needed.
 */
#include "report/column_table.h"
#include "report/row_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "fileio/text_conversions.h"
#include "time/filetime_texts.h"
#include "time/jx_time.h"
#include "util/guid_text.h"
#include "util/hex_text.h"
#include "util/number_text.h"
#include "util/text_lines.h"

namespace {

ulong64 double_bits(double d) {
  ulong64 bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

// A double truncated to an unsigned 64-bit value without leaving the range.
ulong64 truncate_to_u64(double d) {
  // Written as a negation so that NaN ends here too, along with zero and negative values.
  if (!(d > 0)) return 0;
  // The constant rounds to 2 to the power 64, so each double that gets past this test fits the
  // cast.
  if (d >= 18446744073709551615.0) return ~0ull;
  return ulong64(d);
}

void build_titles(line_text& line, const std::vector<jx_variant_lite>& definitions, const std::string& separator,
                  bool pad, bool no_whitespace) {
  line_builder b(line, no_whitespace);
  for (size_t k = 0; k < definitions.size(); ++k) {
    const jx_variant_lite& def = definitions[k];
    if (pad && (def.m_type == 24 || def.m_type == 13 || def.m_type == 18)) b.put(" ");
    size_t width = clamp_cell_width(def.m_number);
    b.set_width(width);
    const std::string& title = def.m_text;
    if ((def.m_flags & CELL_CENTRE) && !no_whitespace && width > title.size()) {
      // A width of 10 and a title of 4 give 3 blanks and leave a width of 7 for the title; an odd
      // remainder stays in the title's width.
      const size_t lead = (width - title.size()) / 2;
      b.blanks(lead);
      b.set_width(width - lead);
    }
    b.put(title, false);
    if (k + 1 < definitions.size()) b.put(separator, false);
  }
  b.put("\n");
}

// Bytes of w equal to c: the high bit of each such byte set (a byte above
// a match may be flagged too; none is flagged when there is no match).
inline uint64_t bytes_equal(uint64_t w, uint8_t c) {
  // A matching byte becomes 0 here. Taking 1 from it borrows and sets its high bit, while ~v drops
  // bytes whose high bit was already set. The borrow is what can flag the byte above.
  const uint64_t v = w ^ (0x0101010101010101ull * c);
  return (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull;
}

// False when the n characters at p hold no line break, no double quote
// and no separator (0: none), tested eight at a time.
bool may_need_csv_change(const char* p, size_t n, char separator) {
  if (n < 8) {
    for (size_t k = 0; k < n; ++k)
      if (p[k] == '\n' || p[k] == '\r' || p[k] == '"' || (separator && p[k] == separator)) return true;
    return false;
  }
  uint64_t found = 0;
  const auto test = [&](const char* at) {
    uint64_t w;
    std::memcpy(&w, at, 8);
    found |= bytes_equal(w, '\n') | bytes_equal(w, '\r') | bytes_equal(w, '"');
    if (separator) found |= bytes_equal(w, uint8_t(separator));
  };
  size_t k = 0;
  for (; k + 8 <= n; k += 8) test(p + k);
  // The last few characters in a word that ends with the text.
  if (k < n) test(p + n - 8);
  return found != 0;
}

}  // namespace

// The result refers either to text or to scratch, so both must outlive its use. They must be
// different strings, because csv_quoted clears its output before copying from the text. With ","
// as separator and quoting allowed, a,b is put in quotes when replacement is 0 and becomes a;b
// without quotes when replacement is ";".
const std::string& csv_cell_text(const std::string& text, char separator, uint32 flags, std::string& scratch,
                                 char replacement) {
  // Most texts need nothing: the few characters that matter are looked
  // for in one pass over a short text, a block at a time in a long one.
  const char* const p = text.data();
  const size_t n = text.size();
  if (n == 0) return text;
  if (n <= 64 && !may_need_csv_change(p, n, separator)) return text;
  bool has_break = false, has_quote = false, has_separator = false;
  if (n <= 64) {
    for (size_t k = 0; k < n; ++k) {
      const char c = p[k];
      has_break |= c == '\n' || c == '\r';
      has_quote |= c == '"';
      has_separator |= separator && c == separator;
    }
  } else {
    has_break = std::memchr(p, '\n', n) || std::memchr(p, '\r', n);
    has_quote = std::memchr(p, '"', n) != nullptr;
    has_separator = separator && std::memchr(p, separator, n);
  }
  const bool replace = has_separator && replacement;
  const bool quote = !(flags & CELL_UNQUOTED);
  if (!has_break && !replace && !(quote && (has_quote || has_separator))) return text;
  if (!has_break && !replace) return csv_quoted(text, flags, scratch, separator) ? scratch : text;
  std::string changed = text;
  if (has_break) mark_all_newlines(changed);
  // Done before csv_quoted looks, so a replaced separator no longer causes quotes.
  if (replace) std::replace(changed.begin(), changed.end(), separator, replacement);
  if (quote && csv_quoted(changed, flags, scratch, separator)) return scratch;
  scratch.swap(changed);
  return scratch;
}

// The field of a CSV cell whose text holds a double quote or the separator:
// in quotes with inner quotes doubled. The quotes a setter wrapped around the
// text (flag 0x8000) are the field's own; with no quote inside they stay as
// they are. False when the text needs nothing.
bool csv_quoted(const std::string& text, uint32 flags, std::string& out, char separator) {
  size_t from = 0, to = text.size();
  // Both the flag and the two quotes are needed: without the flag, outer quotes are part of the
  // value and are doubled like inner ones.
  const bool wrapped = (flags & CELL_QUOTED) && text.size() >= 2 && text.front() == '"' && text.back() == '"';
  if (wrapped) {
    from = 1;
    to = text.size() - 1;
  }
  bool quote = false, sep = false;
  for (size_t k = from; k < to; ++k) {
    if (text[k] == '"') quote = true;
    if (separator && text[k] == separator) sep = true;
  }
  // A wrapped text with a separator inside is already a complete field, so only an inner quote
  // forces a rebuild: wrapped "a"b" becomes "a""b".
  if (!quote && (wrapped || !sep)) return false;
  out.clear();
  out.reserve(to - from + 8);
  out += '"';
  for (size_t k = from; k < to; ++k) {
    if (text[k] == '"') out += '"';
    out += text[k];
  }
  out += '"';
  return true;
}

// Finds the single character a separator consists of once blanks are set aside: " | " gives "|"
// with one blank before and one after. Blanks alone, or more than one other character as in "||",
// leave the delimiter and both counts 0.
void find_delimiter(const std::string& separator, char& delimiter, size_t& lead, size_t& trail) {
  delimiter = 0;
  lead = trail = 0;
  const size_t first = separator.find_first_not_of(' ');
  if (first == std::string::npos || separator.find_last_not_of(' ') != first) return;
  delimiter = separator[first];
  lead = first;
  trail = separator.size() - first - 1;
}

// --- column_row ---

column_row::column_row(int n, bool init_text) { resize(n, init_text); }

column_row::column_row(int n, bool init_text, uint32 default_flags) {
  resize(n, init_text);
  m_default_flags = default_flags;
}

void column_row::resize(int n, bool init_text) {
  m_valid = 0;
  m_count = 0;
  m_default_flags = 0;
  m_cells.clear();
  // A count outside 1 to MAX_CELLS leaves a row with no cells and m_valid 0.
  if (n <= 0 || n > MAX_CELLS) return;
  m_cells.resize(size_t(n));
  if (init_text)
    for (jx_variant_lite& cell : m_cells) cell.m_type = CELL_TEXT;
  m_count = n;
  m_valid = 1;
}

void column_row::reset(int n, bool init_text, uint32 default_flags) {
  // A row of the same size keeps its cell objects, so filling row after row does not rebuild the
  // vector.
  if (m_valid && m_count == n && m_cells.size() == size_t(n)) {
    clear();
    if (init_text)
      for (jx_variant_lite& cell : m_cells) cell.m_type = CELL_TEXT;
  } else {
    resize(n, init_text);
  }
  m_default_flags = default_flags;
}

void column_row::clear() {
  if (!m_valid) {
    resize(0, false);
    return;
  }
  for (jx_variant_lite& cell : m_cells) cell.clear();
}

// Returns the cells taken: 2 when a split type has a usable cell after it, else 1. A refused index
// or type also gives 1, so the result does not tell whether the value was stored.
int column_row::set_number(int i, ulong64 value, uint16_t type, uint32 flags) {
  if (!usable(i) || type > CELL_TYPE_MAX) return 1;
  jx_variant_lite& cell = m_cells[size_t(i)];
  cell.clear();
  cell.m_value = value;
  cell.m_type = type;
  cell.m_flags = flags | m_default_flags;
  if (cell_is_split(type) && usable(i + 1)) {
    // The number or list this second cell held is lost, so a row is to be filled from left to
    // right.
    jx_variant_lite& next = m_cells[size_t(i) + 1];
    next.m_type = 0;
    next.m_flags = 0;
    next.m_value = 0;
    next.m_values.clear();
    return 2;
  }
  return 1;
}

// Shared by the text setters: quotes go around the text when the call or the row sets CELL_QUOTED,
// unless the exemption test is asked for and passes.
void column_row::store_text(jx_variant_lite& cell, const std::string& text, bool quote_test_on_text, uint32 flags,
                            bool mark) {
  const uint32 f = flags | m_default_flags;
  if ((f & CELL_QUOTED) && !(quote_test_on_text && cell_quote_exempt(text))) {
    cell.m_text.reserve(text.size() + 2);
    cell.m_text = '"';
    cell.m_text += text;
    cell.m_text += '"';
  } else {
    cell.m_text = text;
  }
  // An exact comparison: newlines are marked only when CELL_MARK_NEWLINES is the one flag in
  // force, not when it is combined with others.
  if (mark && f == CELL_MARK_NEWLINES) mark_newlines(cell.m_text);
}

int column_row::set_text(int i, const std::string& text, uint16_t type, uint32 flags) {
  if (!usable(i) || type > CELL_TYPE_MAX) return 1;
  jx_variant_lite& cell = m_cells[size_t(i)];
  cell.clear();
  store_text(cell, text, true, flags, true);
  cell.m_type = type;
  cell.m_flags = flags | m_default_flags;
  return 1;
}

int column_row::set_wtext(int i, const std::wstring& text, uint16_t type, uint32 flags) {
  if (!usable(i) || type > CELL_TYPE_MAX) return 1;
  // The brace-and-quote test gives the same answer on the wide text and on
  // its UTF-8 form: both characters are ASCII.
  static thread_local std::string utf8;
  utf8.clear();
  append_wide_as_utf8(utf8, text);
  return set_text(i, utf8, type, flags);
}

int column_row::set_string(int i, const std::string& text, uint32 flags) {
  if (!usable(i)) return 1;
  jx_variant_lite& cell = m_cells[size_t(i)];
  cell.clear();
  store_text(cell, text, true, flags, false);
  cell.m_type = CELL_TEXT;
  cell.m_flags = flags | m_default_flags;
  return 1;
}

int column_row::set_from_stream(int i, const std::ostringstream& stream, uint16_t type, uint32 flags) {
  if (!usable(i) || type > CELL_TYPE_MAX) return 1;
  jx_variant_lite& cell = m_cells[size_t(i)];
  cell.clear();
  switch (type) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 12:
    case 13:
    case 15:
    case 16:
    case 17:
    case 18:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26: {
      ulong64 v = 0;
      parse_uint64_str(stream.str(), v);
      cell.m_value = v;
      break;
    }
    case 11:
    case 30:
      store_text(cell, stream.str(), true, flags, true);
      break;
    default:
      return 0;
  }
  cell.m_type = type;
  cell.m_flags = flags | m_default_flags;
  return 1;
}

int column_row::set_double(int i, double value, uint16_t type, uint32 flags) {
  // These two types are read as Safari times and stored by their m_filetime under types 12 and 13.
  if (type == 21 || type == 22) {
    const jx::time t(value, jx::tt_safari);
    return set_number(i, t.m_filetime, type == 21 ? 12 : 13, flags);
  }
  return set_number(i, truncate_to_u64(value), type, flags);
}

int column_row::set_time_text(int i, ulong64 value, uint16_t type, uint32 flags, const date_time_format* spec) {
  if (!usable(i) || type > CELL_TYPE_MAX) return -1;
  jx_variant_lite& cell = m_cells[size_t(i)];
  cell.clear();
  if (cell_is_split(type)) return -1;
  cell.m_value = value;
  cell.m_type = type;
  cell.m_flags = 0;
  // The raw value and type are already stored, so a type that gets no text here keeps its number
  // although -1 is returned.
  if (type != 13 && type != 16 && type != 18 && type != 20 && type != 22) return -1;
  const jx::time t(value, cell_time_kind(type));
  // An invalid time stays a number under its own type instead of becoming text.
  if (!t.m_valid) return 1;
  std::string date, time_text;
  if (spec)
    t.format_with_spec(date, time_text, *spec);
  else
    t.format_fixed(date, time_text, false);
  std::string text = date + " " + time_text;
  // The quotes a setter wraps around the text are the field's own: the cell
  // carries 0x8000 so a CSV writer does not take them for part of the value.
  if ((flags | m_default_flags) & CELL_QUOTED) {
    text = "\"" + text + "\"";
    cell.m_flags = CELL_QUOTED;
  }
  cell.m_text = text;
  cell.m_type = CELL_TEXT;
  return 1;
}

int column_row::set_bytes(int i, const byte_array& bytes, uint16_t type, uint32 flags) {
  if (!usable(i) || type > CELL_TYPE_MAX) return 1;
  jx_variant_lite& cell = m_cells[size_t(i)];
  cell.clear();
  if (type == CELL_TEXT)
    store_text(cell, std::string(bytes.begin(), bytes.end()), true, flags, false);
  else
    cell.m_bytes = bytes;
  cell.m_type = type;
  cell.m_flags = flags | m_default_flags;
  return 1;
}

int column_row::set_chars(int i, const char* p, uint32 length, uint16_t type, uint32 flags) {
  if (!p || length == 0) return 1;
  return set_bytes(i, byte_array(p, length), type, flags);
}

int column_row::set_list(int i, const std::set<ulong64>& values, uint16_t type, uint32 flags) {
  if (!usable(i) || type > CELL_TYPE_MAX) return 1;
  jx_variant_lite& cell = m_cells[size_t(i)];
  cell.clear();
  if (values.empty())
    cell.m_values.push_back(0);
  else
    cell.m_values.assign(values.begin(), values.end());
  const uint32 f = flags | m_default_flags;
  // The set is in ascending order, so {3, 7, 9} gives 3, or 9 when CELL_LAST_OF_LIST is the only
  // flag.
  cell.m_value = f == CELL_LAST_OF_LIST ? cell.m_values.back() : cell.m_values.front();
  cell.m_type = type;
  cell.m_flags = f;
  if (!usable(i + 1)) return 1;
  jx_variant_lite& next = m_cells[size_t(i) + 1];
  next.m_type = 0;
  next.m_flags = 0;
  next.m_value = 0;
  next.m_values.clear();
  return cell_is_split(type) ? 2 : 1;
}

int column_row::set_by_definition(int i, const std::string& text, const std::vector<jx_variant_lite>& definitions,
                                  const date_time_format* spec, column_text_converter converter_a,
                                  column_text_converter converter_b) {
  if (!usable(i) || definitions.size() < size_t(i) + 1) return -1;
  if (definitions[size_t(i)].m_type > CELL_TYPE_MAX) return -1;
  jx_variant_lite& cell = m_cells[size_t(i)];
  // The definition supplies the type, flags and width; its own text, which is the column's title,
  // and its values are replaced below.
  cell = definitions[size_t(i)];
  cell.m_bytes.clear();
  cell.m_text = text;
  cell.m_value = 0;
  cell.m_values.clear();
  switch (cell.m_type) {
    case 11:
      if ((cell.m_flags & 0x100) && converter_a)
        converter_a(cell.m_text, text);
      else if ((cell.m_flags & 0x20000) && converter_b)
        converter_b(cell.m_text, text);
      break;
    case 13:
    case 16:
    case 18:
    case 20:
    case 22: {
      const jx::type_time kind = cell_time_kind(cell.m_type);
      jx::time t;
      if (cell.m_flags & CELL_SAFARI_DOUBLE) {
        double d = 0;
        parse_double(text.c_str(), d);
        // The raw bits of the double are kept, not a truncated number, so m_value has to be read
        // back the same way.
        cell.m_value = double_bits(d);
        t = jx::time(d, kind);
      } else {
        ulong64 v = 0;
        parse_uint64_str(text, v);
        cell.m_value = v;
        t = jx::time(v, kind);
      }
      std::string date, time_text;
      if (t.m_valid) {
        if (spec)
          t.format_with_spec(date, time_text, *spec);
        else
          t.format_fixed(date, time_text, false);
      }
      // A time that gave no date leaves the plain text; otherwise "123" becomes "123: " followed
      // by the date and time.
      if (!date.empty()) {
        std::string joined = text + ": " + date + " " + time_text;
        if (cell.m_flags & CELL_QUOTED) joined = "\"" + joined + "\"";
        cell.m_text = joined;
      }
      break;
    }
    case 27:
      // Only a text of exactly 16 raw bytes is taken as a GUID; another length stays as given.
      if (text.size() == 16)
        cell.m_text = guid_struct_to_text(guid_struct::from_bytes(reinterpret_cast<const byte*>(text.data())));
      break;
    case 28:
    case 29:
      cell.m_text = bytes_to_hex_list(byte_array(text.data(), text.size()), " ");
      break;
    default:
      break;
  }
  return 1;
}

// --- writers ---

void write_column_header(std::ostream& out, cmd_params& params) {
  // Cleared before the test below, so a header that is not written no longer counts as pending
  // either.
  params.m_header_pending = false;
  line_text line;
  build_titles(line, params.m_columns, params.m_separator, params.m_pad_fields, params.m_no_whitespace);
  if ((params.m_row_sink_on && params.m_row_sink != nullptr) || params.m_header_omitted) return;
  out.write(line.data(), std::streamsize(line.size()));
}

void write_column_titles(std::ostream& out, const std::vector<jx_variant_lite>& definitions,
                         const std::string& separator, bool pad, bool no_whitespace) {
  line_text line;
  build_titles(line, definitions, separator, pad, no_whitespace);
  out.write(line.data(), std::streamsize(line.size()));
}

void write_column_row(std::ostream& out, column_row& row, cmd_params& params) {
  out << std::dec << std::left;
  out.fill(' ');
  // Settled before the row's line goes out, so that titles still due come first.
  settle_column_header(out, params);
  row_writer_state& state = writer_state();
  state.line.clear();
  row_writer(state, params).write(row);
  put_column_line(out, state, params);
}

void output_column_row(std::ostream& out, column_row& row, cmd_params& params) { write_column_row(out, row, params); }

void write_column_rows(std::ostream& out, std::vector<column_row>& rows, cmd_params& params) {
  for (column_row& row : rows)
    if (row.m_valid) write_column_row(out, row, params);
}

// The settings are changed in the caller's params and not restored, so later rows written with
// them stay multiline.
void write_column_row_multiline(std::ostream& out, column_row& row, cmd_params& params) {
  params.m_multiline = true;
  params.m_no_whitespace = true;
  params.m_sep_char = 0;
  params.m_sep_replacement = 0;
  params.m_row_newline = false;
  write_column_row(out, row, params);
}
