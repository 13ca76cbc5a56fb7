// The column table: the output engine of the report writers. A writer
// declares its columns once in cmd_params::m_columns (title, width, column
// type, flags), fills one column_row of typed cells per output line and
// hands it to write_column_row, which formats each cell by its type and
// flags, pads it to its column's width, joins the cells with the separator
// and writes the finished line in one piece. The header (the titles) goes
// out once, before the first row.
#pragma once

#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "util/byte_array.h"
#include "util/cmd_params.h"
#include "util/date_time_text.h"
#include "util/jx_types.h"
#include "util/jx_variant_lite.h"

// What a cell holds and how it is written.
enum column_cell_type : uint16_t {
  CELL_NONE = 0,
  CELL_U8 = 1,
  CELL_U16 = 2,
  CELL_UINT = 3,  // no natural digit count
  CELL_U32 = 4,
  CELL_U64 = 8,
  CELL_TEXT = 11,
  CELL_FILETIME_SPLIT = 12,  // date here, time in the next cell's column
  CELL_FILETIME = 13,        // date, a blank, time in one cell
  CELL_HEX64 = 14,
  CELL_UNIX_SPLIT = 15,
  CELL_UNIX = 16,
  CELL_CHROME_SPLIT = 17,
  CELL_CHROME = 18,
  CELL_FIREFOX_SPLIT = 19,
  CELL_FIREFOX = 20,
  CELL_SAFARI_SPLIT = 21,
  CELL_SAFARI = 22,
  CELL_FILETIME_LIST_DATE = 23,
  CELL_FILETIME_LIST_TIME = 24,
  CELL_UNIX_DATE = 25,
  CELL_UNIX_TIME = 26,
  CELL_GUID = 27,
  CELL_BYTES = 28,      // blank-separated hex pairs, cut with "..."
  CELL_BYTES_RUN = 29,  // hex pairs without separators
  CELL_RAW_TEXT = 30,   // written as stored
  CELL_SKIP = 31,
  CELL_TYPE_MAX = 31,
};

// Bits of a cell's flag word. The low byte selects a slot of the row sink.
enum column_cell_flags : uint32 {
  CELL_HEX_PLAIN = 0x80000000u,      // integer: lower-case hex without "0x", blank-filled
  CELL_DECIMAL = 0x40000000u,        // integer: decimal even when hex numbers are on
  CELL_LEAD_BLANK = 0x20000000u,     // one blank before the cell
  CELL_ARROW = 0x10000000u,          // "->" before the cell
  CELL_NO_FRACTION = 0x08000000u,    // time: no fraction of a second
  CELL_ZERO_EMPTY = 0x04000000u,     // integer: 0 is an empty cell
  CELL_CENTRE = 0x02000000u,         // text: centred in the column
  CELL_CUT = 0x01000000u,            // text: cut to the size word
  CELL_EXTENSION = 0x00800000u,      // no effect on the written text
  CELL_HEX_ZEROS = 0x00400000u,      // integer: "0x" and zero-padded hex
  CELL_UNQUOTED = 0x00200000u,       // csv_cell_text: no quotes, no doubling
  CELL_HEX_AND_DEC = 0x00100000u,    // integer: "0x" hex, then " [" decimal "]"
  CELL_RIGHT = 0x00080000u,          // right-align text, time, GUID and byte cells
  CELL_SAFARI_DOUBLE = 0x00040000u,  // safari: the value holds a double
  CELL_MARK_NEWLINES = 0x00010000u,  // exactly this value: setters mark line breaks
  CELL_QUOTED = 0x00008000u,         // setters put the text in double quotes
  CELL_TIME_LIST = 0x00004000u,      // exactly this value: list form of a time cell
  CELL_LAST_OF_LIST = 0x00002000u,   // exactly this value: set_list keeps the last element
  CELL_SINK_MASK = 0x000000FFu,
};

// Fills out from text (a name converter of column_row::set_by_definition).
typedef void (*column_text_converter)(std::string& out, const std::string& text);

// One output line: up to 255 typed cells, one per column.
class column_row {
 public:
  static const int MAX_CELLS = 255;

