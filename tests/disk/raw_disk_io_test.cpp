/*
 * Checks reads from a disk source against images whose bytes are known in advance: plain files
 * opened by path, files put in the place of physical drives, and clusters mapped by a run table. A
 * read takes its length by reference, as the count wanted on entry and the count delivered on
 * return, so the tests set it again before asking for a different amount. Drive numbers are
 * resolved through a prefix that must be changed before the drives are constructed and is put back
 * at the end.
 */
#include "disk/raw_disk_io.h"

#include <gtest/gtest.h>

#include <sstream>

#include "disk/disk_misc.h"

#include "tests/disk/disk_test_util.h"

using namespace disk_test;

namespace {

// i * 7 alone repeats every 256 bytes, which would make all 512-byte sectors alike; i >> 9 shifts
// each one by its sector number. Sector 5 starts at i = 2560, where 17920 is 0 modulo 256, so it
// begins with byte 5.
std::vector<byte> pattern(size_t n) {
  std::vector<byte> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = byte(i * 7 + (i >> 9));
  return b;
}

}  // namespace

TEST(RawDiskIo, ReadsClipAtTheEndAndFailPastIt) {
  std::vector<byte> data = pattern(4096);
  std::string path = write_image(data, "plain.img");
  RAW_DISK_IO disk(path, RAW_DISK_IO::kind_aligned_2);
  ASSERT_TRUE(disk.m_opened);
  EXPECT_EQ(disk.m_source_kind, RAW_DISK_IO::kind_path);
  EXPECT_EQ(disk.get_disk_size(), 4096u);
  byte buf[512];
  uint32 len = sizeof(buf);
  ASSERT_TRUE(disk.read_at(buf, len, 4096 - 100));
  EXPECT_EQ(len, 100u);
  EXPECT_EQ(0, memcmp(buf, &data[4096 - 100], 100));
  len = 512;
  // A start exactly at the size is a failure, not a successful read of nothing, and len keeps the
  // 512 asked for.
  EXPECT_FALSE(disk.read_at(buf, len, 4096));
  EXPECT_EQ(len, 512u);
  len = 0;
  EXPECT_FALSE(disk.read(buf, len, 0));
  len = 512;
  EXPECT_FALSE(disk.read_at(nullptr, len, 0));
}

TEST(RawDiskIo, OpenFailuresLeaveItClosed) {
  RAW_DISK_IO missing(std::string("/nonexistent/disk.img"));
  EXPECT_FALSE(missing.m_opened);
  EXPECT_EQ(missing.m_fd, -1);
  // Braces matter here: with parentheses the line would declare a function, not an object.
  RAW_DISK_IO empty{std::string()};
  EXPECT_FALSE(empty.m_opened);
  RAW_DISK_IO null_path((const wchar_t*)nullptr);
  EXPECT_FALSE(null_path.m_opened);
  RAW_DISK_IO vmdk(std::vector<std::string>{"/nonexistent/a.vmdk"}, false);
  EXPECT_FALSE(vmdk.m_opened);
  EXPECT_EQ(vmdk.m_source_kind, RAW_DISK_IO::kind_vmdk);
}

