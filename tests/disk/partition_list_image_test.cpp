// The partition lists of the kit's disks, checked against mmls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "disk/gpt.h"
#include "disk/partition_list.h"
#include "disk/partition_print.h"
#include "disk/raw_disk_io.h"
#include "tests/support/console_capture.h"
#include "tests/support/test_support.h"

namespace {

struct mmls_row {
  ulong64 start, length;
  std::string description;
};

bool exists(const std::string& path) { return std::ifstream(path).good(); }

// The partitions mmls lists: no unallocated space, and of the meta rows only
// the extended-partition entries (which the table walk lists as well).
// table_type: mmls's -t (it reads a damaged GPT's backup only when told the
// table is a GPT).
std::vector<mmls_row> run_mmls(const std::string& image, uint32 sector_size, const char* table_type = nullptr) {
  std::vector<std::string> argv = {"mmls"};
  if (table_type) {
    argv.push_back("-t");
    argv.push_back(table_type);
  }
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

// Every partition mmls lists is in our list, with the same start, length
// and kind, and nothing else is.
void expect_list_matches_mmls(const std::string& path, uint32 sector_size, size_t ntfs_partitions,
                              const char* table_type = nullptr) {
  RAW_DISK_IO disk(path);
  ASSERT_TRUE(disk.m_opened);
  partition_list list;
  ASSERT_TRUE(build_partition_list(disk, list, false, false));
  std::vector<mmls_row> rows = run_mmls(path, sector_size, table_type);
  ASSERT_FALSE(rows.empty()) << "mmls listed nothing";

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
    EXPECT_EQ(p.m_sector_size, sector_size);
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
  EXPECT_EQ(ntfs, ntfs_partitions);
}

}  // namespace

class KitDisks : public ::testing::TestWithParam<disk_case> {};

TEST_P(KitDisks, PartitionListMatchesMmls) {
  const disk_case& c = GetParam();
  std::string path = nesk_test::image_path(c.image);
  if (!exists(path)) GTEST_SKIP() << "no image " << path << " (run make images)";
  expect_list_matches_mmls(path, c.sector_size, c.ntfs_partitions);
}

// A GPT disk whose primary header is damaged is read from the backup header
// in its last sector, as mmls reads it, and the log says so.
TEST(DamagedGpt, PrimaryHeaderDamagedReadsTheBackup) {
  const std::string image = nesk_test::image_path("gpt.img");
  if (!exists(image)) GTEST_SKIP() << "no image " << image << " (run make images)";
  const std::string dir = nesk_test::make_temp_dir("gpt_backup");
  const std::string path = dir + "/disk.img";
  struct {
    const char* what;
    ulong64 offset;  // of the damage
    std::string bytes;
  } damages[] = {
      {"signature", 512, "EFI_PART"},
      {"header CRC", 512 + 16, std::string(4, '\0')},
      {"whole sector", 512, std::string(512, '\0')},
  };
  std::string out;
  for (const auto& d : damages) {
    SCOPED_TRACE(d.what);
    ASSERT_EQ(nesk_test::run_capture({"cp", "--sparse=always", image, path}, out), 0);
    {
      std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
      f.seekp(std::streamoff(d.offset));
      f.write(d.bytes.data(), std::streamsize(d.bytes.size()));
    }
    nesk_test::console_capture console;
    expect_list_matches_mmls(path, 512, 2, "gpt");
    RAW_DISK_IO disk(path);
    gpt_header hdr;
    uint32 ss = 0;
    ASSERT_TRUE(read_gpt_header(disk, hdr, ss));
    EXPECT_EQ(ss, 512u);
    const ulong64 last = disk.get_disk_size() / 512 - 1;
    EXPECT_EQ(hdr.m_my_lba, last);
    EXPECT_NE(console.take_err().find("backup header at LBA " + std::to_string(last)), std::string::npos);
  }
  // With the backup damaged too there is no table.
  {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(std::streamoff((RAW_DISK_IO(path).get_disk_size() / 512 - 1) * 512));
    f.write("EFI_PART", 8);
  }
  RAW_DISK_IO disk(path);
  partition_list list;
  EXPECT_FALSE(build_partition_list_gpt(disk, list, false));
  EXPECT_TRUE(list.empty());
  std::filesystem::remove_all(dir);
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
  RAW_DISK_IO disk(path);
  ASSERT_TRUE(disk.m_opened);
  partition_list list;
  ASSERT_TRUE(build_partition_list(disk, list, true, true));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].m_start_sector, 0u);
  EXPECT_EQ(list[0].m_file_system, "ntfs");
  // mkntfs leaves the last sector for the backup boot sector.
  EXPECT_EQ(list[0].m_sector_count, disk.get_disk_size() / 512 - 1);
}

