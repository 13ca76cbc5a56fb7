#include "report/row_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// 2020-01-01 00:00:00 UTC as a FILETIME.
const ulong64 k_new_year_2020 = 132223104000000000ull;
const ulong64 k_later = k_new_year_2020 + 36000000000ull + 1234567;

// One cell of a line, as a writer gives it.
struct cell {
  enum kind { number, text, time, times } what;
  uint16_t type;
  ulong64 value;
  std::string words;
};

// The same cells written a cell at a time and set in a row written whole.
struct both_lines {
  std::string streamed, whole;
};

both_lines write_both(cmd_params& params, const std::vector<cell>& cells, uint32 defaults) {
  row_writer_state& state = writer_state();
  both_lines out;
  column_row row;
  row.reset(int(params.m_columns.size()), true, defaults);
  state.line.clear();
  row_writer streamed(state, params);
  streamed.begin(defaults);
  int at = 0;
  for (const cell& c : cells) {
    switch (c.what) {
      case cell::number:
        row.set_number(at++, c.value, c.type, 0);
        streamed.number(c.value, c.type);
        break;
      case cell::text:
        row.set_text(at++, c.words, CELL_TEXT, 0);
        streamed.text(c.words);
        break;
      case cell::time:
        at += row.set_number(at, c.value, c.type, 0) == 2 ? 2 : 1;
        streamed.time(c.value, c.type);
        break;
      case cell::times: {
        // With words: three equal values and a fourth a second later.
        const ulong64 values[4] = {c.value, c.value, c.value, c.value + (c.words.empty() ? 0 : 10000000)};
        for (ulong64 v : values) at += row.set_number(at, v, c.type, 0) == 2 ? 2 : 1;
        streamed.times(values, c.type);
        break;
      }
    }
  }
  streamed.end();
  out.streamed.assign(state.line.data(), state.line.size());
  state.line.clear();
  row_writer(state, params).write(row);
  out.whole.assign(state.line.data(), state.line.size());
  return out;
}

std::vector<jx_variant_lite> columns_of(const std::vector<ulong64>& widths) {
  std::vector<jx_variant_lite> out;
  for (size_t k = 0; k < widths.size(); ++k) out.emplace_back("c" + std::to_string(k), widths[k]);
  return out;
}

}  // namespace

