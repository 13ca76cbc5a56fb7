// What holds a file system, from a mount table given as text: a mount with
// no device of its own is followed to what its source names only when that
// can be trusted. A FUSE mount no process is seen serving, whose source is
// gone or held by no server, cannot be identified; so cannot an overlay
// whose upper layer is gone. Another such mount is followed to the file or
// folder its source names, a memory file system to nothing, a source that
// is no absolute path is passed over, and each file is found once however
// the table loops back to it. An anonymous device is no loop device.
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

std::string device_text(ulong64 device) { return std::to_string(major(device)) + ":" + std::to_string(minor(device)); }

TEST(StorageBeneath, AMountWithoutADeviceIsFollowedOnlyWhereItsSourceCanBeTrusted) {
  const std::string dir = nesk_test::make_temp_dir("storage_beneath");
  const std::string file = dir + "/volume.img";
  std::ofstream(file) << "a volume";
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  const std::string held = device_text(st.st_dev);
  // No process serves connection 250 000 (the kernel numbers its FUSE
  // connections far below).
  const struct {
    const char* what;
    std::string table;
    // Expected: the file's identity found (once), or one unidentified
    // item with this reason.
    bool file_found;
    std::string why;
  } cases[] = {
      {"a FUSE mount of a file no server holds", "40 1 0:250000 / /mnt/a rw - fuse " + file + " rw\n", false,
       "its source " + file + " is not a file the process serving the mount holds"},
      {"a FUSE mount of a file that is gone", "40 1 0:250000 / /mnt/a rw - fuse " + dir + "/missing.img rw\n", false,
       "its source " + dir + "/missing.img no longer exists"},
      {"a FUSE mount whose source is no path", "40 1 0:250000 / /mnt/a rw - fuse.sshfs host:/x rw\n", false, ""},
      {"another mount of a file: the file it names, once",
       "40 1 0:250000 / /mnt/a rw - erofs " + file + " ro\n" + "41 1 0:250000 / /mnt/b rw - erofs volume.img ro\n" +
           "42 1 " + held + " / /mnt/d rw - ext4 " + file + " rw\n",
       true, ""},
      {"a memory file system names no storage", "40 1 0:250000 / /mnt/a rw - tmpfs " + file + " rw\n", false, ""},
      {"an overlay whose upper layer is gone",
       "40 1 0:250000 / /mnt/a rw - overlay overlay rw,lowerdir=" + dir + ",upperdir=" + dir + "/gone,workdir=" + dir +
           "/work\n",
       false, "its upper layer " + dir + "/gone cannot be found"},
      {"a read-only overlay takes no write", "40 1 0:250000 / /mnt/a ro - overlay overlay ro,lowerdir=" + dir + "\n",
       false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<host_mount> mounts;
    parse_mountinfo(c.table, mounts);
    std::vector<storage_item> items;
    storage_under_file_system(makedev(0, 250000), mounts, items);
    size_t found = 0, unidentified = 0;
    for (const storage_item& item : items) {
      found += !item.m_block && item.m_device == ulong64(st.st_dev) && item.m_inode == ulong64(st.st_ino);
      if (item.m_how != storage_item::UNIDENTIFIED) continue;
      ++unidentified;
      EXPECT_EQ(item.m_why, c.why);
      EXPECT_EQ(item.m_name, "/mnt/a");
      EXPECT_EQ(item.m_beneath, -1);
    }
    EXPECT_EQ(found, c.file_found ? 1u : 0u);
    EXPECT_EQ(unidentified, c.why.empty() ? 0u : 1u);
  }

  // An overlay's writes land in its upper layer's file system.
  std::vector<host_mount> mounts;
  parse_mountinfo("40 1 0:250000 / /mnt/a rw - overlay overlay rw,lowerdir=/x,upperdir=" + dir + ",workdir=" + dir +
                      "\n" + "41 1 0:250001 / " + dir + " rw - erofs " + file + " ro\n",
                  mounts);
  std::vector<storage_item> items;
  storage_under_file_system(makedev(0, 250000), mounts, items);
  bool upper_device = false;
  for (const storage_item& item : items) upper_device = upper_device || (item.m_block && item.m_number == st.st_dev);
  EXPECT_TRUE(upper_device || major(st.st_dev) == 0);

  storage_item behind;
  EXPECT_FALSE(file_behind_loop(makedev(0, 250), std::string(), behind));
  std::filesystem::remove_all(dir);
}

}  // namespace
