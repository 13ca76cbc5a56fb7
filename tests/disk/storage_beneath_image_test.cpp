// What holds a device or a file system, on copies of a kit image: the file
// behind a loop device (its identity from the device, its name from the
// kernel), the loop device and its file beneath an ntfs-3g mount of the
// device, and the image file beneath an ntfs-3g mount of the file itself.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "disk/storage_beneath.h"
#include "tests/support/loop_mount.h"
#include "tests/support/test_support.h"

namespace {

struct StorageBeneath : ::testing::Test {
  std::string dir = nesk_test::make_temp_dir("storage_beneath");
  ~StorageBeneath() override { std::filesystem::remove_all(dir); }
  // A copy of the kit image, by the name the kernel gives it.
  std::string copy(const std::string& name) const {
    std::filesystem::copy_file(nesk_test::image_path("c512.img"), dir + "/" + name);
    return std::filesystem::canonical(dir + "/" + name).string();
  }
  static struct stat status(const std::string& path) {
    struct stat st = {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
  }
  // What holds the file system of the file at path, its mount known by its
  // id.
  static void under_file_system_of(const std::string& path, const mount_table& mounts,
                                   std::vector<storage_item>& items) {
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    ulong64 id = 0;
    struct stat st = {};
    ASSERT_TRUE(fd >= 0 && ::fstat(fd, &st) == 0 && descriptor_mount_id(fd, id)) << path;
    ::close(fd);
    const host_mount* mount = mounts.with_id(id);
    ASSERT_NE(mount, nullptr) << path;
    storage_under_mount(*mount, st.st_dev, mounts, items);
  }
  static bool is_file(const storage_item& item, const struct stat& st) {
    return !item.m_block && item.m_device == ulong64(st.st_dev) && item.m_inode == ulong64(st.st_ino);
  }
};

TEST_F(StorageBeneath, TheFileBehindALoopDevice) {
  const std::string image = copy("evidence.img");
  nesk_test::loop_mount loop(image);
  if (loop.device().empty()) GTEST_SKIP() << "no loop device: " << loop.why();
  const struct stat device = status(loop.device()), file = status(image);
  // By the node given, and by the one in /dev.
  for (const std::string& node : {loop.device(), std::string()}) {
    SCOPED_TRACE(node);
    storage_item behind;
    ASSERT_TRUE(file_behind_loop(device.st_rdev, node, behind));
    EXPECT_TRUE(is_file(behind, file));
    EXPECT_EQ(behind.m_name, image);
    const mount_table mounts;
    ASSERT_FALSE(mounts.lines().empty());
    std::vector<storage_item> items;
    storage_under_input(device, node, mounts, items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].m_how, storage_item::FILE_BEHIND);
    EXPECT_EQ(items[0].m_beneath, -1);
    EXPECT_TRUE(is_file(items[0], file));
  }
}

TEST_F(StorageBeneath, MountsOfALoopDeviceAndOfAFile) {
  const std::string image = copy("evidence.img"), direct_image = copy("direct.img");
  nesk_test::loop_mount loop(image);
  if (loop.device().empty()) GTEST_SKIP() << "no loop device: " << loop.why();
  const std::string folder = loop.mount();
  if (folder.empty()) GTEST_SKIP() << "no ntfs-3g mount: " << loop.why();
  nesk_test::ntfs_mount direct(direct_image);
  ASSERT_FALSE(direct.folder().empty()) << direct.why();
  const mount_table mounts;
  ASSERT_FALSE(mounts.lines().empty());

  // The device of the mount, and beneath it the file.
  std::vector<storage_item> items;
  under_file_system_of(folder + "/small.txt", mounts, items);
  const ulong64 device = status(loop.device()).st_rdev;
  const struct stat file = status(image);
  int device_at = -1, file_at = -1;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].m_block && items[i].m_number == device) device_at = int(i);
    if (is_file(items[i], file)) file_at = int(i);
  }
  ASSERT_GE(device_at, 0);
  ASSERT_GE(file_at, 0);
  EXPECT_EQ(items[size_t(file_at)].m_how, storage_item::FILE_BEHIND);
  EXPECT_EQ(items[size_t(file_at)].m_beneath, device_at);

  // A FUSE mount's own device: the file its server holds (among what else
  // it holds, such as descriptors it was started with), by its name.
  items.clear();
  under_file_system_of(direct.folder() + "/small.txt", mounts, items);
  size_t served = 0;
  for (const storage_item& item : items) {
    if (!is_file(item, status(direct_image))) continue;
    ++served;
    EXPECT_EQ(item.m_how, storage_item::MOUNT_SOURCE);
    EXPECT_EQ(item.m_name, direct_image);
    EXPECT_EQ(item.m_beneath, -1);
  }
  EXPECT_EQ(served, 1u);
}

}  // namespace
