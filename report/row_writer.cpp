/*
 * Turns table rows into text lines, either delimited or in a multi-line form with one titled cell
 * per line. A row comes whole, as a column_row given to write, or cell by cell between begin and
 * end, as streamed_row does; both routes append to one line buffer in a per-thread state and share
 * the cell routines. The streamed calls send simple cells through put_plain in a single step.
 * Laid-out FILETIME cells and groups of four times are cached and reused only while the layout
 * stamp stands. A pending header is settled before a streamed row's first cell, and the finished
 * line goes out in one write.
 */
#include "report/row_writer.h"

#include <algorithm>
#include <cstring>

#include "util/guid_text.h"
#include "util/text_lines.h"

namespace {

bool is_integer_type(uint16_t type) { return type == 1 || type == 2 || type == 3 || type == 4 || type == 8; }

// CELL_HEX64 is kept out because its cells are numbers; write gets the same effect by testing for
// it before the range.
bool is_time_type(uint16_t type) { return type >= 12 && type <= 26 && type != CELL_HEX64; }

// Hex digits a type shows when no width asks for more (0: as many as needed).
size_t natural_digits(uint16_t type) {
  // The result is a minimum, not a limit: a type 8 value of 0x123456789 still shows its nine
  // digits. Type 3 has no minimum.
  switch (type) {
    case 1:
      return 2;
    case 2:
      return 4;
    case 4:
    case 8:
      return 8;
    default:
      return 0;
  }
}

// The cell keeps the double's bits in its integer slot, so they are copied as they are; a numeric
// conversion would give another value.
double value_as_double(ulong64 bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

bool csv_output(const cmd_params& params) {
  return params.m_csv || params.m_csvl2t || params.m_csvgen || params.m_bodyfile;
}

bool same_spec(const date_time_format& a, const date_time_format& b) {
  return a.m_date_separator == b.m_date_separator && a.m_date_flags == b.m_date_flags &&
         a.m_time_flags == b.m_time_flags;
}

const std::string k_blank = " ";
const std::string k_nothing;
// The size word of a cleared cell (what a text setter leaves it).
const uint16_t k_cleared_max_width = jx_variant_lite().m_max_width;

}  // namespace

// Tells only how the stored value counts time. The layout is chosen separately in time_text_cell:
// 13, 16, 18, 20 and 22 join date and time in one column, 25 and 26 hold one of the two, and 23
// and 24 take their times from a list.
jx::type_time cell_time_kind(uint16_t type) {
  switch (type) {
    case 12:
    case 13:
    case 23:
    case 24:
      return jx::tt_filetime;
    case 15:
    case 16:
    case 25:
    case 26:
      return jx::tt_unix;
    case 17:
    case 18:
      return jx::tt_chrome;
    case 19:
    case 20:
      return jx::tt_firefox;
    case 21:
    case 22:
      return jx::tt_safari;
    default:
      return jx::tt_none;
  }
}

// Moving layout_stamp makes every cached cell and group stale at once without visiting them. A
// wrapped counter skips 0, because filetime_slot uses 0 to mark a slot that holds no laid-out
// cell.
void row_writer_state::use(const cmd_params& params) {
  // The separator counts as layout because the cached cell of a split time holds it between its
  // date and its time.
  if (params.m_separator != separator || params.m_pad_fields != pad_fields || params.m_no_whitespace != no_whitespace) {
    separator = params.m_separator;
    find_delimiter(separator, delimiter, delimiter_lead, delimiter_trail);
    pad_fields = params.m_pad_fields;
    no_whitespace = params.m_no_whitespace;
    if (++layout_stamp == 0) layout_stamp = 1;
  }
  const date_time_format& format = params.m_date_time_format;
  // With the same format the cached date and time texts stay usable, even if the stamp has just
  // moved for the layout.
  if (same_spec(format, given)) return;
  given = format;
  if (++layout_stamp == 0) layout_stamp = 1;
  // Both specs derive from the format and the slots hold texts made with them, so all are dropped
  // together; the stamp alone would retire only the laid-out cells.
  have_spec[0] = have_spec[1] = false;
  times[0].clear();
  times[1].clear();
}

// Rows written on one thread share this state and its line buffer, so a streamed row must be
// finished before the next one is started on that thread.
row_writer_state& writer_state() {
  static thread_local row_writer_state state;
  return state;
}

row_writer::row_writer(row_writer_state& state, cmd_params& params)
    : m_b(state.line, params.m_no_whitespace),
      m_state(state),
      m_params(params),
      m_missing(params.m_no_whitespace ? k_nothing : k_blank) {
  // Has to come before the delimiter is read below, since use derives it from the separator.
  state.use(params);
  // A reader splits the lines at the separator's own character; without
  // one (or in multi-line form, which has none), at the options'.
  m_quote_char = state.delimiter && !params.m_multiline ? state.delimiter : params.m_sep_char;
  m_delimited = csv_output(params) || m_quote_char;
}

// Built on first need and kept until use sees another format: index 0 is the format as given,
// index 1 the one without a fraction.
const date_time_format& row_writer::spec(bool no_fraction) {
  const int k = no_fraction ? 1 : 0;
  if (!m_state.have_spec[k]) {
    date_time_format& s = m_state.spec[k];
    s = m_params.m_date_time_format.is_unset() ? default_date_time_format() : m_params.m_date_time_format;
    // Clears bits 1 to 4 of the time flags and keeps the others, so 0x1F becomes 0x01.
    if (no_fraction) s.m_time_flags = uint8_t(s.m_time_flags & ~0x1E);
    m_state.have_spec[k] = true;
  }
  return m_state.spec[k];
}

// The two caches are kept apart because one value has different texts with and without its
// fraction. On a miss the slot found is overwritten, so a reference to it is good only until a
// later lookup reuses it.
time_text_cache::slot& row_writer::filetime_slot(uint32 flags, ulong64 value) {
  const bool no_fraction = (flags & CELL_NO_FRACTION) != 0;
  bool hit = false;
  time_text_cache::slot& s = m_state.times[no_fraction ? 1 : 0].find(value, hit);
  if (!hit) {
    s.value = value;
    s.used = true;
    s.valid = m_state.texts.format(value, spec(no_fraction), s.date, s.time_text) && !s.date.empty();
    // The laid-out cell still belongs to the slot's former value; stamp 0 keeps it from being
    // taken for the new one.
    s.cell_stamp = 0;
  }
  return s;
}

// Hands back pointers, not copies. They lead into a cache slot, the state's shared texts or
// m_missing, and the next call may overwrite what they show, so a caller uses them at once. On
// failure both point to m_missing and the result is false.
bool row_writer::time_texts(uint32 flags, jx::type_time kind, ulong64 value, const std::string*& date,
                            const std::string*& time_text) {
  if (kind == jx::tt_filetime) {
    const time_text_cache::slot& s = filetime_slot(flags, value);
    date = s.valid ? &s.date : &m_missing;
    time_text = s.valid ? &s.time_text : &m_missing;
    return s.valid;
  }
  // Unix times are whole seconds here, so their fraction is dropped whatever the flags say.
  const bool no_fraction = (flags & CELL_NO_FRACTION) || kind == jx::tt_unix;
  jx::time t;
  if (kind == jx::tt_safari && (flags & CELL_SAFARI_DOUBLE))
    t = jx::time(value_as_double(value), kind);
  else
    t = jx::time(value, kind);
  std::string& d = m_state.date;
  std::string& tt = m_state.time_text;
  if (t.m_valid) t.format_with_spec(d, tt, spec(no_fraction));
  if (!t.m_valid || d.empty()) {
    date = time_text = &m_missing;
    return false;
  }
  date = &d;
  time_text = &tt;
  return true;
}

// Returns the length of the prefix, 0 to 3, which the cell routines take off the cell's width. The
// multi-line title is not counted in it.
size_t row_writer::cell_start(size_t i, uint32 flags) {
  const std::vector<jx_variant_lite>& defs = m_params.m_columns;
  if (m_params.m_multiline && i < defs.size() && defs[i].m_type != CELL_RAW_TEXT) {
    const std::string& title = defs[i].m_text;
    m_b.put(title, false);
    const size_t w = clamp_cell_width(defs[i].m_number);
    if (w > title.size()) m_b.blanks(w - title.size());
  }
  size_t n = 0;
  if (flags & CELL_ARROW) {
    m_b.put("->");
    n = 2;
  }
  if (flags & CELL_LEAD_BLANK) {
    m_b.put(" ");
    ++n;
  }
  return n;
}

// next is the index of the column after the cell, so the last column gets no separator. In
// multi-line form a line end takes the separator's place.
void row_writer::cell_end(size_t next, uint16_t type) {
  if (m_params.m_multiline) {
    if (type != CELL_RAW_TEXT) m_b.put("\n");
  } else if (next < m_count) {
    const std::string& s = m_params.m_separator;
    // A quoted cell has already taken the separator's leading blanks inside its closing quote;
    // they are left out here once, and the count is cleared for the next cell.
    const size_t skip = m_separator_skip < s.size() ? m_separator_skip : 0;
    m_b.put(s.data() + skip, s.size() - skip, false);
    m_separator_skip = 0;
  }
}

// The first matching flag wins: empty zero, plain hex, zero-filled hex, hex with decimal or the
// run's hex setting, then decimal. Widths are compared with n before subtracting, because an
// unsigned difference below zero would become a huge width.
void row_writer::integer_cell(ulong64 v, uint16_t type, uint32 f, size_t width, size_t n) {
  const bool no_ws = m_params.m_no_whitespace;
  if ((f & CELL_ZERO_EMPTY) && v == 0) {
    if (width >= n) m_b.set_width(width - n);
    m_b.put(m_missing, true);
  } else if (f & CELL_HEX_PLAIN) {
    if (width >= n) m_b.set_width(width - n);
    m_b.hex(v, true, ' ');
  } else if (f & CELL_HEX_ZEROS) {
    m_b.put("0x");
    if (width >= n + 2) m_b.set_width(width - n - 2);
    m_b.hex(v, true, '0');
  } else if ((f & CELL_HEX_AND_DEC) || (m_params.m_hex_numbers && !(f & CELL_DECIMAL))) {
    m_b.put("0x");
    // With width 10 and no prefix, 8 digits are asked for and 0x25 is written as 0x00000025.
    // Without a usable width the type's own count decides. A longer value is never cut.
    const size_t digits = (!no_ws && width >= n + 2) ? width - n - 2 : natural_digits(type);
    // The digit count is a fill, not padding: it holds under no-whitespace.
    char buf[20];
    char* p = hex_digits_before(buf + sizeof buf, v);
    const size_t len = size_t(buf + sizeof buf - p);
    if (digits > len) m_b.repeat('0', digits - len);
    m_b.put(p, len, true);
    if (f & CELL_HEX_AND_DEC) {
      m_b.put(" [");
      m_b.dec(v, false);
      m_b.put("]");
    }
  } else {
    if (width > n) m_b.set_width(width - n);
    m_b.dec(v, true);
  }
}

// Cuts first, then makes the text fit a delimited row, then pads. Cutting after the quoting could
// lose the closing quote.
void row_writer::text_cell(const std::string& cell_text, uint32 f, uint16_t max_width, size_t width, size_t n,
                           size_t i) {
  const bool right = (f & CELL_RIGHT) != 0;
  const std::string* text = &cell_text;
  if ((f & CELL_CUT) && text->size() > max_width) {
    // The cut text lives in m_state.date and the CSV form in m_state.time_text; they must be
    // different buffers, since the second is made by reading the first.
    m_state.date.assign(*text, 0, max_width);
    text = &m_state.date;
  }
  // A delimited row (CSV, or a separator set) keeps one line and its cells.
  if (m_delimited) {
    text = &csv_cell_text(*text, m_quote_char, f, m_state.time_text);
    // Only a field in quotes starts with one there.
    if (!m_params.m_multiline && !(f & CELL_UNQUOTED) && text->size() >= 2 && text->front() == '"' &&
        text->back() == '"') {
      quoted_cell(*text, f, width, n, i);
      return;
    }
  }
  if (width >= n) m_b.set_width(width - n);
  const size_t len = text->size();
  if ((f & CELL_CENTRE) && !m_params.m_no_whitespace && width > len + n) {
    // For width 20, a prefix of 1 and a text of 5, the lead is 7 and the remaining width 12, so
    // the text is followed by 7 blanks. An odd blank falls to the right.
    const size_t lead = (width - n - len) / 2;
    m_b.blanks(lead);
    m_b.set_width(width - n - lead);
  }
  m_b.put(*text, right);
}

void row_writer::quoted_cell(const std::string& field, uint32 f, size_t width, size_t n, size_t i) {
  // The quotes span the cell's whole place, so that a reader splitting the
  // line at the separator's character reads one cell: the opening quote
  // right after that character (the blanks the separator puts after it and
  // the flags' prefix move inside), the padding and the blanks the next
  // separator puts before its character inside the closing quote.
  line_text& line = m_state.line;
  // The prefix is already in the line. It is saved before the drop below removes it, and written
  // again after the opening quote.
  char prefix[4];
  if (n > sizeof prefix || n > line.size()) n = 0;
  copy_short(prefix, line.data() + line.size() - n, n);
  size_t taken = 0;
  const size_t trail = m_state.delimiter_trail;
  // The blanks are taken only if the delimiter really stands before them, so nothing but the
  // previous separator's own tail is removed.
  if (i > 0 && trail && line.size() > n + trail && line.data()[line.size() - n - trail - 1] == m_state.delimiter)
    taken = trail;
  line.drop(n + taken);
  const size_t lead = i + 1 < m_count ? m_state.delimiter_lead : 0;
  // The caller has checked that the field has at least two characters and a quote at both ends.
  const size_t body = field.size() - 2;
  const size_t used = 2 + n + body;
  // With the separator " , ", a middle cell of width 8 holding "a,b" in quotes has a span of 8 + 1
  // + 1 = 10. Quotes and body use 5, so 5 blanks go inside and the next delimiter stays in its
  // place.
  const size_t span = m_params.m_no_whitespace ? 0 : width + taken + lead;
  const size_t pad = span > used ? span - used : 0;
  const size_t before = (f & CELL_RIGHT) ? pad : (f & CELL_CENTRE) ? pad / 2 : 0;
  char* out = line.room(used + pad);
  *out++ = '"';
  copy_short(out, prefix, n);
  out += n;
  fill_short(out, ' ', before);
  out += before;
  std::memcpy(out, field.data() + 1, body);
  out += body;
  fill_short(out, ' ', pad - before);
  out[pad - before] = '"';
  line.added(used + pad);
  // cell_end must follow before any other cell is written, so that these blanks are not written a
  // second time.
  m_separator_skip = lead;
}

// Returns how many columns were used; 2 means the time half of a split time took the next column,
// which the caller then passes over.
int row_writer::time_cell(column_row& row, int i, size_t width) {
  jx_variant_lite& cell = row.m_cells[size_t(i)];
  const uint16_t type = cell.m_type;
  const bool list_form = cell.m_flags == CELL_TIME_LIST && !cell.m_values.empty();
  // The flags must equal CELL_TIME_LIST exactly: with any other flag added, the cell is written
  // from its single value.
  if (list_form && type != 15 && type != 16 && type != 25 && type != 26) {
    if (cell_is_split(type)) return 1;
    const bool right = (cell.m_flags & CELL_RIGHT) != 0;
    const jx::type_time kind = cell_time_kind(type);
    const std::string *date = nullptr, *time_text = nullptr;
    std::string& joined = m_state.scratch;
    joined.clear();
    for (size_t k = 0; k < cell.m_values.size(); ++k) {
      if (k) joined += "; ";
      // The texts are joined straight away because the next round may overwrite them.
      time_texts(cell.m_flags, kind, cell.m_values[k], date, time_text);
      joined += *date;
      joined += ' ';
      joined += *time_text;
    }
    pad_blank();
    m_b.set_width(width);
    m_b.put(joined, right);
    return 1;
  }
  const bool next = i + 1 < row.m_count && size_t(i) + 1 < row.m_cells.size();
  return time_value_cell(cell.m_value, type, cell.m_flags, width, next, next ? width_of(size_t(i) + 1) : 0);
}

int row_writer::time_value_cell(ulong64 value, uint16_t type, uint32 flags, size_t width, bool next,
                                size_t next_width) {
  const bool right = (flags & CELL_RIGHT) != 0;
  if (type == 23 || type == 24) {
    // Without a list there is no time: the empty part keeps its place.
    if (type == 23) {
      m_b.set_width(width);
      m_b.put("", 0, right);
      m_b.put(m_params.m_separator, false);
    } else {
      pad_blank();
      m_b.set_width(width);
      m_b.put("", 0, right);
    }
    return 1;
  }
  if (type == CELL_FILETIME_SPLIT || type == CELL_FILETIME) {
    // A FILETIME cell is written as it was last for the value when the
    // layout and the widths are the same: most of a walk's times repeat.
    time_text_cache::slot& s = filetime_slot(flags, value);
    const bool pair = type == CELL_FILETIME_SPLIT && next;
    // Adding 1 keeps a following column of width 0 (key 1) apart from having no following column
    // (key 0).
    const size_t key_next = pair ? next_width + 1 : 0;
    if (s.cell_stamp == m_state.layout_stamp && s.cell_type == type && s.cell_right == right && s.cell_width == width &&
        s.cell_next_width == key_next) {
      m_b.put(s.cell.data(), s.cell.size(), false);
      return pair ? 2 : 1;
    }
    const size_t before = m_state.line.size();
    const int used = time_text_cell(s.valid ? s.date : m_missing, s.valid ? s.time_text : m_missing, s.valid, type,
                                    right, width, next, next_width);
    // Copied back out of the line, so the cached cell holds the padding and, for a pair, the inner
    // separator, but not the separator after the cell.
    s.cell.assign(m_state.line.data() + before, m_state.line.size() - before);
    s.cell_stamp = m_state.layout_stamp;
    s.cell_type = type;
    s.cell_right = right;
    s.cell_width = width;
    s.cell_next_width = key_next;
    return used;
  }
  const std::string *date = nullptr, *time_text = nullptr;
  const bool valid = time_texts(flags, cell_time_kind(type), value, date, time_text);
  return time_text_cell(*date, *time_text, valid, type, right, width, next, next_width);
}

// The joined text is built in m_state.scratch because date and time_text may themselves be the
// state's date and time_text buffers.
int row_writer::time_text_cell(const std::string& date, const std::string& time_text, bool valid, uint16_t type,
                               bool right, size_t width, bool next, size_t next_width) {
  switch (type) {
    case 13:
    case 16:
    case 18:
    case 20:
    case 22:
      if (!m_params.m_no_whitespace) {
        pad_blank();
        m_b.set_width(width);
      }
      if (valid) {
        std::string& joined = m_state.scratch;
        joined = date;
        joined += ' ';
        joined += time_text;
        m_b.put(joined, right);
      } else {
        m_b.put(m_missing, right);
      }
      return 1;
    case 25:
      m_b.set_width(width);
      m_b.put(date, right);
      m_b.put(m_params.m_separator, false);
      return 1;
    case 26:
      pad_blank();
      m_b.set_width(width);
      m_b.put(time_text, right);
      return 1;
    default:  // the split types
      m_b.set_width(width);
      m_b.put(date, right);
      // A split time in the last column has no place for its time, so only the date is written.
      if (!next) return 1;
      m_b.put(m_params.m_separator, false);
      pad_blank();
      m_b.set_width(next_width);
      m_b.put(time_text, right);
      return 2;
  }
}

void row_writer::byte_cell(const jx_variant_lite& cell, size_t width) {
  const bool right = (cell.m_flags & CELL_RIGHT) != 0;
  const byte_array& bytes = cell.m_bytes;
  m_b.set_width(width);
  if (cell.m_type == CELL_GUID) {
    if (bytes.size() < 16) {
      m_b.put(m_missing, right);
      return;
    }
    m_b.put(guid_struct_to_text(guid_struct::from_bytes(bytes.data())), right);
    return;
  }
  if (bytes.empty()) {
    m_b.put(m_missing, right);
    return;
  }
  static const char k_digits[] = "0123456789abcdef";
  std::string& text = m_state.scratch;
  text.clear();
  if (cell.m_type == CELL_BYTES_RUN) {
    text.reserve(bytes.size() * 2);
    for (byte c : bytes) {
      text += k_digits[c >> 4];
      text += k_digits[c & 0xF];
    }
  } else {
    // The limit is the position of the last pair shown before "...": 16
    // without a width; a width below 9 leaves room for one pair only.
    const size_t third = width / 3;
    // With width 30 the limit is 8: nine pairs with their blanks take 27 characters and "..."
    // fills the last three. The dots appear only if more bytes follow.
    const size_t limit = width == 0 ? 16 : (third > 2 ? third - 2 : 0);
    for (size_t k = 0; k < bytes.size(); ++k) {
      text += k_digits[bytes[k] >> 4];
      text += k_digits[bytes[k] & 0xF];
      if (k + 1 < bytes.size()) {
        text += ' ';
        if (k == limit) {
          text += "...";
          break;
        }
      }
    }
  }
  m_b.put(text, right);
}

// Appends to the state's line and neither clears it nor sends it to a stream; that is left to the
// caller.
void row_writer::write(column_row& row) {
  if (!row.m_valid) return;
  // The row may claim more columns than it has cells, so the smaller number bounds both the loop
  // and the separators.
  const int count = row.m_count < int(row.m_cells.size()) ? row.m_count : int(row.m_cells.size());
  m_count = size_t(count);
  m_separator_skip = 0;
  for (int i = 0; i < count; ++i) {
    jx_variant_lite& cell = row.m_cells[size_t(i)];
    const size_t width = width_of(size_t(i));
    const size_t n = cell_start(size_t(i), cell.m_flags);
    const uint16_t type = cell.m_type;
    if (is_integer_type(type)) {
      integer_cell(cell.m_value, type, cell.m_flags, width, n);
      // Writing changes the row: a zero shown as empty is left behind as an empty text cell, so a
      // later reader of the row no longer finds a number.
      if ((cell.m_flags & CELL_ZERO_EMPTY) && cell.m_value == 0) {
        cell.m_type = CELL_TEXT;
        cell.m_text.clear();
      }
    } else if (type == CELL_TEXT) {
      text_cell(cell.m_text, cell.m_flags, cell.m_max_width, width, n, size_t(i));
    } else if (type == CELL_HEX64) {
      pad_blank();
      const bool hex = m_params.m_hex_numbers || cell.m_flags == CELL_HEX_ZEROS;
      m_b.set_width(width);
      if (hex) {
        char buf[18];
        char* p = hex_digits_before(buf + sizeof buf, cell.m_value);
        std::string& text = m_state.scratch;
        text.assign("0x");
        // Fills to 16 digits whatever the width, so 0x25 becomes 0x0000000000000025.
        text.append(size_t(16 - (buf + sizeof buf - p)), '0');
        text.append(p, size_t(buf + sizeof buf - p));
        m_b.put(text, false);
      } else {
        m_b.dec(cell.m_value, false);
      }
    } else if (type >= 12 && type <= 26) {
      // A split time that used two columns moves i onto the second, so its cell is not written
      // again and cell_end looks past it.
      i += time_cell(row, i, width) - 1;
    } else if (type >= CELL_GUID && type <= CELL_BYTES_RUN) {
      byte_cell(cell, width);
    } else if (type == CELL_RAW_TEXT) {
      m_b.put(cell.m_text, false);
    }
    cell_end(size_t(i) + 1, type);
  }
  if (m_params.m_row_newline) m_b.put("\n");
}

void row_writer::begin(uint32 default_flags, size_t count) {
  m_default_flags = default_flags;
  m_column = 0;
  m_count = count == std::string::npos ? m_params.m_columns.size() : count;
  // A row of no columns or more than MAX_CELLS is skipped whole: the cell calls and end then write
  // nothing, not even the line end.
  m_skip = m_count == 0 || m_count > size_t(column_row::MAX_CELLS);
  m_separator_skip = 0;
}

// Bypasses m_b and its whitespace handling, so callers pass width 0 when nothing may be padded.
// Text, padding and separator are written in one reservation; i must be the last column the text
// covers, as it decides whether a separator follows.
void row_writer::put_plain(const char* p, size_t n, size_t i, size_t width, bool right) {
  const size_t pad = width > n ? width - n : 0;
  const std::string& sep = m_params.m_separator;
  const size_t s = i + 1 < m_count ? sep.size() : 0;
  char* out = m_state.line.room(n + pad + s);
  if (right) {
    fill_short(out, ' ', pad);
    copy_short(out + pad, p, n);
  } else {
    copy_short(out, p, n);
    fill_short(out + n, ' ', pad);
  }
  copy_short(out + n + pad, sep.data(), s);
  m_state.line.added(n + pad + s);
}

// Calls beyond the row's column count are ignored, as they are in text and time.
void row_writer::number(ulong64 value, uint16_t type, uint32 flags) {
  if (m_skip || m_column >= m_count) return;
  const size_t i = m_column++;
  const uint32 f = flags | m_default_flags;
  if (plain(f, CELL_DECIMAL) && is_integer_type(type)) {
    const size_t width = m_params.m_no_whitespace ? 0 : width_of(i);
    char buf[40];
    char* const end = buf + sizeof buf;
    if (!m_params.m_hex_numbers || (f & CELL_DECIMAL)) {
      char* p = dec_digits_before(end, value);
      put_plain(p, size_t(end - p), i, width, true);
      return;
    }
    // "0x" and the digits filled with zeros to the width (or the type's
    // own count): never padded further.
    char* p = hex_digits_before(end, value);
    const size_t digits = width >= 2 ? width - 2 : natural_digits(type);
    const size_t len = size_t(end - p);
    // Bounds the fill to what buf holds: at most 16 digits, 16 zeros and the two characters of
    // "0x" make 34 of its 40. A wider column goes the longer way through integer_cell.
    if (digits <= len || digits - len <= 16) {
      if (digits > len) {
        p -= digits - len;
        fill_short(p, '0', digits - len);
      }
      *--p = 'x';
      *--p = '0';
      put_plain(p, size_t(end - p), i, 0, false);
      return;
    }
  }
  const size_t n = cell_start(i, f);
  if (is_integer_type(type)) integer_cell(value, type, f, width_of(i), n);
  cell_end(m_column, type);
}

void row_writer::text(const std::string& text, uint32 flags) {
  if (m_skip || m_column >= m_count) return;
  const size_t i = m_column++;
  const uint32 f = flags | m_default_flags;
  if (plain(f)) {
    // csv_cell_text hands back text itself when nothing had to change, which the address test
    // below recognises. A changed text that starts with a quote needs quoted_cell instead.
    const std::string& t = m_delimited ? csv_cell_text(text, m_quote_char, f, m_state.time_text) : text;
    // A field in quotes is written as a row's cell is.
    if (&t == &text || t.front() != '"') {
      put_plain(t.data(), t.size(), i, m_params.m_no_whitespace ? 0 : width_of(i), false);
      return;
    }
  }
  const size_t n = cell_start(i, f);
  // As a text setter stores it: in the field's own quotes, or its line
  // breaks marked.
  const std::string* stored = &text;
  if ((f & CELL_QUOTED) && !cell_quote_exempt(text)) {
    // Kept in a buffer of its own, because text_cell uses the state's date and time_text while it
    // reads this one.
    std::string& q = m_state.quoted;
    q.assign(1, '"');
    q += text;
    q += '"';
    stored = &q;
  } else if (f == CELL_MARK_NEWLINES) {
    m_state.quoted = text;
    mark_newlines(m_state.quoted);
    stored = &m_state.quoted;
  }
  text_cell(*stored, f, k_cleared_max_width, width_of(i), n, i);
  cell_end(m_column, CELL_TEXT);
}

void row_writer::time(ulong64 value, uint16_t type, uint32 flags) {
  if (m_skip || m_column >= m_count) return;
  const size_t i = m_column++;
  const uint32 f = flags | m_default_flags;
  if (plain(f) && (type == CELL_FILETIME_SPLIT || type == CELL_FILETIME)) {
    // The cell as last written for the value, then the separator.
    const bool pair = type == CELL_FILETIME_SPLIT && m_column < m_count;
    // After a miss the slot's stamp is 0, so the first writing of a value takes the longer way
    // below, which fills the cell for the next time.
    const time_text_cache::slot& s = filetime_slot(f, value);
    if (s.cell_stamp == m_state.layout_stamp && s.cell_type == type && !s.cell_right && s.cell_width == width_of(i) &&
        s.cell_next_width == (pair ? width_of(m_column) + 1 : 0)) {
      if (pair) ++m_column;
      // After a pair m_column has moved on, so m_column - 1 is the last column covered. The width
      // is 0 because the cached cell is already padded.
      put_plain(s.cell.data(), s.cell.size(), m_column - 1, 0, false);
      return;
    }
  }
  cell_start(i, f);
  if (is_time_type(type)) {
    const bool next = m_column < m_count;
    const int used = time_value_cell(value, type, f, width_of(i), next, next ? width_of(m_column) : 0);
    m_column += size_t(used - 1);
  }
  cell_end(m_column, type);
}

// Writes four times as one group, giving the same text as four calls of time, and keeps the whole
// group for rows that repeat it.
void row_writer::times(const ulong64 (&values)[4], uint16_t type) {
  const size_t columns = cell_is_split(type) ? 8 : 4;
  // Multi-line titles, prefixes and a group running past the last column cannot be copied as one
  // block, so these go through time one by one.
  if (m_skip || m_params.m_multiline || (m_default_flags & (CELL_ARROW | CELL_LEAD_BLANK)) || !is_time_type(type) ||
      m_column + columns > m_count) {
    for (ulong64 v : values) time(v, type);
    return;
  }
  size_t widths[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (size_t k = 0; k < columns; ++k) widths[k] = width_of(m_column + k);
  const bool trailing = m_column + columns < m_count;
  // Only the first value picks the slot, so groups that share it replace one another; the full
  // comparison below decides whether the text fits. trailing is part of it because the text
  // includes the last separator when a column follows.
  time_group_cache::slot& g =
      m_state.groups.slots[(values[0] * 0x9E3779B97F4A7C15ull) >> (64 - time_group_cache::k_bits)];
  bool same = g.stamp == m_state.layout_stamp && g.type == type && g.flags == m_default_flags && g.trailing == trailing;
  for (size_t k = 0; same && k < 4; ++k) same = g.values[k] == values[k];
  for (size_t k = 0; same && k < columns; ++k) same = g.widths[k] == widths[k];
  if (same) {
    m_b.put(g.text.data(), g.text.size(), false);
    m_column += columns;
    return;
  }
  // An offset rather than a pointer, since the buffer may move as the line grows.
  const size_t before = m_state.line.size();
  time(values[0], type);
  // Four equal values in columns of equal widths: the first cell and its
  // separator written again for the others (the last one's separator only
  // when a column follows the group).
  const size_t per = columns / 4;
  bool repeat = true;
  for (size_t k = 1; repeat && k < 4; ++k) repeat = values[k] == values[0];
  // Compares each column with the same part of the previous time: for split times, date width with
  // date width and time width with time width.
  for (size_t k = per; repeat && k < columns; ++k) repeat = widths[k] == widths[k - per];
  if (repeat) {
    const size_t one = m_state.line.size() - before;
    // The first cell was written with other columns to come, so it ends in a separator; the last
    // copy drops it when the group ends the row. With one at 20 and a separator of 1, the last
    // copy is 19.
    const size_t last = trailing ? one : one - m_params.m_separator.size();
    // Room is made before the first cell's address is taken, because making it may move the
    // buffer.
    char* out = m_state.line.room(2 * one + last);
    const char* first = m_state.line.data() + before;
    std::memcpy(out, first, one);
    std::memcpy(out + one, first, one);
    std::memcpy(out + 2 * one, first, last);
    m_state.line.added(2 * one + last);
    m_column += 3 * per;
  } else {
    for (size_t k = 1; k < 4; ++k) time(values[k], type);
  }
  g.text.assign(m_state.line.data() + before, m_state.line.size() - before);
  g.stamp = m_state.layout_stamp;
  g.type = type;
  g.flags = m_default_flags;
  g.trailing = trailing;
  std::copy(values, values + 4, g.values);
  std::copy(widths, widths + 8, g.widths);
}

// Fills the columns not given, so each line has the full number of separators, then adds the line
// end if the options ask for it.
void row_writer::end() {
  if (m_skip) return;
  // The cells not given are those a row starts with: empty texts without
  // the default flags.
  while (m_column < m_count) {
    const size_t i = m_column++;
    const size_t n = cell_start(i, 0);
    text_cell(k_nothing, 0, k_cleared_max_width, width_of(i), n, i);
    cell_end(m_column, CELL_TEXT);
  }
  if (m_params.m_row_newline) m_b.put("\n");
}

streamed_row::streamed_row(std::ostream& out, cmd_params& params, uint32 default_flags, size_t count)
    : m_out(out), m_params(params), m_state(writer_state()), m_writer(m_state, params) {
  out << std::dec << std::left;
  out.fill(' ');
  // In multi-line form this rewrites the titles and title widths that cell_start reads, so it has
  // to come before any cell.
  settle_column_header(out, params);
  // The buffer still holds the thread's previous row, as sending a line does not empty it.
  m_state.line.clear();
  m_writer.begin(default_flags, count);
}

void streamed_row::finish() {
  m_writer.end();
  put_column_line(m_out, m_state, m_params);
}

void settle_column_header(std::ostream& out, cmd_params& params) {
  if (!params.m_header_pending) return;
  if (params.m_multiline) {
    // Cleared first so that this runs once: a second pass would add another colon to each title.
    params.m_header_pending = false;
    size_t longest = 0;
    for (jx_variant_lite& def : params.m_columns) {
      if (def.m_type == CELL_SKIP) continue;
      def.m_text += ':';
      if (def.m_text.size() > longest) longest = def.m_text.size();
    }
    // The extra 1 leaves a blank after the longest title. "Name:" and "Created:" give a width of
    // 9, so "Name:" is followed by four blanks.
    for (jx_variant_lite& def : params.m_columns)
      if (def.m_type != CELL_SKIP) def.m_number = longest + 1;
  } else {
    write_column_header(out, params);
  }
}

void put_column_line(std::ostream& out, const row_writer_state& state, const cmd_params& params) {
  // With a row sink switched on and set, the line is not written to the stream.
  if (params.m_row_sink_on && params.m_row_sink != nullptr) return;
  out.write(state.line.data(), std::streamsize(state.line.size()));
}
