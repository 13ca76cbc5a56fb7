// The host's mount table and what a mounted-volume text names: lines of
// /proc/self/mountinfo, and the refusals of drive letters, Windows device
// paths, folders nothing is mounted on and mounts without a readable device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disk/mount_info.h"
#include "disk/mount_table.h"
#include "tests/support/test_support.h"

namespace {

TEST(MountInfo, LinesOfTheTable) {
  const std::string text =
      "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
      // Optional fields before the "-", escapes in the mount point and source.
      "45 27 7:3 / /mnt/with\\040blank ro,relatime shared:1 master:2 - fuseblk /dev/loop3 ro,allow_other\n"
      "46 27 8:17 / /media/tab\\011and\\134back rw - ntfs3 /dev/sdb1\\040x rw\n"
      // Too few fields, no "-", a bad device number: left out.
      "47 27 8:1 / /short rw\n"
      "48 27 8:1 / /nodash rw shared:1 ext4 /dev/sda1 rw\n"
      "49 27 x:1 / /bad rw - ext4 /dev/sda1 rw\n"
      // Nine fields and more that end right after the type, or at the "-":
      // no source, left out.
      "51 27 8:3 / /typeonly rw shared:1 - ext4\n"
      "52 27 8:4 / /typeonly2 rw shared:1 master:2 - ext4\n"
      "53 27 8:5 / /dashlast rw shared:1 master:2 -\n"
      "54 27 8:6 / /sixteen rw a:1 b:2 c:3 d:4 e:5 f:6 g:7 h:8 - ext4\n"
      "50 27 8:2 / /last rw - ext4 /dev/sda2 rw";
  std::vector<host_mount> mounts;
  parse_mountinfo(text, mounts);
  ASSERT_EQ(mounts.size(), 4u);
  EXPECT_EQ(mounts[0].m_mount_point, "/proc");
  EXPECT_EQ(mounts[1].m_mount_point, "/mnt/with blank");
  EXPECT_EQ(mounts[1].m_fs_type, "fuseblk");
  EXPECT_EQ(mounts[1].m_source, "/dev/loop3");
  EXPECT_EQ(mounts[1].m_major, 7u);
  EXPECT_EQ(mounts[1].m_minor, 3u);
  EXPECT_EQ(mounts[2].m_mount_point, "/media/tab\tand\\back");
  EXPECT_EQ(mounts[2].m_source, "/dev/sdb1 x");
  EXPECT_EQ(mounts[3].m_mount_point, "/last");

  // This process's own table lists its root.
  const mount_table table;
  ASSERT_TRUE(table.was_read());
  mounts = table.lines();
  bool root = false;
  for (const host_mount& m : mounts) root = root || m.m_mount_point == "/";
  EXPECT_TRUE(root);
}

TEST(MountInfo, WhatAMountedVolumeTextNames) {
  const std::string dir = nesk_test::make_temp_dir("mountinfo");
  const std::string file = dir + "/volume.img", plain = dir + "/plain", mounted = dir + "/mounted";
  std::ofstream(file) << "not a volume";
  ASSERT_EQ(mkdir(plain.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(mounted.c_str(), 0755), 0);
  const std::string forms = std::string(": give ") + MOUNTED_VOLUME_FORMS;
  // The folder "mounted" from the image file, and (hiding that) from tmpfs.
  const std::vector<host_mount> from_file = {{0, 0, mounted, "fuse", file, "/", ""}};
  const std::vector<host_mount> hidden = {{0, 0, mounted, "fuse", file, "/", ""},
                                          {0, 40, mounted, "tmpfs", "tmpfs", "/", ""}};
  struct refusal {
    std::string text;
    std::string why;
  } refusals[] = {
      {"C:", "C:: a drive letter, which this system does not have" + forms},
      {"c:\\", "c:\\: a drive letter, which this system does not have" + forms},
      {"D:/", "D:/: a drive letter, which this system does not have" + forms},
      {"\\\\.\\E:", "\\\\.\\E:: a drive letter, which this system does not have" + forms},
      {"F", "F: a drive letter, which this system does not have" + forms},
      {"\\\\.\\PhysicalDrive0", "\\\\.\\PhysicalDrive0: a Windows device path" + forms},
      {"", "no mounted volume was given (the name is empty)" + forms},
      {dir + "/missing", dir + "/missing: No such file or directory" + forms},
      {file, file + ": neither a block device nor a folder a volume is mounted on" + forms},
      {plain, plain + ": a folder no volume is mounted on" + forms},
  };
  for (const refusal& r : refusals) {
    std::string device = "stale", why;
    EXPECT_FALSE(mounted_volume_device(r.text, from_file, device, why)) << r.text;
    EXPECT_EQ(why, r.why);
    EXPECT_EQ(device, "");
  }
  std::string device, why;
  EXPECT_FALSE(mounted_volume_device(mounted, hidden, device, why));
  EXPECT_EQ(why, mounted + ": mounted from tmpfs (tmpfs), which is not a device that can be read");
  // Named by a path with a link and a trailing separator, too.
  const std::string link = dir + "/link";
  ASSERT_EQ(symlink(mounted.c_str(), link.c_str()), 0);
  for (const std::string& text : {mounted, link + "/"}) {
    EXPECT_TRUE(mounted_volume_device(text, from_file, device, why)) << why;
    EXPECT_EQ(device, file);
  }
  std::filesystem::remove_all(dir);
}

// An overlay's options: the upper layer and each lower one, a colon of a
// name written "\:", an escaped comma undone.
TEST(MountInfo, OverlayOptionsAreReadWithTheirEscapes) {
  std::vector<host_mount> mounts;
  parse_mountinfo(
      "40 1 0:42 /sub /mnt/a rw - overlay overlay rw,lowerdir=/l1:/l\\:2,upperdir=/u\\054p,workdir=/w,uuid=on\n",
      mounts);
  ASSERT_EQ(mounts.size(), 1u);
  EXPECT_EQ(mounts[0].m_root, "/sub");
  std::string value;
  EXPECT_TRUE(mount_option(mounts[0], "upperdir", value));
  EXPECT_EQ(value, "/u,p");
  EXPECT_TRUE(mount_option(mounts[0], "lowerdir", value));
  EXPECT_EQ(value, "/l1:/l\\:2");
  EXPECT_FALSE(mount_option(mounts[0], "upper", value));
  EXPECT_FALSE(mount_option(mounts[0], "datadir+", value));
}

// Lines as the kernel prints them (show_mountinfo, seq_escape): fields
// parted by one blank each, "\ooo" escapes in every field, an empty source
// as nothing between two blanks, an overlay's options one for each layer.
TEST(MountInfo, LinesAsTheKernelPrintsThem) {
  const struct {
    const char* what;
    std::string line;
    bool kept;
    ulong64 id, parent;
    std::string root, point, type, source, options;
  } cases[] = {
      {"an empty source", "36 25 0:32 / /run/x rw,nosuid - tmpfs  rw,size=1024k", true, 36, 25, "/", "/run/x", "tmpfs",
       "", "rw,size=1024k"},
      {"escapes in every field",
       "37 25 0:33 /sub\\040dir /mnt/a\\011b rw shared:4 - fuse.my\\040fs /dev/x\\134y rw,user_id=0", true, 37, 25,
       "/sub dir", "/mnt/a\tb", "fuse.my fs", "/dev/x\\y", "rw,user_id=0"},
      {"a line end in a name", "38 25 8:1 / /mnt/l\\012e rw - ext4 /dev/sda1 rw", true, 38, 25, "/", "/mnt/l\ne",
       "ext4", "/dev/sda1", "rw"},
      {"a mount point \"-\" is no separator", "39 25 8:1 / /- rw - ext4 /dev/sda1 rw", true, 39, 25, "/", "/-", "ext4",
       "/dev/sda1", "rw"},
      {"two blanks after the id", "40  25 8:1 / /a rw - ext4 /dev/sda1 rw", false, 0, 0, "", "", "", "", ""},
      {"two blanks in the options' place", "41 25 8:1 / /a rw  - ext4 /dev/sda1 rw", false, 0, 0, "", "", "", "", ""},
      {"a blank at the end", "42 25 8:1 / /a rw - ext4 /dev/sda1 rw ", false, 0, 0, "", "", "", "", ""},
      {"no super options", "43 25 8:1 / /a rw - ext4 /dev/sda1", false, 0, 0, "", "", "", "", ""},
      {"an id that is no number", "4x 25 8:1 / /a rw - ext4 /dev/sda1 rw", false, 0, 0, "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<host_mount> mounts;
    parse_mountinfo(c.line + "\n", mounts);
    ASSERT_EQ(mounts.size(), c.kept ? 1u : 0u);
    if (!c.kept) continue;
    EXPECT_EQ(mounts[0].m_id, c.id);
    EXPECT_EQ(mounts[0].m_parent_id, c.parent);
    EXPECT_EQ(mounts[0].m_root, c.root);
    EXPECT_EQ(mounts[0].m_mount_point, c.point);
    EXPECT_EQ(mounts[0].m_fs_type, c.type);
    EXPECT_EQ(mounts[0].m_source, c.source);
    EXPECT_EQ(mounts[0].m_super_options, c.options);
    EXPECT_EQ(mount_with_id(mounts, c.id), &mounts[0]);
    EXPECT_EQ(mount_with_id(mounts, c.id + 1), nullptr);
  }
}

// An overlay's folders as its options give them: each "lowerdir+" and
// "datadir+" whole (a ':' is part of its name), the legacy "lowerdir" list
// parted at each ':' the overlay does not take as escaped, "::" before the
// data layers, '\' keeping the next byte; every option's escapes undone.
TEST(MountInfo, OverlayFoldersAsTheKernelPrintsThem) {
  using layer = overlay_layer;
  const struct {
    const char* what;
    std::string options;
    std::vector<layer> layers;
  } cases[] = {
      {"one option for each layer",
       "rw,lowerdir+=/ov/c:d,lowerdir+=/ov/l2,datadir+=/ov/d\\054x,upperdir=/ov/u\\075p,workdir=/ov/w",
       {{layer::UPPER, "/ov/u=p"},
        {layer::WORK, "/ov/w"},
        {layer::LOWER, "/ov/c:d"},
        {layer::LOWER, "/ov/l2"},
        {layer::DATA, "/ov/d,x"}}},
      {"the legacy list, a backslash and a colon escaped, data layers",
       "ro,lowerdir=/o/back\\134\\134slash:/o/c\\134:d::/o/data:/o/data2",
       {{layer::LOWER, "/o/back\\slash"},
        {layer::LOWER, "/o/c:d"},
        {layer::DATA, "/o/data"},
        {layer::DATA, "/o/data2"}}},
      {"relative names as typed",
       "rw,lowerdir=l1:l2,upperdir=up,workdir=wk",
       {{layer::UPPER, "up"}, {layer::WORK, "wk"}, {layer::LOWER, "l1"}, {layer::LOWER, "l2"}}},
      {"a blank and a comma in a name", "rw,lowerdir=/a\\040b\\054c", {{layer::LOWER, "/a b,c"}}},
      {"an empty name between colons",
       "rw,lowerdir=/a:::/b",
       {{layer::LOWER, "/a"}, {layer::DATA, ""}, {layer::DATA, "/b"}}},
      {"a backslash at the end", "rw,lowerdir=/a\\134", {{layer::LOWER, "/a"}}},
      {"no layers", "rw,xino=off", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<host_mount> mounts;
    parse_mountinfo("40 1 0:42 / /mnt/a rw - overlay overlay " + c.options + "\n", mounts);
    ASSERT_EQ(mounts.size(), 1u);
    std::vector<overlay_layer> layers;
    overlay_layers(mounts[0], layers);
    ASSERT_EQ(layers.size(), c.layers.size());
    for (size_t i = 0; i < layers.size(); ++i) {
      EXPECT_EQ(layers[i].m_kind, c.layers[i].m_kind) << i;
      EXPECT_EQ(layers[i].m_path, c.layers[i].m_path) << i;
    }
  }
  EXPECT_STREQ(overlay_layer_kind_text(overlay_layer::DATA), "data layer");
}

// The mount of an open descriptor is the table's line of its id.
TEST(MountInfo, TheMountOfADescriptorByItsId) {
  const mount_table table;
  ASSERT_TRUE(table.was_read());
  const std::vector<host_mount>& mounts = table.lines();
  for (const char* path : {"/", "/proc", "/proc/self/mountinfo"}) {
    SCOPED_TRACE(path);
    const int fd = ::open(path, O_PATH | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ulong64 id = 0;
    EXPECT_TRUE(descriptor_mount_id(fd, id));
    ::close(fd);
    const host_mount* mount = mount_with_id(mounts, id);
    ASSERT_NE(mount, nullptr);
    EXPECT_EQ(mount->m_mount_point, std::string(path) == "/" ? "/" : "/proc");
  }
  ulong64 id = 0;
  EXPECT_FALSE(descriptor_mount_id(-1, id));
}

}  // namespace
