// Drive records from crafted disks: GPT headers at other sector sizes and
// entry arrays placed away from the usual spot, and the first-sector form.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "disk/drive_stats.h"
#include "disk/gpt.h"
#include "disk/raw_disk_io.h"
#include "tests/disk/disk_test_util.h"
#include "util/digests.h"

using namespace disk_test;

namespace {

// A GPT disk of sectors of ss bytes with its entry array at LBA entries_lba.
std::vector<byte> make_gpt_disk(uint32 ss, uint32 entries_lba, uint32 count) {
  const uint32 esize = 128;
  // The image has 64 sectors; the entry array must fit between entries_lba and the end, or the
  // copy below writes past the vector.
  std::vector<byte> img(size_t(ss) * 64);
  // The protective MBR entry: type 0xEE, from sector 1 over the remaining 63. It also sets the
  // 0xAA55 signature.
  put_entry(img, 0, 0, 0xEE, 1, 63);
  put32(img, 440, 0x4e45534b);
  std::vector<byte> entries(size_t(count) * esize);
  std::array<byte, 16> guid;
  gpt_guid_from_text("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", guid);
  for (uint32 i = 0; i < 2; ++i) {
    memcpy(&entries[size_t(i) * 3 * esize], guid.data(), 16);  // entries 0 and 3 in use
    entries[size_t(i) * 3 * esize + 16] = byte(0x40 + i);
    // First and last LBA of the partition: 40 to 47 for entry 0, 48 to 55 for entry 3.
    put64(entries, size_t(i) * 3 * esize + 32, 40 + i * 8);
    put64(entries, size_t(i) * 3 * esize + 40, 47 + i * 8);
  }
  memcpy(&img[size_t(entries_lba) * ss], entries.data(), entries.size());
  const size_t h = ss;
  memcpy(&img[h], "EFI PART", 8);
  put32(img, h + 8, 0x10000);
  put32(img, h + 12, 92);
  put64(img, h + 24, 1);
  for (int i = 0; i < 16; ++i) img[h + 56 + i] = byte(0xD0 + i);
  put64(img, h + 72, entries_lba);
  put32(img, h + 80, count);
  put32(img, h + 84, esize);
  // The order matters: the header CRC covers its first 92 bytes, which include this entry CRC at
  // 88, and it is computed while its own field at 16 is still zero.
  put32(img, h + 88, crc32_buffer(entries.data(), int32(entries.size())));
  put32(img, h + 16, crc32_buffer(&img[h], int32(92)));
  return img;
}

}  // namespace

TEST(DriveHeaders, GptAtTheProbedSectorSizeAndTheHeadersEntryOffset) {
  struct {
    uint32 ss, entries_lba;
  } cases[] = {{512, 2}, {512, 5}, {4096, 2}, {4096, 3}, {8192, 2}, {16384, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ss * 100 + c.entries_lba);
    // Each case overwrites the same image file; the reader of the previous case is already gone by
    // then.
    const std::string path = write_image(make_gpt_disk(c.ss, c.entries_lba, 8), "gpt_headers.img");
    RAW_DISK_IO reader(path);
    drive_stats d;
    ASSERT_TRUE(read_disk_partition_headers(d, reader));
    EXPECT_EQ(0x4e45534bu, d.m_disk_signature);
    EXPECT_TRUE(d.m_has_mbr_signature);
    ASSERT_TRUE(d.m_is_gpt);
    EXPECT_EQ(c.ss, d.m_gpt_sector_size);
    ASSERT_EQ(16u, d.m_disk_guid.size());
    EXPECT_EQ(0xD0, d.m_disk_guid[0]);
    EXPECT_EQ(0xDF, d.m_disk_guid[15]);
    const ulong64 table = ulong64(c.entries_lba) * c.ss;
    ASSERT_EQ(2u, d.m_gpt_entries.size());
    // Counted first, because the operator[] used below would insert a missing key instead of
    // failing.
    ASSERT_EQ(1u, d.m_gpt_entries.count(table));
    ASSERT_EQ(1u, d.m_gpt_entries.count(table + 3 * 128));
    // Entry 3 was built with i = 1, so its byte 16 is 0x40 + 1.
    EXPECT_EQ(0x41, d.m_gpt_entries[table + 3 * 128][16]);
  }
}

