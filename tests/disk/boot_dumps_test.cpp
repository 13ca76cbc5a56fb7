// Boot-record, drive and layout dumps on made bytes.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "disk/boot_dumps.h"
#include "disk/drive_stats.h"
#include "tests/disk/disk_test_util.h"
#include "tests/support/test_support.h"

using namespace disk_test;

namespace {

std::vector<std::string> dump_lines(const std::vector<byte>& sector) {
  std::ostringstream out;
  EXPECT_TRUE(print_boot_sector(out, sector.data(), int(sector.size())));
  return nesk_test::split_lines(out.str());
}

// A FAT16 head with zero in the fields NTFS leaves zero.
std::vector<byte> fat16_head(byte media) {
  std::vector<byte> s(512);
  memcpy(&s[3], "MSDOS5.0", 8);
  put16(s, 11, 512);
  s[13] = 4;
  s[21] = media;
  memcpy(&s[54], "FAT16   ", 8);
  return s;
}

}  // namespace

TEST(BootDump, ShortOrNullSectorWritesNothing) {
  std::unique_ptr<byte[]> head(new byte[35]());
  std::ostringstream out;
  EXPECT_FALSE(print_boot_sector(out, head.get(), 35));
  EXPECT_FALSE(print_boot_sector(out, nullptr, 512));
  EXPECT_FALSE(print_boot_sector(out, byte_array(35)));
  EXPECT_EQ("", out.str());
  // Exactly the shared head: every field lies in it.
  std::unique_ptr<byte[]> exact(new byte[36]());
  memcpy(exact.get() + 3, "NTFS    ", 8);
  EXPECT_TRUE(print_boot_sector(out, exact.get(), 36));
  EXPECT_EQ(14u, nesk_test::split_lines(out.str()).size());
}

TEST(BootDump, NotesFollowTheKeyword) {
  std::vector<byte> ntfs(512);
  put_ntfs_boot(ntfs, 0, 512, 1000);
  ntfs[21] = 0xF8;
  std::vector<std::string> lines = dump_lines(ntfs);
  ASSERT_EQ(14u, lines.size());
  EXPECT_EQ("keyword:                    \"NTFS    \"", lines[1]);
  EXPECT_EQ("reserved sectors:           0x0000 [zero for ntfs]", lines[4]);
  EXPECT_EQ("num fat copies (fat):       0x00   [zero for ntfs]", lines[5]);
  EXPECT_EQ("media descriptor:           0xf8   [hard disk]", lines[8]);
  EXPECT_EQ("sectors/fat (for FAT16):    0x0000 [zero for ntfs]", lines[9]);
  EXPECT_EQ("total sectors:              0x00000000 [zero for ntfs]", lines[13]);

  struct {
    byte media;
    const char* line;
  } media[] = {{0xF0, "media descriptor:           0xf0   [3.5 floppy]"},
               {0xF8, "media descriptor:           0xf8   [hard disk]"},
               {0x12, "media descriptor:           0x12"}};
  for (const auto& m : media) {
    lines = dump_lines(fat16_head(m.media));
    ASSERT_EQ(14u, lines.size());
    EXPECT_EQ(m.line, lines[8]);
    EXPECT_EQ("sectors/fat (for FAT16):    0x0000", lines[9]);
    for (const std::string& l : lines) EXPECT_EQ(std::string::npos, l.find("zero for ntfs")) << l;
  }
}

TEST(BootDump, NtfsDumpStopsForOtherSectors) {
  std::vector<byte> fat = fat16_head(0xF8);
  NTFS_BOOT boot;
  ASSERT_TRUE(boot.load(fat.data(), fat.size()));
  std::ostringstream out;
  print_ntfs_boot_sector(boot, out);
  std::vector<std::string> lines = nesk_test::split_lines(out.str());
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ("media descriptor:           0xf8", lines.back());

  std::vector<byte> ntfs(512);
  put_ntfs_boot(ntfs, 0, 512, 0x1000);
  put64(ntfs, 48, 0x4000);
  ntfs[64] = 0xF6;
  ASSERT_TRUE(boot.load(ntfs.data(), ntfs.size()));
  std::ostringstream full;
  print_ntfs_boot_sector(boot, full);
  lines = nesk_test::split_lines(full.str());
  ASSERT_EQ(12u, lines.size());
  EXPECT_EQ("mft start lcn:              0x0000000000004000 [16384]", lines[6]);
  EXPECT_EQ("num clusters for mft:       0x000000f6 [246]", lines[8]);
}

TEST(BootDump, SmallTexts) {
  EXPECT_EQ("4e45-534b", disk_signature_text(0x4e45534b));
  EXPECT_EQ("0000-0001", disk_signature_text(1));
  struct {
    uint32 flags;
    const char* text;
  } cases[] = {{0, ""},
               {2, "vol dirty"},
               {0x11, "active fat;reserved non-zero"},
               {0xF, "active fat;vol dirty;media fail;clear zero"}};
  for (const auto& c : cases) {
    std::vector<byte> s(512);
    put16(s, 106, c.flags);
    EXFAT_BOOT boot;
    ASSERT_TRUE(boot.load(s.data(), s.size()));
    EXPECT_EQ(c.text, exfat_volume_flags_text(boot));
  }
  std::unique_ptr<byte[]> rec(new byte[28]());
  rec[0] = 1;
  rec[16] = 2;
  std::ostringstream out;
  print_hex_fields_line(rec.get(), 28, out);
  print_hex_fields_line(rec.get(), 27, out);
  EXPECT_EQ("0x00000001, 0x00000000, 0x00000000, 0x00000000, 0x0000000000000002, 0x00000000\n", out.str());
}

