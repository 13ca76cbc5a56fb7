// The drive scan over a folder standing in for /dev (through the drive-path
// seam): kit images as disks, a FIFO that exists but cannot be opened, and a
// disk of zeros.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "disk/drive_stats.h"
#include "disk/raw_disk_io.h"
#include "disk/volume_select.h"
#include "tests/support/test_support.h"

namespace {

bool exists(const std::string& path) { return std::ifstream(path).good(); }

// Drive numbers follow the last letter: 0 is sda with the MBR image, 1 is sdb, the FIFO, 2 is sdc
// with the GPT image and 3 is sdd, 1 MiB of zeros.
class DriveFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    mbr_ = nesk_test::image_path("mbr.img");
    gpt_ = nesk_test::image_path("gpt.img");
    // TearDown still runs after a skip, with dir_ empty; its check there keeps remove_all from
    // being called on an empty path.
    if (!exists(mbr_) || !exists(gpt_)) GTEST_SKIP() << "no images";
    dir_ = nesk_test::make_temp_dir("drives");
    ASSERT_EQ(0, symlink(mbr_.c_str(), (dir_ + "/sda").c_str()));
    ASSERT_EQ(0, mkfifo((dir_ + "/sdb").c_str(), 0644));
    ASSERT_EQ(0, symlink(gpt_.c_str(), (dir_ + "/sdc").c_str()));
    std::ofstream(dir_ + "/sdd", std::ios::binary) << std::string(1u << 20, '\0');
    // The scan appends the drive letter to this prefix, so it must end in "sd".
    set_physical_drive_prefix(dir_ + "/sd");
  }
  void TearDown() override {
    // The prefix outlives the fixture object, so it is cleared before the folder it points to
    // disappears.
    set_physical_drive_prefix("");
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::string mbr_, gpt_, dir_;
};

}  // namespace

TEST_F(DriveFolder, ScanListsTheOpenableDrivesInOrder) {
  drive_stats_array drives;
  ASSERT_TRUE(refresh_drive_stats(drives, false, false));
  // sdb fails to open but does not end the scan: sdc and sdd behind it are still listed.
  ASSERT_EQ(3u, drives.size());
  EXPECT_EQ(dir_ + "/sda", drives[0].m_device_path);
  EXPECT_EQ(dir_ + "/sdc", drives[1].m_device_path);
  EXPECT_EQ(dir_ + "/sdd", drives[2].m_device_path);
  for (const drive_stats& d : drives) {
    EXPECT_EQ("disk", d.m_type_text);
    EXPECT_EQ(0xFFFF, d.m_drive_number);
    EXPECT_EQ(512u, d.m_bytes_per_sector);
    EXPECT_EQ(512u, d.m_sector0.size());
  }
  EXPECT_EQ(std::filesystem::file_size(mbr_), drives[0].m_size);
  EXPECT_EQ(0x4e45534bu, drives[0].m_disk_signature);
  EXPECT_TRUE(drives[0].m_has_mbr_signature);
  EXPECT_FALSE(drives[0].m_is_gpt);
  EXPECT_TRUE(drives[1].m_is_gpt);
  EXPECT_EQ(1u << 20, drives[2].m_size);
  EXPECT_FALSE(drives[2].m_has_mbr_signature);
  EXPECT_TRUE(drives[2].m_partitions.empty());

  // The optical drives add nothing; the array keeps what it held.
  EXPECT_TRUE(scan_cdrom_drives(drives));
  EXPECT_EQ(3u, drives.size());
  drive_stats_array none;
  // The same call returned true above with three drives in the array, so the result depends on
  // what the array holds, not on drives being added.
  EXPECT_FALSE(scan_cdrom_drives(none));
  // Device names of another platform: nothing here.
  EXPECT_FALSE(collect_all_drive_stats(none));
  EXPECT_TRUE(none.empty());
}

TEST_F(DriveFolder, DriveOffsetsAndTheCheckByNumber) {
  std::vector<ulong64> image;
  ASSERT_TRUE(ntfs_offsets_of_image(std::wstring(mbr_.begin(), mbr_.end()), image));
  std::set<ulong64> drive;
  ASSERT_TRUE(ntfs_offsets_of_drive(drive, 0));
  // The image path and the drive number lead to the same file, so both routes must find the same
  // offsets.
  EXPECT_EQ(std::set<ulong64>(image.begin(), image.end()), drive);
  std::vector<ulong64> listed;
  EXPECT_TRUE(ntfs_offsets_of_drive(2, listed));
  EXPECT_EQ(2u, listed.size());
  // The set still holds the offsets of drive 0 here; a failed call has to empty it.
  EXPECT_FALSE(ntfs_offsets_of_drive(drive, 1));  // the FIFO
  EXPECT_TRUE(drive.empty());
  EXPECT_FALSE(ntfs_offsets_of_drive(drive, 3));  // zeros
  // Number 5 would be sdf, which does not exist in the folder.
  EXPECT_FALSE(ntfs_offsets_of_drive(drive, 5));

  std::ostringstream out;
  ulong64 offset = 0x100000;
  // Starts as the opposite of the failure result, so the check after the call for drive 5 proves
  // that the flag is reset.
  bool found = true;
  EXPECT_TRUE(select_ntfs_volume_on_drive(out, 0, offset, found, false));
  EXPECT_TRUE(found);
  EXPECT_EQ("", out.str());
  EXPECT_FALSE(select_ntfs_volume_on_drive(out, 5, offset, found, false));
  EXPECT_FALSE(found);
  EXPECT_EQ("problems accessing physical disk #5 (No such file or directory), aborting \n", out.str());
}

// The GPT header and entries come from where the checked header puts them.
TEST_F(DriveFolder, GptHeadersOfTheKitDisk) {
  RAW_DISK_IO reader(gpt_);
  drive_stats d;
  ASSERT_TRUE(read_disk_partition_headers(d, reader));
  ASSERT_TRUE(d.m_is_gpt);
  EXPECT_EQ(512u, d.m_gpt_sector_size);
  EXPECT_EQ(16u, d.m_disk_guid.size());
  std::string sgdisk;
  ASSERT_EQ(0, nesk_test::run_capture_quiet({"sgdisk", "-p", gpt_}, sgdisk));
  EXPECT_EQ(2u, d.m_gpt_entries.size()) << sgdisk;
  // Entries are keyed by their byte offset on the disk. The table starts at LBA 2, which is 1024
  // with 512-byte sectors, and the two used entries follow each other 128 bytes apart.
  ulong64 expected_at = 1024;
  for (const auto& entry : d.m_gpt_entries) {
    EXPECT_EQ(expected_at, entry.first);
    expected_at += 128;
  }
}
