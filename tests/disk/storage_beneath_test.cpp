// What holds a file system, from a mount table given as text: a file a
// mount names is found once, however the table loops back to it; a source
// that is no absolute path of a file or device is passed over; an
// anonymous device is no loop device.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disk/storage_beneath.h"
#include "tests/support/test_support.h"

namespace {

TEST(StorageBeneath, EachMountedFileOnceAndOnlyRealSources) {
  const std::string dir = nesk_test::make_temp_dir("storage_beneath");
  const std::string file = dir + "/volume.img";
  std::ofstream(file) << "a volume";
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The file is mounted on an anonymous device, and its own file system
  // is said to be mounted from it as well.
  const std::string held = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  const std::string text = "40 1 0:250 / /mnt/a rw - fuse " + file + " rw\n" +
                           "41 1 0:250 / /mnt/b rw - fuse volume.img rw\n" + "42 1 0:250 / /mnt/c rw - fuse " + dir +
                           "/missing.img rw\n" + "43 1 " + held + " / /mnt/d rw - ext4 " + file + " rw\n";
  std::vector<host_mount> mounts;
  parse_mountinfo(text, mounts);
  ASSERT_EQ(mounts.size(), 4u);
  std::vector<storage_item> items;
  storage_under_file_system(makedev(0, 250), mounts, items);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0].m_how, storage_item::MOUNT_SOURCE);
  EXPECT_EQ(items[0].m_name, file);
  EXPECT_EQ(items[0].m_beneath, -1);
  size_t found = 0;
  for (const storage_item& item : items) {
    found += !item.m_block && item.m_device == ulong64(st.st_dev) && item.m_inode == ulong64(st.st_ino);
    EXPECT_NE(item.m_name, "volume.img");
    EXPECT_NE(item.m_name, dir + "/missing.img");
    EXPECT_FALSE(item.m_block && item.m_number == makedev(0, 250));
  }
  EXPECT_EQ(found, 1u);

  storage_item behind;
  EXPECT_FALSE(file_behind_loop(makedev(0, 250), std::string(), behind));
  std::filesystem::remove_all(dir);
}

}  // namespace
