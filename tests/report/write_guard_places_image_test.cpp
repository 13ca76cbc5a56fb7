// Where an output's bytes land decides whether it is written, through the
// built brimlock32, each scenario in a child process with a mount namespace
// of its own (nothing it mounts is seen outside it or outlives it): a
// container whose root is an overlay of folders it cannot see, the
// evidence folder bind-mounted in it; a tmpfs inside an overlay of relative
// layers; a fresh overlay whose folders lie beside the image; an overlay
// with a layer inside a read-write ntfs-3g mount of the image; a loop
// device over the image; btrfs on a loop device over the image; a bind
// mount of the evidence folder; an overlay whose folders lie in an ext2
// file inside a read-write ntfs-3g mount of the image; a hard link, outside
// it, of a file in a layer of the overlay the input is read through; the
// overlay the image is read through, and its folders reached directly. Each
// output is taken or refused exactly where an input's bytes could be
// reached, spelled from the root and from the working folder alike: status
// 0 and the output made, or status 1, the reason on standard error (a
// file), and the output not made or as it was; the image's sha256 and the
// deleted entries fls lists of it are the same after every run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/report/write_guard_test.h"
#include "tests/support/loop_mount.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::in_own_mount_namespace;

using write_guard_test::exists;
using write_guard_test::undo_commands;
using write_guard_test::WriteGuard;

// What the refusal of a place whose file system cannot be identified ends
// with.
const std::string k_write_instead =
    ", refused; outputs can go to a bind mount of a file system whose source can be identified, a tmpfs, or standard "
    "output";

