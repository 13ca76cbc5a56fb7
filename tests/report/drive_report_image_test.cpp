// The drive report of drives scanned through the drive-path seam: kit disks
// as sda (MBR) and sdc (GPT), a FIFO as sdb, 1 MiB of zeros as sdd. Ranges
// are checked against mmls.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "disk/drive_stats.h"
#include "disk/raw_disk_io.h"
#include "report/drive_report.h"
#include "tests/support/test_support.h"
#include "util/cmd_params.h"

namespace {

// Opens the file for reading, so an image that cannot be read counts as absent. Not for the FIFO,
// where opening would block until a writer comes.
bool exists(const std::string& path) { return std::ifstream(path).good(); }

std::string trim(const std::string& s) {
  // Strips blanks only, not tabs. A string that is empty or all blanks has no first character to
  // find and gives "".
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// A report line's cells, split at the separator and trimmed.
std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> out;
  size_t at = 0;
  // Takes the text before each bar; what follows the last bar is added after the loop. A line with
  // 14 bars gives 15 cells, and empty cells are kept so that the column numbers hold.
  for (size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1)
    out.push_back(trim(line.substr(at, bar - at)));
  out.push_back(trim(line.substr(at)));
  return out;
}

// One partition as mmls prints it, in sectors. The end is inclusive, so length is end - start + 1.
struct mmls_row {
  ulong64 start, end, length;
  std::string description;
};

std::vector<mmls_row> mmls_partitions(const std::string& image) {
  std::string out;
  std::vector<mmls_row> rows;
  // A failed mmls gives an empty list, which the callers assert against so that their loops cannot
  // pass without comparing anything.
  if (nesk_test::run_capture({"mmls", image}, out) != 0) return rows;
  for (const std::string& line : nesk_test::split_lines(out)) {
    std::istringstream in(line);
    std::string index, slot;
    mmls_row r;
    // Title and column lines fail here, because they lack an index ending in a colon or the three
    // numbers. The numbers are padded with zeros, and the stream reads them as decimal, not octal.
    if (!(in >> index >> slot >> r.start >> r.end >> r.length) || index.empty() || index.back() != ':') continue;
    // Unallocated areas and the partition tables themselves are not partitions.
    if (slot == "-------" || slot == "Meta") continue;
    std::getline(in >> std::ws, r.description);
    rows.push_back(r);
  }
  return rows;
}

// Positions of the report's columns, in the order of the header that HeaderAndMbrRows compares. A
// new column has to go into both at the same place; C_TOTAL then follows as the number of cells in
// a row.
enum {
  C_DRIVE,
  C_DRIVE_TYPE,
  C_MEDIA,
  C_GUID,
  C_SIG,
  C_TYPE,
  C_START,
  C_END,
  C_COUNT,
  C_VOL_GUID,
  C_VOL_SIG,
  C_FORMAT,
  C_MNT,
  C_LABEL,
  C_DESCRIPTION,
  C_TOTAL
};

class DriveReport : public ::testing::Test {
 protected:
  void SetUp() override {
    mbr_ = nesk_test::image_path("mbr.img");
    gpt_ = nesk_test::image_path("gpt.img");
    if (!exists(mbr_) || !exists(gpt_)) GTEST_SKIP() << "no images";
    dir_ = nesk_test::make_temp_dir("report_drives");
    ASSERT_EQ(0, symlink(mbr_.c_str(), (dir_ + "/sda").c_str()));
    ASSERT_EQ(0, mkfifo((dir_ + "/sdb").c_str(), 0644));
    ASSERT_EQ(0, symlink(gpt_.c_str(), (dir_ + "/sdc").c_str()));
    // The temporary stream closes at the end of this statement, so the file has its full size
    // before the scan.
    std::ofstream(dir_ + "/sdd", std::ios::binary) << std::string(1u << 20, '\0');
    set_physical_drive_prefix(dir_ + "/sd");
    ASSERT_TRUE(refresh_drive_stats(drives_));
    ASSERT_EQ(3u, drives_.size());
  }
  void TearDown() override {
    // The prefix outlives the fixture, so it is reset for the tests that follow.
    set_physical_drive_prefix("");
    // dir_ is still empty when SetUp skipped for lack of images, and TearDown runs even then.
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  // The report lines of drive i (header first).
  std::vector<std::string> report(size_t i, bool hex = true, bool no_whitespace = false, bool sectors = false) {
    cmd_params options(0, false);
    options.m_hex_numbers = hex;
    options.m_no_whitespace = no_whitespace;
    std::ostringstream out;
    print_drive_report(drives_[i], out, options, sectors);
    return nesk_test::split_lines(out.str());
  }
  std::string mbr_, gpt_, dir_;
  drive_stats_array drives_;
};

// The number a range cell holds ("0x..." or decimal).
ulong64 number_of(const std::string& cell) { return std::stoull(cell, nullptr, 0); }

}  // namespace

TEST_F(DriveReport, HeaderAndMbrRows) {
  std::vector<std::string> lines = report(0);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ((std::vector<std::string>{"drive", "drive_type", "media_type", "disk_or_partition_type_guid", "disk_sig",
                                      "type", "start_offset", "end_offset", "num_bytes", "vol_guid", "vol sig",
                                      "format", "mnt pt", "vol_label", "description"}),
            cells(lines[0]));
  // The header's columns are padded to their widths.
  EXPECT_EQ(0u, lines[0].find("drive       | drive_type | media_type | "));
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> c = cells(lines[i]);
    ASSERT_EQ(size_t(C_TOTAL), c.size()) << lines[i];
    EXPECT_EQ(dir_ + "/sda", c[C_DRIVE]);
    EXPECT_EQ("disk", c[C_DRIVE_TYPE]);
    EXPECT_EQ("0", c[C_MEDIA]);
    EXPECT_EQ("4e45-534b", c[C_SIG]);
    EXPECT_EQ("MBR", c[C_TYPE]);
  }
  // Every partition mmls lists is a row with its range in bytes.
  const std::vector<mmls_row> rows = mmls_partitions(mbr_);
  ASSERT_FALSE(rows.empty());
  // mmls counts 512-byte sectors, the report bytes. A partition from sector 2048 to 4095 has to
  // start at 1048576, end at 4096 * 512 - 1 = 2097151 and hold 1048576 bytes. Report rows that
  // start elsewhere are passed over; a partition without a matching row fails at seen.
  for (const mmls_row& r : rows) {
    SCOPED_TRACE(r.description);
    bool seen = false;
    for (size_t i = 1; i < lines.size(); ++i) {
      std::vector<std::string> c = cells(lines[i]);
      if (number_of(c[C_START]) != r.start * 512) continue;
      seen = true;
      EXPECT_EQ((r.end + 1) * 512 - 1, number_of(c[C_END]));
      EXPECT_EQ(r.length * 512, number_of(c[C_COUNT]));
      EXPECT_EQ("0x07", c[C_FORMAT]);
      EXPECT_EQ(0u, c[C_DESCRIPTION].find("ntfs")) << c[C_DESCRIPTION];
    }
    EXPECT_TRUE(seen);
  }
}

