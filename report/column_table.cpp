#include "report/column_table.h"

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

// A width above this is taken as this many characters: a definition cannot
// make one row allocate without bound.
const size_t k_max_width = 0xFFFF;

bool is_split_type(uint16_t type) { return type == 12 || type == 15 || type == 17 || type == 19 || type == 21; }

bool is_integer_type(uint16_t type) { return type == 1 || type == 2 || type == 3 || type == 4 || type == 8; }

// Hex digits a type shows when no width asks for more (0: as many as needed).
size_t natural_digits(uint16_t type) {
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

// The time encoding of a time cell type (0 for a type without one).
jx::type_time time_kind(uint16_t type) {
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

// Digits of v into buf (which ends at end); returns the first digit.
char* hex_digits(char* end, ulong64 v) {
  static const char k_digits[] = "0123456789abcdef";
  char* p = end;
  do {
    *--p = k_digits[v & 0xF];
    v >>= 4;
  } while (v);
  return p;
}

char* dec_digits(char* end, ulong64 v) {
  char* p = end;
  do {
    *--p = char('0' + v % 10);
    v /= 10;
  } while (v);
  return p;
}

double value_as_double(ulong64 bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

ulong64 double_bits(double d) {
  ulong64 bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

// A double truncated to an unsigned 64-bit value without leaving the range.
ulong64 truncate_to_u64(double d) {
  if (!(d > 0)) return 0;
  if (d >= 18446744073709551615.0) return ~0ull;
  return ulong64(d);
}

bool quote_exempt(const std::string& text) { return text.size() > 2 && text[0] == '{' && text[1] == '"'; }

// Most pieces of a line are a few characters long: they are copied and
// filled by a few word moves instead of a call.
inline void copy_short(char* to, const char* from, size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else if (n) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

inline void fill_short(char* to, char c, size_t n) {
  if (n > 16) {
    std::memset(to, c, n);
  } else if (n >= 8) {
    const uint64_t a = 0x0101010101010101ull * uint8_t(c);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &a, 8);
  } else if (n >= 4) {
    const uint32_t a = 0x01010101u * uint8_t(c);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &a, 4);
  } else if (n) {
    to[0] = to[n / 2] = to[n - 1] = c;
  }
}

// The characters of a line, in a buffer kept from row to row: it grows to
// the longest line met and is not given back, so that a walk's rows
// allocate nothing once the first few have been written.
class line_text {
 public:
  void clear() { m_size = 0; }
  const char* data() const { return m_data.get(); }
  size_t size() const { return m_size; }
  // Room for n more characters after the line; added(n) takes them in.
  char* room(size_t n) {
    if (m_capacity - m_size < n) grow(n);
    return m_data.get() + m_size;
  }
  void added(size_t n) { m_size += n; }

 private:
  void grow(size_t n) {
    size_t capacity = m_capacity ? m_capacity : 1024;
    while (capacity - m_size < n) capacity *= 2;
    std::unique_ptr<char[]> data(new char[capacity]);
    if (m_size) std::memcpy(data.get(), m_data.get(), m_size);
    m_data.swap(data);
    m_capacity = capacity;
  }

  std::unique_ptr<char[]> m_data;
  size_t m_size = 0;
  size_t m_capacity = 0;
};

// Builds one line: each item is padded to the field width set before it
// (set_width does nothing under no-whitespace), as a stream would.
class line_builder {
 public:
  line_builder(line_text& line, bool no_whitespace) : m_line(line), m_no_whitespace(no_whitespace) {}

  void set_width(size_t width) {
    if (!m_no_whitespace) m_width = width > k_max_width ? k_max_width : width;
  }
  void put(const char* p, size_t n, bool right, char fill = ' ') {
    const size_t pad = m_width > n ? m_width - n : 0;
    m_width = 0;
    char* out = m_line.room(n + pad);
    if (right) {
      fill_short(out, fill, pad);
      copy_short(out + pad, p, n);
    } else {
      copy_short(out, p, n);
      fill_short(out + n, fill, pad);
    }
    m_line.added(n + pad);
  }
  void put(const std::string& text, bool right) { put(text.data(), text.size(), right); }
  // A fixed text, never padded.
  template <size_t N>
  void put(const char (&text)[N]) {
    put(text, N - 1, false);
  }
  // n copies of c, with no width.
  void repeat(char c, size_t n) {
    fill_short(m_line.room(n), c, n);
    m_line.added(n);
  }
  void blanks(size_t n) {
    repeat(' ', n > k_max_width ? k_max_width : n);
    m_width = 0;
  }
  void hex(ulong64 v, bool right, char fill) {
    char buf[20];
    char* p = hex_digits(buf + sizeof buf, v);
    put(p, size_t(buf + sizeof buf - p), right, fill);
  }
  void dec(ulong64 v, bool right) {
    char buf[24];
    char* p = dec_digits(buf + sizeof buf, v);
    put(p, size_t(buf + sizeof buf - p), right);
  }

 private:
  line_text& m_line;
  bool m_no_whitespace;
  size_t m_width = 0;
};

size_t clamp_width(ulong64 width) { return width > k_max_width ? k_max_width : size_t(width); }

void build_titles(line_text& line, const std::vector<jx_variant_lite>& definitions, const std::string& separator,
                  bool pad, bool no_whitespace) {
  line_builder b(line, no_whitespace);
  for (size_t k = 0; k < definitions.size(); ++k) {
    const jx_variant_lite& def = definitions[k];
    if (pad && (def.m_type == 24 || def.m_type == 13 || def.m_type == 18)) b.put(" ");
    size_t width = clamp_width(def.m_number);
    b.set_width(width);
    const std::string& title = def.m_text;
    if ((def.m_flags & CELL_CENTRE) && !no_whitespace && width > title.size()) {
      const size_t lead = (width - title.size()) / 2;
      b.blanks(lead);
      b.set_width(width - lead);
    }
    b.put(title, false);
    if (k + 1 < definitions.size()) b.put(separator, false);
  }
  b.put("\n");
}

bool output_suppressed(const cmd_params& params) { return params.m_row_sink_on && params.m_row_sink != nullptr; }

bool csv_output(const cmd_params& params) {
  return params.m_csv || params.m_csvl2t || params.m_csvgen || params.m_bodyfile;
}

bool same_spec(const date_time_format& a, const date_time_format& b) {
  return a.m_date_separator == b.m_date_separator && a.m_date_flags == b.m_date_flags &&
         a.m_time_flags == b.m_time_flags;
}

// The date and time texts of FILETIMEs met lately, by value: the times of
// an entry are mostly a few values, often those of the entries before it.
class time_text_cache {
 public:
  struct slot {
    ulong64 value = 0;
    bool used = false;
    bool valid = false;  // false: the value has no texts
    std::string date, time_text;
  };
  // The slot of value; hit tells whether it holds value's texts already.
  slot& find(ulong64 value, bool& hit) {
    slot& s = m_slots[(value * 0x9E3779B97F4A7C15ull) >> (64 - k_bits)];
    hit = s.used && s.value == value;
    return s;
  }
  void clear() {
    for (slot& s : m_slots) s.used = false;
  }

 private:
  static const int k_bits = 6;
  slot m_slots[1 << k_bits];
};

// What a thread's row writers keep from row to row: the line, the compiled
// patterns of the options last met and the time texts formatted by them.
struct row_writer_state {
  line_text line;
  date_time_format given;  // the options' pattern the specs were made from
  bool have_spec[2] = {false, false};
  date_time_format spec[2];  // [1]: without a fraction of a second
  filetime_texts texts;
  time_text_cache times[2];
  std::string date, time_text, scratch;

  // Forgets the patterns and the texts when the options' pattern changed.
  void use(const date_time_format& format) {
    if (same_spec(format, given)) return;
    given = format;
    have_spec[0] = have_spec[1] = false;
    times[0].clear();
    times[1].clear();
  }
};

row_writer_state& writer_state() {
  static thread_local row_writer_state state;
  return state;
}

const std::string k_blank = " ";
const std::string k_nothing;

// Writes the cells of one row; owns the per-row settings.
class row_writer {
 public:
  row_writer(row_writer_state& state, cmd_params& params)
      : m_b(state.line, params.m_no_whitespace),
        m_state(state),
        m_params(params),
        m_missing(params.m_no_whitespace ? k_nothing : k_blank) {
    state.use(params.m_date_time_format);
  }

  void write(column_row& row);

 private:
  size_t width_of(size_t i) const {
    return i < m_params.m_columns.size() ? clamp_width(m_params.m_columns[i].m_number) : 0;
  }
  void pad_blank() {
    if (m_params.m_pad_fields) m_b.put(" ");
  }
  const date_time_format& spec(bool no_fraction);
  // Date and time texts of a value of an encoding; both the missing text
  // when the time is not valid. The texts last until the next call.
  bool time_texts(const jx_variant_lite& cell, jx::type_time kind, ulong64 value, const std::string*& date,
                  const std::string*& time_text);
  void integer_cell(jx_variant_lite& cell, size_t width, size_t n);
  void text_cell(jx_variant_lite& cell, size_t width, size_t n);
  // Returns the cells the cell used (2 when a split pair took the next one).
  int time_cell(column_row& row, int i, size_t width);
  void byte_cell(const jx_variant_lite& cell, size_t width);

  line_builder m_b;
  row_writer_state& m_state;
  cmd_params& m_params;
  const std::string& m_missing;
};

const date_time_format& row_writer::spec(bool no_fraction) {
  const int k = no_fraction ? 1 : 0;
  if (!m_state.have_spec[k]) {
    date_time_format& s = m_state.spec[k];
    s = m_params.m_date_time_format.is_unset() ? default_date_time_format() : m_params.m_date_time_format;
    if (no_fraction) s.m_time_flags = uint8_t(s.m_time_flags & ~0x1E);
    m_state.have_spec[k] = true;
  }
  return m_state.spec[k];
}

bool row_writer::time_texts(const jx_variant_lite& cell, jx::type_time kind, ulong64 value, const std::string*& date,
                            const std::string*& time_text) {
  const bool no_fraction = (cell.m_flags & CELL_NO_FRACTION) || kind == jx::tt_unix;
  if (kind == jx::tt_filetime) {
    bool hit = false;
    time_text_cache::slot& s = m_state.times[no_fraction ? 1 : 0].find(value, hit);
    if (!hit) {
      s.value = value;
      s.used = true;
      s.valid = m_state.texts.format(value, spec(no_fraction), s.date, s.time_text) && !s.date.empty();
    }
    date = s.valid ? &s.date : &m_missing;
    time_text = s.valid ? &s.time_text : &m_missing;
    return s.valid;
  }
  jx::time t;
  if (kind == jx::tt_safari && (cell.m_flags & CELL_SAFARI_DOUBLE))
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

void row_writer::integer_cell(jx_variant_lite& cell, size_t width, size_t n) {
  const uint32 f = cell.m_flags;
  const ulong64 v = cell.m_value;
  const bool no_ws = m_params.m_no_whitespace;
  if ((f & CELL_ZERO_EMPTY) && v == 0) {
    if (width >= n) m_b.set_width(width - n);
    m_b.put(m_missing, true);
    cell.m_type = CELL_TEXT;
    cell.m_text.clear();
  } else if (f & CELL_HEX_PLAIN) {
    if (width >= n) m_b.set_width(width - n);
    m_b.hex(v, true, ' ');
  } else if (f & CELL_HEX_ZEROS) {
    m_b.put("0x");
    if (width >= n + 2) m_b.set_width(width - n - 2);
    m_b.hex(v, true, '0');
  } else if ((f & CELL_HEX_AND_DEC) || (m_params.m_hex_numbers && !(f & CELL_DECIMAL))) {
    m_b.put("0x");
    const size_t digits = (!no_ws && width >= n + 2) ? width - n - 2 : natural_digits(cell.m_type);
    // The digit count is a fill, not padding: it holds under no-whitespace.
    char buf[20];
    char* p = hex_digits(buf + sizeof buf, v);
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

void row_writer::text_cell(jx_variant_lite& cell, size_t width, size_t n) {
  const uint32 f = cell.m_flags;
  const bool right = (f & CELL_RIGHT) != 0;
  if (width >= n) m_b.set_width(width - n);
  const std::string* text = &cell.m_text;
  if ((f & CELL_CUT) && text->size() > cell.m_max_width) {
    m_state.date.assign(*text, 0, cell.m_max_width);
    text = &m_state.date;
  }
  // A delimited row (CSV, or a separator set) keeps one line and its cells.
  if (csv_output(m_params) || m_params.m_sep_char)
    text = &csv_cell_text(*text, m_params.m_sep_char, f, m_state.time_text);
  const size_t len = text->size();
  if ((f & CELL_CENTRE) && !m_params.m_no_whitespace && width > len + n) {
    const size_t lead = (width - n - len) / 2;
    m_b.blanks(lead);
    m_b.set_width(width - n - lead);
  }
  m_b.put(*text, right);
}

int row_writer::time_cell(column_row& row, int i, size_t width) {
  jx_variant_lite& cell = row.m_cells[size_t(i)];
  const uint16_t type = cell.m_type;
  const bool right = (cell.m_flags & CELL_RIGHT) != 0;
  const jx::type_time kind = time_kind(type);
  const bool list_form = cell.m_flags == CELL_TIME_LIST && !cell.m_values.empty();
  const std::string *date = nullptr, *time_text = nullptr;
  if (list_form && type != 15 && type != 16 && type != 25 && type != 26) {
    if (is_split_type(type)) return 1;
    std::string& joined = m_state.scratch;
    joined.clear();
    for (size_t k = 0; k < cell.m_values.size(); ++k) {
      if (k) joined += "; ";
      time_texts(cell, kind, cell.m_values[k], date, time_text);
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
  const bool valid = time_texts(cell, kind, cell.m_value, date, time_text);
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
        joined = *date;
        joined += ' ';
        joined += *time_text;
        m_b.put(joined, right);
      } else {
        m_b.put(m_missing, right);
      }
      return 1;
    case 25:
      m_b.set_width(width);
      m_b.put(*date, right);
      m_b.put(m_params.m_separator, false);
      return 1;
    case 26:
      pad_blank();
      m_b.set_width(width);
      m_b.put(*time_text, right);
      return 1;
    default:  // the split types
      m_b.set_width(width);
      m_b.put(*date, right);
      if (!next) return 1;
      m_b.put(m_params.m_separator, false);
      pad_blank();
      m_b.set_width(width_of(size_t(i) + 1));
      m_b.put(*time_text, right);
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

void row_writer::write(column_row& row) {
  const bool multiline = m_params.m_multiline;
  const std::vector<jx_variant_lite>& defs = m_params.m_columns;
  if (!row.m_valid) return;
  const int count = row.m_count < int(row.m_cells.size()) ? row.m_count : int(row.m_cells.size());
  for (int i = 0; i < count; ++i) {
    jx_variant_lite& cell = row.m_cells[size_t(i)];
    const size_t width = width_of(size_t(i));
    if (multiline && size_t(i) < defs.size() && defs[size_t(i)].m_type != CELL_RAW_TEXT) {
      const std::string& title = defs[size_t(i)].m_text;
      m_b.put(title, false);
      const size_t w = clamp_width(defs[size_t(i)].m_number);
      if (w > title.size()) m_b.blanks(w - title.size());
    }
    size_t n = 0;
    if (cell.m_flags & CELL_ARROW) {
      m_b.put("->");
      n = 2;
    }
    if (cell.m_flags & CELL_LEAD_BLANK) {
      m_b.put(" ");
      ++n;
    }
    const uint16_t type = cell.m_type;
    if (is_integer_type(type)) {
      integer_cell(cell, width, n);
    } else if (type == CELL_TEXT) {
      text_cell(cell, width, n);
    } else if (type == CELL_HEX64) {
      pad_blank();
      const bool hex = m_params.m_hex_numbers || cell.m_flags == CELL_HEX_ZEROS;
      m_b.set_width(width);
      if (hex) {
        char buf[18];
        char* p = hex_digits(buf + sizeof buf, cell.m_value);
        std::string& text = m_state.scratch;
        text.assign("0x");
        text.append(size_t(16 - (buf + sizeof buf - p)), '0');
        text.append(p, size_t(buf + sizeof buf - p));
        m_b.put(text, false);
      } else {
        m_b.dec(cell.m_value, false);
      }
    } else if (type >= 12 && type <= 26) {
      i += time_cell(row, i, width) - 1;
    } else if (type >= CELL_GUID && type <= CELL_BYTES_RUN) {
      byte_cell(cell, width);
    } else if (type == CELL_RAW_TEXT) {
      m_b.put(cell.m_text, false);
    }
    if (multiline) {
      if (type != CELL_RAW_TEXT) m_b.put("\n");
    } else if (i + 1 < count) {
      m_b.put(m_params.m_separator, false);
    }
  }
  if (m_params.m_row_newline) m_b.put("\n");
}

}  // namespace

const std::string& csv_cell_text(const std::string& text, char separator, uint32 flags, std::string& scratch,
                                 char replacement) {
  // Most texts need nothing: the few characters that matter are looked
  // for in one pass over a short text, a block at a time in a long one.
  const char* const p = text.data();
  const size_t n = text.size();
  if (n == 0) return text;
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
  if (n <= 0 || n > MAX_CELLS) return;
  m_cells.resize(size_t(n));
  if (init_text)
    for (jx_variant_lite& cell : m_cells) cell.m_type = CELL_TEXT;
  m_count = n;
  m_valid = 1;
}

void column_row::reset(int n, bool init_text, uint32 default_flags) {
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

int column_row::set_number(int i, ulong64 value, uint16_t type, uint32 flags) {
  if (!usable(i) || type > CELL_TYPE_MAX) return 1;
  jx_variant_lite& cell = m_cells[size_t(i)];
  cell.clear();
  cell.m_value = value;
  cell.m_type = type;
  cell.m_flags = flags | m_default_flags;
  if (is_split_type(type) && usable(i + 1)) {
    jx_variant_lite& next = m_cells[size_t(i) + 1];
    next.m_type = 0;
    next.m_flags = 0;
    next.m_value = 0;
    next.m_values.clear();
    return 2;
  }
  return 1;
}

void column_row::store_text(jx_variant_lite& cell, const std::string& text, bool quote_test_on_text, uint32 flags,
                            bool mark) {
  const uint32 f = flags | m_default_flags;
  if ((f & CELL_QUOTED) && !(quote_test_on_text && quote_exempt(text))) {
    cell.m_text.reserve(text.size() + 2);
    cell.m_text = '"';
    cell.m_text += text;
    cell.m_text += '"';
  } else {
    cell.m_text = text;
  }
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
  if (is_split_type(type)) return -1;
  cell.m_value = value;
  cell.m_type = type;
  cell.m_flags = 0;
  if (type != 13 && type != 16 && type != 18 && type != 20 && type != 22) return -1;
  const jx::time t(value, time_kind(type));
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
  cell.m_value = f == CELL_LAST_OF_LIST ? cell.m_values.back() : cell.m_values.front();
  cell.m_type = type;
  cell.m_flags = f;
  if (!usable(i + 1)) return 1;
  jx_variant_lite& next = m_cells[size_t(i) + 1];
  next.m_type = 0;
  next.m_flags = 0;
  next.m_value = 0;
  next.m_values.clear();
  return is_split_type(type) ? 2 : 1;
}

int column_row::set_by_definition(int i, const std::string& text, const std::vector<jx_variant_lite>& definitions,
                                  const date_time_format* spec, column_text_converter converter_a,
                                  column_text_converter converter_b) {
  if (!usable(i) || definitions.size() < size_t(i) + 1) return -1;
  if (definitions[size_t(i)].m_type > CELL_TYPE_MAX) return -1;
  jx_variant_lite& cell = m_cells[size_t(i)];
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
      const jx::type_time kind = time_kind(cell.m_type);
      jx::time t;
      if (cell.m_flags & CELL_SAFARI_DOUBLE) {
        double d = 0;
        parse_double(text.c_str(), d);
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
      if (!date.empty()) {
        std::string joined = text + ": " + date + " " + time_text;
        if (cell.m_flags & CELL_QUOTED) joined = "\"" + joined + "\"";
        cell.m_text = joined;
      }
      break;
    }
    case 27:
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
  params.m_header_pending = false;
  line_text line;
  build_titles(line, params.m_columns, params.m_separator, params.m_pad_fields, params.m_no_whitespace);
  if (output_suppressed(params)) return;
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
  if (params.m_header_pending) {
    if (params.m_multiline) {
      params.m_header_pending = false;
      size_t longest = 0;
      for (jx_variant_lite& def : params.m_columns) {
        if (def.m_type == CELL_SKIP) continue;
        def.m_text += ':';
        if (def.m_text.size() > longest) longest = def.m_text.size();
      }
      for (jx_variant_lite& def : params.m_columns)
        if (def.m_type != CELL_SKIP) def.m_number = longest + 1;
    } else {
      write_column_header(out, params);
    }
  }
  row_writer_state& state = writer_state();
  state.line.clear();
  row_writer(state, params).write(row);
  if (output_suppressed(params)) return;
  out.write(state.line.data(), std::streamsize(state.line.size()));
}

void output_column_row(std::ostream& out, column_row& row, cmd_params& params) { write_column_row(out, row, params); }

void write_column_rows(std::ostream& out, std::vector<column_row>& rows, cmd_params& params) {
  for (column_row& row : rows)
    if (row.m_valid) write_column_row(out, row, params);
}

void write_column_row_multiline(std::ostream& out, column_row& row, cmd_params& params) {
  params.m_multiline = true;
  params.m_no_whitespace = true;
  params.m_sep_char = 0;
  params.m_sep_replacement = 0;
  params.m_row_newline = false;
  write_column_row(out, row, params);
}
