/*
 * Builds small disk images in memory and checks what the partition code makes of them. A test sets
 * table entries and boot sectors at chosen byte offsets, list_image writes the bytes to a file and
 * lists it through RAW_DISK_IO, and expect_items compares the resulting list item by item, in
 * order. The buffer test skips the file and hands its bytes straight to the lister. GPT images
 * come from make_gpt, which also computes the checksums, so a test that alters a header afterwards
 * must call fix_header_crc if it wants the change to get past the checksum. The last tests call
 * file-system detection and the text printers directly.
 */
#include "disk/partition_list.h"

#include <gtest/gtest.h>

#include "util/cmd_params.h"

#include <memory>
#include <sstream>

#include "disk/fs_identify.h"
#include "disk/gpt.h"
#include "disk/mbr_records.h"
#include "disk/partition_print.h"
#include "disk/raw_disk_io.h"
#include "tests/disk/disk_test_util.h"

using namespace disk_test;

namespace {

struct listed {
  ulong64 start, count;
  unsigned type;
  const char* description;
};

// Order matters as well as content. The size assertion leaves this helper on a mismatch, so the
// loop can't index past the end of the shorter list, but the calling test goes on.
void expect_items(const partition_list& got, const std::vector<listed>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].m_start_sector, want[i].start);
    EXPECT_EQ(got[i].m_sector_count, want[i].count);
    EXPECT_EQ(got[i].m_type, want[i].type);
    EXPECT_EQ(got[i].m_description, want[i].description);
  }
}

// Takes regions before search, while build_partition_list takes search before regions; the call
// below swaps them. False means either that the image did not open or that no list could be built.
bool list_image(const std::vector<byte>& img, const std::string& name, partition_list& out, bool regions,
                bool search = false) {
  RAW_DISK_IO disk(write_image(img, name));
  return disk.m_opened && build_partition_list(disk, out, search, regions);
}

}  // namespace

TEST(SectorTests, ReadOnlyTheBytesGiven) {
  // Exact-size heap copies: a test that reads past its bytes leaves the
  // allocation.
  auto bytes = [](std::vector<byte> v) {
    std::unique_ptr<byte[]> p(new byte[v.size()]);
    std::copy(v.begin(), v.end(), p.get());
    return p;
  };
  const std::vector<byte> oem = {0xEB, 0x52, 0x90, 'N', 'T', 'F', 'S', ' '};
  auto head = bytes(oem);
  EXPECT_TRUE(is_volume_boot_sector(head.get(), oem.size()));
  // Seven bytes are the shortest accepted head: three of jump code and the four letters "NTFS".
  EXPECT_TRUE(is_volume_boot_sector(head.get(), 7));
  EXPECT_FALSE(is_volume_boot_sector(head.get(), 6));  // "NTFS" not wholly there
  EXPECT_FALSE(is_volume_boot_sector(nullptr, 512));
  // A table sector needs its signature at 510: 511 bytes are not one.
  std::vector<byte> table(512, 0);
  table[510] = 0x55;
  table[511] = 0xAA;
  auto whole = bytes(table);
  EXPECT_TRUE(is_mbr_sector(whole.get(), 512));
  EXPECT_TRUE(is_mbr_sector(whole.get()));
  // The temporary copy lives until the end of the full expression, so the pointer from get() stays
  // valid during the call.
  EXPECT_FALSE(is_mbr_sector(bytes(std::vector<byte>(table.begin(), table.begin() + 511)).get(), 511));
  EXPECT_FALSE(is_mbr_sector(head.get(), oem.size()));
  EXPECT_FALSE(is_mbr_sector(nullptr, 512));
  // A volume boot sector with the signature is not a table.
  std::copy(oem.begin(), oem.end(), table.begin());
  // Only the first 8 bytes were overwritten, so 0x55 0xAA still stands at 510 and the refusal
  // comes from the boot sector's head.
  EXPECT_FALSE(is_mbr_sector(bytes(table).get(), 512));
}

