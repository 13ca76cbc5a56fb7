// Rows written as CSV are read back by python3's csv module: every row has
// the header's column count and every text cell its sanitised value.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "report/column_table.h"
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

}  // namespace
