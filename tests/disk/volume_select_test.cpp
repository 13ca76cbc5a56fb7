// The offset check and the candidate lists on made disks, through a reader
// and over the bytes in memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>

#include "disk/partition_list.h"
#include "disk/raw_disk_io.h"
#include "disk/volume_select.h"
#include "tests/disk/disk_test_util.h"
#include "tests/support/test_support.h"

using namespace disk_test;

namespace {

// An NTFS boot sector that passes a volume open's checks: the made sector
// with 1024-byte records.
void put_usable_ntfs_boot(std::vector<byte>& img, size_t at, uint32 bytes_per_sector, ulong64 total_sectors) {
  put_ntfs_boot(img, at, bytes_per_sector, total_sectors);
  img[at + 64] = 0xF6;
}

// 2 MiB: partitions of 100 sectors at 63 and 2048 of the given types, an
// NTFS boot sector in each type-7 partition.
std::vector<byte> two_partitions(byte first_type, byte second_type) {
  std::vector<byte> img(2u << 20);
  put_entry(img, 0, 0, first_type, 63, 100);
  put_entry(img, 0, 1, second_type, 2048, 100);
  if (first_type == 7) put_usable_ntfs_boot(img, 63 * 512, 512, 99);
  if (second_type == 7) put_usable_ntfs_boot(img, 2048 * 512, 512, 99);
  return img;
}

struct check_result {
  bool ok;
  bool found;
  ulong64 offset;
  std::vector<std::string> lines;
};

check_result check_reader(const std::vector<byte>& img, ulong64 offset, bool ignore = false) {
  const std::string path = write_image(img, "volsel.img");
  std::ostringstream out;
  check_result r{false, false, offset, {}};
  r.ok = select_ntfs_volume_in_image(out, path, r.offset, r.found, ignore);
  r.lines = nesk_test::split_lines(out.str());
  return r;
}

check_result check_data(const std::vector<byte>& img, ulong64 offset, bool ignore = false) {
  std::unique_ptr<byte[]> exact(new byte[img.size()]);
  memcpy(exact.get(), img.data(), img.size());
  std::ostringstream out;
  check_result r{false, false, offset, {}};
  r.ok = select_ntfs_volume_in_image_data(out, exact.get(), img.size(), r.offset, r.found, ignore);
  r.lines = nesk_test::split_lines(out.str());
  return r;
}

}  // namespace

TEST(SelectVolumeMade, TwoNtfsPartitionsProposeTheLater) {
  const std::vector<byte> img = two_partitions(7, 7);
  for (auto check : {check_reader, check_data}) {
    check_result r = check(img, 0, false);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(0x100000u, r.offset);
    ASSERT_EQ(5u, r.lines.size());
    EXPECT_EQ("volume offset [ 0x7e00 ] : ntfs or exfat", r.lines[1]);
    EXPECT_EQ("volume offset [ 0x100000 ] : ntfs or exfat", r.lines[2]);
    EXPECT_EQ("use option [-offset 0x100000]", r.lines[4]);
    r = check(img, 0x7e00, false);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.lines.empty());
  }
}

// An offset at a partition that holds no NTFS volume is refused with the
// proposal a wrong offset gets: the NTFS volume after it, when none comes
// before it.
TEST(SelectVolumeMade, OtherPartitionAtTheOffsetStillGetsAProposal) {
  const std::vector<byte> img = two_partitions(0x0B, 7);
  const std::string name = partition_type_name(0x0B);
  check_result r = check_reader(img, 0x7e00);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(
      (std::vector<std::string>{"volume offset selected 0x7e00 is not a NTFS partition, but [" + name + "]", "",
                                "volume offset [ 0x7e00 ] : " + name, "volume offset [ 0x100000 ] : ntfs or exfat", "",
                                "use option [-offset 0x100000]"}),
      r.lines);
  EXPECT_EQ(0x100000u, r.offset);
  r = check_data(img, 0x7e00);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.found);
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ("volume offset selected 0x7e00 is not a NTFS partition, but a " + name, r.lines.front());
  EXPECT_EQ("use option [-offset 0x100000]", r.lines.back());
  EXPECT_EQ(0x100000u, r.offset);

  // Between two NTFS volumes, the one before it stays the proposal.
  std::vector<byte> three = two_partitions(7, 0x0B);
  put_entry(three, 0, 2, 7, 3000, 100);
  put_usable_ntfs_boot(three, 3000 * 512, 512, 99);
  for (auto check : {check_reader, check_data}) {
    r = check(three, 0x100000, false);
    EXPECT_FALSE(r.ok);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ("use option [-offset 0x7e00]", r.lines.back());
    EXPECT_EQ(0x7e00u, r.offset);
  }
}

