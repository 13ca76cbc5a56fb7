// The partition lists of the kit's disks, checked against mmls.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "disk/partition_list.h"
#include "disk/partition_print.h"
#include "disk/raw_disk_io.h"
#include "tests/support/test_support.h"

namespace {

struct mmls_row {
  ulong64 start, length;
  std::string description;
};

bool exists(const std::string& path) { return std::ifstream(path).good(); }

// The partitions mmls lists: no unallocated space, and of the meta rows only
// the extended-partition entries (which the table walk lists as well).
std::vector<mmls_row> run_mmls(const std::string& image, uint32 sector_size) {
  std::vector<std::string> argv = {"mmls"};
  if (sector_size != 512) {
    argv.push_back("-b");
    argv.push_back(std::to_string(sector_size));
  }
  argv.push_back(image);
  std::string out;
  std::vector<mmls_row> rows;
  if (nesk_test::run_capture(argv, out) != 0) return rows;
  for (const std::string& line : nesk_test::split_lines(out)) {
    // "002:  000:000   0000002048   0000133119   0000131072   NTFS / exFAT (0x07)"
    std::istringstream in(line);
    std::string index, slot;
    ulong64 start, end, length;
    if (!(in >> index >> slot >> start >> end >> length) || index.empty() || index.back() != ':') continue;
    std::string description;
    std::getline(in >> std::ws, description);
    if (slot == "-------") continue;
    if (slot == "Meta" && description.find("Extended (0x") == std::string::npos) continue;
    rows.push_back({start, length, description});
  }
  return rows;
}

struct disk_case {
  const char* image;
  uint32 sector_size;
  size_t ntfs_partitions;
};

void PrintTo(const disk_case& c, std::ostream* os) { *os << c.image; }

}  // namespace

class KitDisks : public ::testing::TestWithParam<disk_case> {};

TEST_P(KitDisks, PartitionListMatchesMmls) {
  const disk_case& c = GetParam();
  std::string path = nesk_test::image_path(c.image);
  if (!exists(path)) GTEST_SKIP() << "no image " << path << " (run make images)";
  RAW_DISK_IO disk(path, false);
  ASSERT_TRUE(disk.m_opened);
  partition_list list;
  ASSERT_TRUE(build_partition_list(disk, list, false, false));
  std::vector<mmls_row> rows = run_mmls(path, c.sector_size);
  ASSERT_FALSE(rows.empty()) << "mmls listed nothing";

  // Every partition mmls lists is ours, with the same start, length and kind.
  std::set<size_t> matched;
  size_t ntfs = 0;
  for (const mmls_row& r : rows) {
    SCOPED_TRACE(r.description);
    size_t found = list.size();
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].m_start_sector == r.start && list[i].m_sector_count == r.length && !matched.count(i)) {
        found = i;
        break;
      }
    ASSERT_LT(found, list.size()) << "mmls partition at " << r.start << " not listed";
    matched.insert(found);
    const partition_stats& p = list[found];
    EXPECT_EQ(p.m_sector_size, c.sector_size);
    std::string scheme = partition_scheme_text(p);
    if (r.description.find("NTFS") != std::string::npos || r.description.find("Basic data") != std::string::npos) {
      EXPECT_EQ(p.m_file_system, "ntfs");
      EXPECT_NE(scheme.find("ntfs"), std::string::npos) << scheme;
    } else if (r.description.find("FAT") != std::string::npos) {
      EXPECT_EQ(p.m_file_system.compare(0, 3, "fat"), 0) << p.m_file_system;
    } else if (r.description.find("Extended") != std::string::npos) {
      EXPECT_EQ(scheme, "exten");
    }
    if (p.m_file_system == "ntfs") {
      ++ntfs;
      // The boot sector lies at the computed byte offset.
      char oem[8];
      uint32 n = sizeof(oem);
      ASSERT_TRUE(disk.read_at(oem, n, p.m_start_sector * p.m_sector_size + 3));
      EXPECT_EQ(std::string(oem, 8), "NTFS    ");
    }
  }
  EXPECT_EQ(matched.size(), list.size()) << "items that mmls does not list";
  EXPECT_EQ(ntfs, c.ntfs_partitions);
}

INSTANTIATE_TEST_SUITE_P(Images, KitDisks,
                         ::testing::Values(disk_case{"mbr.img", 512, 1}, disk_case{"ebr.img", 512, 2},
                                           disk_case{"gpt.img", 512, 2}, disk_case{"gpt4g.img", 512, 2},
                                           disk_case{"s4096.img", 4096, 1}),
                         [](const ::testing::TestParamInfo<disk_case>& info) {
                           std::string n = info.param.image;
                           return n.substr(0, n.find('.'));
                         });

TEST(KitVolume, LoneVolumeIsOneNtfsItem) {
  std::string path = nesk_test::image_path("feature.img");
  if (!exists(path)) GTEST_SKIP() << "no image " << path;
  RAW_DISK_IO disk(path, false);
  ASSERT_TRUE(disk.m_opened);
  partition_list list;
  ASSERT_TRUE(build_partition_list(disk, list, true, true));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].m_start_sector, 0u);
  EXPECT_EQ(list[0].m_file_system, "ntfs");
  // mkntfs leaves the last sector for the backup boot sector.
  EXPECT_EQ(list[0].m_sector_count, disk.get_disk_size() / 512 - 1);
}
