// The write guard on stacked file systems, through the built brimlock32: a
// btrfs volume (and its subvolume) on a loop device over the image, overlays
// with relative layers, one "lowerdir+" option for each layer (a ':' in a
// name), a folder renamed with redirect_dir and a file with metacopy, an
// overlay whose upper layer was moved away, a loop device over a device
// node since removed. Each refused with its reason, status 1, the evidence
// byte for byte as it was. Allowed: two files of one inode number on two
// devices, outputs on an unrelated tmpfs, btrfs and overlay, and on an
// overlay whose folders lie beside the image.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/report/write_guard_test.h"
#include "tests/support/loop_mount.h"
#include "tests/support/test_support.h"

namespace {

// What the refusal of a place whose file system cannot be identified ends
// with.
const std::string k_write_instead =
    ", refused; outputs can go to a bind mount of a file system whose source can be identified, a tmpfs, or standard "
    "output";

using write_guard_test::exists;
using write_guard_test::undo_commands;
using write_guard_test::WriteGuard;

// Runs a command that must succeed; its standard output, line ends taken off.
std::string command(const std::vector<std::string>& argv) {
  std::string out, err;
  const int status = nesk_test::run_program(argv, out, err);
  EXPECT_EQ(status, 0) << argv[0] << ": " << err;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class StackedWriteGuard : public WriteGuard {
 protected:
  std::string folder(const std::string& name) {
    std::filesystem::create_directories(path(name));
    return path(name);
  }
  // An overlay of the folders named (layers in m_dir) mounted on the folder
  // mg, undone by undo.
  void overlay(const std::string& options, const std::string& mg, undo_commands& undo) {
    folder(mg);
    command({"mount", "-t", "overlay", "overlay", "-o", options, path(mg)});
    undo.add({"umount", path(mg)});
  }
  // A btrfs volume made on a loop device over file (at offset) and mounted
  // on the folder name, undone by undo.
  std::string btrfs(const std::string& file, const std::string& offset, const std::string& name, undo_commands& undo) {
    const std::string loop = command({"losetup", "-o", offset, "-f", "--show", file});
    undo.add({"losetup", "-d", loop});
    command({"mkfs.btrfs", "-q", "-f", loop});
    folder(name);
    command({"mount", "-t", "btrfs", loop, path(name)});
    undo.add({"umount", path(name)});
    return path(name);
  }
};

// btrfs gives each subvolume a device number of its own that no line of
// the mount table names: the mount is found by its id, and its source is the
// loop device over the image.
TEST_F(StackedWriteGuard, ABtrfsVolumeOnALoopDeviceOverTheImageIsKeptInIt) {
  const std::string image = copy_of_kit("disk.img");
  ASSERT_EQ(::truncate(image.c_str(), (16 + 256) << 20), 0);
  undo_commands undo;
  const std::string bt = btrfs(image, "16777216", "bt", undo);
  command({"btrfs", "-q", "subvolume", "create", bt + "/sub"});
  command({"sync"});
  struct stat top, sub;
  ASSERT_EQ(::stat(bt.c_str(), &top), 0);
  ASSERT_EQ(::stat((bt + "/sub").c_str(), &sub), 0);
  EXPECT_NE(top.st_dev, sub.st_dev);
  for (const std::string& rows : {bt + "/rows.csv", bt + "/sub/rows.csv"}) {
    SCOPED_TRACE(rows);
    expect_refused(
        {"-image", image, "-csv", "-outfile", rows}, rows, image,
        "-outfile " + rows + " is on a file system kept in the input -image " + image + " of this run, refused");
  }
}

// An overlay mounted with layers named relative to the folder it was
// mounted from: the table keeps them as typed, so nothing of it can be
// found. Read through, the image's file in its layer (of its inode number)
// takes nothing (the reason said on standard error, a pipe); written to,
// the overlay is refused, the refusal saying where to write instead.
TEST_F(StackedWriteGuard, AnOverlayOfRelativeLayersCannotBeIdentified) {
  for (const char* name : {"o/l1", "o/l2", "o/up", "o/wk", "o/mg"}) folder(name);
  std::filesystem::copy_file(nesk_test::image_path("c512.img"), path("o/l2/ev.img"));
  undo_commands undo;
  command({"sh", "-c", "cd \"$1\" && mount -t overlay overlay -o lowerdir=l1:l2,upperdir=up,workdir=wk mg", "sh",
           path("o")});
  undo.add({"umount", path("o/mg")});
  const std::string merged = path("o/mg/ev.img"), lower = path("o/l2/ev.img");
  const std::string why =
      "the mount " + path("o/mg") + ", whose source cannot be identified: its upper layer up " + "is no absolute path";
  expect_refused({"-image", merged, "-csv", "-outfile", lower, "-append"}, "", lower,
                 "-outfile " + lower + " may lie where the input -image " + merged + " of this run is read through " +
                     why + ", refused",
                 true);
  const std::string other = copy_of_kit("other.img"), rows = path("o/mg/rows.csv");
  expect_refused({"-image", other, "-csv", "-outfile", rows}, rows, other,
                 "-outfile " + rows + " is on " + why + k_write_instead);
}

// An overlay whose upper layer was moved away since it was mounted.
TEST_F(StackedWriteGuard, AnOverlayWhoseUpperLayerIsGoneCannotBeIdentified) {
  nesk_test::kernel_mount memory("tmpfs", "tmpfs", "size=64m");
  ASSERT_FALSE(memory.folder().empty()) << memory.why();
  const std::string image = memory.folder() + "/ev.img";
  std::filesystem::copy_file(nesk_test::image_path("c512.img"), image);
  for (const char* name : {"lo", "up", "wk"}) folder(name);
  undo_commands undo;
  overlay("lowerdir=" + path("lo") + ",upperdir=" + path("up") + ",workdir=" + path("wk"), "mg", undo);
  ASSERT_EQ(::rename(path("up").c_str(), path("up.moved").c_str()), 0);
  const std::string rows = path("mg/rows.csv");
  expect_refused({"-image", image, "-csv", "-outfile", rows}, rows, image,
                 "-outfile " + rows + " is on the mount " + path("mg") +
                     ", whose source cannot be identified: its upper layer " + path("up") +
                     " cannot be opened: No such file or directory" + k_write_instead);
}

// One "lowerdir+" option for each layer, a ':' part of a layer's name: the
// image in the second layer is a layer of the input read through the
// overlay.
TEST_F(StackedWriteGuard, EachLowerdirPlusLayerIsReadWhole) {
  for (const char* name : {"l1", "c:d", "up", "wk"}) folder(name);
  std::filesystem::copy_file(nesk_test::image_path("c512.img"), path("c:d/ev.img"));
  undo_commands undo;
  overlay(
      "lowerdir+=" + path("l1") + ",lowerdir+=" + path("c:d") + ",upperdir=" + path("up") + ",workdir=" + path("wk"),
      "mg", undo);
  const std::string merged = path("mg/ev.img"), lower = path("c:d/ev.img");
  expect_refused(
      {"-image", merged, "-csv", "-outfile", lower, "-append"}, "", lower,
      "-outfile " + lower + " is " + lower + ", a layer of the input -image " + merged + " of this run, refused");
}

// Renamed in the overlay, a folder (redirect_dir) or a file whose data
// stays below (metacopy) shows another name than the lower layer's: the
// lower layer is no place for an output whatever the names. The overlay,
// whose folders lie beside the image on its file system, is a place like
// any other: its rows land in its upper layer, the image as it was.
TEST_F(StackedWriteGuard, RenamesInAnOverlayDoNotHideItsLowerLayer) {
  const struct {
    const char* what;
    const char* options;
    const char* lower_file;
    const char* from;
    const char* to;
    const char* read;
  } cases[] = {
      {"a folder renamed, redirect_dir", ",redirect_dir=on", "lo/d/ev.img", "mg/d", "mg/d2", "mg/d2/ev.img"},
      {"a file renamed, metacopy", ",redirect_dir=on,metacopy=on", "lo/ev.img", "mg/ev.img", "mg/renamed.img",
       "mg/renamed.img"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"lo/d", "up", "wk"}) folder(name);
    std::filesystem::copy_file(nesk_test::image_path("c512.img"), path(c.lower_file));
    {
      undo_commands undo;
      overlay("lowerdir=" + path("lo") + ",upperdir=" + path("up") + ",workdir=" + path("wk") + c.options, "mg", undo);
      ASSERT_EQ(::rename(path(c.from).c_str(), path(c.to).c_str()), 0);
      const std::string read = path(c.read), lower = path(c.lower_file);
      expect_refused({"-image", read, "-csv", "-outfile", lower, "-append"}, "", lower,
                     "-outfile " + lower + " lies inside the lower layer " + path("lo") + " of the overlay " +
                         path("mg") + ", which the input -image " + read + " of this run is read through, refused");
      // The image read where it lies, the rows into the overlay.
      const std::string rows = path("mg/rows.csv"), digest = walker_test::settled_sha256_of(lower);
      expect_written({"-image", lower, "-csv", "-outfile", rows}, rows);
      EXPECT_FALSE(nesk_test::file_contents(path("up/rows.csv")).empty());
      EXPECT_EQ(walker_test::settled_sha256_of(lower), digest);
    }
    for (const char* name : {"lo", "up", "wk", "mg"}) std::filesystem::remove_all(path(name));
  }
}

// A loop device over a device node of a loop device over the image, the
// node removed: the loop driver still gives the device number behind it.
TEST_F(StackedWriteGuard, ALoopDeviceOverARemovedNodeIsFollowed) {
  const std::string image = copy_of_kit("ev.img");
  nesk_test::loop_mount first(image);
  ASSERT_FALSE(first.device().empty()) << first.why();
  struct stat device;
  ASSERT_EQ(::stat(first.device().c_str(), &device), 0);
  const std::string node = path("node");
  ASSERT_EQ(::mknod(node.c_str(), S_IFBLK | 0600, device.st_rdev), 0);
  nesk_test::loop_mount second(node);
  ASSERT_FALSE(second.device().empty()) << second.why();
  ASSERT_EQ(::unlink(node.c_str()), 0);
  expect_refused({"-image", second.device(), "-csv", "-outfile", image, "-append"}, "", image,
                 "-outfile " + image + " is " + image + ", the file behind " + node +
                     " (deleted), the file behind the input -image " + second.device() + " of this run, refused");
}

// An ext4 volume on a loop device whose file is deleted, the walker run
// where /dev holds no node of the loop device (a mount namespace of its
// own, a fresh tmpfs on /dev): nothing can say which file is behind it.
TEST_F(StackedWriteGuard, ALoopDeviceWhoseFileCannotBeIdentifiedIsNoPlaceForOutputs) {
  const std::string image = copy_of_kit("ev.img"), file = path("volume.ext4");
  command({"truncate", "-s", "8M", file});
  command({"mkfs.ext4", "-q", "-F", file});
  undo_commands undo;
  const std::string loop = command({"losetup", "-f", "--show", file});
  undo.add({"losetup", "-d", loop});
  const std::string mounted = folder("volume.d");
  command({"mount", "-t", "ext4", loop, mounted});
  undo.add({"umount", mounted});
  ASSERT_EQ(::unlink(file.c_str()), 0);
  struct stat device;
  ASSERT_EQ(::stat(loop.c_str(), &device), 0);
  const std::string number = std::to_string(major(device.st_rdev)) + ":" + std::to_string(minor(device.st_rdev));
  const std::string rows = mounted + "/rows.csv", digest = walker_test::settled_sha256_of(image);
  std::vector<std::string> argv = {"unshare",
                                   "-m",
                                   "sh",
                                   "-c",
                                   "mount -t tmpfs none /dev && mknod -m 666 /dev/null c 1 3 && exec \"$0\" \"$@\"",
                                   NESK_WALKER,
                                   "-image",
                                   image,
                                   "-csv",
                                   "-outfile",
                                   rows,
                                   "-quiet"};
  const int status = nesk_test::run_to_files(argv, path("walker.out"), path("walker.err"));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(nesk_test::file_contents(path("walker.err")),
            "brimlock32: -outfile " + rows + " is on the mount " + mounted +
                ", whose source cannot be identified: the file behind the loop device " + number + " (" + file +
                " (deleted)) cannot be identified: no node of the device can be asked, and its name leads to no "
                "file" +
                k_write_instead + "\n");
  EXPECT_FALSE(exists(rows));
  EXPECT_EQ(walker_test::settled_sha256_of(image), digest);
}

// Two files of one inode number on two ext4 volumes: the image, and the
// file of a third volume the rows are written to. Only the same device and
// inode is the same file.
TEST_F(StackedWriteGuard, OneInodeNumberOnTwoDevicesIsTwoFiles) {
  undo_commands undo;
  std::vector<std::string> volumes;
  for (const char* name : {"a.ext4", "b.ext4"}) {
    const std::string file = path(name);
    command({"truncate", "-s", "40M", file});
    command({"mkfs.ext4", "-q", "-F", file});
    const std::string loop = command({"losetup", "-f", "--show", file});
    undo.add({"losetup", "-d", loop});
    const std::string mounted = folder(std::string(name) + ".d");
    command({"mount", "-t", "ext4", loop, mounted});
    undo.add({"umount", mounted});
    volumes.push_back(mounted);
  }
  const std::string image = volumes[0] + "/ev.img", inner = volumes[1] + "/inner.ext4";
  std::filesystem::copy_file(nesk_test::image_path("c512.img"), image);
  command({"truncate", "-s", "4M", inner});
  command({"mkfs.ext4", "-q", "-F", inner});
  struct stat a, b;
  ASSERT_EQ(::stat(image.c_str(), &a), 0);
  ASSERT_EQ(::stat(inner.c_str(), &b), 0);
  ASSERT_EQ(a.st_ino, b.st_ino);
  ASSERT_NE(a.st_dev, b.st_dev);
  const std::string loop = command({"losetup", "-f", "--show", inner});
  undo.add({"losetup", "-d", loop});
  const std::string third = folder("c.d");
  command({"mount", "-t", "ext4", loop, third});
  undo.add({"umount", third});
  expect_written({"-image", image, "-csv", "-outfile", third + "/rows.csv"}, third + "/rows.csv");
}

// Outputs on a tmpfs, a btrfs volume on a loop device over another file
// and an overlay whose folders lie on a tmpfs: nothing of the input there.
TEST_F(StackedWriteGuard, OutputsOnUnrelatedFileSystemsAreWritten) {
  const std::string image = copy_of_kit("ev.img");
  nesk_test::kernel_mount memory("tmpfs", "tmpfs", "size=64m");
  ASSERT_FALSE(memory.folder().empty()) << memory.why();
  undo_commands undo;
  const std::string other = path("other.btrfs");
  command({"truncate", "-s", "256M", other});
  const std::string bt = btrfs(other, "0", "bt", undo);
  for (const char* name : {"lo", "up", "wk"}) std::filesystem::create_directory(memory.folder() + "/" + name);
  overlay("lowerdir=" + memory.folder() + "/lo,upperdir=" + memory.folder() + "/up,workdir=" + memory.folder() + "/wk",
          "mg", undo);
  for (const std::string& place : {memory.folder(), bt, path("mg")}) {
    SCOPED_TRACE(place);
    expect_written({"-image", image, "-csv", "-outfile", place + "/rows.csv"}, place + "/rows.csv");
  }
}

}  // namespace
