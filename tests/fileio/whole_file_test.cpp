#include "fileio/whole_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/test_support.h"

namespace {

std::string make_file(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

}  // namespace

TEST(WholeFile, ReadsTheHeadUpToTheMaximum) {
  std::string dir = nesk_test::make_temp_dir("nesk_whole_");
  std::string ten = make_file(dir, "ten",
                              std::string("0123\0"
                                          "56789",
                                          10));
  std::string empty = make_file(dir, "empty", "");
  struct {
    std::string path;
    uint32 maximum;
    bool ok;
    std::string want;
  } cases[] = {
      {ten, 16, true,
       std::string("0123\0"
                   "56789",
                   10)},
      {ten, 4, true, "0123"},
      {ten, 0, false, ""},
      {empty, 16, false, ""},
      {"", 16, false, ""},
      {dir + "/missing", 16, false, ""},
  };
  for (const auto& c : cases) {
    byte_array bytes{1, 2, 3};
    std::string text = "stale";
    EXPECT_EQ(read_file_bytes(bytes, c.path, c.maximum), c.ok) << c.path;
    EXPECT_EQ(read_file_text(text, c.path, c.maximum), c.ok) << c.path;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.want);
    EXPECT_EQ(text, c.want);
  }
}

TEST(WholeFile, ReadingLeavesTheFileAsItWas) {
  std::string dir = nesk_test::make_temp_dir("nesk_whole_");
  std::string path = make_file(dir, "keep", "abc");
  std::string text;
  ASSERT_TRUE(read_file_text(text, path, 2));
  EXPECT_EQ(text, "ab");
  std::ifstream in(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "abc");
}
