// The mounted-volume part of the drive scan's text, from a given table.
#include <gtest/gtest.h>

#include "gui/scan_report.h"

namespace {

TEST(ScanReport, MountedVolumesOrTheWordThatNothingWasFound) {
  const std::vector<host_mount> volumes = {{8, 1, "/", "ext4", "/dev/sda1", "/", ""},
                                           {7, 0, "/mnt/evidence dir", "fuseblk", "/dev/loop0", "/", ""}};
  EXPECT_EQ(mounted_volumes_text(volumes, false),
            "Mounted volumes\n/dev/sda1 on / (ext4)\n/dev/loop0 on /mnt/evidence dir (fuseblk)\n");
  EXPECT_EQ(mounted_volumes_text(volumes, true),
            "\nMounted volumes\n/dev/sda1 on / (ext4)\n/dev/loop0 on /mnt/evidence dir (fuseblk)\n");
  // Nothing at all found: said so; drives and no volume: nothing to add.
  EXPECT_EQ(mounted_volumes_text({}, false), "No drives or mounted volumes were found.\n");
  EXPECT_EQ(mounted_volumes_text({}, true), "");
}

TEST(ScanReport, OnlyVolumesMountedFromBlockDevices) {
  // /dev/null is a character device, a folder and a missing path are no
  // block devices.
  const std::vector<host_mount> table = {{0, 20, "/proc", "proc", "proc", "/", ""},
                                         {0, 21, "/tmp/x", "tmpfs", "/tmp", "/", ""},
                                         {1, 3, "/mnt/n", "ext4", "/dev/null", "/", ""},
                                         {0, 0, "/mnt/gone", "ext4", "/dev/no-such-device", "/", ""}};
  EXPECT_TRUE(mounted_block_volumes(table).empty());
}

}  // namespace