  int m_valid = 0;
  int m_count = 0;
  std::vector<jx_variant_lite> m_cells;
  uint32 m_default_flags = 0;

  column_row() = default;
  column_row(int n, bool init_text);
  column_row(int n, bool init_text, uint32 default_flags);

  // n cleared cells (empty text cells with init_text); n of 0 or above 255
  // leaves the row invalid. Clears the default flags.
  void resize(int n, bool init_text);
  // Clears every cell of a valid row; an invalid row is resized to 0.
  void clear();
  // The row resize and the default flags give, keeping the room of the
  // cells' texts when the row has n cells already (a row reused for every
  // line of a walk allocates only while its texts grow).
  void reset(int n, bool init_text, uint32 default_flags);

  // The setters refuse (row unchanged) an index outside the row, an
  // invalid row or a type above 31.
  int set_number(int i, ulong64 value, uint16_t type, uint32 flags);
  int set_text(int i, const std::string& text, uint16_t type, uint32 flags);
  int set_wtext(int i, const std::wstring& text, uint16_t type, uint32 flags);
  int set_string(int i, const std::string& text, uint32 flags);
  int set_from_stream(int i, const std::ostringstream& stream, uint16_t type, uint32 flags);
  int set_double(int i, double value, uint16_t type, uint32 flags);
  // spec may be null: the fixed date and time form.
  int set_time_text(int i, ulong64 value, uint16_t type, uint32 flags, const date_time_format* spec);
  int set_bytes(int i, const byte_array& bytes, uint16_t type, uint32 flags);
  int set_chars(int i, const char* p, uint32 length, uint16_t type, uint32 flags);
  int set_list(int i, const std::set<ulong64>& values, uint16_t type, uint32 flags);
  int set_by_definition(int i, const std::string& text, const std::vector<jx_variant_lite>& definitions,
                        const date_time_format* spec, column_text_converter converter_a,
                        column_text_converter converter_b);

 private:
  bool usable(int i) const { return m_valid && i >= 0 && i < m_count && size_t(i) < m_cells.size(); }
  void store_text(jx_variant_lite& cell, const std::string& text, bool quote_test_on_text, uint32 flags, bool mark);
};

// The title line of params.m_columns (clears m_header_pending).
void write_column_header(std::ostream& out, cmd_params& params);
// One row, after the header when it is still owed.
void write_column_row(std::ostream& out, column_row& row, cmd_params& params);
void output_column_row(std::ostream& out, column_row& row, cmd_params& params);
void write_column_rows(std::ostream& out, std::vector<column_row>& rows, cmd_params& params);
// Switches params to multi-line form for good, then writes the row.
void write_column_row_multiline(std::ostream& out, column_row& row, cmd_params& params);
// A title line of the given definitions; always written, m_header_pending
// left alone.
void write_column_titles(std::ostream& out, const std::vector<jx_variant_lite>& definitions,
                         const std::string& separator, bool pad, bool no_whitespace);

// The one writer of a delimited cell: raw line breaks marked "[LF]" and
// "[CR]" (as mark_all_newlines does); with a replacement (not 0) every
// separator (0: none) in the text becomes the replacement; then a text
// holding the separator or a double quote is put in double quotes with its
// inner quotes doubled (RFC 4180) instead of being changed, unless flags
// hold CELL_UNQUOTED (a field that is not quoted: the text is only marked
// and its separators replaced). The quotes a CELL_QUOTED setter wrapped
// around the text are the field's own. Returns text itself when it needs
// nothing, else scratch holding the cell.
const std::string& csv_cell_text(const std::string& text, char separator, uint32 flags, std::string& scratch,
                                 char replacement = 0);
// The quoting step alone: false, out untouched, when text needs no quotes.
bool csv_quoted(const std::string& text, uint32 flags, std::string& out, char separator = 0);
// The lone character between the blanks of a separator (what a reader
// splits its lines at), with the blanks before and after it; delimiter 0
// when there is none or more than one.
void find_delimiter(const std::string& separator, char& delimiter, size_t& lead, size_t& trail);
