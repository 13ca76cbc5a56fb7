// A stop while the walker scans a volume's clusters ends the run promptly:
// on a sparse volume of 1 TiB made in the test's folder (the uncut scan of
// its free clusters takes minutes), SIGTERM sent once the scan has read a
// gigabyte ends the run within seconds, status 128 + 15, the stop said.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/sparse_volume.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::file_contents;
using walker_test::running_walker;

struct ScanStops : walker_test::walker_folder_test {};

// The free clusters searched for records, alone and after the $MFT's
// entries: the stop ends the scan at its next piece, and the run says how
// far its rows got.
TEST_F(ScanStops, AStopEndsAScanOfTheVolumesClusters) {
  const std::string image = path("volume.img");
  std::string why;
  if (!nesk_test::make_sparse_volume(image, 1ull << 40, why))
    GTEST_SKIP() << "no sparse NTFS volume of 1 TiB can be made here: " << why;
  const std::string rows = path("rows.csv");
  const struct {
    const char* word;
    std::string said;  // a pattern of standard error
  } scans[] = {
      {"-filter_unalloc_clusters", "brimlock32: stopped by SIGTERM before any entry was written\n"},
      {"-filter_all_clusters", "brimlock32: stopped by SIGTERM; the rows of \\d+ entries were written to " +
                                   std::regex_replace(rows, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "\n"},
  };
  for (const auto& s : scans) {
    SCOPED_TRACE(s.word);
    std::filesystem::remove(rows);
    running_walker run({"-image", image, s.word, "-csv", "-quiet", "-outfile", rows}, m_dir, false);
    ASSERT_GT(run.pid, 0);
    // The scan has begun once the walker has read a gigabyte: the rest of
    // the run reads a few megabytes.
    while (run.bytes_read() < (1ull << 30)) {
      ASSERT_EQ(run.end_within(0), -2) << file_contents(run.err_path);
      usleep(1000);
    }
    ASSERT_EQ(kill(run.pid, SIGTERM), 0);
    EXPECT_EQ(run.end_within(10), 128 + SIGTERM);
    const std::string said = file_contents(run.err_path);
    EXPECT_TRUE(std::regex_match(said, std::regex(s.said))) << said;
  }
}

}  // namespace
