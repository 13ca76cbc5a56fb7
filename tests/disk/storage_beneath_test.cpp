// What holds a file system, from mount table lines given as text (after the
// host's own, where the folders and files named lie): a mount with no device
// of its own is followed to what its source names only when that can be
// trusted. A FUSE mount no process is seen serving, whose source is gone or
// held by no server, cannot be identified; nor can an overlay one of whose
// folders is gone or named by a relative path. Another such mount is
// followed to the file or folder its source names, a memory file system to
// nothing, a source that is no absolute path is passed over, and each file
// is found once however the table loops back to it. An overlay gives each
// of its folders and the file system it lies on. From a sysfs tree given: a
// partition's whole disk, a mapped device's members, a loop device whose
// file cannot be identified, and every device of a btrfs volume. An
// anonymous device is no loop device.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "disk/storage_beneath.h"
#include "tests/support/test_support.h"

namespace {

// Lines given ids far above those the kernel hands out, after the host's
// table; the first of them is the mount asked about.
std::vector<host_mount> host_table_and(const std::string& lines) {
  std::vector<host_mount> added;
  const mount_table table;
  EXPECT_TRUE(table.was_read());
  std::vector<host_mount> mounts = table.lines();
  parse_mountinfo(lines, added);
  EXPECT_FALSE(added.empty()) << lines;
  mounts.insert(mounts.end(), added.begin(), added.end());
  return mounts;
}

const host_mount& first_added(const std::vector<host_mount>& mounts) {
  const host_mount* m = mount_with_id(mounts, 900000001);
  EXPECT_NE(m, nullptr);
  return m ? *m : mounts.front();
}

TEST(StorageBeneath, AMountWithoutADeviceIsFollowedOnlyWhereItsSourceCanBeTrusted) {
  const std::string dir = std::filesystem::canonical(nesk_test::make_temp_dir("storage_beneath")).string();
  const std::string file = dir + "/volume.img";
  std::ofstream(file) << "a volume";
  for (const char* name : {"/lo", "/up", "/wk", "/data"}) std::filesystem::create_directory(dir + name);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  struct stat folder;
  ASSERT_EQ(::stat(dir.c_str(), &folder), 0);
  // No process serves connection 250 000 (the kernel numbers its FUSE
  // connections far below).
  const std::string head = "900000001 1 0:250000 / /mnt/a rw - ";
  const struct {
    const char* what;
    std::string lines;
    // Expected: the file's identity found (once), the overlay's folders
    // found, or one unidentified item with this reason.
    bool file_found;
    size_t folders;
    std::string why;
  } cases[] = {
      {"a FUSE mount of a file no serving process is seen for", head + "fuse " + file + " rw\n", false, 0,
       "no process serving it can be seen from this one, so what its source " + file + " is cannot be checked"},
      {"a FUSE mount of a file that is gone", head + "fuse " + dir + "/missing.img rw\n", false, 0,
       "its source " + dir + "/missing.img no longer exists"},
      {"a FUSE mount whose source is no path", head + "fuse.sshfs host:/x rw\n", false, 0, ""},
      {"another mount of a file: the file it names, once",
       head + "erofs " + file + " ro\n" + "900000002 1 0:250000 / /mnt/b rw - erofs volume.img ro\n", true, 0, ""},
      {"a mount with no device of its own whose source is gone", head + "btrfs " + dir + "/gone rw\n", false, 0,
       "its source " + dir + "/gone no longer exists"},
      {"a memory file system names no storage", head + "tmpfs " + file + " rw\n", false, 0, ""},
      {"an empty source", head + "tmpfs  rw\n", false, 0, ""},
      {"an overlay whose upper layer is gone",
       head + "overlay overlay rw,lowerdir=" + dir + "/lo,upperdir=" + dir + "/gone,workdir=" + dir + "/wk\n", false, 0,
       "its upper layer " + dir + "/gone cannot be opened: No such file or directory"},
      {"an overlay with a relative layer",
       head + "overlay overlay rw,lowerdir=" + dir + "/lo:data,upperdir=" + dir + "/up,workdir=" + dir + "/wk\n", false,
       3, "its lower layer data is no absolute path"},
      {"an overlay whose second lowerdir+ layer is gone",
       head + "overlay overlay rw,lowerdir+=" + dir + "/lo,lowerdir+=" + dir + "/lo:x\n", false, 1,
       "its lower layer " + dir + "/lo:x cannot be opened: No such file or directory"},
      {"every folder of an overlay",
       head + "overlay overlay rw,lowerdir+=" + dir + "/lo,datadir+=" + dir + "/data,upperdir=" + dir +
           "/up,workdir=" + dir + "/wk\n",
       false, 4, ""},
      {"a read-only overlay", head + "overlay overlay ro,lowerdir=" + dir + "/lo::" + dir + "/data\n", false, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const mount_table mounts(host_table_and(c.lines));
    std::vector<storage_item> items;
    storage_under_mount(first_added(mounts.lines()), makedev(0, 250000), mounts, items);
    size_t found = 0, unidentified = 0, folders = 0;
    for (const storage_item& item : items) {
      found += !item.m_block && item.m_inode != 0 && item.m_device == ulong64(st.st_dev) &&
               item.m_inode == ulong64(st.st_ino);
      if (item.m_how == storage_item::OVERLAY_LAYER) {
        ++folders;
        EXPECT_EQ(item.m_device, ulong64(folder.st_dev));
        EXPECT_EQ(item.m_mount, "/mnt/a");
        EXPECT_EQ(item.m_overlay, ulong64(makedev(0, 250000)));
      }
      if (item.m_how != storage_item::UNIDENTIFIED) continue;
      ++unidentified;
      EXPECT_EQ(item.m_why, c.why);
      EXPECT_EQ(item.m_name, "/mnt/a");
      EXPECT_EQ(item.m_beneath, -1);
    }
    EXPECT_EQ(found, c.file_found ? 1u : 0u);
    EXPECT_EQ(folders, c.folders);
    EXPECT_EQ(unidentified, c.why.empty() ? 0u : 1u);
  }

  storage_item behind;
  EXPECT_FALSE(file_behind_loop(makedev(0, 250), std::string(), behind));
  std::filesystem::remove_all(dir);
}

// A sysfs tree made here: block devices listed by number under dev/block,
// linked to their folders under devices.
struct fake_sys {
  std::string root = nesk_test::make_temp_dir("fake_sys");
  ~fake_sys() { std::filesystem::remove_all(root); }
  // The device folder (path below devices/), its number, and files in it.
  void device(const std::string& folder, const std::string& number,
              const std::vector<std::pair<std::string, std::string>>& files) const {
    const std::string full = root + "/devices/" + folder;
    std::filesystem::create_directories(full);
    std::ofstream(full + "/dev") << number << "\n";
    for (const auto& f : files) {
      std::filesystem::create_directories(std::filesystem::path(full + "/" + f.first).parent_path());
      std::ofstream(full + "/" + f.first) << f.second;
    }
    std::filesystem::create_directories(root + "/dev/block");
    std::filesystem::create_symlink(full, root + "/dev/block/" + number);
  }
};

TEST(StorageBeneath, APartitionsDiskAMappedDevicesMembersAndALoopDeviceFromASysfsTree) {
  fake_sys sys;
  sys.device("pci0/block/nzdisk", "259:899", {});
  sys.device("pci0/block/nzdisk/nzdisk1", "259:900", {{"partition", "1\n"}});
  sys.device("virtual/block/dm-77", "253:77", {{"slaves/nzdisk2/dev", "259:901\n"}});
  sys.device("virtual/block/loop1000", "7:1000", {{"loop/backing_file", "/nowhere/ev.img (deleted)\n"}});
  sys.device("virtual/block/loop1001", "7:1001", {});
  struct stat device = {};
  device.st_mode = S_IFBLK | 0600;
  const struct {
    const char* what;
    ulong64 number;
    storage_item::how_found how;
    ulong64 found;  // the device found beneath (0: an unidentified item)
    std::string why;
  } cases[] = {
      {"a partition: its whole disk", makedev(259, 900), storage_item::DISK_OF, makedev(259, 899), ""},
      {"a mapped device: its member", makedev(253, 77), storage_item::MEMBER_OF, makedev(259, 901), ""},
      {"a loop device whose file is gone, with no node to ask", makedev(7, 1000), storage_item::UNIDENTIFIED, 0,
       "the file behind the loop device 7:1000 (/nowhere/ev.img (deleted)) cannot be identified: no node of the "
       "device can be asked, and its name leads to no file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    device.st_rdev = c.number;
    std::vector<storage_item> items;
    storage_under_input(device, std::string(), mount_table(std::vector<host_mount>()), items, sys.root);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].m_how, c.how);
    EXPECT_EQ(items[0].m_beneath, -1);
    EXPECT_EQ(items[0].m_block, c.found != 0);
    EXPECT_EQ(items[0].m_number, c.found);
    EXPECT_EQ(items[0].m_why, c.why);
    // Not in the host's tree.
    items.clear();
    storage_under_input(device, std::string(), mount_table(std::vector<host_mount>()), items);
    EXPECT_TRUE(items.empty());
  }
  ulong64 disk = 0;
  std::string name;
  EXPECT_TRUE(disk_of_partition(makedev(259, 900), disk, name, sys.root));
  EXPECT_EQ(disk, makedev(259, 899));
  EXPECT_FALSE(disk_of_partition(makedev(259, 899), disk, name, sys.root));
  // A loop device listed with nothing attached.
  storage_item behind;
  EXPECT_FALSE(file_behind_loop(makedev(7, 1001), std::string(), behind, sys.root));
}

// Every device of a btrfs volume, from the devices its sysfs folder lists:
// the volume of any one of them gives them all; a device of no volume none.
TEST(StorageBeneath, EveryDeviceOfABtrfsVolumeFromASysfsTree) {
  fake_sys sys;
  sys.device("virtual/block/loop1005", "7:1005", {});
  sys.device("virtual/block/loop1006", "7:1006", {});
  sys.device("virtual/block/loop1007", "7:1007", {});
  const struct {
    const char* volume;
    std::vector<const char*> members;
  } volumes[] = {{"a1b2", {"loop1005", "loop1006"}}, {"c3d4", {"loop1007"}}};
  for (const auto& volume : volumes)
    for (const char* member : volume.members) {
      const std::string listed = sys.root + "/fs/btrfs/" + volume.volume + "/devices";
      std::filesystem::create_directories(listed);
      std::filesystem::create_symlink(sys.root + "/devices/virtual/block/" + member, listed + "/" + member);
    }
  const struct {
    ulong64 number;
    std::set<ulong64> devices;  // none: no volume
  } cases[] = {
      {makedev(7, 1006), {makedev(7, 1005), makedev(7, 1006)}},
      {makedev(7, 1005), {makedev(7, 1005), makedev(7, 1006)}},
      {makedev(7, 1007), {makedev(7, 1007)}},
      {makedev(7, 1008), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    std::vector<ulong64> devices;
    EXPECT_EQ(btrfs_volume_devices(c.number, devices, sys.root), !c.devices.empty());
    EXPECT_EQ(std::set<ulong64>(devices.begin(), devices.end()), c.devices);
  }
}

}  // namespace
