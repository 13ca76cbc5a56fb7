// The walker on mounted volumes: a kit image attached read-only as a loop
// device and mounted read-only by ntfs-3g is walked by its mount point and
// by its device, and through the script the walker tab writes for the
// window's mounted-volume source, with the rows of the image itself;
// without root the message says so, also when the device's file lies where
// that user cannot look; a disk attached as a device is walked with
// -mounted_vmdk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "script/brimlock_script.h"
#include "script/brimlock_tab.h"
#include "tests/support/loop_mount.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::image_path;

struct walked {
  int status = -1;
  std::string out, err;
};

walked walker(std::vector<std::string> args) {
  args.insert(args.begin(), NESK_WALKER);
  walked w;
  w.status = nesk_test::run_program(args, w.out, w.err);
  return w;
}

TEST(WalkerMounted, MountPointAndDeviceGiveTheImagesRows) {
  const std::string image = image_path("targets.img");
  nesk_test::loop_mount loop(image);
  if (loop.device().empty()) GTEST_SKIP() << "no loop device: " << loop.why();
  const std::string folder = loop.mount();
  ASSERT_FALSE(folder.empty()) << loop.why();

  const walked direct = walker({"-image", image, "-bodyfile", "-quiet", "-filter_dir", "\\top\\*?"});
  ASSERT_EQ(direct.status, 0) << direct.err;
  EXPECT_NE(direct.out.find("[root]\\top\\sub1\\sub2\\sub3\\d.txt"), std::string::npos);
  for (const std::string& source : {folder, folder + "/", loop.device()}) {
    SCOPED_TRACE(source);
    const walked w = walker({"-partition", source, "-bodyfile", "-quiet", "-filter_dir", "\\top\\*?"});
    EXPECT_EQ(w.status, 0) << w.err;
    EXPECT_EQ(w.err, "");
    EXPECT_EQ(w.out, direct.out);
  }

  // The window's mounted-volume source, as its script carries it.
  const std::string dir = nesk_test::make_temp_dir("walker_mounted");
  brimlock_tab tab;
  tab.m_results_folder = (dir + "/results").c_str();
  tab.m_stop_time = "";
  tab.add_tree_target(L"/top", true, 169);
  brimlock_script_input in;
  in.m_source_type = 1;
  in.m_source_text = folder;
  in.m_output_format = 71;
  std::ostringstream script;
  std::string run_folder, results_file, refused;
  ASSERT_TRUE(compose_brimlock_script(tab, in, script, run_folder, results_file, true, refused)) << refused;
  EXPECT_NE(script.str().find("-partition " + folder + " \n"), std::string::npos) << script.str();
  std::ofstream(dir + "/script.txt") << script.str();
  const walked scripted = walker({"-script", dir + "/script.txt", "-quiet"});
  EXPECT_EQ(scripted.status, 0) << scripted.err;
  EXPECT_EQ(nesk_test::file_contents(results_file), direct.out);
  std::filesystem::remove_all(dir);

  // Another user reads neither the device nor the volume mounted from it.
  for (const std::string& source : {folder, loop.device()}) {
    std::string out, err;
    const int status = nesk_test::run_program(
        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", NESK_WALKER, "-partition", source, "-bodyfile"},
        out, err);
    EXPECT_EQ(status, 1) << err;
    EXPECT_EQ(err, "brimlock32: -partition " + source + ": cannot read " + loop.device() +
                       ": permission denied; reading a volume's device needs root (run as root)\n");
    EXPECT_EQ(out, "");
  }
}