TEST(PartitionList, MbrWithRegionsAndGaps) {
  std::vector<byte> img(10000 * 512);
  put_entry(img, 0, 0, 0x07, 2048, 1000);
  // The boot record says 999 sectors and the table entry 1000; the list must keep the table's
  // count.
  put_ntfs_boot(img, 2048 * 512, 512, 999);
  partition_list out;
  ASSERT_TRUE(list_image(img, "mbr1.img", out, true));
  // With regions on, the table sector and the gaps become items too. The volume covers 2048 to
  // 3047, so the gap before it is 1 to 2047 (2047 sectors) and the one after it runs from 3048 to
  // 9999 (6952 sectors).
  expect_items(out, {{0, 1, 0, "mbr"}, {1, 2047, 0, "unalloc"}, {2048, 1000, 7, ""}, {3048, 6952, 0, "unalloc"}});
  EXPECT_EQ(out[2].m_file_system, "ntfs");
  EXPECT_EQ(out[2].m_serial, 0x12345678u);
  EXPECT_EQ(out[2].m_sector_size, 512u);
}

TEST(PartitionList, PrimaryEntriesAfterTheExtendedOneAreKept) {
  std::vector<byte> img(8000 * 512);
  put_entry(img, 0, 0, 0x05, 100, 1000);         // extended 100..1099
  put_entry(img, 0, 1, 0x07, 2000, 500);         // a primary after it
  put_entry(img, 0, 2, 0x17, 3000, 10);          // hidden ntfs: not a known type
  // A logical partition's start counts from the EBR that holds it: 100 + 1 = 101.
  put_entry(img, 100 * 512, 0, 0x83, 1, 400);    // logical 101
  // A link's start counts from the start of the whole extended partition instead: 100 + 500 = 600.
  // The two bases differ from the second EBR on, where the logical partition is at 600 + 1 = 601.
  put_entry(img, 100 * 512, 1, 0x05, 500, 500);  // link to EBR 600
  put_entry(img, 600 * 512, 0, 0x0C, 1, 499);    // logical 601
  partition_list out;
  ASSERT_TRUE(list_image(img, "ext_after.img", out, false));
  // The chain's items come right after the extended entry, before the primary at 2000. The type
  // 0x17 entry gives no item.
  expect_items(out,
               {{100, 1000, 5, ""}, {101, 400, 0x83, ""}, {600, 500, 5, ""}, {601, 499, 0x0C, ""}, {2000, 500, 7, ""}});
}

TEST(PartitionList, EbrCyclesAndEndlessChainsEnd) {
  // Two EBRs linking to each other.
  std::vector<byte> img(4000 * 512);
  put_entry(img, 0, 0, 0x0F, 100, 2000);
  put_entry(img, 100 * 512, 0, 0x07, 1, 10);
  put_entry(img, 100 * 512, 1, 0x05, 200, 100);  // -> EBR 300
  put_entry(img, 300 * 512, 0, 0x07, 1, 10);
  put_entry(img, 300 * 512, 1, 0x05, 0, 100);  // -> EBR 100 again
  partition_list out;
  ASSERT_TRUE(list_image(img, "cycle.img", out, false));
  // The link back to EBR 100 is itself listed, as the last item, but the EBR it points to is not
  // walked a second time.
  expect_items(out, {{100, 2000, 0x0F, ""}, {101, 10, 7, ""}, {300, 100, 5, ""}, {301, 10, 7, ""}, {100, 100, 5, ""}});

  // A chain of 300 EBRs, one per 2 sectors, is cut at max_ebr_chain.
  std::vector<byte> long_img(1000 * 512);
  put_entry(long_img, 0, 0, 0x05, 10, 900);
  for (uint32 i = 0; i < 300 && 10 + 2 * i < 990; ++i) {
    size_t at = (size_t)(10 + 2 * i) * 512;
    put_entry(long_img, at, 0, 0x83, 1, 1);
    // Links count from the extended partition at 10, so EBR i, at 10 + 2i, points to 10 + 2(i +
    // 1), the next one. EBR 0 links with 2, to sector 12.
    put_entry(long_img, at, 1, 0x05, 2 * (i + 1), 2);
  }
  ASSERT_TRUE(list_image(long_img, "long_chain.img", out, false));
  // One item for the extended entry, then two for each EBR walked: its logical partition and its
  // link.
  EXPECT_EQ(out.size(), 1 + 2 * (size_t)max_ebr_chain);
}