namespace {

void put_entry(std::vector<char>& sector, int slot, byte type, uint32 start, uint32 count) {
  byte* e = reinterpret_cast<byte*>(sector.data()) + 446 + 16 * slot;
  e[4] = type;
  for (int i = 0; i < 4; ++i) {
    e[8 + i] = byte(start >> (8 * i));
    e[12 + i] = byte(count >> (8 * i));
  }
}

void write_sector(const std::string& path, const std::vector<char>& sector, ulong64 number) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(std::streamoff(number * 512));
  f.write(sector.data(), std::streamsize(sector.size()));
}

}  // namespace

// A disk partitioned the old way: an NTFS volume at the first-track offset
// (sector 63) and an extended partition further on. The table walk puts a
// guessed item for the volume at 63 in front of the list, covering the space
// up to the extended partition.
TEST(GuessedVolume, NtfsAtSector63BeforeAnExtendedPartition) {
  const uint32 ntfs_start = 63, ntfs_count = 16384, ext_start = 20480, ext_count = 12288, logical_rel = 2048,
               logical_count = 8192;
  std::string dir = nesk_test::make_temp_dir("guess63");
  std::string disk_path = dir + "/disk.img", vol_path = dir + "/vol.img", out;
  ASSERT_EQ(
      nesk_test::run_capture({"truncate", "-s", std::to_string((ext_start + ext_count) * 512ull), disk_path}, out), 0);
  ASSERT_EQ(nesk_test::run_capture({"truncate", "-s", std::to_string(ntfs_count * 512ull), vol_path}, out), 0);
  ASSERT_EQ(
      nesk_test::run_capture_quiet({"mkntfs", "-F", "-q", "-f", "-p", "63", "-H", "255", "-S", "63", vol_path}, out),
      0);
  ASSERT_EQ(nesk_test::run_capture_quiet(
                {"dd", "if=" + vol_path, "of=" + disk_path, "bs=512", "seek=63", "conv=notrunc", "status=none"}, out),
            0);
  std::vector<char> mbr(512, 0), ebr(512, 0);
  put_entry(mbr, 0, 0x07, ntfs_start, ntfs_count);
  put_entry(mbr, 1, 0x05, ext_start, ext_count);
  put_entry(ebr, 0, 0x83, logical_rel, logical_count);
  for (std::vector<char>* s : {&mbr, &ebr}) {
    (*s)[510] = char(0x55);
    (*s)[511] = char(0xAA);
  }
  write_sector(disk_path, mbr, 0);
  write_sector(disk_path, ebr, ext_start);

  // mmls reads the same table.
  std::vector<mmls_row> rows = run_mmls(disk_path, 512);
  std::set<ulong64> starts;
  for (const mmls_row& r : rows) starts.insert(r.start);
  EXPECT_EQ(starts, (std::set<ulong64>{ntfs_start, ext_start, ext_start + logical_rel}));

  RAW_DISK_IO disk(disk_path);
  ASSERT_TRUE(disk.m_opened);
  partition_list list;
  ASSERT_TRUE(build_partition_list(disk, list, false, false));
  ASSERT_EQ(list.size(), 4u);
  // The guessed item, then the table's items in table order.
  EXPECT_EQ(list[0].m_start_sector, ntfs_start);
  EXPECT_EQ(list[0].m_sector_count, ext_start - ntfs_start);
  EXPECT_EQ(list[0].m_sector_size, 512u);
  // Guessed with the chain's last data type (0x83) and the guess bit; the
  // file-system pass then finds the volume and gives it NTFS's type.
  EXPECT_EQ(list[0].m_type, 0x07);
  EXPECT_EQ(list[0].m_file_system, "ntfs");
  EXPECT_EQ(list[1].m_start_sector, ntfs_start);
  EXPECT_EQ(list[1].m_sector_count, ntfs_count);
  EXPECT_EQ(list[1].m_type, 0x07);
  EXPECT_EQ(list[1].m_file_system, "ntfs");
  EXPECT_EQ(list[2].m_start_sector, ext_start);
  EXPECT_EQ(list[2].m_type, 0x05);
  EXPECT_EQ(list[3].m_start_sector, ext_start + logical_rel);
  EXPECT_EQ(list[3].m_sector_count, logical_count);
  EXPECT_EQ(list[3].m_type, 0x83);

  // Without a volume at 63 there is no guess.
  write_sector(disk_path, std::vector<char>(512, 0), ntfs_start);
  RAW_DISK_IO bare(disk_path);
  ASSERT_TRUE(build_partition_list(bare, list, false, false));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].m_type, 0x07);
  EXPECT_EQ(list[0].m_file_system, "");
}