TEST(DriveHeaders, BadGptHeaderKeepsTheFirstSectorOnly) {
  std::vector<byte> img = make_gpt_disk(512, 2, 8);
  img[512 + 16] ^= 1;  // header CRC
  const std::string path = write_image(img, "gpt_bad_crc.img");
  RAW_DISK_IO reader(path);
  drive_stats d;
  ASSERT_TRUE(read_disk_partition_headers(d, reader));
  // The flag comes from the 0xEE entry in sector 0, so it stays set although the GPT header is
  // rejected.
  EXPECT_TRUE(d.m_is_gpt);
  EXPECT_TRUE(d.m_disk_guid.empty());
  EXPECT_TRUE(d.m_gpt_entries.empty());
  // An empty path opens nothing, so not even sector 0 can be read.
  RAW_DISK_IO closed{std::string()};
  EXPECT_FALSE(read_disk_partition_headers(d, closed));
}

TEST(DriveHeaders, FromBuffer) {
  std::vector<byte> img = make_gpt_disk(512, 2, 8);
  drive_stats d;
  EXPECT_FALSE(read_disk_headers_from_buffer(d, nullptr, 1024, true));
  {
    // Allocated at exactly 511 bytes, so a memory checker can catch a read of byte 511.
    std::unique_ptr<byte[]> short_buf(new byte[511]);
    memcpy(short_buf.get(), img.data(), 511);
    EXPECT_FALSE(read_disk_headers_from_buffer(d, short_buf.get(), 511, false));
    // Forced: what there is, and no GUID from a second sector that is absent.
    EXPECT_TRUE(read_disk_headers_from_buffer(d, short_buf.get(), 511, true));
    EXPECT_EQ(0x4e45534bu, d.m_disk_signature);
    // The signature takes bytes 510 and 511, and the second one is missing. The disk signature at
    // 440 and the entry type at 450 are still within the buffer.
    EXPECT_FALSE(d.m_has_mbr_signature);
    EXPECT_TRUE(d.m_is_gpt);
    EXPECT_TRUE(d.m_disk_guid.empty());
  }
  std::unique_ptr<byte[]> two(new byte[1025]);
  memcpy(two.get(), img.data(), 1025);
  drive_stats e;
  // Unforced, the GPT part is taken only from more than 1024 bytes: the same data gives false at
  // 1024 and true at 1025.
  EXPECT_TRUE(read_disk_headers_from_buffer(e, two.get(), 1024, false));
  EXPECT_TRUE(e.m_has_mbr_signature);
  EXPECT_FALSE(e.m_is_gpt);
  EXPECT_TRUE(read_disk_headers_from_buffer(e, two.get(), 1025, false));
  EXPECT_TRUE(e.m_is_gpt);
  ASSERT_EQ(16u, e.m_disk_guid.size());
  EXPECT_EQ(0xD0, e.m_disk_guid[0]);
}

TEST(DriveStats, RecordSizeEstimate) {
  drive_stats d;
  d.m_type_text = "disk";
  d.m_device_path = "/dev/sdb";
  // 4 for "disk", 8 for "/dev/sdb" and a fixed 80.
  EXPECT_EQ(record_size_estimate(d), 4u + 8u + 80u);
  d.m_partitions.resize(3);
  // Indexing inserts an empty entry. Two of them and three partitions add 8 bytes each, 40 in all.
  d.m_gpt_entries[0];
  d.m_gpt_entries[128];
  EXPECT_EQ(record_size_estimate(d), 4u + 8u + 8u * 5 + 80u);
}