// "-offset" counts bytes: an offset where no partition starts says so, and
// one that is a partition's start sector gets that partition proposed when
// it holds an NTFS volume (the first of two here, not the last).
TEST(SelectVolumeMade, AnOffsetThatIsAStartSector) {
  const std::vector<byte> img = two_partitions(7, 7);
  const std::string list_lines[] = {"", "volume offset [ 0x7e00 ] : ntfs or exfat",
                                    "volume offset [ 0x100000 ] : ntfs or exfat", ""};
  const struct {
    ulong64 offset;
    std::string first;
    ulong64 proposal;
  } cases[] = {
      {63,
       "volume offset 0x3f is not where a partition starts: -offset is in bytes, and 63 is the start sector of the "
       "partition at 0x7e00",
       0x7e00},
      {2048,
       "volume offset 0x800 is not where a partition starts: -offset is in bytes, and 2048 is the start sector of "
       "the partition at 0x100000",
       0x100000},
      {100, "volume offset 0x64 is not where a partition starts (-offset is in bytes)", 0x100000},
  };
  for (const auto& c : cases)
    for (auto check : {check_reader, check_data}) {
      SCOPED_TRACE(c.offset);
      const check_result r = check(img, c.offset, false);
      EXPECT_FALSE(r.ok);
      EXPECT_TRUE(r.found);
      std::vector<std::string> want = {c.first};
      want.insert(want.end(), std::begin(list_lines), std::end(list_lines));
      char proposal[64];
      std::snprintf(proposal, sizeof proposal, "use option [-offset 0x%llx]", (unsigned long long)c.proposal);
      want.push_back(proposal);
      EXPECT_EQ(want, r.lines);
      EXPECT_EQ(c.proposal, r.offset);
    }
  // A start sector of a partition without an NTFS volume: the usual proposal.
  const check_result other = check_reader(two_partitions(7, 0x0B), 2048);
  ASSERT_FALSE(other.lines.empty());
  EXPECT_EQ("use option [-offset 0x7e00]", other.lines.back());
}

TEST(SelectVolumeMade, BoundsOfTheSource) {
  std::vector<byte> img = two_partitions(7, 7);
  put_entry(img, 0, 1, 7, 2048, 100000);  // reaches past the 2 MiB
  check_result r = check_reader(img, 0x100000);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.found);
  EXPECT_EQ((std::vector<std::string>{
                "volume offset 0x100000 is a NTFS partition, however image size does not encapsulate entire volume"}),
            r.lines);
  EXPECT_TRUE(check_reader(img, 0x100000, true).ok);
  EXPECT_FALSE(check_data(img, 0x100000).ok);
  EXPECT_TRUE(check_data(img, 0x100000, true).ok);

  r = check_reader(img, 3u << 20);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ((std::vector<std::string>{"volume offset 0x300000 is not within image bounds"}), r.lines);
}

TEST(SelectVolumeMade, NoTableAndLoneVolumes) {
  std::vector<byte> zeros(64 * 1024);
  check_result r = check_reader(zeros, 0);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.found);
  EXPECT_EQ((std::vector<std::string>{"couldn't find any partitions on disk"}), r.lines);
  r = check_data(zeros, 0);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ((std::vector<std::string>{"couldn't find any partitions on disk "}), r.lines);

  std::vector<byte> lone(64 * 1024);
  put_usable_ntfs_boot(lone, 0, 512, 127);
  for (auto check : {check_reader, check_data}) {
    r = check(lone, 0, false);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(0u, r.offset);
  }
  // Null or empty data: refused at once.
  std::ostringstream out;
  ulong64 offset = 0;
  bool found = true;
  EXPECT_FALSE(select_ntfs_volume_in_image_data(out, nullptr, 10, offset, found, false));
  EXPECT_FALSE(found);
  EXPECT_FALSE(select_ntfs_volume_in_image_data(out, lone.data(), 0, offset, found, false));
  EXPECT_EQ("", out.str());
}

