// The write guard on a btrfs volume made over two loop devices, through the
// built brimlock32, in a mount namespace of the test's own: the mount table
// names the first device only, and the volume keeps its bytes on both. The
// second device given as the input, an output inside the mount is refused
// with the guard's reason, status 1, the device byte for byte as it was and
// the output never made.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/report/write_guard_test.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::in_own_mount_namespace;
using write_guard_test::undo_commands;
using write_guard_test::WriteGuard;

// Runs a command; its standard output, line ends taken off, and whether it
// succeeded (why: its standard error when not).
bool command(const std::vector<std::string>& argv, std::string& out, std::string& why) {
  std::string err;
  const int status = nesk_test::run_program(argv, out, err);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  why = argv[0] + ": " + (status < 0 ? std::string("cannot be run") : err);
  return status == 0;
}

// Whether the kernel knows btrfs, loading it if it can.
bool kernel_has_btrfs() {
  std::string out, why;
  command({"modprobe", "btrfs"}, out, why);
  return nesk_test::file_contents("/proc/filesystems").find("\tbtrfs\n") != std::string::npos;
}

class BtrfsWriteGuard : public WriteGuard {};

// btrfs -d single over two loop devices (its metadata on both), mounted
// from the first: /sys/fs/btrfs lists the second as a member, and an
// output inside the mount is kept in it.
TEST_F(BtrfsWriteGuard, AVolumeOverTwoDevicesIsKeptInItsSecond) {
  if (!kernel_has_btrfs()) GTEST_SKIP() << "the kernel has no btrfs";
  std::string out, why;
  if (!command({"mkfs.btrfs", "--version"}, out, why)) GTEST_SKIP() << "no mkfs.btrfs: " << why;
  undo_commands undo;
  std::vector<std::string> devices;
  for (const char* name : {"first.btrfs", "second.btrfs"}) {
    ASSERT_TRUE(command({"truncate", "-s", "256M", path(name)}, out, why)) << why;
    if (!command({"losetup", "-f", "--show", path(name)}, out, why)) GTEST_SKIP() << "no loop device: " << why;
    undo.add({"losetup", "-d", out});
    devices.push_back(out);
  }
  ASSERT_TRUE(command({"mkfs.btrfs", "-q", "-f", "-d", "single", devices[0], devices[1]}, out, why)) << why;
  in_own_mount_namespace([&] {
    const std::string mounted = path("m");
    std::string said, failed;
    ASSERT_TRUE(command({"mkdir", mounted}, said, failed)) << failed;
    ASSERT_TRUE(command({"mount", "-t", "btrfs", "-o", "device=" + devices[1], devices[0], mounted}, said, failed))
        << failed;
    undo_commands unmount;
    unmount.add({"umount", mounted});
    const std::string rows = mounted + "/rows.csv";
    expect_refused(
        {"-image", devices[1], "-csv", "-outfile", rows}, rows, devices[1],
        "-outfile " + rows + " is on a file system kept in the input -image " + devices[1] + " of this run, refused");
  });
}

}  // namespace
