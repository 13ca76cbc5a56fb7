/*
 * Checks FAT12, FAT16, FAT32 and exFAT record handling against bytes built by hand. Small helpers
 * lay out directory entries, long-name slots, allocation tables and boot sectors; the tests pass
 * these to the functions under test and compare names, times, cluster lists and offsets. The later
 * tests combine the parts: a boot record gives the geometry and the cluster limit, the table gives
 * the chain, and a directory buffer gives the names. Many expected numbers are worked out from the
 * fixed geometry and dates in the helpers, so a change there moves results in several tests. Only
 * the last test touches the disk, with a temporary image.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "disk/fat_records.h"
#include "disk/raw_disk_io.h"
#include "tests/support/test_support.h"
#include "util/le_bytes.h"

namespace {

// 2021-06-01 08:00:00 as DOS words and as FILETIME.
const uint32 k_date = (41u << 9) | (6u << 5) | 1u;
// The hour sits in the top five bits, minutes and half-seconds below it, so this is 08:00:00 and
// adding 1 moves the time on by two seconds.
const uint32 k_time = 8u << 11;
// FILETIME counts 100 ns units from 1601. It must stay the same moment as k_date and k_time,
// because the window and file-time tests compare against it exactly.
const ulong64 k_filetime = 132670080000000000ull;

// A short entry: 11 name bytes, attributes, first cluster, size, valid times.
fat_dir_entry short_entry(const char name11[12], uint32 attr, uint32 cluster, uint32 size) {
  // The case flags and the 10 ms count are not set below. The expected names and times hold for
  // zeros there, and tests that need other values write them afterwards.
  fat_dir_entry e;
  // Exactly 11 bytes are copied and the array bound in the parameter is not enforced, so a name
  // must be padded with blanks to 8 + 3 characters; a shorter literal would be read past its end.
  std::memcpy(e.m_bytes, name11, 11);
  e.m_bytes[FDE_ATTR] = byte(attr);
  put_le16(e.m_bytes + FDE_CTIME, k_time);
  put_le16(e.m_bytes + FDE_CDATE, k_date);
  put_le16(e.m_bytes + FDE_ADATE, k_date);
  put_le16(e.m_bytes + FDE_WTIME, k_time);
  put_le16(e.m_bytes + FDE_WDATE, k_date);
  // The cluster number is split into two words: 0x10002 becomes 1 here and 2 in the low word. A
  // FAT16 reader that looks only at the low word sees cluster 2.
  put_le16(e.m_bytes + FDE_CLUSTER_HIGH, cluster >> 16);
  put_le16(e.m_bytes + FDE_CLUSTER_LOW, cluster & 0xFFFF);
  put_le32(e.m_bytes + FDE_SIZE, size);
  return e;
}

// A long-name slot holding up to 13 characters of text (0 then 0xFFFF pad).
fat_dir_entry lfn_slot(uint32 ordinal, const std::string& text, byte checksum) {
  fat_dir_entry e;
  e.m_bytes[LFN_ORDINAL] = byte(ordinal);
  e.m_bytes[LFN_ATTR] = FAT_ATTR_LFN;
  e.m_bytes[LFN_CHECKSUM] = checksum;
  // The 13 UTF-16 units lie in three groups of 5, 6 and 2. The gaps between them hold the
  // attribute, type, checksum and cluster fields, so the offsets cannot be computed with one
  // stride.
  static const uint32 k_at[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  for (uint32 i = 0; i < 13; ++i) {
    // For "abc", units 0 to 2 hold the letters, unit 3 holds 0 and the rest 0xFFFF; a text of 13
    // characters gets no terminator at all. The cast to byte keeps a char above 0x7F from being
    // sign-extended.
    uint32 unit = i < text.size() ? byte(text[i]) : (i == text.size() ? 0 : 0xFFFF);
    put_le16(e.m_bytes + k_at[i], unit);
  }
  return e;
}

// A FAT of n entries of the given width (16 or 32 bits) holding values.
std::vector<byte> fat_table(uint32 bits, uint32 entries, const std::vector<std::pair<uint32, uint32>>& values) {
  // Entries not named in values stay 0, which marks a free cluster. 256 entries of 16 bits and 128
  // of 32 bits both give 512 bytes; indexes are not checked against this size.
  std::vector<byte> fat(entries * bits / 8, 0);
  for (const auto& v : values) {
    if (bits == 16)
      put_le16(&fat[2 * v.first], v.second);
    else
      put_le32(&fat[4 * v.first], v.second);
  }
  return fat;
}

// 512-byte sectors, 4-sector clusters, 4 reserved sectors, two FATs of 32 sectors and 512 root
// entries, which take 512 x 32 bytes or 32 sectors. Callers pass the sector total in one of the
// two fields and 0 in the other.
FAT_BOOT fat16_boot(uint32 total16, uint32 total32) {
  FAT_BOOT b;
  put_le16(b.m_bytes + 11, 512);
  b.m_bytes[13] = 4;
  put_le16(b.m_bytes + 14, 4);
  b.m_bytes[16] = 2;
  put_le16(b.m_bytes + 17, 512);
  put_le16(b.m_bytes + 19, total16);
  put_le16(b.m_bytes + 22, 32);
  put_le32(b.m_bytes + 32, total32);
  return b;
}

// Offsets 80 and 88 place the FAT at sector 2048 and the cluster heap at sector 4096; the root
// directory starts at cluster 5. Bytes 108 and 109 are powers of two: 2^9 bytes a sector, 2^3
// sectors a cluster.
EXFAT_BOOT exfat_boot(uint32 cluster_count) {
  EXFAT_BOOT b;
  put_le32(b.m_bytes + 80, 2048);
  put_le32(b.m_bytes + 84, 16);
  put_le32(b.m_bytes + 88, 4096);
  put_le32(b.m_bytes + 92, cluster_count);
  put_le32(b.m_bytes + 96, 5);
  b.m_bytes[108] = 9;
  b.m_bytes[109] = 3;  // 4096-byte clusters
  b.m_bytes[510] = 0x55;
  b.m_bytes[511] = 0xAA;
  return b;
}

}  // namespace

// The expected count includes the two reserved numbers 0 and 1, so it is the first cluster number
// past the volume: (32768 - 100) / 4 + 2 = 8169. The directory listing test relies on this limit.
TEST(FatBoot, ClusterCountTakesTheSixteenBitTotal) {
  // A 16 MiB FAT16 keeps 32768 sectors in the 16-bit field and 0 at 32:
  // the data area starts at sector 4 + 2 x 32 + 32 = 100, 4-sector clusters.
  EXPECT_EQ(fat16_boot(32768, 0).cluster_count(), (32768u - 100) / 4 + 2);
  // With 0 in the 16-bit field the total comes from the 32-bit one, giving 16361.
  EXPECT_EQ(fat16_boot(0, 65536).cluster_count(), (65536u - 100) / 4 + 2);
  // FATs and root area longer than the volume: no data clusters, no wrap.
  EXPECT_EQ(fat16_boot(50, 0).cluster_count(), 0u);
  // The FAT area ends after 4 reserved sectors and 2 x 32 FAT sectors, before the root directory.
  EXPECT_EQ(fat16_boot(32768, 0).fat_area_end(), 68u * 512);
  // The entry width follows from the number of clusters, not from a label: 8167 data clusters are
  // above the standard FAT12 limit of 4084, while 2880 sectors give only (2880 - 100) / 4 = 695.
  EXPECT_FALSE(fat_uses_12bit_entries(fat16_boot(32768, 0)));
  EXPECT_TRUE(fat_uses_12bit_entries(fat16_boot(2880, 0)));
}

TEST(FatBoot, ClusterOffsetsPastFourGigabytes) {
  FAT_BOOT f = fat16_boot(0, 0);
  f.m_bytes[13] = 128;
  put_le16(f.m_bytes + 11, 4096);  // 512 KiB clusters
  EXPECT_EQ(fat16_cluster_offset(f, 0), 0u);
  EXPECT_EQ(fat16_cluster_offset(f, 2), fat_root_area_end(f));
  // 64998 clusters of 524288 bytes come to about 34 x 10^9, far above 32 bits. The ull suffix
  // keeps the expected value from wrapping; the function has to widen before it multiplies as
  // well.
  EXPECT_EQ(fat16_cluster_offset(f, 65000), fat_root_area_end(f) + 64998ull * 128 * 4096);
  EXFAT_BOOT e = exfat_boot(1000);
  e.m_bytes[109] = 8;  // 128 KiB clusters
  EXPECT_EQ(exfat_cluster_offset(e, 0), 0u);
  EXPECT_EQ(exfat_cluster_offset(e, 40000), 4096ull * 512 + 39998ull * 131072);
  // The root is at cluster 5 and the heap begins with cluster 2, hence three clusters past the
  // heap start. The second argument is the volume's own offset and is added on top.
  EXPECT_EQ(exfat_root_dir_offset(exfat_boot(1000), 0x100000), 0x100000u + 4096u * 512 + 3u * 4096);
}

TEST(FatNames, ShortNameText) {
  // Some literals are cut after the escape because a hex escape takes in every hex digit that
  // follows: the E of "EADME" would become part of \xE5. Flag 0x08 lowers the base name and 0x10
  // the extension, so 0x18 lowers both.
  struct {
    const char* name11;
    byte case_flags;
    const char* want;
  } cases[] = {
      {"README  TXT", 0x18, "readme.txt"},
      {"README  TXT", 0x08, "readme.TXT"},
      {"\xE5"
       "EADME  TXT",
       0, "_EADME.TXT"},
      {"NOEXT      ", 0, "NOEXT"},
      {"A\x01"
       "B     C  ",
       0, "A?B.C"},
  };
  for (const auto& c : cases) {
    fat_dir_entry e = short_entry(c.name11, 0x20, 2, 1);
    e.m_bytes[FDE_CASE] = c.case_flags;
    EXPECT_EQ(fat_short_name_text(e), c.want);
  }
}

TEST(FatNames, LongNameSlotText) {
  std::string out;
  fat_lfn_entry_text(out, fat_lfn_slot(lfn_slot(1, "x", 0)), false);
  EXPECT_EQ(out, "x");
  // The function adds to the string it is given, so it has to be emptied between independent
  // checks.
  out.clear();
  fat_lfn_entry_text(out, fat_lfn_slot(lfn_slot(1, "abcdefghijklm", 0)), false);
  EXPECT_EQ(out, "abcdefghijklm");
  // Slots lie last part first: prepending rebuilds the name.
  out.clear();
  // In 0x42 the bit 0x40 marks the last part of the name and the low bits give its number, 2. This
  // slot comes first on disk, so "def" is read before "abc".
  fat_lfn_entry_text(out, fat_lfn_slot(lfn_slot(0x42, "def", 0)), true);
  fat_lfn_entry_text(out, fat_lfn_slot(lfn_slot(1, "abc", 0)), true);
  EXPECT_EQ(out, "abcdef");
  // A unit of 0xFFFF ends the text as a 0 does.
  fat_dir_entry padded = lfn_slot(1, "ab", 0);
  // Offset 5 is the third unit, where the helper had put the 0 after "ab"; now no 0 is left in the
  // slot.
  put_le16(padded.m_bytes + 5, 0xFFFF);
  out.clear();
  fat_lfn_entry_text(out, fat_lfn_slot(padded), false);
  EXPECT_EQ(out, "ab");
  EXPECT_EQ(seqnum_flags_text(0x43), "seqnum: 3, last_entry");
  EXPECT_EQ(seqnum_flags_text(0x02), "seqnum: 2");
  // The last-entry bit without a number gives an empty text, not a text with only the flag.
  EXPECT_EQ(seqnum_flags_text(0x40), "");
}

TEST(FatNames, DosDates) {
  EXPECT_EQ(dos_to_filetime(0, 0, 0), 0u);
  EXPECT_EQ(dos_to_filetime(k_date, k_time, 0), k_filetime);
  // The third argument counts 10 ms steps, each 100000 FILETIME units. Its top value, 199, adds
  // 1.99 seconds and so fills the two-second gap of the DOS time.
  EXPECT_EQ(dos_to_filetime(k_date, k_time, 199), k_filetime + 199 * 100000ull);
  EXPECT_EQ(dos_to_filetime(k_date, 24u << 11, 0), 0u);  // hour 24
  std::string d = "keep", t = "keep";
  // Seconds are stored halved: 3 in the low bits reads as 06.
  EXPECT_EQ(fat_date_time_text(d, t, k_date, k_time + 3), "2021-06-01 08:00:06");
  EXPECT_EQ(d, "2021-06-01");
  EXPECT_EQ(t, "08:00:06");
  d = t = "keep";
  // A zero date gives an empty result and leaves both output strings as they were, so a caller
  // that reuses them still holds the earlier text.
  EXPECT_EQ(fat_date_time_text(d, t, 0, 0), "");
  EXPECT_EQ(d, "keep");
}

TEST(FatEntries, CopyNeedsThirtyTwoBytes) {
  // The block is exactly 31 bytes long, so a memory checker can notice a read of a 32nd byte.
  std::unique_ptr<byte[]> bytes(new byte[31]);
  std::memset(bytes.get(), 0x41, 31);
  fat_dir_entry e = short_entry("OLD     TXT", 0x20, 2, 1);
  // A source that is too short clears the whole entry; neither the old content nor the 31
  // available bytes may remain. A null source has the same effect.
  fat_dir_entry_copy(e, bytes.get(), 31);
  for (byte b : e.m_bytes) EXPECT_EQ(b, 0);
  std::vector<byte> whole(32, 0x42);
  fat_dir_entry_copy(e, whole.data(), 32);
  EXPECT_EQ(e.m_bytes[31], 0x42);
  fat_dir_entry_copy(e, nullptr, 32);
  EXPECT_EQ(e.m_bytes[0], 0);
}

TEST(FatEntries, PlausibilityTests) {
  const ulong64 all = ~ulong64(0);
  fat_dir_entry bad_count = short_entry("FILE    TXT", 0x20, 2, 10);
  bad_count.m_bytes[FDE_CTIME_10MS] = 200;
  fat_dir_entry bad_date = short_entry("FILE    TXT", 0x20, 2, 10);
  put_le16(bad_date.m_bytes + FDE_WDATE, 0);
  fat_dir_entry blank_name = short_entry(
      "\x01"
      "ILE    TXT",
      0x20, 2, 10);
  // fat and fat16 are the results expected of the two checks for the same entry. They differ in
  // three cases: only the FAT16 check takes a volume label, only it ignores the high cluster word,
  // and with a bound of 0 only the general check accepts cluster 0x12345.
  struct {
    const char* what;
    fat_dir_entry e;
    bool allow_no_cluster;
    ulong64 earliest, latest;
    uint32 bound;
    bool fat, fat16;
  } cases[] = {
      {"file", short_entry("FILE    TXT", 0x20, 2, 10), false, 0, all, 100, true, true},
      {"deleted, printable after 0xE5",
       short_entry("\xE5"
                   "ILE    TXT",
                   0x20, 2, 10),
       false, 0, all, 100, true, true},
      {"volume label", short_entry("KITFAT     ", 0x08, 0, 0), true, 0, all, 100, false, true},
      {"long-name slot", lfn_slot(1, "abc", 0x12), true, 0, all, 100, false, false},
      {"count of 10 ms above 199", bad_count, false, 0, all, 100, false, false},
      {"invalid write date", bad_date, false, 0, all, 100, false, false},
      {"non-printable name", blank_name, false, 0, all, 100, false, false},
      {"no cluster, not allowed", short_entry("EMPTY   TXT", 0x20, 0, 0), false, 0, all, 100, false, false},
      {"no cluster, allowed", short_entry("EMPTY   TXT", 0x20, 0, 0), true, 0, all, 100, true, true},
      {"cluster above the bound", short_entry("FILE    TXT", 0x20, 101, 10), false, 0, all, 100, false, false},
      {"no bound", short_entry("FILE    TXT", 0x20, 0x12345, 10), false, 0, all, 0, true, false},
      {"high word above the bound", short_entry("FILE    TXT", 0x20, 0x10002, 10), false, 0, all, 100, false, true},
      {"before the window", short_entry("FILE    TXT", 0x20, 2, 10), false, k_filetime + 1, all, 100, false, false},
      {"after the window", short_entry("FILE    TXT", 0x20, 2, 10), false, 0, k_filetime - 1, 100, false, false},
      {"window edges", short_entry("FILE    TXT", 0x20, 2, 10), false, k_filetime, k_filetime, 100, true, true},
  };
  // The time window includes both its ends. The access date has no time of day and reads as
  // midnight, eight hours before k_filetime, yet the entry passes with k_filetime as the earliest
  // time.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(check_fat_dir_entry(c.e, c.allow_no_cluster, c.earliest, c.latest, c.bound), c.fat);
    EXPECT_EQ(check_fat16_dir_entry(c.e, c.allow_no_cluster, c.earliest, c.latest, c.bound), c.fat16);
  }
  // A label with a non-printable name byte is no label entry.
  EXPECT_FALSE(check_fat16_dir_entry(short_entry("KIT\x01"
                                                 "       ",
                                                 0x08, 0, 0),
                                     true, 0, all, 100));
  EXPECT_TRUE(fat_entry_plausible(short_entry("FILE    TXT", 0x20, 2, 10), false));
  // Attribute 0x40 alone makes an otherwise good entry implausible.
  EXPECT_FALSE(fat_entry_plausible(short_entry("FILE    TXT", 0x40, 2, 10), false));
  EXPECT_TRUE(fat_entry_plausible(short_entry("LABEL      ", 0x08, 0, 0), false));
  EXPECT_TRUE(fat_entry_or_slot_plausible(short_entry("FILE    TXT", 0x20, 0, 0), true));
  // A well-formed slot has a zero cluster word, so the slot test refuses it.
  EXPECT_FALSE(fat_entry_or_slot_plausible(lfn_slot(1, "abc", 0x12), true));
  fat_dir_entry odd = lfn_slot(1, "abc", 0x12);
  put_le16(odd.m_bytes + LFN_CLUSTER, 3);
  // A checksum of 0 as the argument accepts the slot whatever it carries; any other value tried
  // here has to equal the slot's own, 0x12.
  EXPECT_TRUE(fat_lfn_slot_check(odd, 0));
  EXPECT_TRUE(fat_lfn_slot_check(odd, 0x12));
  EXPECT_FALSE(fat_lfn_slot_check(odd, 0x13));
}

TEST(FatChains, Fat16AndFat32Chains) {
  std::vector<uint32> out;
  std::vector<byte> fat = fat_table(16, 256, {{2, 3}, {3, 4}, {4, 0xFFFF}});
  EXPECT_TRUE(fat16_cluster_chain(out, 2, fat.data(), uint32(fat.size()), 0));
  EXPECT_EQ(out, (std::vector<uint32>{2, 3, 4}));
  // The last argument is a least number of clusters. The chain 2, 3, 4 is too short for 6, so it
  // is filled up with the numbers that follow its last cluster: 5, 6, 7.
  EXPECT_TRUE(fat16_cluster_chain(out, 2, fat.data(), uint32(fat.size()), 6));
  EXPECT_EQ(out, (std::vector<uint32>{2, 3, 4, 5, 6, 7}));
  // Shorter than 512 bytes, first cluster reserved or past the table.
  std::vector<byte> short_fat(fat.begin(), fat.begin() + 510);
  // A refusal also empties the output, so the chain of the previous call cannot be taken for this
  // one's.
  EXPECT_FALSE(fat16_cluster_chain(out, 2, short_fat.data(), 510, 0));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(fat16_cluster_chain(out, 1, fat.data(), uint32(fat.size()), 0));
  EXPECT_FALSE(fat16_cluster_chain(out, 255, fat.data(), uint32(fat.size()), 0));
  EXPECT_FALSE(fat16_cluster_chain(out, 2, nullptr, 512, 0));

  // Through cluster 0x1234; ends at 0xFFF7; a loop ends before the repeat.
  std::vector<byte> big = fat_table(16, 0x2000, {{2, 0x1234}, {0x1234, 5}, {5, 0xFFF7}, {6, 7}, {7, 8}, {8, 6}});
  EXPECT_TRUE(fat16_cluster_chain(out, 2, big.data(), uint32(big.size()), 0));
  EXPECT_EQ(out, (std::vector<uint32>{2, 0x1234, 5}));
  EXPECT_TRUE(fat16_cluster_chain(out, 6, big.data(), uint32(big.size()), 0));
  EXPECT_EQ(out, (std::vector<uint32>{6, 7, 8}));
  // Padding stops at the end of the table.
  std::vector<byte> tail = fat_table(16, 256, {{252, 0xFFFF}});
  // 1000 clusters are asked for, but a 256-entry table ends at cluster 255, which leaves 252 to
  // 255.
  EXPECT_TRUE(fat16_cluster_chain(out, 252, tail.data(), uint32(tail.size()), 1000));
  EXPECT_EQ(out.size(), 4u);

  std::vector<byte> fat32 = fat_table(32, 128, {{2, 9}, {9, 3}, {3, 0x0FFFFFFF}, {10, 11}, {11, 0x10000005}});
  EXPECT_TRUE(fat32_cluster_chain(out, 2, fat32.data(), uint32(fat32.size()), 0));
  EXPECT_EQ(out, (std::vector<uint32>{2, 9, 3}));
  // A value with a top bit set ends the chain.
  EXPECT_TRUE(fat32_cluster_chain(out, 10, fat32.data(), uint32(fat32.size()), 0));
  // The top four bits are not masked off: 0x10000005 does not lead on to cluster 5.
  EXPECT_EQ(out, (std::vector<uint32>{10, 11}));
}

TEST(FatChains, Fat12EntriesAreTwelveBits) {
  // Entries 2 -> 3 -> 0x104 -> end (0xFFF), packed two in three bytes.
  std::vector<byte> fat(1536, 0);
  // Entry n starts at byte n + n / 2, and neighbours share a byte. An odd entry takes the upper 12
  // bits of the pair and an even one the lower 12, so the other four bits must be kept. Entry 3 is
  // at byte 4: 0x104 is stored there as 0x1040, leaving entry 2's top bits alone.
  auto put12 = [&](uint32 n, uint32 v) {
    const uint32 at = n + n / 2;
    uint32 pair = le16_at(&fat[at]);
    pair = (n & 1) ? (pair & 0x000F) | (v << 4) : (pair & 0xF000) | v;
    put_le16(&fat[at], pair);
  };
  put12(2, 3);
  put12(3, 0x104);
  put12(0x104, 0xFFF);
  std::vector<uint32> out;
  EXPECT_TRUE(fat16_cluster_chain(out, 2, fat.data(), uint32(fat.size()), 0, true));
  EXPECT_EQ(out, (std::vector<uint32>{2, 3, 0x104}));
  // The same bytes read as 16-bit entries give another chain.
  fat16_cluster_chain(out, 2, fat.data(), uint32(fat.size()), 0, false);
  // As 16-bit entries, number 2 is bytes 4 and 5, which hold 0x1040 instead of 3.
  EXPECT_NE(out, (std::vector<uint32>{2, 3, 0x104}));

  // The run reader takes the width from the boot record (a 1.44 MB floppy).
  FAT_BOOT floppy = fat16_boot(2880, 0);
  floppy.m_bytes[13] = 1;
  put_le16(floppy.m_bytes + 14, 1);
  put_le16(floppy.m_bytes + 17, 224);
  put_le16(floppy.m_bytes + 22, 9);
  // One reserved sector, 18 FAT sectors and 14 root sectors leave 2880 - 33 = 2847 one-sector
  // clusters, few enough for 12-bit entries.
  ASSERT_TRUE(fat_uses_12bit_entries(floppy));
  cluster_run_list runs;
  EXPECT_TRUE(fat16_chain_runs(floppy, runs, 2, 0, fat.data(), uint32(fat.size()), 0));
  std::vector<ulong64> clusters;
  runs.expand_clusters(clusters);
  EXPECT_EQ(clusters, (std::vector<ulong64>{2, 3, 0x104}));
  EXPECT_EQ(runs.m_volume_offset, floppy.cluster_base());
}

TEST(FatChains, ExfatChainsAndRuns) {
  const EXFAT_BOOT boot = exfat_boot(1000);
  // The FAT must be at least one 4096-byte cluster long: 1024 entries.
  std::vector<byte> fat =
      fat_table(32, 1024, {{10, 11}, {11, 20}, {20, 0xFFFFFFFF}, {30, 31}, {31, 32}, {32, 30}, {40, 41}, {41, 42}});
  std::vector<uint32> out;
  // Entry 0 for the first cluster: contiguous, 2.5 clusters -> 3.
  EXPECT_TRUE(exfat_cluster_chain(boot, out, 5, 10240, fat.data(), uint32(fat.size())));
  EXPECT_EQ(out, (std::vector<uint32>{5, 6, 7}));
  // A size of 0 sets no limit; the chain runs until the end mark 0xFFFFFFFF in entry 20.
  EXPECT_TRUE(exfat_cluster_chain(boot, out, 10, 0, fat.data(), uint32(fat.size())));
  EXPECT_EQ(out, (std::vector<uint32>{10, 11, 20}));
  EXPECT_TRUE(exfat_cluster_chain(boot, out, 30, 0, fat.data(), uint32(fat.size())));
  EXPECT_EQ(out, (std::vector<uint32>{30, 31, 32}));
  // The size bounds a chain.
  EXPECT_TRUE(exfat_cluster_chain(boot, out, 40, 4096, fat.data(), uint32(fat.size())));
  EXPECT_EQ(out, (std::vector<uint32>{40}));
  // A FAT shorter than a cluster is refused.
  EXPECT_FALSE(exfat_cluster_chain(boot, out, 10, 0, fat.data(), 4092));

  struct {
    uint32 first;
    ulong64 size;
    std::vector<ulong64> clusters;
  } cases[] = {
      {5, 10240, {5, 6, 7}},
      {10, 0, {10, 11, 20}},
      {30, 0, {30, 31, 32}},
      {40, 8192, {40, 41}},
      // A huge size over a contiguous file stops at the end of the table.
      {1000, ~ulong64(0) >> 1, {}},
  };
  // The same rules are checked through the run list. An empty expected list stands for the huge
  // size, where only the count is compared: clusters 1000 to 1023, 24 in all. That size is close
  // to 2^63, so rounding it up to clusters must not overflow.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    cluster_run_list runs;
    EXPECT_TRUE(exfat_chain_runs(boot, runs, c.first, c.size, fat.data(), uint32(fat.size()), 0x100000));
    std::vector<ulong64> clusters;
    runs.expand_clusters(clusters);
    if (c.clusters.empty())
      EXPECT_EQ(clusters.size(), 1024u - 1000u);
    else
      EXPECT_EQ(clusters, c.clusters);
    // Cluster 2 is the first of the heap, so its offset is the volume offset plus 4096 sectors.
    EXPECT_EQ(runs.cluster_to_offset(2), 0x100000u + 4096u * 512);
    EXPECT_FALSE(runs.m_unbacked);
  }
  // A chain stops above the boot record's cluster count + 1.
  const EXFAT_BOOT small = exfat_boot(20);
  cluster_run_list runs;
  EXPECT_TRUE(exfat_chain_runs(small, runs, 10, 0, fat.data(), uint32(fat.size()), 0));
  EXPECT_EQ(runs.total_clusters(), 3u);
  // With 18 clusters the highest valid number is 19, so the link from 11 to 20 is dropped and two
  // clusters remain. The record with 20 clusters reaches 21 and keeps all three.
  const EXFAT_BOOT smaller = exfat_boot(18);
  EXPECT_TRUE(exfat_chain_runs(smaller, runs, 10, 0, fat.data(), uint32(fat.size()), 0));
  EXPECT_EQ(runs.total_clusters(), 2u);
}

TEST(FatEntries, FileEntries) {
  std::vector<byte> fat = fat_table(16, 256, {{2, 3}, {3, 7}, {7, 0xFFFF}});
  fat_file_entry f;
  // The geometry has to be set before an entry is read, since the byte offset of the first cluster
  // is computed from it: 0x10000 + 2 x 2048. The base therefore counts from cluster 0, not from
  // the start of the data area.
  f.m_runs.set_geometry(0x10000, 2048, 512);
  fat_dir_entry e = short_entry("FILE    TXT", 0x20, 2, 5000);
  EXPECT_TRUE(fat16_file_entry(f, e, "file.txt", fat.data(), uint32(fat.size())));
  EXPECT_EQ(f.m_size, 5000u);
  EXPECT_EQ(f.cluster_count(), 3u);
  EXPECT_EQ(f.first_run_cluster(), 2u);
  EXPECT_EQ(f.m_first_cluster_offset, 0x10000u + 2 * 2048);
  EXPECT_EQ(f.m_write, k_filetime);
  // The entry stores only a date for the last access, so the time is midnight, eight hours before
  // the write time.
  EXPECT_EQ(f.m_access, k_filetime - 8ull * 3600 * 10000000);
  EXPECT_EQ(f.m_raw.size(), 32u);
  EXPECT_EQ(f.m_runs.m_volume_offset, 0x10000u);  // the geometry survives the reset
  // Without a FAT: the single first cluster.
  EXPECT_TRUE(fat16_file_entry(f, e, "file.txt", nullptr, 0));
  EXPECT_EQ(f.cluster_count(), 1u);
  // A volume label gives false, its name and times set.
  EXPECT_FALSE(fat16_file_entry(f, short_entry("LABEL      ", 0x08, 0, 0), "LABEL", fat.data(), uint32(fat.size())));
  EXPECT_EQ(f.m_name, "LABEL");
  std::vector<byte> fat32 = fat_table(32, 128, {{0x10, 0x11}, {0x11, 0x0FFFFFFF}});
  fat_dir_entry e32 = short_entry("BIG     BIN", 0x20, 0x10, 100);
  EXPECT_TRUE(fat32_file_entry(f, e32, "big.bin", fat32.data(), uint32(fat32.size())));
  // A live file follows its chain to the end even when its size needs less: 100 bytes would fit in
  // one cluster, but both linked ones are kept.
  EXPECT_EQ(f.cluster_count(), 2u);
  EXPECT_EQ(f.m_attributes, 0);
}

// A deleted entry's clusters: its chain was freed and may belong to other
// files, so it is never followed.
TEST(FatEntries, DeletedEntriesStopAtTheirSize) {
  // Clusters 2, 3 and 7 belong to a live file; the others are free.
  std::vector<byte> fat = fat_table(16, 256, {{2, 3}, {3, 7}, {7, 0xFFFF}});
  std::vector<byte> fat32 = fat_table(32, 128, {{0x10, 0x11}, {0x11, 0x0FFFFFFF}});
  // Flattens the spans into single cluster numbers, so that a gap such as 5, 6, 8 shows in the
  // comparison.
  auto clusters = [](const fat_file_entry& f) {
    std::vector<ulong64> out;
    for (const cluster_span& s : f.m_runs.m_spans)
      for (ulong64 c = s.start; c < s.start + s.count(); ++c) out.push_back(c);
    return out;
  };
  // The size gives the number of clusters wanted, rounded up: 5000 / 2048 gives 3. For 6000 bytes
  // from cluster 5 that is also 3, and as 7 is in use the third becomes 8. From 254, four are
  // wanted but the table has only two left.
  struct {
    const char* what;
    uint32 first, size, cluster_size;
    std::vector<ulong64> want;
  } cases[] = {
      {"first cluster in use again: that cluster alone", 2, 5000, 2048, {2}},
      {"free first cluster: the free clusters up to the size", 4, 5000, 2048, {4, 5, 6}},
      {"clusters in use again are skipped", 5, 6000, 2048, {5, 6, 8}},
      {"the size rounds up to whole clusters", 4, 2049, 2048, {4, 5}},
      {"the table ends", 254, 8000, 2048, {254, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fat_file_entry f;
    f.m_runs.set_geometry(0x10000, c.cluster_size, 512);
    const fat_dir_entry e = short_entry("\xE5ONE    TXT", 0x20, c.first, c.size);
    EXPECT_TRUE(fat16_file_entry(f, e, "_one.txt", fat.data(), uint32(fat.size())));
    EXPECT_TRUE(f.m_deleted);
    EXPECT_EQ(clusters(f), c.want);
  }
  fat_file_entry f;
  f.m_runs.set_geometry(0x10000, 512, 512);
  EXPECT_TRUE(fat32_file_entry(f, short_entry("\xE5IG     BIN", 0x20, 0x10, 1500), "_ig.bin", fat32.data(),
                               uint32(fat32.size())));
  // Entry 0x10 is not 0, so only that cluster is given although 1500 bytes need three; from the
  // free cluster 0x20 all three are returned.
  EXPECT_EQ(clusters(f), std::vector<ulong64>{0x10});
  EXPECT_TRUE(fat32_file_entry(f, short_entry("\xE5IG     BIN", 0x20, 0x20, 1500), "_ig.bin", fat32.data(),
                               uint32(fat32.size())));
  EXPECT_EQ(clusters(f), (std::vector<ulong64>{0x20, 0x21, 0x22}));
}

TEST(FatListing, SlotsAndShortEntries) {
  const FAT_BOOT boot = fat16_boot(32768, 0);
  fat_dir_entry shortname = short_entry("LONGNA~1TXT", 0x20, 5, 10);
  // The slots carry the checksum of the short name they belong to, so it has to be computed from
  // the finished short entry before the slots are built.
  const byte sum = fat_lfn_checksum(shortname.m_bytes);
  std::vector<fat_dir_entry> entries = {
      short_entry("KITFAT     ", 0x08, 0, 0),
      lfn_slot(0x42, "name.txt", sum),
      lfn_slot(1, "A long file ", sum),
      shortname,
      short_entry("\xE5"
                  "ONE    TXT",
                  0x20, 9, 10),
      // Slots whose short entry is refused: dropped with it.
      lfn_slot(0x41, "lost", 0),
      short_entry("BAD\x01    TXT", 0x20, 5, 10),
      // A cluster beyond this volume's count.
      short_entry("FAR     BIN", 0x20, 9000, 10),
  };
  std::vector<byte> buf;
  for (const fat_dir_entry& e : entries) buf.insert(buf.end(), e.m_bytes, e.m_bytes + 32);
  std::vector<std::string> names;
  std::vector<byte_array> raw;
  std::vector<ulong64> offsets;
  EXPECT_EQ(list_fat_directory(names, raw, offsets, boot, buf.data(), uint32(buf.size()), 0, ~ulong64(0), false, 0x400),
            3);
  EXPECT_EQ(names, (std::vector<std::string>{"KITFAT", "A long file name.txt", "_ONE.TXT"}));
  ASSERT_EQ(raw.size(), 3u);
  // The raw record of a long name holds its two slots and the short entry, 3 x 32 bytes.
  EXPECT_EQ(raw[1].size(), 96u);
  // Each offset is that of the record's first 32 bytes, slots included, plus the base 0x400. The
  // long name starts at the second entry (0x420) and the deleted file is the fifth (0x480).
  EXPECT_EQ(offsets, (std::vector<ulong64>{0x400, 0x420, 0x480}));

  // The bound is each volume's own: a larger volume accepts cluster 9000,
  // and the smaller one refuses it again afterwards.
  const FAT_BOOT large = fat16_boot(0, 131072);
  EXPECT_EQ(list_fat_directory(names, raw, offsets, large, buf.data(), uint32(buf.size()), 0, ~ulong64(0), false, 0),
            4);
  // With true the results are added to the lists: the four names of the call before and these
  // three make seven. With false the lists are emptied first, as the calls below show.
  EXPECT_EQ(list_fat_directory(names, raw, offsets, boot, buf.data(), uint32(buf.size()), 0, ~ulong64(0), true, 0), 3);
  EXPECT_EQ(names.size(), 7u);

  // Slots at the end of the buffer, with no short entry after them.
  std::unique_ptr<byte[]> tail(new byte[64]);
  std::memcpy(tail.get(), lfn_slot(0x42, "x", 1).m_bytes, 32);
  std::memcpy(tail.get() + 32, lfn_slot(1, "y", 1).m_bytes, 32);
  EXPECT_EQ(list_fat_directory(names, raw, offsets, boot, tail.get(), 64, 0, ~ulong64(0), false, 0), 0);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(list_fat_directory(names, raw, offsets, boot, tail.get(), 31, 0, ~ulong64(0), false, 0), 0);
}

namespace {

// A FAT32 boot sector over a 1 MiB image whose FAT claims more than the
// image holds gives no table: refused before any allocation or read (no
// "prob reading" line), also when the claim is within the 1 GiB cap.
TEST(FatTables, Fat32SizeBeyondTheImageIsRefused) {
  const std::string dir = nesk_test::make_temp_dir("fat_cap");
  const std::string image = dir + "/fat32.img";
  { std::ofstream create(image); }
  // Extends the empty file to 1 MiB without writing data; this length is what the FAT size claims
  // are measured against.
  std::filesystem::resize_file(image, 1 << 20);
  RAW_DISK_IO disk(image);
  ASSERT_TRUE(disk.m_opened);
  // 0xFFFFFFFF sectors of 512 bytes are almost 2 TiB, which does not fit in 32 bits; 0x200000
  // sectors are exactly 1 GiB, so that claim can be refused only by comparing it with the image.
  for (uint32 sectors : {0xFFFFFFFFu, 0x200000u}) {
    FAT32_BOOT boot;
    put_le16(boot.m_bytes + 11, 512);
    boot.m_bytes[13] = 1;
    put_le16(boot.m_bytes + 14, 32);
    boot.m_bytes[16] = 2;
    put_le32(boot.m_bytes + 36, sectors);
    byte_array fat;
    // Capturing starts right before the call and ends when the text is fetched, so each round sees
    // only its own output.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read_fat32_table(boot, fat, &disk, 0, 1)) << sectors;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << sectors;
    EXPECT_TRUE(fat.empty());
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
