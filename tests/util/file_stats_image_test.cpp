// Byte statistics of a file of the feature image (its content as icat gives
// it) against python, and its searches against the bytes themselves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tests/support/test_support.h"
#include "tests/util/file_stats_oracle.h"
#include "util/file_stats.h"

TEST(FileStatsImage, DataFileOfTheFeatureImage) {
  const std::string image = nesk_test::image_path("feature.img");
  if (!std::filesystem::exists(image)) GTEST_SKIP() << "feature image not built";
  std::string inode;
  ASSERT_EQ(nesk_test::run_capture({"ifind", "-f", "ntfs", "-n", "/Users/alice/Documents/data.bin", image}, inode), 0);
  while (!inode.empty() && (inode.back() == '\n' || inode.back() == '\r')) inode.pop_back();
  ASSERT_FALSE(inode.empty());
  std::string content;
  ASSERT_EQ(nesk_test::run_capture({"icat", "-f", "ntfs", image, inode}, content), 0);
  ASSERT_EQ(content.size(), 100000u);

  const std::string dir = nesk_test::make_temp_dir("nesk_fstats_img_");
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/data.bin";
  std::ofstream(path, std::ios::binary).write(content.data(), std::streamsize(content.size()));
  std::vector<nesk_test::python_stats> want;
  ASSERT_TRUE(nesk_test::python_file_stats({path}, want));

  FILE_STATS fs(path, true);
  ASSERT_TRUE(fs.m_has_stats);
  nesk_test::expect_same_stats(fs, want[0]);
  // The content is a cipher stream: it passes as random.
  EXPECT_TRUE(fs.is_random());
  std::ostringstream os;
  fs.print(os);
  EXPECT_NE(os.str().find("Data considered 'random'"), std::string::npos) << os.str();

  // A pattern across the first window border and one of 4096 bytes.
  for (size_t at : {4090u, 50000u}) {
    const size_t len = at == 4090 ? 12 : 4096;
    ulong64 r = 0;
    ASSERT_TRUE(fs.find(byte_array(content.begin() + long(at), content.begin() + long(at + len)), r, 0, -1));
    EXPECT_EQ(r, ulong64(content.find(content.substr(at, len))));
  }
  std::filesystem::remove_all(dir);
}
