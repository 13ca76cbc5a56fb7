// The nesk program itself through a data viewer on a virtual display: a file
// is selected, its "normal data" tab brought up, "End" clicked and the stream
// exported under a typed name; Find on the $MFT from past its last record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "tests/support/test_support.h"

namespace {

using nesk_test::nesk_path;

// The two numbers after label in the driver's output.
bool numbers_after(const std::string& out, const std::string& label, long& a, long& b) {
  const size_t at = out.find(label);
  if (at == std::string::npos) return false;
  std::istringstream in(out.substr(at + label.size()));
  return static_cast<bool>(in >> a >> b);
}

TEST(NeskViewerProgram, EndShowsTheLastLinesAndExportWritesTheStream) {
  const std::string nesk = nesk_path();
  ASSERT_EQ(access(nesk.c_str(), X_OK), 0) << nesk;
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  const std::string out_dir = cwd;
  const std::string dir = nesk_test::make_temp_dir("viewerprog");
  const std::string image = nesk_test::image_path("feature.img");
  std::string out;
  const int rc = nesk_test::run_drive(std::string(NESK_SOURCE_DIR) + "/tests/viewers/drive_nesk_viewer.sh",
                                      {nesk, image, dir + "/data.out", out_dir}, out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("exit: 0"), std::string::npos) << out;
  // The bar's trough: below the thumb at the start, above it after "End".
  long start_top = 0, start_bottom = 0, end_top = 0, end_bottom = 0;
  ASSERT_TRUE(numbers_after(out, "trough start: ", start_top, start_bottom)) << out;
  ASSERT_TRUE(numbers_after(out, "trough end: ", end_top, end_bottom)) << out;
  EXPECT_GE(start_top - end_top, 5) << out;
  EXPECT_GE(start_bottom - end_bottom, 5) << out;
  // The export: the bytes of data.bin (record 84), as icat gives them.
  std::string icat;
  ASSERT_EQ(nesk_test::run_capture_quiet({"icat", image, "84"}, icat), 0);
  EXPECT_EQ(nesk_test::file_contents(dir + "/data.out"), icat);
}

// The examiner's steps on the $MFT: Goto an offset past its last record,
// FindString "FILE". The search goes past the end and on from the start:
// the box that says so is kept as nesk_find_status.png, and the view stands
// at the stream's first record, where it stood when the tab came up.
TEST(NeskViewerProgram, FindGoesOnFromTheStartAfterTheEnd) {
  const std::string nesk = nesk_path();
  ASSERT_EQ(access(nesk.c_str(), X_OK), 0) << nesk;
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  const std::string image = nesk_test::image_path("feature.img");
  // No record starts after the offset: the only matches lie before it.
  std::string mft;
  ASSERT_EQ(nesk_test::run_capture_quiet({"icat", image, "0"}, mft), 0);
  const size_t offset = 0x502c01;
  ASSERT_EQ(mft.find("FILE", offset), std::string::npos);
  ASSERT_EQ(mft.find("FILE"), 0u);
  std::string out;
  const int rc = nesk_test::run_drive(std::string(NESK_SOURCE_DIR) + "/tests/viewers/drive_nesk_find.sh",
                                      {nesk, image, "0x502c01", "FILE", cwd}, out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("exit: 0"), std::string::npos) << out;
  long start_top = 0, start_bottom = 0, at_top = 0, at_bottom = 0, found_top = 0, found_bottom = 0;
  ASSERT_TRUE(numbers_after(out, "trough start: ", start_top, start_bottom)) << out;
  ASSERT_TRUE(numbers_after(out, "trough at offset: ", at_top, at_bottom)) << out;
  ASSERT_TRUE(numbers_after(out, "trough after find: ", found_top, found_bottom)) << out;
  // Goto took the thumb down; the hit brought it back to the top.
  EXPECT_GE(start_top - at_top, 5) << out;
  EXPECT_EQ(found_top, start_top) << out;
  EXPECT_EQ(found_bottom, start_bottom) << out;
}

}  // namespace