// A line written a cell at a time is the line of a row holding the same
// cells, under every option that changes how cells are written; the times
// kept between lines (single cells and groups of four) follow the options
// and widths of each line.
TEST(RowWriter, StreamedLinesEqualTheLinesOfRows) {
  struct options {
    const char* name;
    bool no_whitespace, hex, pad, multiline, csv, pattern;
    std::string separator;
    uint32 defaults;
  };
  const options table[] = {
      {"plain", false, true, true, false, false, false, " | ", 0},
      {"decimal", false, false, true, false, false, false, " | ", 0},
      {"no whitespace", true, true, false, false, false, false, "|", 0},
      {"csv", true, false, false, false, true, false, ",", 0},
      {"quoted", false, true, true, false, true, false, ",", CELL_QUOTED},
      {"marked", false, false, false, false, false, false, ";", CELL_MARK_NEWLINES},
      {"multi-line", false, true, true, true, false, false, "", 0},
      {"pattern", false, true, true, false, false, true, " | ", 0},
      {"plain again", false, true, true, false, false, false, " | ", 0},
  };
  const std::vector<cell> cells = {
      {cell::number, CELL_U64, 0x7a143, ""},
      {cell::number, CELL_U16, 1, ""},
      {cell::times, CELL_FILETIME_SPLIT, k_later, ""},
      {cell::times, CELL_FILETIME_SPLIT, k_later + 20000000, "last differs"},
      {cell::text, CELL_TEXT, 0, "file"},
      {cell::text, CELL_TEXT, 0, "a name, \"quoted\"\nand broken"},
      {cell::text, CELL_TEXT, 0, "a text far longer than its column is wide"},
      {cell::text, CELL_TEXT, 0, ""},
      {cell::time, CELL_FILETIME, k_later, ""},
      {cell::time, CELL_FILETIME, 0, ""},
      {cell::times, CELL_FILETIME, 0, ""},
      {cell::number, CELL_U32, 123456789012ull, ""},
      {cell::times, CELL_FILETIME_SPLIT, k_new_year_2020, ""},
      {cell::text, CELL_TEXT, 0, "tail"},
      {cell::time, CELL_FILETIME_SPLIT, k_new_year_2020, ""},
  };
  // Widths as a table's header gives them (date and time columns of equal
  // widths in each group), for the cells above and then cut to n columns:
  // 40 holds them all, 41 leaves a column without a cell, 39 the last
  // split time without its second column, 38 drops it, 37 ends the row
  // with a group of times.
  const auto widths_of = [](ulong64 date, ulong64 time, size_t n) {
    std::vector<ulong64> w = {10, 10};
    for (int k = 0; k < 8; ++k) w.push_back(k % 2 ? time : date);
    for (int k = 0; k < 8; ++k) w.push_back(k % 2 ? time : date);
    for (ulong64 v : std::initializer_list<ulong64>{19, 30, 15, 7}) w.push_back(v);
    for (int k = 0; k < 6; ++k) w.push_back(date + time + 1);
    w.push_back(10);
    for (int k = 0; k < 8; ++k) w.push_back(k % 2 ? time : date);
    for (ulong64 v : std::initializer_list<ulong64>{8, date, time, 5}) w.push_back(v);
    w.resize(n);
    return w;
  };
  const std::vector<std::vector<ulong64>> width_sets = {
      widths_of(10, 13, 40), widths_of(12, 16, 40), widths_of(10, 13, 41),
      widths_of(10, 13, 39), widths_of(10, 13, 38), widths_of(10, 13, 37),
  };
  for (const auto& widths : width_sets) {
    for (const options& o : table) {
      cmd_params params(0, false);
      params.m_columns = columns_of(widths);
      params.m_header_pending = false;
      params.m_no_whitespace = o.no_whitespace;
      params.m_hex_numbers = o.hex;
      params.m_pad_fields = o.pad;
      params.m_multiline = o.multiline;
      params.m_csv = o.csv;
      params.m_sep_char = o.csv ? ',' : (o.separator == " | " ? '|' : 0);
      params.m_separator = o.separator;
      if (o.pattern) params.m_date_time_format.parse("mm/dd/yyyy", "hh:mm:ss.xxxxxxx", false);
      for (int pass = 0; pass < 2; ++pass) {
        const both_lines lines = write_both(params, cells, o.defaults);
        EXPECT_FALSE(lines.whole.empty()) << o.name;
        EXPECT_EQ(lines.streamed, lines.whole) << o.name << " widths " << widths.size() << " pass " << pass;
      }
    }
  }
}

TEST(RowWriter, KeptTimeGroupsAreWrittenAgainOnlyForTheSameLayout) {
  cmd_params params(0, false);
  params.m_columns = columns_of({10, 13, 10, 13, 10, 13, 10, 13, 4});
  params.m_header_pending = false;
  params.m_separator = "|";
  params.m_pad_fields = false;
  const std::vector<cell> cells = {{cell::times, CELL_FILETIME_SPLIT, k_new_year_2020, ""},
                                   {cell::text, CELL_TEXT, 0, "x"}};
  const std::string day = "2020-01-01|00:00:00.000 |";
  EXPECT_EQ(write_both(params, cells, 0).streamed, day + day + day + day + "x   \n");
  params.m_separator = ";";
  EXPECT_EQ(
      write_both(params, cells, 0).streamed,
      "2020-01-01;00:00:00.000 ;2020-01-01;00:00:00.000 ;2020-01-01;00:00:00.000 ;2020-01-01;00:00:00.000 ;x   \n");
  params.m_no_whitespace = true;
  const std::string bare = "2020-01-01;00:00:00.000;";
  EXPECT_EQ(write_both(params, cells, 0).streamed, bare + bare + bare + bare + "x\n");
  params.m_date_time_format.parse("dd/mm/yyyy", "hh:mm:ss", false);
  const std::string other = "01/01/2020;00:00:00;";
  EXPECT_EQ(write_both(params, cells, 0).streamed, other + other + other + other + "x\n");
}

