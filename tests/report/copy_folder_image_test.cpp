// The copy folder of "-action_copy_files" is held open for the whole run and
// every copy is made through it: a folder below it that is a mount of the
// input takes nothing (the copy fails, the guard's refusal as its reason),
// and a copy folder swapped for a symbolic link, or moved away, while the
// run copies keeps the copies in the folder the run opened, with no
// temporary copy left anywhere.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/report/standard_csv_reader.h"
#include "tests/report/walker_run.h"
#include "tests/support/loop_mount.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::file_contents;
using nesk_test::image_path;
using nesk_test::tree_of;
using walker_test::icat;
using walker_test::md5_text;
using walker_test::run_result;
using walker_test::settled_sha256_of;

const std::string k_stamp = "2021_06_01_0800_00_000_";
const std::string k_note =
    "brimlock32: -action_copy_files writes the per-path CSV (-csvperpath), whose rows name each copy, in place of "
    "-csv\n";

// The "extracted file path" cell of each row of a per-path CSV text, read
// as a standard CSV reader reads it.
std::vector<std::string> copy_cells(const std::string& rows, const std::string& dir) {
  const std::string file = dir + "/cells.csv";
  std::ofstream(file, std::ios::binary) << rows;
  std::vector<csv_test::read_rows> tables;
  std::string output;
  EXPECT_TRUE(csv_test::read_with_standard_reader({{file, ","}}, tables, output)) << output;
  std::vector<std::string> cells;
  if (tables.size() != 1 || tables[0].empty()) return cells;
  const std::vector<std::string>& header = tables[0][0];
  const size_t column = size_t(std::find(header.begin(), header.end(), "extracted file path") - header.begin());
  for (size_t i = 1; i < tables[0].size(); ++i)
    cells.push_back(column < tables[0][i].size() ? tables[0][i][column] : "(no cell)");
  return cells;
}

class CopyFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = std::filesystem::canonical(nesk_test::make_temp_dir("copy_folder")).string();
    m_image = image_path("feature.img");
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string path(const std::string& name) const { return m_dir + "/" + name; }
  std::string m_dir, m_image;
};

// R/valid a read-write ntfs-3g mount of the image read: each copy fails
// with the guard's refusal, nothing is made in the mount, the image stays
// byte for byte, status 1.
TEST_F(CopyFolder, AFolderBelowItThatIsAMountOfTheInputTakesNothing) {
  const std::string image = path("evidence.img");
  std::filesystem::copy_file(m_image, image);
  const std::string results = path("R"), valid = results + "/valid";
  std::filesystem::create_directories(valid);
  nesk_test::ntfs_mount mount(image, valid);
  if (mount.folder().empty()) GTEST_SKIP() << "no ntfs-3g mount: " << mount.why();
  const std::vector<std::string> in_mount = tree_of(valid);
  ASSERT_FALSE(in_mount.empty());
  const std::string digest = settled_sha256_of(image);
  const std::string rows = path("rows.csv");
  const run_result r = walker_test::walker(
      {"-image", image, "-filter_inode", "68,84", "-csv", "-action_copy_files", results, "-outfile", rows, "-quiet"},
      m_dir);
  EXPECT_EQ(r.status, 1);
  const std::string refusal =
      valid + " is on a file system kept in the input -image " + image + " of this run, refused";
  EXPECT_EQ(r.err, k_note + "brimlock32: err: record 68: $Data of hello.txt could not be copied to " + valid + ": " +
                       refusal + "\nbrimlock32: err: record 84: $Data of data.bin could not be copied to " + valid +
                       ": " + refusal + "\nbrimlock32: 2 copies could not be written whole, and none was written\n");
  EXPECT_EQ(copy_cells(file_contents(rows), m_dir),
            (std::vector<std::string>{"not copied: " + refusal, "not copied: " + refusal}));
  EXPECT_EQ(tree_of(valid), in_mount);
  EXPECT_EQ(settled_sha256_of(image), digest);
  // No temporary copy is left in the copy folder either.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(results)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"valid"});
}

