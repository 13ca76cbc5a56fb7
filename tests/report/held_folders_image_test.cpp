// Every folder a walker run makes for "-outfile" and the copy folder is made
// beneath the deepest folder of its path that existed when the outputs were
// checked, held open from then on. While the run waits for the reader of
// its debug log (a FIFO), a level of the path is swapped for a link into a
// read-write ntfs-3g mount of the input: the run makes nothing there (the
// input's bytes and its deleted entries as they were), and a refused run
// leaves no folder anywhere. Through the built brimlock32.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/loop_mount.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::file_contents;
using nesk_test::tree_of;
using walker_test::settled_sha256_of;

// The deleted entries fls lists of image (not cached: the image changes
// when something is made in its mount).
std::string deleted_entries(const std::string& image) {
  std::string out;
  settled_sha256_of(image);
  EXPECT_EQ(nesk_test::run_capture({"fls", "-r", "-d", "-p", image}, out), 0);
  return out;
}

class HeldFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounts need root";
    m_dir = std::filesystem::canonical(nesk_test::make_temp_dir("held_folders")).string();
  }
  void TearDown() override {
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
  }
  std::string path(const std::string& name) const { return m_dir + "/" + name; }

  // Runs the walker with args and "-diags" a FIFO; once it waits for the
  // FIFO's reader, swap() is called, then the FIFO is read to its end. The
  // walker's status; its standard error in err.
  template <typename Swap>
  int run_swapped(std::vector<std::string> args, Swap swap, std::string& err) {
    const std::string fifo = path("diags.fifo"), err_path = path("walker.err");
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    args.insert(args.end(), {"-diags", fifo, "-quiet"});
    const pid_t pid = walker_test::start_walker(
        args, ::open("/dev/null", O_RDONLY | O_CLOEXEC), ::open("/dev/null", O_WRONLY | O_CLOEXEC),
        ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (pid <= 0) return -1;
    while (!walker_test::waits_for_its_output(pid)) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) != 0) {
        err = "the walker ended before the swap: " + file_contents(err_path);
        return -1;
      }
      ::usleep(1000);
    }
    swap();
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[65536];
    for (ssize_t n; reader >= 0 && (n = ::read(reader, buffer, sizeof buffer)) != 0;)
      if (n < 0 && errno != EINTR) break;
    if (reader >= 0) ::close(reader);
    const int status = walker_test::walker_status(pid);
    err = file_contents(err_path);
    ::unlink(fifo.c_str());
    ::unlink(err_path.c_str());
    return status;
  }

  std::string m_dir;
};

// A level of "-outfile d1/d2/rows.csv" or of "-action_copy_files c1/c2/R"
// that the run is to make, found a link into a read-write mount of the
// input when it is made (the levels above it made meanwhile, by another
// hand): refused with the guard's reason, status 1, nothing made in the
// mount or anywhere else.
TEST_F(HeldFolders, ALinkIntoAMountOfTheInputAtAFolderToMakeTakesNothing) {
  const std::string image = path("evidence.img");
  std::filesystem::copy_file(nesk_test::image_path("c512.img"), image);
  nesk_test::ntfs_mount mount(image);
  ASSERT_FALSE(mount.folder().empty()) << mount.why();
  const std::string kept = " is on a file system kept in the input -image " + image + " of this run, refused\n";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string output;                       // as the refusal names it
    std::vector<std::string> made_meanwhile;  // real folders above the link
    std::string link;                         // the level swapped for a link
  } cases[] = {
      {"the rows' folder d1",
       {"-csv", "-outfile", path("out/d1/d2/rows.csv")},
       "-outfile " + path("out/d1/d2/rows.csv"),
       {},
       "out/d1"},
      {"the rows' folder d2",
       {"-csv", "-outfile", path("out/d1/d2/rows.csv")},
       "-outfile " + path("out/d1/d2/rows.csv"),
       {"out/d1"},
       "out/d1/d2"},
      {"the copy folder's c1",
       {"-filter_wildcard", "f_*", "-action_copy_files", path("out/c1/c2/R")},
       "-action_copy_files " + path("out/c1/c2/R"),
       {},
       "out/c1"},
      {"the copy folder's c2",
       {"-filter_wildcard", "f_*", "-action_copy_files", path("out/c1/c2/R")},
       "-action_copy_files " + path("out/c1/c2/R"),
       {"out/c1"},
       "out/c1/c2"},
      {"the copy folder itself",
       {"-filter_wildcard", "f_*", "-action_copy_files", path("out/c1/c2/R")},
       "-action_copy_files " + path("out/c1/c2/R"),
       {"out/c1", "out/c1/c2"},
       "out/c1/c2/R"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(::mkdir(path("out").c_str(), 0755), 0);
    // Read first: a folder listed in the mount has its access time set.
    const std::vector<std::string> in_mount = tree_of(mount.folder());
    const std::string digest = settled_sha256_of(image), deleted = deleted_entries(image);
    std::vector<std::string> args = {"-image", image};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string err;
    const int status = run_swapped(
        args,
        [&] {
          for (const std::string& folder : c.made_meanwhile) ASSERT_EQ(::mkdir(path(folder).c_str(), 0755), 0);
          ASSERT_EQ(::symlink(mount.folder().c_str(), path(c.link).c_str()), 0);
        },
        err);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "brimlock32: " + c.output + kept);
    EXPECT_EQ(settled_sha256_of(image), digest);
    EXPECT_EQ(deleted_entries(image), deleted);
    EXPECT_EQ(tree_of(mount.folder()), in_mount);
    // No folder but those made by the other hand, and the link.
    std::vector<std::string> expected = {"/" + c.link};
    for (const std::string& folder : c.made_meanwhile) expected.push_back("/" + folder);
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> made;
    for (const std::string& name : tree_of(path("out"))) made.push_back("/out" + name);
    EXPECT_EQ(made, expected);
    std::filesystem::remove_all(path("out"));
  }
}