TEST(RawDiskIo, PhysicalDrivesComeFromTheOverridablePath) {
  std::string dir = nesk_test::make_temp_dir("nesk_drives");
  std::vector<byte> a = pattern(8192), c = pattern(3000);
  // Both patterns start alike, so this makes the second drive differ from the first at each offset
  // and exposes data taken from the wrong one.
  for (auto& x : c) x ^= 0x5A;
  for (const auto& f : {std::make_pair(std::string("/sda"), &a), std::make_pair(std::string("/sdc"), &c)}) {
    FILE* fp = fopen((dir + f.first).c_str(), "wb");
    ASSERT_TRUE(fp);
    fwrite(f.second->data(), 1, f.second->size(), fp);
    fclose(fp);
  }
  EXPECT_EQ(physical_drive_path(3), "/dev/sdd");
  EXPECT_EQ(physical_drive_path(20), "");
  set_physical_drive_prefix(dir + "/sd");
  {
    RAW_DISK_IO sda(0u, false, RAW_DISK_IO::kind_physical_drive);
    ASSERT_TRUE(sda.m_opened);
    EXPECT_EQ(sda.m_source_kind, RAW_DISK_IO::kind_physical_drive);
    byte buf[1024];
    uint32 len = 10;
    ASSERT_TRUE(sda.read_at(buf, len, 100));  // bounced through one 512-byte sector
    EXPECT_EQ(len, 10u);
    EXPECT_EQ(0, memcmp(buf, &a[100], 10));
    len = 1024;
    ASSERT_TRUE(sda.read_at(buf, len, 2048));  // whole sectors, straight in
    EXPECT_EQ(0, memcmp(buf, &a[2048], 1024));

    // Number 1 resolves to the name ending in sdb, which was not created above.
    RAW_DISK_IO sdb(1u, false, RAW_DISK_IO::kind_physical_drive);
    EXPECT_FALSE(sdb.m_opened);

    // A drive whose last sector is short delivers only what is there.
    RAW_DISK_IO sdc(2u, false, RAW_DISK_IO::kind_physical_drive);
    ASSERT_TRUE(sdc.m_opened);
    memset(buf, 0xEE, sizeof(buf));
    len = 512;
    ASSERT_TRUE(sdc.read_at(buf, len, 2900));
    EXPECT_EQ(len, 100u);
    EXPECT_EQ(0, memcmp(buf, &c[2900], 100));
    EXPECT_EQ(buf[100], 0xEE);

    // Number 22 fails to open but keeps its kind, while 25 below falls back to kind_none.
    RAW_DISK_IO beyond(22u, false, RAW_DISK_IO::kind_physical_drive);
    EXPECT_FALSE(beyond.m_opened);
    EXPECT_EQ(beyond.m_source_kind, RAW_DISK_IO::kind_physical_drive);
    RAW_DISK_IO reset(25u, false, RAW_DISK_IO::kind_physical_drive);
    EXPECT_EQ(reset.m_source_kind, RAW_DISK_IO::kind_none);
  }
  set_physical_drive_prefix("");
  EXPECT_EQ(physical_drive_path(0), "/dev/sda");
}

TEST(RawDiskIo, ReadsThroughARunTable) {
  std::vector<byte> data = pattern(8 * 512);
  std::string path = write_image(data, "runs.img");
  RAW_DISK_IO disk(path);
  ASSERT_TRUE(disk.m_opened);
  disk.m_run_unit = 512;
  std::vector<cluster_run> runs(3);
  runs[0].set_with_count(4, 0, false, 2);  // virtual 0-1 -> clusters 4-5
  runs[1].set_with_count(0, 2, true, 1);   // virtual 2 sparse
  runs[2].set_with_count(1, 3, false, 2);  // virtual 3-4 -> clusters 1-2
  size_t index;
  ulong64 lcn;
  // Virtual 4 is one past the start of the third run, so its cluster is 1 + (4 - 3) = 2; virtual 5
  // is past the last run.
  ASSERT_TRUE(find_cluster_run(runs, 4, index, lcn));
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(lcn, 2u);
  EXPECT_FALSE(find_cluster_run(runs, 5, index, lcn));

  std::vector<byte> buf(1536, 0xCC);
  uint32 len = 1536;
  ulong64 flags = 0;
  // Offset 600 is 88 bytes into virtual cluster 1, so the pieces are 512 - 88 = 424, then 512, 512
  // and a last 88, which add up to 1536. The 0xCC filler shows that the sparse zeros are really
  // written.
  ASSERT_TRUE(disk.read_through_runs(runs, 512, 600, buf.data(), len, flags));
  EXPECT_EQ(len, 1536u);
  EXPECT_EQ(0, memcmp(&buf[0], &data[5 * 512 + 88], 424));                 // rest of virtual 1
  EXPECT_EQ(0, memcmp(&buf[424], std::vector<byte>(512, 0).data(), 512));  // virtual 2 sparse
  EXPECT_EQ(0, memcmp(&buf[936], &data[1 * 512], 512));                    // virtual 3
  EXPECT_EQ(0, memcmp(&buf[1448], &data[2 * 512], 88));                    // head of virtual 4
  EXPECT_TRUE(flags & 2);
}

TEST(DiskMisc, NamesAndZeroTest) {
  EXPECT_EQ(bus_type_name(11), "unk");
  EXPECT_EQ(bus_type_name(17), "nvme");
  std::ostringstream os;
  print_media_type(os, 7, false);
  EXPECT_EQ(os.str(), "");
  print_media_type(os, 12, false);
  // The stream is not emptied in between, so this also relies on the first call having printed
  // nothing.
  EXPECT_EQ(os.str(), "FixedMedia");
  byte z[9] = {0};
  EXPECT_TRUE(is_zero_buffer(z, 9));
  EXPECT_TRUE(is_zero_buffer(nullptr, 5));
  // Index 8 lies just past the first eight bytes, so a check that covered only those would miss
  // it.
  z[8] = 1;
  EXPECT_FALSE(is_zero_buffer(z, 9));
}
