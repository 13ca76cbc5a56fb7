// output_file: a new file is made exclusively, appending never goes
// through a link or into anything but a regular file, and a failed write
// keeps what was written before it, cut at the last whole piece.
#include "fileio/output_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <string>

#include "tests/support/test_support.h"

namespace {

struct OutputFile : ::testing::Test {
  std::string dir = nesk_test::make_temp_dir("nesk_output_file");
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
    return path(name);
  }
};

TEST_F(OutputFile, NeverOpensWhatMustNotBeWritten) {
  const std::string kept = write("kept.txt", "earlier");
  ASSERT_EQ(symlink(kept.c_str(), path("link.txt").c_str()), 0);
  ASSERT_EQ(symlink(path("nothing.txt").c_str(), path("dangling.txt").c_str()), 0);
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  const struct {
    const char* name;
    bool append;
    const char* why;
  } cases[] = {
      {"kept.txt", false, "exists, and an existing file is never replaced"},
      {"link.txt", false, "exists, and an existing file is never replaced"},
      {"dangling.txt", false, "exists, and an existing file is never replaced"},
      {"link.txt", true, "is a symbolic link, and no file is written through one"},
      {"dangling.txt", true, "is a symbolic link, and no file is written through one"},
      {"fifo", true, "is not a regular file"},
      {".", true, "is not a regular file"},
      {"no/such/folder.txt", false, "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.append ? " appended" : ""));
    output_file f;
    std::string why;
    EXPECT_FALSE(c.append ? f.open_append(path(c.name), why) : f.create(path(c.name), why));
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(why, c.why);
  }
  EXPECT_EQ(nesk_test::file_contents(kept), "earlier");
  EXPECT_FALSE(std::ifstream(path("nothing.txt")).good());
}

TEST_F(OutputFile, CreatesAppendsAndRemovesOnlyItsOwnUnusedFile) {
  std::string why;
  {
    output_file f;
    ASSERT_TRUE(f.create(path("new.txt"), why)) << why;
    EXPECT_TRUE(f.made_here());
    std::ostream out(&f);
    out << "rows\n";
    out.flush();
    EXPECT_EQ(f.bytes_written(), 5u);
    EXPECT_TRUE(f.close());
    f.remove_if_unused();  // written to: stays
  }
  EXPECT_EQ(nesk_test::file_contents(path("new.txt")), "rows\n");
  const mode_t mask = umask(0);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat(path("new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);

  {
    output_file f;
    ASSERT_TRUE(f.open_append(path("new.txt"), why)) << why;
    EXPECT_FALSE(f.made_here());
    std::ostream(&f) << "more\n";
    f.remove_if_unused();  // not made here: stays
  }
  EXPECT_EQ(nesk_test::file_contents(path("new.txt")), "rows\nmore\n");

  // An empty file this object made goes; one that was there stays.
  {
    output_file f;
    ASSERT_TRUE(f.open_append(path("fresh.txt"), why)) << why;
    EXPECT_TRUE(f.made_here());
    f.remove_if_unused();
  }
  EXPECT_FALSE(std::ifstream(path("fresh.txt")).good());
  const std::string empty = write("empty.txt", "");
  {
    output_file f;
    ASSERT_TRUE(f.open_append(empty, why)) << why;
    f.remove_if_unused();
  }
  EXPECT_TRUE(std::ifstream(empty).good());
}

// Writes past a file size limit fail: the file ends at the last piece
// written whole.
TEST_F(OutputFile, AFailedWriteKeepsTheWholePiecesBeforeIt) {
  const std::string before = "earlier\n";
  for (const bool append : {false, true}) {
    SCOPED_TRACE(append ? "appended" : "new");
    const std::string name = append ? "appended.txt" : "made.txt";
    if (append) write(name, before);
    const pid_t pid = fork();
    if (pid == 0) {
      signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit = {100, 100};
      setrlimit(RLIMIT_FSIZE, &limit);
      output_file f;
      std::string why;
      if (!(append ? f.open_append(path(name), why) : f.create(path(name), why))) _exit(10);
      std::ostream out(&f);
      out << std::string(40, 'a');  // fits
      if (!out || f.bytes_written() != 40) _exit(11);
      out << std::string(80, 'b');  // goes past the limit
      if (out || f.error() != EFBIG || f.bytes_written() != 40) _exit(12);
      out.clear();
      out << "c";  // nothing more after a failure
      _exit(f.close() || f.bytes_written() != 40 ? 13 : 0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(nesk_test::file_contents(path(name)), (append ? before : std::string()) + std::string(40, 'a'));
  }
}

}  // namespace