TEST(BootDump, DriveSummary) {
  drive_stats d;
  d.m_type_text = "disk";
  d.m_size = 0x100000;
  d.m_disk_signature = 0x4e45534b;
  std::ostringstream out;
  print_drive_summary(d, out);
  std::vector<std::string> lines = nesk_test::split_lines(out.str());
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("drive type:           disk", lines[0]);
  EXPECT_EQ("drive size:           0x0000000000100000, [1048576]", lines[1]);
  EXPECT_EQ("drive signature:      4e45-534b", lines[2]);
  EXPECT_EQ("MBR present:          false", lines[3]);
  d.m_drive_number = 2;
  d.m_has_mbr_signature = 1;
  std::ostringstream numbered;
  print_drive_summary(d, numbered);
  lines = nesk_test::split_lines(numbered.str());
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ("drive num:            2", lines[1]);
  EXPECT_EQ("MBR present:          true", lines[4]);
}

namespace {

const size_t layout_head = 48, layout_entry = 144;

// A layout of n entries: MBR (identifier 0x4e45534b in the head and entry 0)
// or GPT.
std::vector<byte> make_layout(bool mbr, uint32 n) {
  std::vector<byte> b(layout_head + layout_entry * n);
  put32(b, 0, mbr ? 0 : 1);
  put32(b, 4, n);
  if (mbr) {
    put32(b, 8, 0x4e45534b);
  } else {
    for (int i = 0; i < 16; ++i) b[8 + i] = byte(0xA0 + i);
  }
  for (uint32 i = 0; i < n; ++i) {
    const size_t e = layout_head + layout_entry * i;
    put64(b, e + 8, 0x100000ULL * (i + 1));
    put64(b, e + 16, 0x200000);
    put32(b, e + 24, i + 1);
    if (mbr) {
      b[e + 32] = 7;
      put32(b, e + 40, 0x4e45534b);
    } else {
      for (int k = 0; k < 16; ++k) b[e + 48 + k] = byte(0x10 * i + k);
      const char* name = "data";
      for (int k = 0; name[k]; ++k) b[e + 72 + 2 * k] = byte(name[k]);
    }
  }
  return b;
}

// The dump of the first size bytes, held in a buffer of exactly that size.
std::string layout_text(const std::vector<byte>& b, size_t size, bool decimal, bool& ok) {
  std::unique_ptr<byte[]> exact(new byte[size]);
  memcpy(exact.get(), b.data(), size);
  std::ostringstream out;
  ok = print_drive_layout(out, exact.get(), int(size), decimal);
  return out.str();
}

}  // namespace

TEST(DriveLayout, MbrAndGptEntries) {
  bool ok = false;
  std::vector<byte> mbr = make_layout(true, 2);
  EXPECT_EQ(
      "vol1;byte_offset:0x100000;num_bytes:0x200000;disk_sig:4e45-534b;vol_type:ntfs or exfat"
      ";vol2;byte_offset:0x200000;num_bytes:0x200000;disk_sig:4e45-534b;vol_type:ntfs or exfat",
      layout_text(mbr, mbr.size(), false, ok));
  EXPECT_TRUE(ok);
  std::vector<byte> gpt = make_layout(false, 1);
  EXPECT_EQ(
      "disk_guid:a3a2a1a0-a5a4-a7a6-a8a9-aaabacadaeaf;vol1;byte_offset:1048576;num_bytes:2097152"
      ";vol_guid:03020100-0504-0706-0809-0a0b0c0d0e0f;vol_type:data",
      layout_text(gpt, gpt.size(), true, ok));
  EXPECT_TRUE(ok);
}

// Entries that do not lie wholly within the given bytes are not read, even
// when the count asks for them and their length field is there.
TEST(DriveLayout, ShortBuffers) {
  bool ok = true;
  std::vector<byte> mbr = make_layout(true, 4);
  EXPECT_EQ("", layout_text(mbr, 47, false, ok));
  EXPECT_FALSE(ok);
  // Without its first entry the identifiers differ: the head alone, no entry.
  EXPECT_EQ("disk_guid:4e45534b-0000-0000-0000-000000000000", layout_text(mbr, layout_head, false, ok));
  EXPECT_FALSE(ok);
  const std::string one = layout_text(mbr, layout_head + layout_entry, false, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(one, layout_text(mbr, layout_head + layout_entry + 24, false, ok));
  EXPECT_EQ(std::string::npos, one.find("vol2"));
  EXPECT_EQ(std::string::npos, layout_text(mbr, layout_head + 24, false, ok).find("vol"));
  EXPECT_FALSE(ok);
  std::ostringstream out;
  EXPECT_FALSE(print_drive_layout(out, nullptr, 1000, false));
}
