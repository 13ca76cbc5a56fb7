// Rows written as CSV are read back by python3's csv module: every row has
// the header's column count and every text cell its sanitised value.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "report/column_table.h"
#include "report/row_writer.h"
#include "tests/support/test_support.h"
#include "util/text_lines.h"

namespace {

const char k_reader[] =
    "import csv, sys\n"
    "with open(sys.argv[1], newline='') as f:\n"
    "    for row in csv.reader(f):\n"
    "        print('\\t'.join([str(len(row))] + row))\n";

// A cell reads back as its text with line breaks marked: the separator is
// quoted, never changed.
std::string sanitised(std::string text) { return mark_all_newlines(text); }

TEST(ColumnTableCsv, PythonCsvReaderGetsEveryCellBack) {
  const std::vector<std::string> texts = {"a,b",          "say \"hi\"", "\"lead", "cr\rhere", "lf\nhere",
                                          "crlf\r\nhere", "a|b",        "\"",     "\"\"",     "{\"k\":1}",
                                          "mix\r,\n\"",   "",           "plain"};
  for (uint32 flags : {0u, 0x8000u}) {
    cmd_params params(0, false);
    params.m_columns = {jx_variant_lite("n", 0), jx_variant_lite("text", 0), jx_variant_lite("tail", 0)};
    std::string separator = ",";
    params.set_csv_separator(separator, true);
    params.m_csv = true;
    params.m_hex_numbers = false;
    const std::string dir = nesk_test::make_temp_dir("coltable");
    const std::string path = dir + "/rows.csv";
    {
      std::ofstream out(path, std::ios::binary);
      for (size_t k = 0; k < texts.size(); ++k) {
        column_row row(3, false, flags);
        row.set_number(0, k, 8, 0);
        row.set_text(1, texts[k], 11, 0);
        row.set_string(2, "end", 0);
        write_column_row(out, row, params);
      }
    }
    std::string got;
    EXPECT_EQ(nesk_test::run_capture_quiet({"python3", "-c", k_reader, path}, got), 0);
    std::remove(path.c_str());
    rmdir(dir.c_str());
    const std::vector<std::string> lines = nesk_test::split_lines(got);
    ASSERT_EQ(lines.size(), texts.size() + 1) << got;
    EXPECT_EQ(lines[0], "3\tn\ttext\ttail");
    for (size_t k = 0; k < texts.size(); ++k)
      EXPECT_EQ(lines[k + 1], "3\t" + std::to_string(k) + "\t" + sanitised(texts[k]) + "\tend")
          << "flags " << flags << " text " << k;
  }
}

// Padded tables read as a standard reader reads them: each file (argv[1],
// argv[3], ...) split at the separator's own character (the argument after
// it), blanks kept, strict about what follows a closing quote. Each row:
// its cell count, then its cells without their padding blanks; a line "#"
// before each file's rows.
const char k_strict_reader[] =
    "import csv, sys\n"
    "for name, sep in zip(sys.argv[1::2], sys.argv[2::2]):\n"
    "    print('#')\n"
    "    with open(name, newline='') as f:\n"
    "        for row in csv.reader(f, delimiter=sep, strict=True):\n"
    "            print('\\x1f'.join([str(len(row))] + [c.strip(' ') for c in row]))\n";

// Every padded table, by its separator: each quoted cell is one cell to a
// reader splitting at the separator's character, written whole by a row or
// a cell at a time, in the first, a middle and the last column, left- or
// right-aligned, with the setters' quotes or without.
TEST(ColumnTableCsv, PaddedQuotedCellsAreOneCellToAStandardReader) {
  const std::vector<std::string> texts = {
      "p|q.txt",     "a,b.txt",  "p;q.txt",   "tab\there", "quote\"name.txt", "\"lead.txt",
      "line\nbreak", "cr\rname", "{\"k\":1}", "",          "plain",           "a text longer than its column"};
  const struct {
    const char* name;
    std::string separator;
    char sep_char;
    std::string delimiter;
    bool no_whitespace, csv;
  } tables[] = {
      {"default", " | ", '|', "|", false, false},       {"tab", "\t", 0, "\t", false, false},
      {"tab, per-path", "\t", '|', "\t", false, false}, {"comma", ",", ',', ",", false, true},
      {"semicolon", " ; ", 0, ";", false, false},       {"no whitespace", "|", '|', "|", true, false},
  };
  const std::string dir = nesk_test::make_temp_dir("coltable");
  std::vector<std::string> argv = {"python3", "-c", k_strict_reader}, names;
  for (const auto& t : tables) {
    for (uint32 flags : {0u, uint32(CELL_QUOTED)}) {
      names.push_back(std::string(t.name) + (flags ? ", quoted" : ""));
      cmd_params params(0, false);
      params.m_columns = {jx_variant_lite("text", 14), jx_variant_lite("n", 4), jx_variant_lite("mid", 16),
                          jx_variant_lite("right", 12), jx_variant_lite("last", 10)};
      if (t.no_whitespace)
        for (jx_variant_lite& c : params.m_columns) c.m_number = 0;
      params.m_separator = t.separator;
      params.m_sep_char = t.sep_char;
      params.m_no_whitespace = t.no_whitespace;
      params.m_csv = t.csv;
      params.m_hex_numbers = false;
      params.m_header_pending = true;
      const std::string path = dir + "/rows" + std::to_string(names.size()) + ".csv";
      std::ofstream out(path, std::ios::binary);
      for (const std::string& text : texts) {
        column_row row(5, false, flags);
        row.set_text(0, text, CELL_TEXT, 0);
        row.set_number(1, 7, CELL_U32, 0);
        row.set_text(2, text, CELL_TEXT, 0);
        row.set_text(3, text, CELL_TEXT, CELL_RIGHT);
        row.set_text(4, text, CELL_TEXT, 0);
        write_column_row(out, row, params);
        streamed_row line(out, params, flags);
        line.cells().text(text);
        line.cells().number(7, CELL_U32);
        line.cells().text(text);
        line.cells().text(text, CELL_RIGHT);
        line.cells().text(text);
        line.finish();
      }
      argv.insert(argv.end(), {path, t.delimiter});
    }
  }
  std::string got;
  EXPECT_EQ(nesk_test::run_capture_quiet(argv, got), 0) << got;
  std::filesystem::remove_all(dir);
  const std::vector<std::string> lines = nesk_test::split_lines(got);
  const size_t per_table = 2 * texts.size() + 2;
  ASSERT_EQ(lines.size(), names.size() * per_table) << got;
  for (size_t n = 0; n < names.size(); ++n) {
    SCOPED_TRACE(names[n]);
    const size_t at = n * per_table;
    EXPECT_EQ(lines[at], "#");
    EXPECT_EQ(lines[at + 1], "5\x1ftext\x1fn\x1fmid\x1fright\x1flast");
    for (size_t k = 0; k < texts.size(); ++k) {
      const std::string cell = sanitised(texts[k]);
      const std::string want = "5\x1f" + cell +
                               "\x1f"
                               "7\x1f" +
                               cell + "\x1f" + cell + "\x1f" + cell;
      EXPECT_EQ(lines[at + 2 * k + 2], want) << "row of text " << k;
      EXPECT_EQ(lines[at + 2 * k + 3], want) << "streamed line of text " << k;
    }
  }
}

}  // namespace
