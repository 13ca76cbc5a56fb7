// brimlock32's "-timeformat" takes a fraction of 3 to 9 digits, no fewer
// and no more: a pattern of 2 or 10 x is refused with the walker's reason
// and status 1, nothing written; one of 3 or 9 x prints each time with
// that many digits of the second.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/table_text.h"
#include "tests/support/test_support.h"

namespace {

TEST(TimeFormatDigits, ThreeToNineDigitsOfTheSecond) {
  const std::string dir = nesk_test::make_temp_dir("time_format_digits");
  const std::string usage = "(hh:mm:ss, or hh:mm:ss.xxx with 3 to 9 x)";
  const struct {
    size_t digits;
    int status;
  } cases[] = {{2, 1}, {3, 0}, {9, 0}, {10, 1}};
  for (const auto& c : cases) {
    const std::string pattern = "hh:mm:ss." + std::string(c.digits, 'x');
    SCOPED_TRACE(pattern);
    const walker_test::run_result run = walker_test::walker({"-image", nesk_test::image_path("feature.img"), "-csv",
                                                             "-quiet", "-filter_inode", "5", "-timeformat", pattern},
                                                            dir);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status != 0) {
      EXPECT_EQ(run.err, "brimlock32: -timeformat \"" + pattern + "\": not a time pattern " + usage +
                             "; expected -timeformat PATTERN " + usage + "\nbrimlock32: try 'brimlock32 --help'\n");
      EXPECT_EQ(run.out, "");
      continue;
    }
    EXPECT_EQ(run.err, "");
    // Every time the rows print has the pattern's digits of the second.
    const std::vector<std::string> lines = nesk_test::split_lines(run.out);
    ASSERT_GE(lines.size(), 2u);
    const std::vector<std::string> titles = nesk_test::table_cells(lines[0], ',');
    const int time = nesk_test::cell_index(titles, " time-utc");
    ASSERT_GE(time, 0);
    const std::regex shape(" \\d\\d:\\d\\d:\\d\\d\\.\\d{" + std::to_string(c.digits) + "}");
    size_t timed = 0;
    for (size_t l = 1; l < lines.size(); ++l) {
      const std::string cell = nesk_test::table_cells(lines[l], ',').at(size_t(time));
      if (cell == " ") continue;
      EXPECT_TRUE(std::regex_match(cell, shape)) << cell;
      ++timed;
    }
    EXPECT_GT(timed, 0u);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