// Another user, the device's file in a folder only root may enter (as a
// clone in root's home or a folder mktemp made holds the images): what is
// behind the device cannot be told, yet what stops the run is said on
// standard error, a file as the shell's "2>" makes it, and no row is
// written.
TEST(WalkerMounted, AnotherUserIsToldWhatStopsItWhenTheDevicesFileIsHidden) {
  if (geteuid() != 0) GTEST_SKIP() << "loop devices need root";
  const std::string dir = nesk_test::make_temp_dir("walker_hidden");
  ASSERT_FALSE(dir.empty());
  ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
  std::filesystem::copy_file(image_path("targets.img"), dir + "/targets.img");
  {
    nesk_test::loop_mount loop(dir + "/targets.img");
    if (loop.device().empty()) GTEST_SKIP() << "no loop device: " << loop.why();
    const std::string device = loop.device();
    const struct {
      std::vector<std::string> args;
      std::string says;
    } cases[] = {
        {{"-partition", device, "-bodyfile"},
         "brimlock32: -partition " + device + ": cannot read " + device +
             ": permission denied; reading a volume's device needs root (run as root)\n"},
        {{"-image", device, "-bodyfile"}, "brimlock32: -image " + device + ": Permission denied\n"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.args[0]);
      std::vector<std::string> argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", NESK_WALKER};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      std::string out, err;
      EXPECT_EQ(nesk_test::run_program(argv, out, err), 1);
      EXPECT_EQ(err, c.says);
      EXPECT_EQ(out, "");
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(WalkerMounted, RefusedForms) {
  const std::string forms =
      "give a block device (such as /dev/sdb1) or the folder a volume is mounted on (such as /mnt/evidence)";
  const std::string dir = nesk_test::make_temp_dir("walker_forms");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-partition", "C:"},
       "brimlock32: -partition C:: a drive letter, which this system does not have: " + forms + "\n"},
      {{"-partition", "e:\\"},
       "brimlock32: -partition e:\\: a drive letter, which this system does not have: " + forms + "\n"},
      {{"-partition", "\\\\.\\C:"},
       "brimlock32: -partition \\\\.\\C:: a drive letter, which this system does not have: " + forms + "\n"},
      {{"-partition", dir}, "brimlock32: -partition " + dir + ": a folder no volume is mounted on: " + forms + "\n"},
      {{"-partition", image_path("targets.img")},
       "brimlock32: -partition " + image_path("targets.img") +
           ": neither a block device nor a folder a volume is mounted on: " + forms + "\n"},
      {{"-mounted_vmdk", "\\\\.\\PhysicalDrive1"},
       "brimlock32: -mounted_vmdk \\\\.\\PhysicalDrive1: a Windows device path: give the block device or file the "
       "virtual disk is attached as (such as /dev/nbd0)\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("-bodyfile");
    const walked w = walker(args);
    EXPECT_EQ(w.status, 1) << c.args[1];
    EXPECT_EQ(w.err, c.message);
    EXPECT_EQ(w.out, "");
  }
  std::filesystem::remove_all(dir);
}

// A disk attached as a device, as a virtual disk is attached to be read:
// the partition the offset names, with the rows of the image file.
TEST(WalkerMounted, MountedVirtualDiskIsADeviceOrFile) {
  const std::string image = image_path("mbr.img");
  const walked direct = walker({"-image", image, "-offset", "0x100000", "-bodyfile", "-quiet"});
  ASSERT_EQ(direct.status, 0) << direct.err;
  EXPECT_NE(direct.out.find("[root]\\MBR1.txt"), std::string::npos);
  nesk_test::loop_mount loop(image);
  std::vector<std::string> sources = {image};
  if (!loop.device().empty()) sources.push_back(loop.device());
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    const walked w = walker({"-mounted_vmdk", source, "-offset", "0x100000", "-bodyfile", "-quiet"});
    EXPECT_EQ(w.status, 0) << w.err;
    EXPECT_EQ(w.out, direct.out);
    // Without the offset the check proposes it.
    const walked bare = walker({"-mounted_vmdk", source, "-bodyfile", "-quiet"});
    EXPECT_EQ(bare.status, 1);
    EXPECT_NE(bare.err.find("use option [-offset 0x100000]"), std::string::npos) << bare.err;
  }
  if (loop.device().empty()) GTEST_SKIP() << "no loop device: " << loop.why();
  // As a mounted volume the whole disk holds no NTFS volume at its start.
  const walked disk = walker({"-partition", loop.device(), "-bodyfile"});
  EXPECT_EQ(disk.status, 1);
  EXPECT_EQ(disk.err, "prob validating volume " + loop.device() +
                          " as a NTFS partition, aborting...\nbrimlock32: the options were refused\n");
}

}  // namespace