// The copy folder swapped for a link to another folder while the run
// waits for the reader of its rows (a FIFO, opened after the copy folder):
// the copies land in the folder the run opened, the rows name them by the
// path given, and nothing lands where the link points.
TEST_F(CopyFolder, ACopyFolderSwappedForALinkKeepsItsCopies) {
  const std::string results = path("R"), held = path("R.held"), elsewhere = path("elsewhere");
  const std::string fifo = path("rows.fifo");
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const pid_t pid = walker_test::start_walker(
      {"-image", m_image, "-filter_inode", "68,84", "-csv", "-action_copy_files", results, "-outfile", fifo, "-quiet"},
      ::open("/dev/null", O_RDONLY | O_CLOEXEC), ::open("/dev/null", O_WRONLY | O_CLOEXEC),
      ::open(path("walker.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_GT(pid, 0);
  while (!walker_test::waits_for_its_output(pid)) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the walker ended: " << file_contents(path("walker.err"));
    ::usleep(1000);
  }
  ASSERT_TRUE(nesk_test::path_exists(results));
  ASSERT_EQ(::rename(results.c_str(), held.c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere.c_str(), results.c_str()), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::string rows;
  char buffer[65536];
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0);
    rows.append(buffer, size_t(n));
  }
  ::close(reader);
  EXPECT_EQ(walker_test::walker_status(pid), 0);
  EXPECT_EQ(file_contents(path("walker.err")), k_note);
  const std::string hello = icat(m_image, "68"), data = icat(m_image, "84");
  const std::string hello_name = "/valid/inodes/" + k_stamp + md5_text(hello) + "_hello.txt.bin";
  const std::string data_name = "/valid/inodes/" + k_stamp + md5_text(data) + "_data.bin.bin";
  EXPECT_EQ(copy_cells(rows, m_dir), (std::vector<std::string>{results + hello_name, results + data_name}));
  EXPECT_TRUE(file_contents(held + hello_name) == hello);
  EXPECT_TRUE(file_contents(held + data_name) == data);
  EXPECT_EQ(tree_of(elsewhere), std::vector<std::string>());
}

// The copy folder moved away while a large copy is written (the walker
// held still by SIGSTOP the moment its temporary file is there), then the
// run stopped: no temporary copy is left anywhere, nothing is made again
// at the old path, and the copies done are in the folder moved.
TEST_F(CopyFolder, ACopyFolderMovedAwayKeepsNoTemporaryCopy) {
  const std::string results = path("R"), moved = path("R.moved");
  ASSERT_EQ(::mkdir(results.c_str(), 0755), 0);
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, results.c_str(), IN_CREATE), 0);
  // The large sparse streams (32 MiB, 24 MB, 10 MiB) and a small one.
  const pid_t pid =
      walker_test::start_walker({"-image", m_image, "-filter_inode", "417,423,414,834", "-csv", "-action_copy_files",
                                 results, "-outfile", path("rows.csv"), "-quiet"},
                                ::open("/dev/null", O_RDONLY | O_CLOEXEC), ::open("/dev/null", O_WRONLY | O_CLOEXEC),
                                ::open(path("walker.err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_GT(pid, 0);
  // Each temporary file as it appears: the walker is stopped there, and
  // the one still there when it is still is the one caught.
  bool caught = false, ended = false;
  int status = 0;
  while (!caught && !ended) {
    struct pollfd p = {watch, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) {
      ended = ::waitpid(pid, &status, WNOHANG) == pid;
      continue;
    }
    alignas(struct inotify_event) char events[4096];
    const ssize_t got = ::read(watch, events, sizeof events);
    for (ssize_t at = 0; at < got && !caught;) {
      const auto* e = reinterpret_cast<const struct inotify_event*>(events + at);
      at += ssize_t(sizeof(struct inotify_event) + e->len);
      if (e->len == 0 || std::string(e->name).rfind("__temp__", 0) != 0) continue;
      ASSERT_EQ(::kill(pid, SIGSTOP), 0);
      ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
      caught = nesk_test::path_exists(results + "/" + e->name);
      if (!caught) {
        ASSERT_EQ(::kill(pid, SIGCONT), 0);
      }
    }
  }
  ::close(watch);
  ASSERT_TRUE(caught) << "the walker ended before a temporary copy could be caught";
  ASSERT_EQ(::rename(results.c_str(), moved.c_str()), 0);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  EXPECT_EQ(walker_test::walker_status(pid), 128 + SIGTERM);
  EXPECT_FALSE(nesk_test::path_exists(results));
  for (const std::string& name : tree_of(m_dir)) EXPECT_EQ(name.find("__temp__"), std::string::npos) << name;
  // What was copied before the stop is whole, in the folder moved.
  for (const auto& e : std::filesystem::recursive_directory_iterator(moved)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    EXPECT_NE(name.find("_" + md5_text(file_contents(e.path().string())) + "_"), std::string::npos) << name;
  }
}

// Copies into more match folders than the run may hold open at once (its
// descriptors limited to 48): every copy is made, each in its own folder
// with the stream's bytes, the folders held closed and opened again as
// they are needed.
TEST_F(CopyFolder, MoreMatchFoldersThanDescriptorsAreAllFilled) {
  const std::string image = path("many.img");
  std::filesystem::copy_file(image_path("c512.img"), image);
  const int files = 60;
  std::string names;
  {
    nesk_test::ntfs_mount mount(image);
    if (mount.folder().empty()) GTEST_SKIP() << "no ntfs-3g mount: " << mount.why();
    for (int i = 0; i < files; ++i) {
      const std::string name = "n_" + std::string(i < 10 ? "0" : "") + std::to_string(i);
      std::ofstream(mount.folder() + "/" + name) << "the bytes of " << name << "\n";
      names += (names.empty() ? "" : ",") + name;
    }
  }
  const std::string results = path("R"), rows = path("rows.csv");
  std::vector<std::string> args = {"prlimit", "--nofile=48:48", NESK_WALKER, "-image", image};
  args.insert(args.end(), {"-filter_name", names, "-csv", "-action_copy_files", results, "-outfile", rows});
  args.push_back("-quiet");
  std::string out, err;
  EXPECT_EQ(nesk_test::run_program(args, out, err), 0) << err;
  const std::vector<std::string> cells = copy_cells(file_contents(rows), m_dir);
  ASSERT_EQ(cells.size(), size_t(files));
  for (int i = 0; i < files; ++i) {
    const std::string name = "n_" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    const std::string folder = results + "/valid/" + name + "/";
    size_t found = 0;
    for (const std::string& cell : cells) {
      if (cell.compare(0, folder.size(), folder) != 0) continue;
      ++found;
      EXPECT_EQ(file_contents(cell), "the bytes of " + name + "\n") << cell;
    }
    EXPECT_EQ(found, 1u) << name;
  }
}

}  // namespace