// The folder held for the rows (d1, there before the run) swapped for a
// link into a read-write mount of the input while the run waits: the
// folders below it are made in the folder held, moved away, and nothing in
// the mount.
TEST_F(HeldFolders, AHeldFolderSwappedForALinkKeepsWhatIsMadeBelowIt) {
  const std::string image = path("evidence.img");
  std::filesystem::copy_file(nesk_test::image_path("c512.img"), image);
  nesk_test::ntfs_mount mount(image);
  ASSERT_FALSE(mount.folder().empty()) << mount.why();
  ASSERT_EQ(::mkdir(path("d1").c_str(), 0755), 0);
  const std::vector<std::string> in_mount = tree_of(mount.folder());
  const std::string digest = settled_sha256_of(image), deleted = deleted_entries(image);
  std::string err;
  const int status = run_swapped(
      {"-image", image, "-csv", "-outfile", path("d1/d2/rows.csv")},
      [&] {
        ASSERT_EQ(::rename(path("d1").c_str(), path("d1.held").c_str()), 0);
        ASSERT_EQ(::symlink(mount.folder().c_str(), path("d1").c_str()), 0);
      },
      err);
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(err, "");
  EXPECT_FALSE(file_contents(path("d1.held/d2/rows.csv")).empty());
  EXPECT_EQ(settled_sha256_of(image), digest);
  EXPECT_EQ(deleted_entries(image), deleted);
  EXPECT_EQ(tree_of(mount.folder()), in_mount);
}

// A run stopped while it waits for the reader of its rows (a FIFO), after
// it made the copy folder c1/c2/R, its first folder c1 moved away (to
// c1.moved, a name the run does not know) and others of the same names
// made at the old path meanwhile: the folders it made are removed where
// they are now, through the folders held, down to the one moved; nothing
// at the old path is removed.
TEST_F(HeldFolders, AStoppedRunRemovesTheFoldersItMadeWhereverTheyWent) {
  const std::string image = nesk_test::image_path("c512.img"), fifo = path("rows.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string err_path = path("walker.err");
  const pid_t pid = walker_test::start_walker(
      {"-image", image, "-filter_wildcard", "f_*", "-action_copy_files", path("c1/c2/R"), "-outfile", fifo, "-quiet"},
      ::open("/dev/null", O_RDONLY | O_CLOEXEC), ::open("/dev/null", O_WRONLY | O_CLOEXEC),
      ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_GT(pid, 0);
  while (!walker_test::waits_for_its_output(pid)) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the walker ended: " << file_contents(err_path);
    ::usleep(1000);
  }
  ASSERT_EQ(::rename(path("c1").c_str(), path("c1.moved").c_str()), 0);
  // Folders of the same names at the old path are none of the run's.
  std::filesystem::create_directories(path("c1/c2/R"));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(walker_test::walker_status(pid), 128 + SIGTERM);
  EXPECT_EQ(file_contents(err_path), "brimlock32: stopped by SIGTERM before any entry was written\n");
  EXPECT_EQ(tree_of(m_dir),
            (std::vector<std::string>{"/c1", "/c1.moved", "/c1/c2", "/c1/c2/R", "/rows.fifo", "/walker.err"}));
}

}  // namespace