// A table of no columns or of more than a row holds gives no line, as a row
// does; cells past the last column are dropped.
TEST(RowWriter, NoLineWithoutColumnsOrWithTooMany) {
  for (size_t n : {size_t(0), size_t(256)}) {
    cmd_params params(0, false);
    params.m_columns = columns_of(std::vector<ulong64>(n, 3));
    const both_lines lines = write_both(params, {{cell::text, CELL_TEXT, 0, "x"}}, 0);
    EXPECT_EQ(lines.streamed, "") << n;
    EXPECT_EQ(lines.whole, "") << n;
  }
  cmd_params params(0, false);
  params.m_columns = columns_of({2});
  params.m_separator = "|";
  const both_lines lines = write_both(params, {{cell::text, CELL_TEXT, 0, "a"}, {cell::number, CELL_U64, 5, ""}}, 0);
  EXPECT_EQ(lines.streamed, "a \n");
  EXPECT_EQ(lines.whole, "a \n");
}

// A quoted cell fills its place between two of the separator's own
// characters: its opening quote right after the one before it, its padding
// (and the separator's blanks on both sides) inside the quotes, its closing
// quote right before the next one; the columns after it stay where they
// are.
TEST(RowWriter, QuotedCellsFillTheirPlaceBetweenTheSeparatorCharacters) {
  const struct {
    const char* name;
    std::string separator;
    char sep_char;
    bool no_whitespace, csv;
    uint32 defaults;
    std::vector<std::string> texts;
    std::string line;
  } cases[] = {
      {"middle", " | ", '|', false, false, 0, {"x", "p|q", "y"}, "x        |\"p|q     \"| y       \n"},
      {"first", " | ", '|', false, false, 0, {"p|q", "x", "y"}, "\"p|q    \"| x        | y       \n"},
      {"last", " | ", '|', false, false, 0, {"x", "y", "say \"hi\""}, "x        | y        |\"say \"\"hi\"\"\"\n"},
      {"right", " | ", '|', false, false, CELL_RIGHT, {"x", "p|q", "y"}, "       x |\"     p|q\"|        y\n"},
      {"setters' quotes",
       " | ",
       '|',
       false,
       false,
       CELL_QUOTED,
       {"x", "a", "y"},
       "\"x      \"|\"a       \"|\"y      \"\n"},
      {"unquoted", " | ", '|', false, false, 0, {"x", "p;q", "y"}, "x        | p;q      | y       \n"},
      {"tab", "\t", 0, false, false, 0, {"x", "a\tb", "y"}, "x       \t\"a\tb   \"\ty       \n"},
      {"spaced semicolon", " ; ", 0, false, false, 0, {"x", "a; b", "y"}, "x        ;\"a; b    \"; y       \n"},
      {"no whitespace", "|", '|', true, false, 0, {"x", "p|q", "y"}, "x|\"p|q\"|y\n"},
      {"comma", ",", ',', false, true, 0, {"x", "a,b", "y"}, "x       ,\"a,b   \",y       \n"},
  };
  for (const auto& c : cases) {
    cmd_params params(0, false);
    params.m_columns = columns_of({8, 8, 8});
    params.m_header_pending = false;
    params.m_separator = c.separator;
    params.m_sep_char = c.sep_char;
    params.m_no_whitespace = c.no_whitespace;
    params.m_csv = c.csv;
    std::vector<cell> cells;
    for (const std::string& t : c.texts) cells.push_back({cell::text, CELL_TEXT, 0, t});
    const both_lines lines = write_both(params, cells, c.defaults);
    EXPECT_EQ(lines.whole, c.line) << c.name;
    EXPECT_EQ(lines.streamed, c.line) << c.name;
  }
}