TEST_F(DriveReport, GptRowsCarryTypeGuidAndDescription) {
  std::vector<std::string> lines = report(1);
  const std::vector<mmls_row> rows = mmls_partitions(gpt_);
  ASSERT_FALSE(rows.empty());
  size_t partitions = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> c = cells(lines[i]);
    ASSERT_EQ(size_t(C_TOTAL), c.size()) << lines[i];
    EXPECT_EQ("GPT", c[C_TYPE]);
    for (const mmls_row& r : rows) {
      if (number_of(c[C_START]) != r.start * 512) continue;
      ++partitions;
      EXPECT_EQ((r.end + 1) * 512 - 1, number_of(c[C_END]));
      EXPECT_EQ("ebd0a0a2-b9e5-4433-87c0-68b6b72699c7", c[C_GUID]);
      EXPECT_EQ(0u, c[C_DESCRIPTION].find("Basic data partition; ntfs; sector_size: 0x0200; cluster_size: 0x"))
          << c[C_DESCRIPTION];
      // A GUID in text form is 32 hexadecimal digits and 4 hyphens.
      EXPECT_EQ(36u, c[C_VOL_GUID].size());
    }
  }
  // Equal counts, together with the match by start offset, show that no partition is left out or
  // reported twice.
  EXPECT_EQ(rows.size(), partitions);
}