TEST(PartitionList, LargeSectorsFoundByTheirBootSectors) {
  // Signature at 510 (as partitioning tools write it) on a 4096-byte-sector disk.
  std::vector<byte> img(2048 * 4096 / 8);
  put_entry(img, 0, 0, 0x07, 64, 128);
  // The table's signature at 510 does not tell the sector size. Entry start 64 meets a boot sector
  // only at byte 64 * 4096; with 512-byte sectors it would point at zeros.
  put_ntfs_boot(img, 64 * 4096, 4096, 128);
  partition_list out;
  ASSERT_TRUE(list_image(img, "s4096.img", out, true));
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[2].m_start_sector, 64u);
  EXPECT_EQ(out[2].m_sector_size, 4096u);
  EXPECT_EQ(out[2].m_fs_sector_size, 4096u);
  EXPECT_EQ(out[3].m_start_sector, 192u);
  // The image holds 1048576 / 4096 = 256 sectors and the volume ends at 191, so the tail is 256 -
  // 192 = 64 sectors.
  EXPECT_EQ(out[3].m_sector_count, img.size() / 4096 - 192);

  // Signature only at the end of a 4096-byte sector.
  std::vector<byte> img2(256 * 4096);
  put_entry(img2, 0, 0, 0x07, 16, 100);
  // Clears the signature at 510 so that only the one at 4094 is left. No boot sector is written
  // here, so the sector size has to come from where the signature lies.
  img2[510] = img2[511] = 0;
  put16(img2, 4094, 0xAA55);
  ASSERT_TRUE(list_image(img2, "s4096b.img", out, false));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].m_sector_size, 4096u);
}

TEST(PartitionList, LoneVolumeAndSearch) {
  std::vector<byte> vol(4096 * 8);
  put_ntfs_boot(vol, 0, 4096, 8);
  partition_list out;
  ASSERT_TRUE(list_image(vol, "lone.img", out, true));
  // Regions were asked for, but a volume without a partition table gives just itself, with no
  // table or gap items.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].m_type, 7);
  EXPECT_EQ(out[0].m_file_system, "ntfs");
  EXPECT_EQ(out[0].m_sector_size, 512u);
  EXPECT_EQ(out[0].m_fs_sector_size, 4096u);
  EXPECT_EQ(out[0].m_sector_count, 64u);  // 8 sectors of 4096 in 512-byte units

  // A table sector at sector 2049 is found by the search, one at 2050 not.
  for (uint32 at : {2049u, 2050u}) {
    std::vector<byte> img(2100 * 512);
    put_entry(img, at * 512, 0, 0x07, 10, 20);
    bool found = list_image(img, "search.img", out, false, true);
    EXPECT_EQ(found, at == 2049) << at;
    // Entry starts count from the table sector found, not from the start of the disk: 2049 + 10 =
    // 2059.
    if (found) expect_items(out, {{at + 10, 20, 7, ""}});
    EXPECT_FALSE(list_image(img, "search.img", out, false, false));
  }
}

TEST(PartitionList, FromBuffer) {
  std::vector<byte> img(64 * 512);
  put_entry(img, 0, 0, 0x07, 10, 20);
  put_entry(img, 0, 1, 0x05, 40, 20);
  put_entry(img, 40 * 512, 0, 0x07, 2, 5);
  put_entry(img, 40 * 512, 1, 0x05, 10, 10);  // EBR 50
  put_entry(img, 50 * 512, 0, 0x07, 1, 2);
  // The link is listed as 40 + 100 = 140, but the buffer ends after 64 sectors, so the walk must
  // stop there and not read it.
  put_entry(img, 50 * 512, 1, 0x05, 100, 10);  // EBR 140: outside the buffer
  put_ntfs_boot(img, 10 * 512, 512, 33);
  partition_list out;
  ASSERT_TRUE(build_partition_list_from_buffer(img.data(), img.size(), out, false, false));
  expect_items(out,
               {{10, 20, 7, ""}, {40, 20, 5, ""}, {42, 5, 7, ""}, {50, 10, 5, ""}, {51, 2, 7, ""}, {140, 10, 5, ""}});
  EXPECT_EQ(out[0].m_file_system, "ntfs");
  EXPECT_FALSE(build_partition_list_from_buffer(img.data(), 511, out, true, false));
}

