#include "report/column_table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// 2020-01-01 00:00:00 UTC as a FILETIME.
const ulong64 k_new_year_2020 = 132223104000000000ull;

// Options with the given columns, no header owed and "|" between cells.
struct table {
  cmd_params params{0, false};

  explicit table(const std::vector<jx_variant_lite>& columns) {
    params.m_columns = columns;
    params.m_header_pending = false;
    params.m_separator = "|";
  }
  std::string write(column_row& row) {
    std::ostringstream out;
    write_column_row(out, row, params);
    return out.str();
  }
};

jx_variant_lite column(const std::string& title, ulong64 width, uint16_t type = 0, uint32 flags = 0) {
  return jx_variant_lite(title, width, type, flags);
}

TEST(ColumnRow, ResizeTakesOneTo255CellsAndInvalidRowsRefuseEverySetter) {
  column_row row(255, true);
  EXPECT_EQ(row.m_valid, 1);
  EXPECT_EQ(row.m_count, 255);
  ASSERT_EQ(row.m_cells.size(), 255u);
  EXPECT_EQ(row.m_cells[254].m_type, CELL_TEXT);
  EXPECT_EQ(row.m_cells[254].m_max_width, 20);

  for (int n : {0, 256, -1}) {
    column_row bad(n, true, 0x8000);
    EXPECT_EQ(bad.m_valid, 0) << n;
    EXPECT_EQ(bad.m_count, 0) << n;
    EXPECT_TRUE(bad.m_cells.empty()) << n;
    EXPECT_EQ(bad.set_number(0, 5, 8, 0), 1);
    EXPECT_EQ(bad.set_text(0, "x", 11, 0), 1);
    EXPECT_EQ(bad.set_time_text(0, k_new_year_2020, 13, 0, nullptr), -1);
    EXPECT_TRUE(bad.m_cells.empty()) << n;
  }

  // A valid row refuses an index outside it and a type above 31.
  column_row small(2, false);
  small.set_number(0, 7, 8, 0);
  EXPECT_EQ(small.set_number(-1, 5, 8, 0), 1);
  EXPECT_EQ(small.set_number(2, 5, 8, 0), 1);
  EXPECT_EQ(small.set_text(0, "x", 32, 0), 1);
  EXPECT_EQ(small.set_from_stream(0, std::ostringstream("9"), 32, 0), 1);
  EXPECT_EQ(small.set_by_definition(1, "x", {column("a", 1)}, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(small.m_cells[0].m_value, 7u);
  EXPECT_EQ(small.m_cells[0].m_type, 8);
  EXPECT_EQ(small.m_cells[1].m_type, 0);

  // A type the stream setter does not take is refused after clearing.
  EXPECT_EQ(small.set_from_stream(0, std::ostringstream("9"), 27, 0), 0);
  EXPECT_EQ(small.m_cells[0].m_value, 0u);
  EXPECT_EQ(small.m_cells[0].m_type, 0);
  EXPECT_EQ(small.set_from_stream(0, std::ostringstream("0x10"), 8, 0), 1);
  EXPECT_EQ(small.m_cells[0].m_value, 16u);

  small.clear();
  EXPECT_EQ(small.m_count, 2);
  EXPECT_EQ(small.m_cells[0].m_type, 0);
}

TEST(ColumnTable, SplitTimeTakesTheNextCellUnlessItIsTheLast) {
  table t({column("name", 0), column("date", 0), column("time", 0)});
  column_row row(3, false);
  row.set_text(0, "a", 11, 0);
  EXPECT_EQ(row.set_number(1, k_new_year_2020, 12, 0), 2);
  // The time part gets the pad blank.
  EXPECT_EQ(t.write(row), "a|2020-01-01| 00:00:00.000\n");

  column_row last(3, false);
  last.set_text(0, "a", 11, 0);
  last.set_text(1, "b", 11, 0);
  EXPECT_EQ(last.set_number(2, k_new_year_2020, 12, 0), 1);
  EXPECT_EQ(t.write(last), "a|b|2020-01-01\n");

  // No fraction under the flag; a zero time writes nothing under
  // no-whitespace.
  column_row combined(2, false);
  combined.set_number(0, k_new_year_2020 + 1234567, 13, CELL_NO_FRACTION);
  combined.set_number(1, 0, 13, 0);
  t.params.m_no_whitespace = true;
  EXPECT_EQ(t.write(combined), "2020-01-01 00:00:00|\n");
}

// The texts of a time are kept from row to row: a row written under other
// date and time patterns, or without the fraction, gets its own texts.
TEST(ColumnTable, KeptTimeTextsFollowThePatternsOfEachRow) {
  table t({column("when", 0)});
  table other({column("when", 0)});
  other.params.m_date_time_format.parse("mm/dd/yyyy", "hh:mm:ss.xxxxxxx", false);
  t.params.m_pad_fields = other.params.m_pad_fields = false;
  column_row row(1, false);
  row.set_number(0, k_new_year_2020 + 1234567, 13, 0);
  column_row whole(1, false);
  whole.set_number(0, k_new_year_2020 + 1234567, 13, CELL_NO_FRACTION);
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(t.write(row), "2020-01-01 00:00:00.123\n") << pass;
    EXPECT_EQ(other.write(row), "01/01/2020 00:00:00.1234567\n") << pass;
    EXPECT_EQ(t.write(whole), "2020-01-01 00:00:00\n") << pass;
    EXPECT_EQ(other.write(whole), "01/01/2020 00:00:00\n") << pass;
  }
}

TEST(ColumnTable, IntegerCells) {
  table t({column("a", 10), column("b", 6)});
  column_row row(2, false);
  row.set_number(0, 31, 2, 0);
  row.set_number(1, 0, 4, CELL_ZERO_EMPTY);
  EXPECT_EQ(t.write(row), "0x0000001f|      \n");
  // The zero cell became an empty text cell.
  EXPECT_EQ(row.m_cells[1].m_type, CELL_TEXT);
  EXPECT_EQ(row.m_cells[1].m_text, "");

  t.params.m_no_whitespace = true;
  row.set_number(1, 300, 4, CELL_HEX_AND_DEC);
  EXPECT_EQ(t.write(row), "0x001f|0x0000012c [300]\n");

  t.params.m_no_whitespace = false;
  t.params.m_hex_numbers = false;
  row.set_number(0, 31, 2, CELL_ARROW);
  row.set_number(1, 255, 1, CELL_HEX_PLAIN | CELL_LEAD_BLANK);
  EXPECT_EQ(t.write(row), "->      31|    ff\n");
}

TEST(ColumnTable, TextAndWideNumberCellsKeepTheirPlace) {
  table t({column("a", 8), column("b", 8), column("c", 8), column("d", 4), column("e", 4)});
  column_row row(5, false);
  row.set_text(0, "abcdefgh-long", 11, CELL_CUT);
  row.m_cells[0].m_max_width = 3;
  row.set_text(1, "mid", 11, CELL_CENTRE | CELL_ARROW);
  row.set_text(2, "r|s", 11, CELL_RIGHT);
  row.set_number(3, 255, 14, 0);
  row.set_text(4, "raw|", 30, 0);
  // A text holding the separator is quoted, the cell itself left as it is;
  // the quotes hold the cell's padding.
  EXPECT_EQ(t.write(row), "abc     |-> mid  |\"   r|s\"| 0x00000000000000ff|raw|\n");
  EXPECT_EQ(row.m_cells[2].m_text, "r|s");

  t.params.m_hex_numbers = false;
  row.set_number(3, 255, 14, CELL_HEX_ZEROS);
  row.set_number(4, 255, 14, CELL_HEX_ZEROS | CELL_DECIMAL);
  EXPECT_EQ(t.write(row), "abc     |-> mid  |\"   r|s\"| 0x00000000000000ff| 255 \n");
}

TEST(ColumnTable, TextSettersQuoteAndMarkLineBreaks) {
  column_row row(1, false);
  struct Case {
    std::string in;
    uint32 flags;
    std::string stored;
  } cases[] = {
      {"{\"a\":1}", 0x8000, "{\"a\":1}"}, {"{\"", 0x8000, "\"{\"\""},    {"ab", 0x8000, "\"ab\""},
      {"a\nb", 0x10000, "a[LF]b"},        {"a\nb", 0x18000, "\"a\nb\""}, {"a\r\nb", 0, "a\r\nb"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(row.set_text(0, c.in, 11, c.flags), 1);
    EXPECT_EQ(row.m_cells[0].m_text, c.stored) << c.in;
  }
  // The row's default flags take part in the tests.
  column_row quoted(1, false, 0x8000);
  quoted.set_wtext(0, L"\u00e9", 11, 0);
  EXPECT_EQ(quoted.m_cells[0].m_text, "\"\xc3\xa9\"");
  EXPECT_EQ(quoted.m_cells[0].m_flags, 0x8000u);
}

TEST(ColumnTable, ByteCellsAreCutAfterTheLimit) {
  byte_array forty(40);
  for (size_t k = 0; k < forty.size(); ++k) forty[k] = byte(k);
  std::string seventeen_pairs;
  for (int k = 0; k < 17; ++k)
    seventeen_pairs +=
        (k ? " " : "") + std::string(1, "0123456789abcdef"[k >> 4]) + std::string(1, "0123456789abcdef"[k & 15]);
  struct Case {
    ulong64 width;
    size_t bytes;
    std::string out;
  } cases[] = {
      {0, 40, seventeen_pairs + " ..."},
      {0, 17, seventeen_pairs},
      {7, 40, "00 ... "},
      // Widths below 9 would give a negative limit: one pair.
      {3, 40, "00 ..."},
      {1, 2, "00 ..."},
      {12, 40, "00 01 02 ..."},
  };
  for (const Case& c : cases) {
    table t({column("bytes", c.width)});
    column_row row(1, false);
    row.set_bytes(0, byte_array(forty.begin(), forty.begin() + long(c.bytes)), 28, 0);
    EXPECT_EQ(t.write(row), c.out + "\n") << c.width << " " << c.bytes;
  }

  table t({column("guid", 0), column("run", 0), column("none", 0)});
  column_row row(3, false);
  const byte guid[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                         0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  row.set_chars(0, reinterpret_cast<const char*>(guid), 16, 27, 0);
  row.set_chars(1, "\x01\xab", 2, 29, 0);
  row.set_bytes(2, byte_array(), 28, 0);
  EXPECT_EQ(t.write(row), "00112233-4455-6677-8899-aabbccddeeff|01ab| \n");
}

TEST(ColumnTable, HeaderCentresTitlesAndPadsCombinedTimes) {
  table t({column("id", 6, 0, CELL_CENTRE), column("when", 0, 13), column("x", 3)});
  t.params.m_header_pending = true;
  column_row row(3, false);
  row.set_number(0, 1, 8, CELL_DECIMAL);
  row.set_text(2, "z", 11, 0);
  std::ostringstream out;
  write_column_row(out, row, t.params);
  write_column_row(out, row, t.params);
  EXPECT_EQ(out.str(), "  id  | when|x  \n     1||z  \n     1||z  \n");
  EXPECT_FALSE(t.params.m_header_pending);

  std::ostringstream titles;
  write_column_titles(titles, t.params.m_columns, ",", false, true);
  EXPECT_EQ(titles.str(), "id,when,x\n");
}

TEST(ColumnTable, CellsWithoutADefinitionHaveNoWidth) {
  // Two definitions, four cells: the last two are written unpadded and
  // nothing is read past the definitions.
  std::unique_ptr<std::vector<jx_variant_lite>> defs(new std::vector<jx_variant_lite>{column("a", 4), column("b", 4)});
  table t(*defs);
  t.params.m_columns.shrink_to_fit();
  t.params.m_multiline = false;
  column_row row(4, false);
  for (int i = 0; i < 4; ++i) row.set_text(i, "x", 11, 0);
  row.set_number(2, k_new_year_2020, 12, 0);
  EXPECT_EQ(t.write(row), "x   |x   |2020-01-01| 00:00:00.000\n");

  t.params.m_multiline = true;
  t.params.m_no_whitespace = true;
  row.set_text(2, "y", 11, 0);
  row.set_text(3, "x", 11, 0);
  EXPECT_EQ(t.write(row), "a   x\nb   x\ny\nx\n\n");
}

TEST(ColumnTable, MultiLineRecordsPadTitlesToTheLongestPlusOne) {
  table t({column("size", 10), column("name", 15)});
  t.params.m_header_pending = true;
  t.params.m_multiline = true;
  t.params.m_no_whitespace = true;
  t.params.m_hex_numbers = false;
  std::ostringstream out;
  for (ulong64 size : {5, 70}) {
    column_row row(2, false);
    row.set_number(0, size, 8, 0);
    row.set_text(1, "n" + std::to_string(size), 11, 0);
    write_column_row(out, row, t.params);
  }
  EXPECT_EQ(out.str(), "size: 5\nname: n5\n\nsize: 70\nname: n70\n\n");
  EXPECT_EQ(t.params.m_columns[0].m_text, "size:");
  EXPECT_EQ(t.params.m_columns[0].m_number, 6u);

  // The multi-line writer switches the options for good (no empty line).
  table m({column("id", 0)});
  m.params.m_header_pending = true;
  column_row row(1, false);
  row.set_text(0, "a|b", 11, 0);
  std::ostringstream mout;
  write_column_row_multiline(mout, row, m.params);
  EXPECT_EQ(mout.str(), "id: a|b\n");
  EXPECT_TRUE(m.params.m_multiline);
  EXPECT_FALSE(m.params.m_row_newline);
}

TEST(ColumnTable, RowSinkWithHandleSuppressesAllOutput) {
  table t({column("a", 0)});
  t.params.m_header_pending = true;
  t.params.m_row_sink_on = true;
  int dummy = 0;
  t.params.m_row_sink = reinterpret_cast<row_sink*>(&dummy);
  column_row row(1, false);
  row.set_text(0, "x", 11, 0);
  EXPECT_EQ(t.write(row), "");
  EXPECT_FALSE(t.params.m_header_pending);
  std::ostringstream header;
  write_column_header(header, t.params);
  EXPECT_EQ(header.str(), "");

  // The switch alone writes.
  t.params.m_row_sink = nullptr;
  EXPECT_EQ(t.write(row), "x\n");
}

// A cell holding the separator is quoted, not changed; quotes inside are
// doubled and line breaks marked. Rows with a separator but no CSV format
// (the hash file, the per-path CSV) keep their cells the same way.
TEST(ColumnTable, CsvCellsAreQuotedAndTheirBreaksMarked) {
  for (bool csv : {true, false}) {
    SCOPED_TRACE(csv);
    table t({column("a", 0), column("b", 0)});
    t.params.m_csv = csv;
    t.params.m_separator = ",";
    t.params.m_sep_char = ',';
    t.params.m_sep_replacement = ';';
    column_row row(2, false);
    row.set_text(0, "x,\"y\"\r\nz\r", 11, 0);
    row.set_text(1, "q\"", 11, 0x8000);
    EXPECT_EQ(t.write(row), "\"x,\"\"y\"\"[CRLF]z[CR]\",\"q\"\"\"\n");
    // Written twice, the cells are not quoted twice.
    EXPECT_EQ(t.write(row), "\"x,\"\"y\"\"[CRLF]z[CR]\",\"q\"\"\"\n");
    EXPECT_EQ(row.m_cells[0].m_text, "x,\"y\"\r\nz\r");
  }
  // The separator alone, a quoted cell holding it, and a plain cell.
  std::string scratch;
  EXPECT_EQ(csv_cell_text("p|q.txt", '|', 0, scratch), "\"p|q.txt\"");
  EXPECT_EQ(csv_cell_text("\"p|q\"", '|', CELL_QUOTED, scratch), "\"p|q\"");
  EXPECT_EQ(csv_cell_text("p;q.txt", '|', 0, scratch), "p;q.txt");
  EXPECT_EQ(csv_cell_text("a\nb", 0, 0, scratch), "a[LF]b");
  // With a replacement the separator is replaced instead of quoted; a quote
  // is still doubled unless the field is unquoted.
  struct row {
    const char* text;
    char separator, replacement;
    uint32 flags;
    const char* cell;
  };
  const row rows[] = {
      {"a,b\nc", ',', ';', 0, "a;b[LF]c"},
      {"a,\"b\"", ',', ';', 0, "\"a;\"\"b\"\"\""},
      {"a,\"b\"", ',', ';', CELL_UNQUOTED, "a;\"b\""},
      {"a,b", ',', 0, CELL_UNQUOTED, "a,b"},
      {"a,b\r", 0, '_', CELL_UNQUOTED, "a,b[CR]"},
      {"plain", ',', '_', 0, "plain"},
  };
  for (const row& r : rows)
    EXPECT_EQ(csv_cell_text(r.text, r.separator, r.flags, scratch, r.replacement), r.cell) << r.text;
  // Short and long texts are searched differently: a character that matters
  // is found at either end and in the middle of both.
  struct mark {
    char c;
    const char* written;
    bool quoted;
  };
  const mark marks[] = {{',', ",", true}, {'"', "\"\"", true}, {'\n', "[LF]", false}, {'\r', "[CR]", false}};
  for (size_t length : {size_t(1), size_t(7), size_t(64), size_t(65), size_t(300)}) {
    EXPECT_EQ(csv_cell_text(std::string(length, 'x'), ',', 0, scratch), std::string(length, 'x'));
    for (const mark& m : marks) {
      for (size_t at : {size_t(0), length / 2, length - 1}) {
        std::string text(length, 'x');
        text[at] = m.c;
        std::string cell = std::string(at, 'x') + m.written + std::string(length - at - 1, 'x');
        if (m.quoted) cell = "\"" + cell + "\"";
        EXPECT_EQ(csv_cell_text(text, ',', 0, scratch), cell) << length << " " << at << " " << int(m.c);
      }
    }
  }
  EXPECT_EQ(csv_cell_text("", ',', 0, scratch), "");
}

// A time text the setter wrapped in quotes reads back as the bare time in
// CSV: its quotes are the field's own, not part of the value.
TEST(ColumnTable, QuotedTimeTextIsOneCsvField) {
  table t({column("t", 0)});
  t.params.m_csv = true;
  t.params.m_separator = ",";
  t.params.m_sep_char = ',';
  column_row row(1, false);
  ASSERT_EQ(row.set_time_text(0, k_new_year_2020, 13, 0x8000, nullptr), 1);
  const std::string line = t.write(row);
  ASSERT_GE(line.size(), 4u);
  EXPECT_EQ(line.front(), '"');
  EXPECT_EQ(line.find("\"\""), std::string::npos) << line;
  EXPECT_NE(line.find("2020"), std::string::npos) << line;
}

TEST(ColumnRow, SetByDefinitionConvertsByTheColumnType) {
  std::vector<jx_variant_lite> defs = {column("t", 10, 13, 0x8000), column("g", 0, 27), column("h", 0, 28),
                                       column("n", 0, 11, 0x100)};
  column_row row(4, false);
  EXPECT_EQ(row.set_by_definition(0, "132223104000000000", defs, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(row.m_cells[0].m_text, "\"132223104000000000: 2020-01-01 00:00:00.000\"");
  EXPECT_EQ(row.m_cells[0].m_value, k_new_year_2020);
  EXPECT_EQ(row.set_by_definition(1, std::string("\x33\x22\x11\x00UDwf\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16), defs,
                                  nullptr, nullptr, nullptr),
            1);
  EXPECT_EQ(row.m_cells[1].m_text, "00112233-4455-6677-8899-aabbccddeeff");
  row.set_by_definition(2, "AB", defs, nullptr, nullptr, nullptr);
  EXPECT_EQ(row.m_cells[2].m_text, "41 42");
  row.set_by_definition(
      3, "in", defs, nullptr, [](std::string& out, const std::string& s) { out = s + "!"; }, nullptr);
  EXPECT_EQ(row.m_cells[3].m_text, "in!");
}

}  // namespace