TEST_F(DriveReport, DriveWithoutPartitionsAndTheNumberForms) {
  std::vector<std::string> lines = report(2);
  ASSERT_EQ(2u, lines.size());
  // The drive has no table, so a single row covers it: 1 MiB is 0x100000 bytes, and the inclusive
  // end is one less.
  EXPECT_EQ((std::vector<std::string>{dir_ + "/sdd", "disk", "0", "", "", "-", "0x00", "0x0fffff", "0x100000", "-", "-",
                                      "-", "-", "-", "-- in work --"}),
            cells(lines[1]));
  lines = report(2, false);
  ASSERT_EQ(2u, lines.size());
  std::vector<std::string> c = cells(lines[1]);
  EXPECT_EQ("0", c[C_START]);
  EXPECT_EQ("1048575", c[C_END]);
  EXPECT_EQ("1048576", c[C_COUNT]);
  lines = report(2, true, false, true);
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("start_sector", cells(lines[0])[C_START]);
  EXPECT_EQ("0x0800", cells(lines[1])[C_END]);
  // Without whitespace the header has no padding.
  lines = report(2, true, true);
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(std::string::npos, lines[0].find("  ")) << lines[0];
  EXPECT_EQ(0u, lines[0].find("drive | drive_type | media_type | disk_or_partition_type_guid | disk_sig | type | "))
      << lines[0];
}

// A 4096-byte-sector table on a reader of 512-byte sectors: the ranges are
// in the partition's own sectors.
TEST(DriveReportSectors, RangesUseThePartitionsSectorSize) {
  const std::string s4096 = nesk_test::image_path("s4096.img");
  if (!exists(s4096)) GTEST_SKIP() << "no image";
  RAW_DISK_IO reader(s4096);
  drive_stats drive;
  ASSERT_TRUE(fill_drive_record(drive, reader, 0xFFFF, "disk"));
  std::string out;
  ASSERT_EQ(0, nesk_test::run_capture({"mmls", "-b", "4096", s4096}, out));
  // A length of zero means that no NTFS line was found, which the assertion after the loop
  // catches.
  mmls_row ntfs{0, 0, 0, ""};
  for (const std::string& line : nesk_test::split_lines(out)) {
    std::istringstream in(line);
    std::string index, slot;
    mmls_row r;
    if (!(in >> index >> slot >> r.start >> r.end >> r.length) || slot == "-------" || slot == "Meta") continue;
    if (line.find("NTFS") != std::string::npos) ntfs = r;
  }
  ASSERT_NE(0u, ntfs.length) << out;
  for (bool sectors : {false, true}) {
    cmd_params options(0, false);
    std::ostringstream report;
    print_drive_report(drive, report, options, sectors);
    bool seen = false;
    for (const std::string& line : nesk_test::split_lines(report.str())) {
      std::vector<std::string> c = cells(line);
      // The header has as many cells as a row, so the description is what singles out the NTFS
      // partition.
      if (c.size() != size_t(C_TOTAL) || c[C_DESCRIPTION].compare(0, 4, "ntfs") != 0) continue;
      seen = true;
      // mmls ran with 4096-byte sectors, so its numbers hold as they are in sector mode and are
      // multiplied by 4096 for bytes: sector 256 is byte 1048576. Using the reader's 512 instead
      // would put the range off by a factor of eight.
      const ulong64 unit = sectors ? 1 : 4096;
      EXPECT_EQ(ntfs.start * unit, number_of(c[C_START])) << line;
      EXPECT_EQ((ntfs.end + 1) * unit - 1, number_of(c[C_END])) << line;
      EXPECT_EQ(ntfs.length * unit, number_of(c[C_COUNT])) << line;
    }
    EXPECT_TRUE(seen) << report.str();
  }
}
