// The writer of a column table's lines: formats each cell by its type and
// flags, pads it to its column's width and joins the cells with the
// separator, into a line kept from row to row. It writes a column_row, or
// the same line cell by cell straight from the values, so that a writer of
// many wide rows builds them without a row between.
#pragma once

#include <ostream>
#include <string>

#include "report/column_table.h"
#include "report/line_text.h"
#include "time/filetime_texts.h"
#include "time/jx_time.h"

// Whether a time cell type writes its date here and its time in the next
// cell's column.
inline bool cell_is_split(uint16_t type) {
  return type == CELL_FILETIME_SPLIT || type == CELL_UNIX_SPLIT || type == CELL_CHROME_SPLIT ||
         type == CELL_FIREFOX_SPLIT || type == CELL_SAFARI_SPLIT;
}

// The time encoding of a time cell type (tt_none for a type without one).
jx::type_time cell_time_kind(uint16_t type);

// A text that starts with a brace and a double quote is not put in quotes
// by the quoting setters.
inline bool cell_quote_exempt(const std::string& text) { return text.size() > 2 && text[0] == '{' && text[1] == '"'; }

// The date and time texts of FILETIMEs met lately, by value: the times of
// an entry are mostly a few values, often those of the entries before it.
class time_text_cache {
 public:
  struct slot {
    ulong64 value = 0;
    bool used = false;
    bool valid = false;  // false: the value has no texts
    std::string date, time_text;
    // The cell last written of the value, padding and separators included,
    // and the layout it was written in (stamp 0: none).
    std::string cell;
    uint32 cell_stamp = 0;
    uint16_t cell_type = 0;
    bool cell_right = false;
    size_t cell_width = 0, cell_next_width = 0;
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

// Groups of four time cells written lately, with the values, the layout
// and the widths each was written for.
struct time_group_cache {
  struct slot {
    uint32 stamp = 0;  // 0: empty
    uint16_t type = 0;
    uint32 flags = 0;
    bool trailing = false;
    ulong64 values[4] = {0, 0, 0, 0};
    size_t widths[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::string text;
  };
  static const int k_bits = 3;
  slot slots[1 << k_bits];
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
  time_group_cache groups;
  std::string date, time_text, scratch, quoted;
  // What the kept time cells were written with; the stamp changes with it
  // and with the pattern.
  std::string separator;
  bool pad_fields = false, no_whitespace = false;
  uint32 layout_stamp = 1;
  // The one character a reader splits the separator's lines at, and the
  // blanks the separator puts before and after it (delimiter 0: none, the
  // separator being empty or more than one character between its blanks).
  char delimiter = 0;
  size_t delimiter_lead = 0, delimiter_trail = 0;

  // Forgets the patterns and the texts when the options' pattern changed,
  // the kept cells when their layout did.
  void use(const cmd_params& params);
};

// The calling thread's state.
row_writer_state& writer_state();

// Writes the cells of one line into the state's line; owns the per-row
// settings.
class row_writer {
 public:
  row_writer(row_writer_state& state, cmd_params& params);

  // The line of a row.
  void write(column_row& row);

  // The same line, a cell at a time in column order: each call writes the
  // next column's cell as write() writes the cell a column_row's setter of
  // that kind makes with the flags given and the default flags given to
  // begin(). A split time takes two columns; end() writes the columns not
  // given as empty texts and ends the line. A table of no columns or of
  // more than a row holds gives no line at all, as a row would. The line
  // has count columns (those of the table when npos); a column past the
  // table's has no width.
  void begin(uint32 default_flags, size_t count = std::string::npos);
  // An integer cell (CELL_U8 ... CELL_U64); another type leaves the
  // column's place empty.
  void number(ulong64 value, uint16_t type, uint32 flags = 0);
  void text(const std::string& text, uint32 flags = 0);
  // A time cell (types 12, 13 and 15 to 26), as number() for another type.
  void time(ulong64 value, uint16_t type, uint32 flags = 0);
  // Four time cells, as four calls of time() write them; a group written
  // lately with the same values in the same layout and widths is copied.
  void times(const ulong64 (&values)[4], uint16_t type);
  void end();

