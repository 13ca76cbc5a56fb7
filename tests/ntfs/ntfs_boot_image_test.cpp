// NTFS boot geometry of the kit's volumes against fsstat.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>
#include <sys/stat.h>

#include "disk/boot_records.h"
#include "disk/raw_disk_io.h"
#include "ntfs/ntfs.h"
#include "tests/support/test_support.h"

namespace {

// Holds the boot-sector values this project decodes against the text fsstat prints for the same
// image file, one geometry per table row. For each row the image is found or created, fsstat's
// report becomes a map from label to text, and the same file is then opened as a raw disk and its
// boot sector parsed at offset 0. Most numbers are compared as decimal text, so a changed fsstat
// label or unit fails the row. A second test gives zeros, a short tail and a null disk to the
// readers and expects refusals.
struct geometry_case {
  const char* image;
  const char* size;
  uint32 cluster, sector;
};

// The kit's image when it is there, else a fresh volume of the same geometry.
std::string volume_path(const geometry_case& c, const std::string& tmp) {
  std::string kit = nesk_test::image_path(c.image);
  struct stat st;
  if (stat(kit.c_str(), &st) == 0) return kit;
  std::string path = tmp + "/" + c.image, out;
  // EXPECT lets the function go on after a failed tool, so the path comes back even then; the
  // caller's check for an empty fsstat map stops the test.
  EXPECT_EQ(nesk_test::run_capture({"truncate", "-s", c.size, path}, out), 0);
  EXPECT_EQ(nesk_test::run_capture_quiet({"mkntfs", "-F", "-q", "-f", "-T", "-c", std::to_string(c.cluster), "-s",
                                          std::to_string(c.sector), path},
                                         out),
            0);
  return path;
}

std::map<std::string, std::string> fsstat_fields(const std::string& path) {
  std::string out;
  std::map<std::string, std::string> f;
  if (nesk_test::run_capture({"fsstat", "-f", "ntfs", path}, out) != 0) return f;
  for (const std::string& line : nesk_test::split_lines(out)) {
    size_t colon = line.find(": ");
    // The first line with a label wins, so a later repeat cannot replace it. "Sector Size: 512" is
    // stored as "Sector Size" with the value "512".
    if (colon != std::string::npos && !f.count(line.substr(0, colon)))
      f[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return f;
}

// "0 - 999" gives 999, the last index and not a count, so callers add 1. Text without " - " gives
// 0.
ulong64 range_end(const std::string& range) {
  size_t dash = range.find(" - ");
  return dash == std::string::npos ? 0 : std::stoull(range.substr(dash + 3));
}

}  // namespace

TEST(NtfsBootImage, GeometryMatchesFsstat) {
  const geometry_case cases[] = {
      {"feature.img", "64M", 4096, 512},
      {"c512.img", "16M", 512, 512},
      {"r4096.img", "64M", 4096, 4096},
      {"c65536.img", "64M", 65536, 512},
  };
  std::string tmp = nesk_test::make_temp_dir("ntfs_boot");
  for (const geometry_case& c : cases) {
    SCOPED_TRACE(c.image);
    std::string path = volume_path(c, tmp);
    std::map<std::string, std::string> f = fsstat_fields(path);
    ASSERT_FALSE(f.empty());
    RAW_DISK_IO disk(path);
    ASSERT_TRUE(disk.m_opened);
    CNtfs volume;
    ASSERT_TRUE(read_ntfs_partition_boot(volume, &disk, 0));
    const NTFS_BOOT& b = volume.m_boot;
    EXPECT_TRUE(ntfs_boot_geometry_valid(b));
    // Indexing the map with an absent label yields empty text, which makes the numeric comparisons
    // below fail instead of throwing.
    EXPECT_EQ(b.oem_id(), f["OEM Name"]);
    EXPECT_EQ(std::to_string(b.bytes_per_sector()), f["Sector Size"]);
    EXPECT_EQ(std::to_string(b.cluster_size()), f["Cluster Size"]);
    EXPECT_EQ(b.cluster_size(), c.cluster);
    EXPECT_EQ(std::to_string(b.bytes_per_file_record()) + " bytes", f["Size of MFT Entries"]);
    EXPECT_EQ(std::to_string(b.bytes_per_index_record()) + " bytes", f["Size of Index Records"]);
    EXPECT_EQ(std::to_string(b.mft_cluster()), f["First Cluster of MFT"]);
    EXPECT_EQ(std::to_string(b.mft_mirror_cluster()), f["First Cluster of MFT Mirror"]);
    char serial[24];
    std::snprintf(serial, sizeof serial, "%016" PRIX64, b.volume_serial());
    EXPECT_EQ(serial, f["Volume Serial Number"]);
    EXPECT_EQ(b.total_sectors(), range_end(f["Total Sector Range"]) + 1);
    // With 4096-byte clusters and 512-byte sectors the divisor is 8; the division drops a partial
    // cluster at the end.
    EXPECT_EQ(b.total_sectors() / (b.cluster_size() / b.bytes_per_sector()), range_end(f["Total Cluster Range"]) + 1);
  }
}

TEST(NtfsBootImage, ReadFailuresAndRefusals) {
  std::string tmp = nesk_test::make_temp_dir("ntfs_boot_bad");
  std::string path = tmp + "/zero.img", out;
  ASSERT_EQ(nesk_test::run_capture({"truncate", "-s", "4096", path}, out), 0);
  RAW_DISK_IO disk(path);
  ASSERT_TRUE(disk.m_opened);
  CNtfs volume;
  EXPECT_FALSE(read_ntfs_partition_boot(volume, &disk, 0));     // all zero: refused
  // Only 96 of the 4096 bytes lie beyond offset 4000, less than one sector.
  EXPECT_FALSE(read_ntfs_partition_boot(volume, &disk, 4000));  // short read
  EXPECT_FALSE(read_ntfs_partition_boot(volume, nullptr, 0));
  FAT32_BOOT f32;
  EXPECT_FALSE(read_fat32_boot(f32, &disk, 0));
  FAT_BOOT f16;
  EXPECT_FALSE(read_fat16_boot(f16, &disk, 0));
  EXFAT_BOOT ex;
  EXPECT_FALSE(read_exfat_boot(ex, &disk, 0));
}