// Runs a command that must succeed; its standard output, line ends taken off.
std::string command(const std::vector<std::string>& argv) {
  std::string out, err;
  const int status = nesk_test::run_program(argv, out, err);
  EXPECT_EQ(status, 0) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << ": " << err;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The deleted entries fls lists of image.
std::string deleted_entries(const std::string& image) {
  std::string out;
  EXPECT_EQ(nesk_test::run_capture({"fls", "-r", "-d", "-p", image}, out), 0) << image;
  return out;
}

// Where the walker runs: chrooted in root ("" for this process's root), in
// the working folder cwd (as the walker sees it), reading image (as this
// test sees it, the file whose bytes and deleted entries must stay), and
// what else must stay as it is (as this test sees it).
struct scene {
  std::string root;
  std::string cwd;
  std::string image;
  std::vector<std::string> kept;
};

// One output of a run. option "" is standard output, taking the rows.
struct place_case {
  place_case(const char* what_, std::vector<std::string> args_, std::string option_, std::string output_,
             std::string why_, bool append_ = false, std::string error_at_ = std::string())
      : what(what_),
        args(std::move(args_)),
        option(std::move(option_)),
        output(std::move(output_)),
        why(std::move(why_)),
        append(append_),
        error_at(std::move(error_at_)) {}
  const char* what;
  std::vector<std::string> args;  // the walker's words before the output's
  std::string option;             // "-outfile", "-diags", "-action_copy_files", or ""
  std::string output;             // absolute, as the walker sees it
  std::string why;                // "" when taken; else the refusal after the output's name
  bool append;                    // "-append": the output is there before the run
  std::string error_at;           // standard error's file as the walker sees it ("": one of this test's)
};

class WriteGuardPlaces : public WriteGuard {
 protected:
  std::string folder(const std::string& name) {
    std::filesystem::create_directories(path(name));
    return path(name);
  }

  // The walker with args, run as s says, its standard output and error
  // into the files out and err (as this test sees them); its status.
  int run(const scene& s, const std::vector<std::string>& args, const std::string& out, const std::string& err) {
    std::vector<std::string> argv = {NESK_WALKER};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("-quiet");
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(&a[0]);
    raw.push_back(nullptr);
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = out_fd < 0 || err_fd < 0 || in_fd < 0 ? -1 : ::fork();
    if (pid == 0) {
      ::dup2(in_fd, 0);
      ::dup2(out_fd, 1);
      ::dup2(err_fd, 2);
      if ((!s.root.empty() && ::chroot(s.root.c_str()) != 0) || ::chdir(s.cwd.c_str()) != 0) ::_exit(126);
      ::execv(raw[0], raw.data());
      ::_exit(127);
    }
    for (const int fd : {out_fd, err_fd, in_fd})
      if (fd >= 0) ::close(fd);
    return walker_test::walker_status(pid);
  }

  // Runs each case, the output spelled from the root and from the working
  // folder, and checks it as the header says.
  void check(const scene& s, const std::vector<place_case>& cases) {
    for (const place_case& c : cases) {
      std::vector<std::string> spellings = {c.output};
      const std::string relative = std::filesystem::path(c.output).lexically_relative(s.cwd).string();
      if (!c.option.empty() && !relative.empty() && relative != c.output) spellings.push_back(relative);
      for (const std::string& spelled : spellings) {
        SCOPED_TRACE(std::string(c.what) + ": " + (c.option.empty() ? "standard output" : c.option) + " " + spelled);
        check_one(s, c, spelled);
      }
    }
  }

  void check_one(const scene& s, const place_case& c, const std::string& spelled) {
    const std::string seen = s.root + c.output;  // the output as this test sees it
    const std::string digest = walker_test::settled_sha256_of(s.image), deleted = deleted_entries(s.image);
    std::vector<std::string> kept;
    for (const std::string& file : s.kept) kept.push_back(walker_test::settled_sha256_of(file));
    // Standard output is made by the run's caller (a shell's ">").
    const bool there = exists(seen);
    EXPECT_EQ(there, c.append) << seen;
    const std::string before = there ? walker_test::settled_sha256_of(seen) : std::string();
    std::vector<std::string> args = c.args;
    if (!c.option.empty()) args.insert(args.end(), {c.option, spelled});
    if (c.append) args.push_back("-append");
    const std::string out = c.option.empty() ? seen : path("walker.out");
    const std::string err = c.error_at.empty() ? path("walker.err") : s.root + c.error_at;
    const int status = run(s, args, out, err);
    const std::string said = nesk_test::file_contents(err);
    const std::string named = c.option.empty() ? "standard output " + spelled : c.option + " " + spelled;
    if (c.why.empty()) {
      EXPECT_EQ(status, 0) << said;
      EXPECT_EQ(said, "");
      EXPECT_TRUE(exists(seen)) << seen;
      if (c.append) {
        EXPECT_NE(walker_test::settled_sha256_of(seen), before);
      }
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(said, "brimlock32: " + named + " " + c.why + "\n");
      if (there) {
        EXPECT_EQ(walker_test::settled_sha256_of(seen), before);
      } else if (c.option.empty()) {
        EXPECT_EQ(nesk_test::file_contents(seen), "");
      } else {
        EXPECT_FALSE(exists(seen)) << seen;
      }
    }
    EXPECT_EQ(walker_test::settled_sha256_of(s.image), digest);
    EXPECT_EQ(deleted_entries(s.image), deleted);
    for (size_t i = 0; i < s.kept.size(); ++i) EXPECT_EQ(walker_test::settled_sha256_of(s.kept[i]), kept[i]);
    // What a run made goes, for the next spelling to make anew.
    if ((c.why.empty() || c.option.empty()) && !there) std::filesystem::remove_all(seen);
    if (!c.error_at.empty()) ::unlink(err.c_str());
  }
};

// A container made as a runtime makes one: its root an overlay whose
// folders lie where the container cannot see them, the evidence folder
// bind-mounted on /ev, a tmpfs of its own, the programs bound in. The root
// cannot be identified, and nothing is written there (the reason said on
// standard error, a file on that root, which reaches no input); the
// evidence folder and the tmpfs take outputs, by any spelling.
TEST_F(WriteGuardPlaces, AContainerWritesBesideItsEvidenceAndNotOnItsHiddenRoot) {
  in_own_mount_namespace([&] {
    const std::string evidence = folder("evidence");
    std::filesystem::copy_file(nesk_test::image_path("c512.img"), evidence + "/ev.img");
    const std::string lower = folder("rootfs"), up = folder("up"), merged = folder("merged");
    folder("wk");
    for (const char* name : {"usr", "etc", "dev", "proc", "tmp", "ev", "scratch"})
      folder(std::string("rootfs/") + name);
    // The links of a root whose programs live in /usr, as this one's.
    for (const char* name : {"bin", "sbin", "lib", "lib32", "lib64"}) {
      const std::string host = std::string("/") + name;
      std::error_code error;
      if (std::filesystem::is_symlink(host, error))
        std::filesystem::create_symlink(std::filesystem::read_symlink(host), lower + "/" + name);
      else if (std::filesystem::is_directory(host, error))
        folder(std::string("rootfs/") + name);
    }
    undo_commands undo;
    command({"mount", "-t", "overlay", "overlay", "-o",
             "lowerdir=" + lower + ",upperdir=" + up + ",workdir=" + path("wk"), merged});
    undo.add({"umount", "-R", merged});
    for (const char* name : {"usr", "etc", "bin", "sbin", "lib", "lib32", "lib64"}) {
      const std::string host = std::string("/") + name;
      if (std::filesystem::is_directory(merged + host) && !std::filesystem::is_symlink(merged + host) &&
          std::filesystem::is_directory(host))
        command({"mount", "--bind", host, merged + host});
    }
    command({"mount", "--rbind", "/dev", merged + "/dev"});
    command({"mount", "-t", "proc", "proc", merged + "/proc"});
    command({"mount", "-t", "tmpfs", "tmpfs", merged + "/scratch"});
    // The walker and the sanitizer's list, where the build put them.
    for (const std::string& tree :
         {std::string(NESK_SOURCE_DIR), std::filesystem::path(NESK_WALKER).parent_path().string()}) {
      std::filesystem::create_directories(merged + tree);
      command({"mount", "--bind", tree, merged + tree});
    }
    command({"mount", "--bind", evidence, merged + "/ev"});
    const std::string hidden = "is on the mount /, whose source cannot be identified: its upper layer " + up +
                               " cannot be opened: No such file or directory" + k_write_instead;
    const scene s{merged, "/ev", evidence + "/ev.img", {}};
    check(s,
          {
              {"the rows beside the evidence", {"-image", "ev.img", "-csv"}, "-outfile", "/ev/rows.csv", ""},
              {"copies beside the evidence",
               {"-image", "/ev/ev.img", "-filter_wildcard", "f_*"},
               "-action_copy_files",
               "/ev/cp",
               ""},
              {"the debug log on the container's tmpfs",
               {"-image", "ev.img", "-csv"},
               "-diags",
               "/scratch/diags.log",
               ""},
              {"the rows on the container's root", {"-image", "ev.img", "-csv"}, "-outfile", "/tmp/rows.csv", hidden},
              {"copies on the container's root",
               {"-image", "ev.img", "-filter_wildcard", "f_*"},
               "-action_copy_files",
               "/tmp/cp",
               hidden},
              {"the evidence appended to",
               {"-image", "ev.img", "-csv"},
               "-outfile",
               "/ev/ev.img",
               "is the input -image ev.img of this run, refused",
               true},
              {"standard output on the container's root, and standard error",
               {"-image", "ev.img", "-csv"},
               "",
               "/out.csv",
               hidden,
               false,
               "/err.log"},
          });
  });
}

// A tmpfs mounted inside an overlay of relative layers: every spelling of a
// place on the tmpfs is taken, whatever mounts lie on the way to it; the
// overlay itself cannot be identified. Read through that overlay, the image
// is stored where cannot be told: only a file of its inode number may be
// it, and file systems on a device or in memory take outputs.
TEST_F(WriteGuardPlaces, ATmpfsInsideAnOverlayOfRelativeLayersTakesOutputs) {
  in_own_mount_namespace([&] {
    for (const char* name : {"o/l1", "o/l2", "o/up", "o/wk", "o/mg"}) folder(name);
    const std::string image = copy_of_kit("ev.img");
    std::filesystem::copy_file(nesk_test::image_path("c512.img"), path("o/l2/layered.img"));
    undo_commands undo;
    command({"sh", "-c", "cd \"$1\" && mount -t overlay overlay -o lowerdir=l1:l2,upperdir=up,workdir=wk mg", "sh",
             path("o")});
    undo.add({"umount", path("o/mg")});
    folder("o/mg/vol");
    command({"mount", "-t", "tmpfs", "tmpfs", path("o/mg/vol")});
    undo.add({"umount", path("o/mg/vol")});
    const std::string hidden = "is on the mount " + path("o/mg") +
                               ", whose source cannot be identified: its upper layer up is no absolute path" +
                               k_write_instead;
    const scene on_tmpfs{"", path("o/mg/vol"), image, {}};
    check(
        on_tmpfs,
        {
            {"the rows on the tmpfs", {"-image", "../../../ev.img", "-csv"}, "-outfile", path("o/mg/vol/rows.csv"), ""},
            {"the rows on the overlay",
             {"-image", "../../../ev.img", "-csv"},
             "-outfile",
             path("o/mg/rows.csv"),
             hidden},
        });
    const std::string merged = path("o/mg/layered.img"), lower = path("o/l2/layered.img");
    const scene through{"", m_dir, lower, {}};
    check(
        through,
        {
            {"the rows on the tmpfs, the image read through the overlay",
             {"-image", merged, "-csv"},
             "-outfile",
             path("o/mg/vol/rows.csv"),
             ""},
            {"the rows beside the overlay, on a device", {"-image", merged, "-csv"}, "-outfile", path("rows.csv"), ""},
            {"the image's file in its layer appended to",
             {"-image", merged, "-csv"},
             "-outfile",
             lower,
             "may lie where the input -image " + merged + " of this run is read through the mount " + path("o/mg") +
                 ", whose source cannot be identified: its upper layer up is no absolute "
                 "path, refused",
             true},
        });
  });
}

// A fresh overlay whose folders lie beside the image, on its file system:
// what lands in its upper layer lands beside the image, and is taken as
// rows beside it are; a file of the overlay that is an image read from the
// upper layer is that image.
TEST_F(WriteGuardPlaces, AnOverlayBesideTheImageIsAPlaceLikeAnyOther) {
  in_own_mount_namespace([&] {
    const std::string image = copy_of_kit("ev.img");
    for (const char* name : {"lo", "up", "wk", "mg"}) folder(name);
    std::filesystem::copy_file(nesk_test::image_path("c512.img"), path("up/upper.img"));
    undo_commands undo;
    command({"mount", "-t", "overlay", "overlay", "-o",
             "lowerdir=" + path("lo") + ",upperdir=" + path("up") + ",workdir=" + path("wk"), path("mg")});
    undo.add({"umount", path("mg")});
    const scene s{"", m_dir, image, {}};
    check(s, {
                 {"the rows beside the image", {"-image", image, "-csv"}, "-outfile", path("r.csv"), ""},
                 {"the rows on the overlay", {"-image", image, "-csv"}, "-outfile", path("mg/r.csv"), ""},
                 {"copies on the overlay",
                  {"-image", image, "-filter_wildcard", "f_*"},
                  "-action_copy_files",
                  path("mg/cp"),
                  ""},
             });
    const std::string upper = path("up/upper.img");
    const scene from_upper{"", m_dir, upper, {}};
    check(from_upper, {
                          {"the image in the upper layer, appended to through the overlay",
                           {"-image", upper, "-csv"},
                           "-outfile",
                           path("mg/upper.img"),
                           "is the input -image " + upper + " of this run, in the upper layer " + path("up") +
                               " of the overlay " + path("mg") + ", refused",
                           true},
                      });
  });
}

// An overlay whose lower layer lies inside a read-write ntfs-3g mount of
// the image: the overlay is kept in the image, as the mount is.
TEST_F(WriteGuardPlaces, AnOverlayWithALayerInAMountOfTheImageIsKeptInIt) {
  in_own_mount_namespace([&] {
    const std::string image = copy_of_kit("ev.img");
    nesk_test::ntfs_mount mount(image);
    ASSERT_FALSE(mount.folder().empty()) << mount.why();
    std::filesystem::create_directory(mount.folder() + "/lo");
    for (const char* name : {"up", "wk", "mg"}) folder(name);
    undo_commands undo;
    command({"mount", "-t", "overlay", "overlay", "-o",
             "lowerdir=" + mount.folder() + "/lo,upperdir=" + path("up") + ",workdir=" + path("wk"), path("mg")});
    undo.add({"umount", path("mg")});
    // Listed once, so that the mount sets no access time during the runs.
    nesk_test::tree_of(mount.folder());
    const std::string kept = "is on a file system kept in the input -image " + image + " of this run, refused";
    const scene s{"", m_dir, image, {}};
    check(s, {
                 {"the rows on the overlay", {"-image", image, "-csv"}, "-outfile", path("mg/rows.csv"), kept},
                 {"copies on the overlay",
                  {"-image", image, "-filter_wildcard", "f_*"},
                  "-action_copy_files",
                  path("mg/cp"),
                  kept},
                 {"the rows beside the image", {"-image", image, "-csv"}, "-outfile", path("rows.csv"), ""},
             });
  });
}

// A loop device over the image, mounted read-write by ntfs-3g: the mount
// is kept in the image, read directly or through the device; the image's
// folder takes the rows of either.
TEST_F(WriteGuardPlaces, ALoopDeviceOverTheImage) {
  in_own_mount_namespace([&] {
    const std::string image = copy_of_kit("ev.img");
    nesk_test::loop_mount loop(image, true);
    ASSERT_FALSE(loop.device().empty()) << loop.why();
    const std::string mounted = loop.mount();
    ASSERT_FALSE(mounted.empty()) << loop.why();
    nesk_test::tree_of(mounted);
    const std::string device = loop.device();
    const scene s{"", m_dir, image, {}};
    check(s, {
                 {"the rows in the mount, the image read",
                  {"-image", image, "-csv"},
                  "-outfile",
                  mounted + "/rows.csv",
                  "is on a file system kept in the input -image " + image + " of this run, refused"},
                 {"the rows in the mount, the device read",
                  {"-image", device, "-csv"},
                  "-outfile",
                  mounted + "/rows.csv",
                  "is on a file system kept in the input -image " + device + " of this run, refused"},
                 {"the image appended to, the device read",
                  {"-image", device, "-csv"},
                  "-outfile",
                  image,
                  "is " + image + ", the file behind the input -image " + device + " of this run, refused",
                  true},
                 {"the rows beside the image, the device read",
                  {"-image", device, "-csv"},
                  "-outfile",
                  path("rows.csv"),
                  ""},
             });
  });
}

// btrfs on a loop device over the image (past its volume): its top and
// its subvolume are kept in the image; the image's folder is not.
TEST_F(WriteGuardPlaces, BtrfsOnALoopDeviceOverTheImage) {
  std::string found;
  if (nesk_test::run_capture({"sh", "-c", "command -v mkfs.btrfs"}, found) != 0)
    GTEST_SKIP() << "mkfs.btrfs is not installed: no btrfs volume can be made";
  in_own_mount_namespace([&] {
    const std::string image = copy_of_kit("disk.img");
    ASSERT_EQ(::truncate(image.c_str(), (16 + 256) << 20), 0);
    undo_commands undo;
    const std::string loop = command({"losetup", "-o", "16777216", "-f", "--show", image});
    undo.add({"losetup", "-d", loop});
    command({"mkfs.btrfs", "-q", "-f", loop});
    const std::string bt = folder("bt");
    command({"mount", "-t", "btrfs", loop, bt});
    undo.add({"umount", bt});
    command({"btrfs", "-q", "subvolume", "create", bt + "/sub"});
    const std::string kept = "is on a file system kept in the input -image " + image + " of this run, refused";
    const scene s{"", m_dir, image, {}};
    check(s, {
                 {"the rows on the volume", {"-image", image, "-csv"}, "-outfile", bt + "/rows.csv", kept},
                 {"the rows on its subvolume", {"-image", image, "-csv"}, "-outfile", bt + "/sub/rows.csv", kept},
                 {"the rows beside the image", {"-image", image, "-csv"}, "-outfile", path("rows.csv"), ""},
             });
  });
}

// A bind mount of the evidence folder is the evidence folder: beside the
// image it takes outputs, and the image through it is the image.
TEST_F(WriteGuardPlaces, ABindMountOfTheEvidenceFolder) {
  in_own_mount_namespace([&] {
    const std::string evidence = folder("evidence"), bound = folder("bound");
    std::filesystem::copy_file(nesk_test::image_path("c512.img"), evidence + "/ev.img");
    undo_commands undo;
    command({"mount", "--bind", evidence, bound});
    undo.add({"umount", bound});
    const scene s{"", bound, evidence + "/ev.img", {}};
    check(s, {
                 {"the rows through the bind mount", {"-image", "ev.img", "-csv"}, "-outfile", bound + "/rows.csv", ""},
                 {"the rows in the folder bound", {"-image", "ev.img", "-csv"}, "-outfile", evidence + "/rows.csv", ""},
                 {"the image appended to through the bind mount",
                  {"-image", evidence + "/ev.img", "-csv"},
                  "-outfile",
                  bound + "/ev.img",
                  "is the input -image " + evidence + "/ev.img of this run, refused",
                  true},
             });
  });
}

// An overlay whose folders (upper and work among them) lie in an ext2
// volume in a file inside a read-write ntfs-3g mount of the image: what
// lands in the overlay lands in the image, however deep. (The volume's
// own writes reach the image as they please: the output not made shows
// nothing was written.)
TEST_F(WriteGuardPlaces, AnOverlayWhoseFoldersLieInAVolumeInsideAMountOfTheImage) {
  in_own_mount_namespace([&] {
    const std::string image = copy_of_kit("ev.img");
    nesk_test::ntfs_mount mount(image);
    ASSERT_FALSE(mount.folder().empty()) << mount.why();
    const std::string inner = mount.folder() + "/inner.ext2";
    command({"truncate", "-s", "4M", inner});
    command({"mkfs.ext2", "-q", "-F", inner});
    undo_commands undo;
    const std::string loop = command({"losetup", "-f", "--show", inner});
    undo.add({"losetup", "-d", loop});
    const std::string volume = folder("volume");
    command({"mount", "-t", "ext2", "-o", "noatime", loop, volume});
    undo.add({"umount", volume});
    for (const char* name : {"lo", "up", "wk"}) std::filesystem::create_directory(volume + "/" + name);
    const std::string merged = folder("m");
    command({"mount", "-t", "overlay", "overlay", "-o",
             "lowerdir=" + volume + "/lo,upperdir=" + volume + "/up,workdir=" + volume + "/wk", merged});
    undo.add({"umount", merged});
    const std::string other = copy_of_kit("other.img");
    const scene s{"", m_dir, other, {}};
    check(s, {
                 {"the rows on the overlay, the image read",
                  {"-image", image, "-csv"},
                  "-outfile",
                  merged + "/rows.csv",
                  "is on a file system kept in the input -image " + image + " of this run, refused"},
             });
  });
}

// The image read through an overlay: a hard link, outside the overlay's
// lower layer, of a file in it is that file, and takes no appended lines
// (the refusal names the first folder of the overlay on that file system);
// a file of its own beside it does.
TEST_F(WriteGuardPlaces, AHardLinkOfAFileInALayerOfTheInputsOverlay) {
  in_own_mount_namespace([&] {
    for (const char* name : {"lo", "up", "wk", "mg"}) folder(name);
    std::filesystem::copy_file(nesk_test::image_path("c512.img"), path("lo/ev.img"));
    std::ofstream(path("lo/notes.txt")) << "a file of the layer\n";
    ASSERT_EQ(::link(path("lo/notes.txt").c_str(), path("x.txt").c_str()), 0);
    std::ofstream(path("own.txt")) << "a file of its own\n";
    undo_commands undo;
    command({"mount", "-t", "overlay", "overlay", "-o",
             "lowerdir=" + path("lo") + ",upperdir=" + path("up") + ",workdir=" + path("wk"), path("mg")});
    undo.add({"umount", path("mg")});
    const std::string merged = path("mg/ev.img");
    const scene s{"", m_dir, path("lo/ev.img"), {path("lo/notes.txt")}};
    check(s, {
                 {"the debug log appended to a link of the layer's file",
                  {"-image", merged, "-csv"},
                  "-diags",
                  path("x.txt"),
                  "has other names on the file system that holds the upper layer " + path("up") + " of the overlay " +
                      path("mg") + ", which the input -image " + merged + " of this run is read through, refused",
                  true},
             });
    const scene own{"", m_dir, path("lo/ev.img"), {path("lo/notes.txt")}};
    check(own, {
                   {"the debug log appended to a file of its own",
                    {"-image", merged, "-csv"},
                    "-diags",
                    path("own.txt"),
                    "",
                    true},
               });
  });
}

// The overlay the image is read through is a place like any other, as a
// container's root holding a case is: a new file lands in its upper layer
// and a file of the lower one is copied up before it is changed, the
// image as it was in each layer. The image through the overlay, another
// name of it there, and the overlay's folders reached directly are
// refused; the rows written are the rows of the plain run.
TEST_F(WriteGuardPlaces, TheOverlayAnImageIsReadThroughTakesOutputs) {
  in_own_mount_namespace([&] {
    const std::string lo = folder("lo"), up = folder("up"), wk = folder("wk"), mg = folder("mg");
    folder("lo/cases");
    std::filesystem::copy_file(nesk_test::image_path("c512.img"), lo + "/ev.img");
    ASSERT_EQ(::link((lo + "/ev.img").c_str(), (lo + "/other.img").c_str()), 0);
    std::ofstream(lo + "/cases/notes.txt") << "a file of the lower layer\n";
    const std::string notes = walker_test::settled_sha256_of(lo + "/cases/notes.txt");
    undo_commands undo;
    command({"mount", "-t", "overlay", "overlay", "-o", "lowerdir=" + lo + ",upperdir=" + up + ",workdir=" + wk, mg});
    undo.add({"umount", mg});
    const std::string cases = mg + "/cases";
    const auto layer_text = [&](const char* kind, const std::string& layer, const std::string& read) {
      return "lies inside the " + std::string(kind) + " " + layer + " of the overlay " + mg +
             ", which the input -image " + read + " of this run is read through, refused";
    };
    const std::vector<std::string> relative = {"-image", "../ev.img", "-csv"};
    const scene lower{"", cases, lo + "/ev.img", {}};
    check(lower, {
                     {"the rows on the overlay", relative, "-outfile", cases + "/rows.csv", ""},
                     {"the rows on the overlay, the image by its absolute path",
                      {"-image", mg + "/ev.img", "-csv"},
                      "-outfile",
                      cases + "/rows.csv",
                      ""},
                     {"standard output on the overlay", relative, "", cases + "/out.csv", ""},
                     {"copies on the overlay",
                      {"-image", "../ev.img", "-filter_wildcard", "f_*"},
                      "-action_copy_files",
                      cases + "/cp",
                      ""},
                     {"a file of the lower layer appended to through the overlay", relative, "-diags",
                      cases + "/notes.txt", "", true},
                     {"the image appended to through the overlay", relative, "-outfile", mg + "/ev.img",
                      "is the input -image ../ev.img of this run, refused", true},
                     {"another name of the image appended to through the overlay", relative, "-outfile",
                      mg + "/other.img", "is the input -image ../ev.img of this run, refused", true},
                     {"the image appended to in the lower layer", relative, "-outfile", lo + "/ev.img",
                      "is " + lo + "/ev.img, a layer of the input -image ../ev.img of this run, refused", true},
                     {"the rows in the lower layer", relative, "-outfile", lo + "/cases/rows.csv",
                      layer_text("lower layer", lo, "../ev.img")},
                     {"the rows in the upper layer", relative, "-outfile", up + "/rows.csv",
                      layer_text("upper layer", up, "../ev.img")},
                     {"the debug log in the work folder", relative, "-diags", wk + "/diags.log",
                      layer_text("work folder", wk, "../ev.img")},
                 });
    // Copied up whole, the lower layer's file as it was.
    EXPECT_EQ(walker_test::settled_sha256_of(lo + "/cases/notes.txt"), notes);
    EXPECT_NE(walker_test::settled_sha256_of(up + "/cases/notes.txt"), notes);
    EXPECT_FALSE(exists(up + "/ev.img"));
    EXPECT_FALSE(exists(up + "/other.img"));
    // The rows through the overlay are those of the plain run.
    ASSERT_EQ(run(lower, relative, path("plain.csv"), path("plain.err")), 0)
        << nesk_test::file_contents(path("plain.err"));
    std::vector<std::string> to_file = relative;
    to_file.insert(to_file.end(), {"-outfile", "rows.csv"});
    ASSERT_EQ(run(lower, to_file, path("walker.out"), path("walker.err")), 0)
        << nesk_test::file_contents(path("walker.err"));
    EXPECT_NE(nesk_test::file_contents(path("plain.csv")), "");
    EXPECT_EQ(nesk_test::file_contents(up + "/cases/rows.csv"), nesk_test::file_contents(path("plain.csv")));
    // A case copied in through the overlay lands in the upper layer.
    std::filesystem::copy_file(nesk_test::image_path("c512.img"), cases + "/copied.img");
    const std::vector<std::string> copied = {"-image", "copied.img", "-csv"};
    const scene upper{"", cases, up + "/cases/copied.img", {lo + "/ev.img"}};
    check(upper,
          {
              {"the rows on the overlay, the image in the upper layer", copied, "-outfile", cases + "/copied.csv", ""},
              {"that image appended to through the overlay", copied, "-outfile", cases + "/copied.img",
               "is the input -image copied.img of this run, refused", true},
              {"that image appended to in the upper layer", copied, "-outfile", up + "/cases/copied.img",
               "is " + up + "/cases/copied.img, a layer of the input -image copied.img of this run, refused", true},
              {"the rows beside it in the upper layer", copied, "-outfile", up + "/cases/rows2.csv",
               layer_text("upper layer", up, "copied.img")},
          });
  });
}

}  // namespace