 private:
  size_t width_of(size_t i) const {
    return i < m_params.m_columns.size() ? clamp_cell_width(m_params.m_columns[i].m_number) : 0;
  }
  void pad_blank() {
    if (m_params.m_pad_fields) m_b.put(" ");
  }
  const date_time_format& spec(bool no_fraction);
  // The kept texts of a FILETIME value, formatted when not kept yet.
  time_text_cache::slot& filetime_slot(uint32 flags, ulong64 value);
  // Date and time texts of a value of an encoding; both the missing text
  // when the time is not valid. The texts last until the next call.
  bool time_texts(uint32 flags, jx::type_time kind, ulong64 value, const std::string*& date,
                  const std::string*& time_text);
  // What goes before cell i's text: its title in multi-line form, the
  // arrow and the lead blank of its flags. Returns the characters the
  // flags put.
  size_t cell_start(size_t i, uint32 flags);
  // What goes after the cell of type type that ends before column next.
  void cell_end(size_t next, uint16_t type);
  void integer_cell(ulong64 v, uint16_t type, uint32 f, size_t width, size_t n);
  // Cell i's text; n characters of the flags' prefix lead it.
  void text_cell(const std::string& text, uint32 f, uint16_t max_width, size_t width, size_t n, size_t i);
  // A field in quotes (its quotes included) in column i, in place of
  // the n characters of prefix written before it.
  void quoted_cell(const std::string& field, uint32 f, size_t width, size_t n, size_t i);
  // Returns the cells the cell used (2 when a split pair took the next one).
  int time_cell(column_row& row, int i, size_t width);
  int time_value_cell(ulong64 value, uint16_t type, uint32 flags, size_t width, bool next, size_t next_width);
  int time_text_cell(const std::string& date, const std::string& time_text, bool valid, uint16_t type, bool right,
                     size_t width, bool next, size_t next_width);
  void byte_cell(const jx_variant_lite& cell, size_t width);
  // A cell of these flags outside multi-line form goes straight into the
  // line, its padding and separator with it: none but the row sink's slot,
  // the extension mark (which change nothing in the text) and allowed.
  bool plain(uint32 flags, uint32 allowed = 0) const {
    return !m_params.m_multiline && (flags & ~(CELL_SINK_MASK | CELL_EXTENSION | allowed)) == 0;
  }
  // A plain cell's n characters at p in column i, blank-padded to width,
  // then the separator when a column follows.
  void put_plain(const char* p, size_t n, size_t i, size_t width, bool right);

  line_builder m_b;
  row_writer_state& m_state;
  cmd_params& m_params;
  const std::string& m_missing;
  // Of a line written a cell at a time.
  size_t m_column = 0, m_count = 0;
  uint32 m_default_flags = 0;
  bool m_skip = false;
  // Cells are CSV fields split at m_quote_char: line breaks marked, a text
  // holding it or a double quote quoted.
  bool m_delimited = false;
  char m_quote_char = 0;
  // Blanks the next separator leaves out: a quoted cell took them in.
  size_t m_separator_skip = 0;
};

// A line of out written a cell at a time: begun as write_column_row begins
// a row's (the header first when still owed), its cells given through
// cells(), written by finish() unless the rows go to a sink.
class streamed_row {
 public:
  streamed_row(std::ostream& out, cmd_params& params, uint32 default_flags, size_t count = std::string::npos);
  row_writer& cells() { return m_writer; }
  void finish();

 private:
  std::ostream& m_out;
  cmd_params& m_params;
  row_writer_state& m_state;
  row_writer m_writer;
};

// The header of params when still owed: the title line, or in multi-line
// form the titles made ready to lead each cell.
void settle_column_header(std::ostream& out, cmd_params& params);
// The state's line to out, unless the rows go to a sink.
void put_column_line(std::ostream& out, const row_writer_state& state, const cmd_params& params);