namespace {

// A GPT disk image: protective MBR, header at LBA 1, entries at LBA 2.
std::vector<byte> make_gpt(uint32 ss, ulong64 sectors, uint32 count, uint32 esize,
                           const std::vector<std::pair<ulong64, ulong64>>& parts) {
  // Each pair in parts is a first and a last LBA, both inclusive: {40, 1039} is 1000 sectors. Only
  // the primary header is written, with no backup in the last sector, so a reader that refuses the
  // primary has nothing to fall back on.
  std::vector<byte> img((size_t)(ss * sectors));
  put_entry(img, 0, 0, 0xEE, 1, (uint32)(sectors - 1));
  std::vector<byte> entries((size_t)count * esize);
  static const char* basic = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
  for (size_t i = 0; i < parts.size(); ++i) {
    std::array<byte, 16> guid;
    gpt_guid_from_text(basic, guid);
    memcpy(&entries[i * esize], guid.data(), 16);
    entries[i * esize + 16] = byte(i + 1);
    put64(entries, i * esize + 32, parts[i].first);
    put64(entries, i * esize + 40, parts[i].second);
    const char* name = i ? "second" : "first";
    // Names are UTF-16LE: the letter goes in the low byte, and the high byte is already zero.
    for (size_t k = 0; name[k]; ++k) entries[i * esize + 56 + 2 * k] = byte(name[k]);
  }
  memcpy(&img[2 * ss], entries.data(), std::min(entries.size(), img.size() - 2 * ss));
  size_t h = ss;
  memcpy(&img[h], "EFI PART", 8);
  put32(img, h + 8, 0x10000);
  put32(img, h + 12, 92);
  put64(img, h + 24, 1);
  put64(img, h + 72, 2);
  put32(img, h + 80, count);
  put32(img, h + 84, esize);
  // The checksum covers the whole entry array, unused entries included.
  put32(img, h + 88, crc32_buffer(entries.data(), static_cast<int32>(entries.size())));
  // Must be the last write to the header: it covers all 92 bytes, the entries' checksum at 88
  // among them, and is computed while its own field at 16 is still zero.
  put32(img, h + 16, crc32_buffer(&img[h], static_cast<int32>(92)));
  return img;
}

// Zeroes the checksum field before computing, as the checksum is defined over a header with that
// field zero. The checksum of the entries is left as it was.
void fix_header_crc(std::vector<byte>& img, uint32 ss) {
  put32(img, ss + 16, 0);
  put32(img, ss + 16, crc32_buffer(&img[ss], static_cast<int32>(92)));
}

}  // namespace

TEST(GptList, ListsUsedEntriesAndIdentifiesThem) {
  std::vector<byte> img = make_gpt(512, 2048, 128, 128, {{40, 1039}, {1040, 1043}});
  put_ntfs_boot(img, 40 * 512, 512, 999);
  partition_list out;
  ASSERT_TRUE(list_image(img, "gpt.img", out, false));
  // The first partition takes type 7 from the NTFS boot sector found in it. The second has no
  // known file system and stays 0xEE.
  expect_items(out, {{40, 1000, 7, "first"}, {1040, 4, 0xEE, "second"}});
  EXPECT_EQ(partition_scheme_text(out[0]), "ntfs or exfat; first (GPT)");
  EXPECT_EQ(partition_scheme_text(out[1]), "second (GPT)");
  EXPECT_EQ(out[0].m_is_gpt, 1);

  ASSERT_TRUE(list_image(img, "gpt.img", out, true));
  // 128 entries of 128 bytes fill 32 sectors, LBA 2 to 33, which leaves 34 to 39 unallocated. The
  // tail is 2048 - 1044 = 1004 sectors.
  expect_items(out, {{0, 1, 0xEE, "protective_mbr"},
                     {1, 1, 0xEE, "gpt header"},
                     {2, 32, 0xEE, "gpt partition entries"},
                     {34, 6, 0, "unalloc"},
                     {40, 1000, 7, "first"},
                     {1040, 4, 0xEE, "second"},
                     {1044, 1004, 0, "unalloc"}});
}

