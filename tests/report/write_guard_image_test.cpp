// What a walker run reads is followed to the bottom before anything is
// written, through the built brimlock32 on copies of a kit image: a loop
// device over a loop device over the image, an ntfs-3g mount of the upper
// loop device, an overlay read through its merged folder, an ntfs-3g mount
// of the image renamed since, an ext4 volume on a loop device whose file
// lies in a read-write mount of the image, and a loop device whose file was
// attached by a name since removed (the file still reachable by a second
// link). Each output is refused naming what it lands in, status 1, the
// image byte for byte as it was and the output never made.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/report/write_guard_test.h"
#include "tests/support/loop_mount.h"
#include "tests/support/test_support.h"

namespace {

using write_guard_test::exists;
using write_guard_test::WriteGuard;

// Whether the kernel names the connection of an open /dev/fuse
// ("fuse_connection:" in /proc/PID/fdinfo/N): without it, the process
// serving a mount cannot be told from another one's.
bool kernel_names_fuse_connections() {
  for (const auto& process : std::filesystem::directory_iterator("/proc")) {
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", error)) {
      if (std::filesystem::read_symlink(fd.path(), error) != "/dev/fuse") continue;
      const std::string info = nesk_test::file_contents((process.path() / "fdinfo" / fd.path().filename()).string());
      if (info.find("fuse_connection:") != std::string::npos) return true;
    }
  }
  return false;
}

// A loop device over a loop device over the image: the image is behind
// both, and an ntfs-3g mount of the upper device is kept in it.
TEST_F(WriteGuard, ALoopDeviceOverALoopDeviceIsFollowedToTheImage) {
  const std::string image = copy_of_kit("evidence.img");
  nesk_test::loop_mount lower(image, true);
  ASSERT_FALSE(lower.device().empty()) << lower.why();
  nesk_test::loop_mount upper(lower.device(), true);
  ASSERT_FALSE(upper.device().empty()) << upper.why();
  const std::string folder = upper.mount();
  ASSERT_FALSE(folder.empty()) << upper.why();
  const std::string a = lower.device(), b = upper.device(), rows = folder + "/rows.csv";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string output;  // must not be made ("" for the image itself)
    std::string refusal;
  } cases[] = {
      {"the image appended to, the upper device read",
       {"-image", b, "-csv", "-outfile", image, "-append"},
       "",
       "-outfile " + image + " is " + image + ", the file behind " + a + ", the file behind the input -image " + b +
           " of this run, refused"},
      {"the image appended to, the lower device read",
       {"-image", a, "-csv", "-outfile", image, "-append"},
       "",
       "-outfile " + image + " is " + image + ", the file behind the input -image " + a + " of this run, refused"},
      {"rows into a mount of the upper device, the image read",
       {"-image", image, "-csv", "-outfile", rows},
       rows,
       "-outfile " + rows + " is on a file system kept in the input -image " + image + " of this run, refused"},
      {"the debug log into it, the lower device read",
       {"-image", a, "-csv", "-diags", folder + "/diags.log"},
       folder + "/diags.log",
       "-diags " + folder + "/diags.log is on a file system kept in the input -image " + a + " of this run, refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_refused(c.args, c.output, image, c.refusal);
  }
}

// An image read through an overlay is its file in each layer: the lower
// layer's file is no place for the rows.
TEST_F(WriteGuard, AnOverlayIsFollowedToItsLayers) {
  for (const char* name : {"lower", "upper", "work"}) std::filesystem::create_directory(path(name));
  std::filesystem::copy_file(nesk_test::image_path("c512.img"), path("lower/ev.img"));
  nesk_test::kernel_mount overlay(
      "overlay", "overlay", "lowerdir=" + path("lower") + ",upperdir=" + path("upper") + ",workdir=" + path("work"));
  if (overlay.folder().empty()) GTEST_SKIP() << overlay.why();
  const std::string merged = overlay.folder() + "/ev.img", lower = path("lower/ev.img");
  expect_refused(
      {"-image", merged, "-csv", "-outfile", lower, "-append"}, "", lower,
      "-outfile " + lower + " is " + lower + ", a layer of the input -image " + merged + " of this run, refused");
  // Nothing was copied up either.
  EXPECT_FALSE(exists(path("upper/ev.img")));
}

// A read-write ntfs-3g mount of the image, the image renamed since: the
// mount is known by the file its server holds, not by the name in the
// mount table.
TEST_F(WriteGuard, AMountOfTheImageIsKnownByTheFileItsServerHolds) {
  const std::string image = copy_of_kit("evidence.img");
  nesk_test::ntfs_mount mount(image);
  ASSERT_FALSE(mount.folder().empty()) << mount.why();
  const std::string renamed = path("renamed.img");
  ASSERT_EQ(::rename(image.c_str(), renamed.c_str()), 0);
  const std::string copies = mount.folder() + "/cp";
  // A kernel that does not name a FUSE connection leaves the mount's source
  // to its name, which is gone: the mount cannot be identified.
  expect_refused({"-image", renamed, "-filter_wildcard", "f_*", "-action_copy_files", copies}, copies, renamed,
                 kernel_names_fuse_connections()
                     ? "-action_copy_files " + copies + " is on a file system kept in the input -image " + renamed +
                           " of this run, refused"
                     : "-action_copy_files " + copies + " is on the mount " + mount.folder() +
                           ", whose source cannot be identified: its source " + image + " no longer exists, refused");
}

// An ext4 volume on a loop device whose file lies in a read-write ntfs-3g
// mount of the image: what is written to the volume lands in the image.
// (The volume's own journal writes reach the image as they please, so the
// rows' file not being made is what shows nothing was written.)
TEST_F(WriteGuard, AVolumeWhoseFileLiesInAMountOfTheImageIsKeptInIt) {
  const std::string image = copy_of_kit("evidence.img");
  nesk_test::ntfs_mount mount(image);
  ASSERT_FALSE(mount.folder().empty()) << mount.why();
  const std::string inner = mount.folder() + "/inner.ext4";
  std::string out, err;
  ASSERT_EQ(nesk_test::run_program({"truncate", "-s", "2M", inner}, out, err), 0) << err;
  ASSERT_EQ(nesk_test::run_program({"mkfs.ext4", "-q", "-F", inner}, out, err), 0) << err;
  nesk_test::loop_mount loop(inner, true);
  ASSERT_FALSE(loop.device().empty()) << loop.why();
  nesk_test::kernel_mount ext4("ext4", loop.device(), "rw");
  ASSERT_FALSE(ext4.folder().empty()) << ext4.why();
  const std::string rows = ext4.folder() + "/rows.csv";
  expect_refused(
      {"-image", image, "-csv", "-outfile", rows}, rows, "",
      "-outfile " + rows + " is on a file system kept in the input -image " + image + " of this run, refused");
}

// A loop device whose file was attached by a name since removed: the
// device gives the file's identity, so the file's second link is the
// file behind it.
TEST_F(WriteGuard, TheFileBehindALoopDeviceIsKnownWithoutItsName) {
  const std::string first = copy_of_kit("first.img"), second = path("second.img");
  ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
  nesk_test::loop_mount loop(first);
  ASSERT_FALSE(loop.device().empty()) << loop.why();
  ASSERT_EQ(::unlink(first.c_str()), 0);
  expect_refused({"-image", loop.device(), "-csv", "-outfile", second, "-append"}, "", second,
                 "-outfile " + second + " is " + first + " (deleted), the file behind the input -image " +
                     loop.device() + " of this run, refused");
}

}  // namespace