// A type 7 partition counts only when its boot sector is one a volume open
// takes: not an exFAT one, nor an NTFS one of unusable geometry. Each such
// partition is listed by its type, refused at its offset and never proposed
// or offered.
TEST(SelectVolumeMade, OnlyUsableNtfsBootSectorsCount) {
  const struct {
    const char* what;
    std::function<void(std::vector<byte>&, size_t)> spoil;
    const char* but;
  } cases[] = {
      {"exFAT",
       [](std::vector<byte>& img, size_t at) {
         memcpy(&img[at + 3], "EXFAT   ", 8);
         // The partition list names the file system it finds.
       },
       "exfat"},
      {"no record size", [](std::vector<byte>& img, size_t at) { img[at + 64] = 0; },
       "ntfs or exfat without a usable NTFS boot sector"},
      {"odd sector size", [](std::vector<byte>& img, size_t at) { put16(img, at + 11, 520); },
       "ntfs or exfat without a usable NTFS boot sector"},
      {"$MFT past the volume", [](std::vector<byte>& img, size_t at) { put64(img, at + 48, 12); },
       "ntfs or exfat without a usable NTFS boot sector"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<byte> img = two_partitions(7, 7);
    c.spoil(img, 2048 * 512);
    for (auto check : {check_reader, check_data}) {
      check_result r = check(img, 0, false);
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(0x7e00u, r.offset);
      ASSERT_FALSE(r.lines.empty());
      EXPECT_EQ("use option [-offset 0x7e00]", r.lines.back());
      r = check(img, 0x100000, false);
      EXPECT_FALSE(r.ok);
      ASSERT_FALSE(r.lines.empty());
      EXPECT_EQ(std::string("volume offset selected 0x100000 is not a NTFS partition, but ") +
                    (check == check_reader ? "[" + std::string(c.but) + "]" : "a " + std::string(c.but)),
                r.lines.front());
    }
    const std::string path = write_image(img, "volsel_spoiled.img");
    std::vector<ulong64> offsets;
    EXPECT_TRUE(ntfs_offsets_of_image(std::wstring(path.begin(), path.end()), offsets));
    EXPECT_EQ(std::vector<ulong64>{0x7e00}, offsets);
    EXPECT_TRUE(ntfs_offsets_of_device(path, offsets));
    EXPECT_EQ(std::vector<ulong64>{0x7e00}, offsets);
    RAW_DISK_IO reader(path);
    std::ostringstream out;
    partition_offset_map map;
    bool found = false;
    EXPECT_TRUE(list_partition_offsets(out, found, map, reader, false));
    EXPECT_EQ(1u, map.count(0x100000));  // listed by its type
    std::vector<std::string> lines = nesk_test::split_lines(out.str());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("use option [-offset 0x7e00]", lines.back());
  }
  // A lone volume is taken only when its boot sector is usable.
  std::vector<byte> lone(64 * 1024);
  put_ntfs_boot(lone, 0, 512, 127);
  for (auto check : {check_reader, check_data}) EXPECT_FALSE(check(lone, 0, false).ok);
}

TEST(SelectVolumeMade, CandidateListsAndTheirDiagnostics) {
  const std::vector<byte> img = two_partitions(0x0B, 7);
  const std::string path = write_image(img, "volsel_list.img");
  std::vector<ulong64> offsets;
  EXPECT_TRUE(ntfs_offsets_of_image(std::wstring(path.begin(), path.end()), offsets));
  EXPECT_EQ(std::vector<ulong64>{0x100000}, offsets);
  EXPECT_TRUE(ntfs_offsets_of_device(path, offsets));
  EXPECT_EQ(std::vector<ulong64>{0x100000}, offsets);
  EXPECT_FALSE(ntfs_offsets_of_image(L"/nonexistent/x.img", offsets));
  EXPECT_TRUE(offsets.empty());

  RAW_DISK_IO reader(path);
  std::ostringstream out;
  partition_offset_map map;
  bool found = false;
  EXPECT_TRUE(list_partition_offsets(out, found, map, reader, false));
  EXPECT_TRUE(found);
  EXPECT_EQ((partition_offset_map{{0x7e00, partition_type_name(0x0B)}, {0x100000, "ntfs or exfat"}}), map);
  std::vector<std::string> lines = nesk_test::split_lines(out.str());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("use option [-offset 0x100000]", lines.back());

  std::ostringstream none;
  EXPECT_FALSE(ntfs_volumes_in_snapshots(none, {}, map, found, false));
  EXPECT_TRUE(map.empty());
  EXPECT_FALSE(ntfs_volumes_in_snapshots(none, {L"/nonexistent/a.vmdk"}, map, found, false));
  EXPECT_EQ("invalid disk collection of snaps \n", none.str());

  byte_array ntfs(12);
  memcpy(ntfs.data() + 3, "NTFS    ", 8);
  EXPECT_TRUE(byte_array_has_ntfs_oem_id(ntfs));
  ntfs.resize(11);
  EXPECT_FALSE(byte_array_has_ntfs_oem_id(ntfs));
}