TEST(GptList, RefusesBadHeadersAndCapsCounts) {
  struct {
    const char* what;
    size_t at;
    uint32 value;
    // Set where the damage is not the checksum itself, so that the header is judged by the altered
    // field and not refused for a stale checksum.
    bool fix_crc;
    bool ok;
  } cases[] = {
      {"header crc", 512 + 16, 0xDEADBEEF, false, false},
      {"signature", 512, 0x20494646, true, false},
      {"lba field", 512 + 24, 2, true, false},
      {"entry size small", 512 + 84, 64, true, false},
      {"entry size odd", 512 + 84, 132, true, false},
      {"entry size huge", 512 + 84, 1u << 20, true, false},
      {"count huge", 512 + 80, 0xFFFFFFFFu, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<byte> img = make_gpt(512, 2048, 128, 128, {{40, 1039}});
    put32(img, c.at, c.value);
    if (c.fix_crc) fix_header_crc(img, 512);
    partition_list out;
    // A refused header fails the whole listing; the protective MBR entry is not listed in its
    // place.
    EXPECT_EQ(list_image(img, "gpt_bad.img", out, false), c.ok);
  }
}

TEST(GptList, FourKSectorsAndTruncatedImages) {
  std::vector<byte> img = make_gpt(4096, 600, 128, 128, {{256, 511}});
  put_ntfs_boot(img, 256 * 4096, 4096, 256);
  partition_list out;
  ASSERT_TRUE(list_image(img, "gpt4k.img", out, false));
  expect_items(out, {{256, 256, 7, "first"}});
  EXPECT_EQ(out[0].m_sector_size, 4096u);

  // The second partition lies past the end of the image: listed, unidentified.
  std::vector<byte> cut = make_gpt(512, 2048, 128, 128, {{40, 1039}, {5000, 9999}});
  put_ntfs_boot(cut, 40 * 512, 512, 999);
  ASSERT_TRUE(list_image(cut, "gpt_cut.img", out, false));
  // The second count is 9999 - 5000 + 1 = 5000. Its type is 0, unlike the 0xEE of an unidentified
  // partition that lies inside the image.
  expect_items(out, {{40, 1000, 7, "first"}, {5000, 5000, 0, "second"}});
}

TEST(FsIdentify, BootRecordsOfEachKind) {
  std::vector<byte> b(2048);
  partition_stats item(0, 999999, 0x0C, 512);
  memcpy(&b[3], "mkfs.fat", 8);
  memcpy(&b[82], "FAT32", 5);
  put16(b, 11, 512);
  b[13] = 8;
  put32(b, 32, 1000000);
  put16(b, 40, 0x81);
  ASSERT_TRUE(detect_file_system(item, b.data(), 512));
  // For FAT32 the boot record's count replaces the 999999 the item came with.
  EXPECT_EQ(item.m_sector_count, 1000000u);
  EXPECT_EQ(item.m_file_system, "fat32");
  EXPECT_EQ(item.m_flags, 0x81u);

  // NTFS with 4096-byte sectors on a 512-byte table: offsets stay in table
  // sectors; the count from the boot record is converted.
  std::vector<byte> n(512);
  put_ntfs_boot(n, 0, 4096, 1000);
  partition_stats ntfs(2048, 0, 7, 512);
  ASSERT_TRUE(detect_file_system(ntfs, n.data(), 512));
  EXPECT_EQ(ntfs.m_sector_size, 512u);
  EXPECT_EQ(ntfs.m_fs_sector_size, 4096u);
  // The item came with count 0, so it is filled from the boot record: 1000 * 4096 / 512 = 8000.
  EXPECT_EQ(ntfs.m_sector_count, 8000u);
  partition_stats counted(2048, 77, 7, 512);
  detect_file_system(counted, n.data(), 512);
  // A count already set is kept for NTFS, unlike the FAT32 case above.
  EXPECT_EQ(counted.m_sector_count, 77u);

  std::vector<byte> e(2048);
  // The ext superblock starts at byte 1024, so the magic is at 1024 + 56, the block size shift at
  // 1024 + 24, the block count at 1024 + 4 and the name at 1024 + 120.
  put16(e, 1080, 0xEF53);
  put32(e, 1048, 2);
  put32(e, 1028, 262144);
  memcpy(&e[1144], "volname-16-bytes-and-more", 25);
  partition_stats ext(0, 0, 0x83, 512);
  ASSERT_TRUE(detect_file_system(ext, e.data(), 2048));
  EXPECT_EQ(ext.m_file_system, "ext");
  // The name field is 16 bytes with no terminator needed, so the text written past it must not
  // show up.
  EXPECT_EQ(ext.m_volume_name, "volname-16-bytes");
  e[0] = 0xEB;
  memcpy(&e[3], "mkfs.ext", 8);
  partition_stats ext2(0, 0, 0x83, 512);
  ASSERT_TRUE(detect_file_system(ext2, e.data(), 2048));
  EXPECT_EQ(ext2.m_sectors_per_cluster, 8u);
  // Shift 2 gives blocks of 1024 << 2 = 4096 bytes, or 8 sectors, and 262144 * 8 = 2097152.
  EXPECT_EQ(ext2.m_sector_count, 2097152u);
  EXPECT_FALSE(detect_file_system(ext2, e.data(), 511));

  // FAT12 and FAT16 by their type texts; a small volume's size is in the
  // 16-bit count.
  struct {
    const char* type_text;
    uint32 count16, count32;
    byte code;
    const char* name;
    ulong64 count;
  } fats[] = {{"FAT12", 2880, 0, 1, "fat12", 2880},
              {"FAT12", 0, 70000, 1, "fat12", 70000},
              {"FAT16", 0, 40000, 4, "fat16", 40000},
              {"FAT16", 32768, 0, 4, "fat16", 32768}};
  // One of the two counts is zero in each row, and the other must be taken. The 40000 row would
  // fit in 16 bits but stands in the 32-bit field.
  for (const auto& f : fats) {
    SCOPED_TRACE(f.type_text);
    std::vector<byte> fat(512);
    memcpy(&fat[3], "mkfs.fat", 8);
    memcpy(&fat[54], f.type_text, 5);
    put16(fat, 11, 512);
    fat[13] = 1;
    put16(fat, 19, f.count16);
    put32(fat, 32, f.count32);
    put32(fat, 39, 0x1234ABCD);
    partition_stats found(0, 0, 0, 512);
    ASSERT_TRUE(detect_file_system(found, fat.data(), 512));
    EXPECT_EQ(found.m_type, f.code);
    EXPECT_EQ(found.m_file_system, f.name);
    EXPECT_EQ(found.m_sector_count, f.count);
    EXPECT_EQ(found.m_serial, 0x1234ABCDu);
    EXPECT_EQ(found.m_has_file_system, 1);
  }

  std::vector<byte> x(512);
  memcpy(&x[3], "EXFAT   ", 8);
  // exFAT stores both sizes as shifts: 1 << 9 = 512 bytes a sector, 1 << 3 = 8 sectors a cluster.
  x[108] = 9;
  x[109] = 3;
  partition_stats exfat;
  ASSERT_TRUE(detect_file_system(exfat, x.data(), 512));
  EXPECT_EQ(exfat.m_fs_sector_size, 512u);
  EXPECT_EQ(exfat.m_sectors_per_cluster, 8u);
}

TEST(PartitionText, NamesAndPrinters) {
  EXPECT_EQ(partition_type_name(0x17), "hidden ntfs");
  // 0x8000 is the guess bit; the name is looked up from the type without it.
  EXPECT_EQ(partition_type_name(0x8007), "ntfs or exfat [guess]");
  EXPECT_EQ(partition_type_name(0x80FF), "unk [guess]");
  mbr_partition_entry hidden;
  hidden.m_partition_type = 0x17;
  // A nonzero size, so that the entry is refused for its type and not for being empty.
  hidden.m_num_sectors = 5;
  EXPECT_FALSE(mbr_entry_accepted(hidden));

  partition_stats p(2048, 1000, 7, 512);
  p.m_serial = 0xABCD1234;
  std::ostringstream os;
  bool header = true;
  // The header flag is passed by reference and cleared by the first call, so the second prints
  // only its row.
  print_partition_table(p, os, header, "|");
  print_partition_table(p, os, header, "|");
  std::string text = os.str();
  EXPECT_EQ(text.find("start sect"), 0u);
  EXPECT_EQ(text.find("start sect", 1), std::string::npos);
  // Start 2048 is 0x800, the last sector 2048 + 1000 - 1 = 3047 is 0xbe7, and the count 1000 is
  // 0x3e8.
  EXPECT_NE(text.find("0x00000800|0x00000be7|0x000003e8|abcd-1234|ntfs or exfat|||4294967295\n"), std::string::npos);
  // Through an options record: its header flag and separator.
  cmd_params context(0, false);
  std::ostringstream ctx_os;
  print_partition_table(p, ctx_os, context);
  print_partition_table(p, ctx_os, context);
  EXPECT_FALSE(context.m_header_pending);
  EXPECT_EQ(ctx_os.str().find("start sect", 1), std::string::npos);
  EXPECT_NE(ctx_os.str().find("0x00000800 | 0x00000be7 | "), std::string::npos);

  std::ostringstream line;
  print_partition_entry(p, line, 512, false);
  // This printer gives bytes, not sectors: 2048 * 512 = 1048576 and 1000 * 512 = 512000.
  EXPECT_EQ(line.str(),
            " - offset|size|type   0x000000100000 | 0x00000007d000 | 0x0007, [1048576 | 512000 | ntfs or exfat] - "
            "sig: abcd-1234\n");

  std::ostringstream field;
  // 0x1c2 is 446 + 4, the type byte of the first table entry. The name is padded to the width of
  // 20, and a byte value prints as two hex digits.
  print_hex_field(field, "m_partition_type", (byte)7, "ntfs", 0x1c2, 20);
  EXPECT_EQ(field.str(), "0x0001c2 : m_partition_type     : 0x07 [ntfs]\n");
}
