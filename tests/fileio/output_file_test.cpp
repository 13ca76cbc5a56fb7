// The one writer: a new file is made by one rule (its folder held as the
// kernel resolves it, the guard asked, an existing name never replaced);
// output_file: a new file is made exclusively, appending never goes
// through a link or into anything but a regular file, a stream (a FIFO, a
// socket, /dev/null) is written to as it is, and a failed write keeps what
// was written before it, cut at the last whole line.
#include "fileio/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/test_guard.h"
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
      {"no/such/folder.txt", false, "cannot be opened: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.append ? " appended" : ""));
    output_file f;
    std::string why;
    const std::string named = path(c.name);
    EXPECT_FALSE(c.append ? f.open_append(named, nesk_test::any_place(), named, why)
                          : f.create(named, nesk_test::any_place(), named, why));
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(why, named + " " + c.why);
  }
  EXPECT_EQ(nesk_test::file_contents(kept), "earlier");
  EXPECT_FALSE(std::ifstream(path("nothing.txt")).good());
}

TEST_F(OutputFile, CreatesAppendsAndRemovesOnlyItsOwnUnusedFile) {
  std::string why;
  {
    output_file f;
    ASSERT_TRUE(f.create(path("new.txt"), nesk_test::any_place(), "new.txt", why)) << why;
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
    ASSERT_TRUE(f.open_append(path("new.txt"), nesk_test::any_place(), "new.txt", why)) << why;
    EXPECT_FALSE(f.made_here());
    std::ostream(&f) << "more\n";
    f.remove_if_unused();  // not made here: stays
  }
  EXPECT_EQ(nesk_test::file_contents(path("new.txt")), "rows\nmore\n");

  // An empty file this object made goes; one that was there stays.
  {
    output_file f;
    ASSERT_TRUE(f.open_append(path("fresh.txt"), nesk_test::any_place(), "fresh.txt", why)) << why;
    EXPECT_TRUE(f.made_here());
    f.remove_if_unused();
  }
  EXPECT_FALSE(std::ifstream(path("fresh.txt")).good());
  const std::string empty = write("empty.txt", "");
  {
    output_file f;
    ASSERT_TRUE(f.open_append(empty, nesk_test::any_place(), empty, why)) << why;
    f.remove_if_unused();
  }
  EXPECT_TRUE(std::ifstream(empty).good());
}

// The one rule every file is made by: its folder as the kernel resolves the
// path (links and ".." included), the guard's reason for an input however it
// is named, an existing name never replaced, what the guard refuses after
// the make taken back.
TEST_F(OutputFile, ANewFileIsMadeByTheOneRule) {
  const std::string input = write("input.img", "evidence");
  ASSERT_EQ(mkdir(path("real").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(path("real/sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink(path("real/sub").c_str(), path("lnk").c_str()), 0);
  ASSERT_EQ(symlink(input.c_str(), path("input.link").c_str()), 0);
  ASSERT_EQ(link(input.c_str(), path("input.hard").c_str()), 0);
  write("real/kept.txt", "mine");
  const nesk_test::refusing_guard guard(input);
  const struct {
    const char* name;
    const char* why;  // "" when it is made
    int error;
  } cases[] = {
      {"input.img", "is the test's input, refused", EPERM},
      {"input.link", "is the test's input, refused", EPERM},
      {"input.hard", "is the test's input, refused", EPERM},
      {"lnk/../kept.txt", "exists, and an existing file is never replaced", EEXIST},
      {"lnk/../made.txt", "", 0},
      {"real/", "cannot be opened: Is a directory", EISDIR},
      {"no/such.txt", "cannot be opened: No such file or directory", ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    errno = 0;
    const int fd = create_new_file(path(c.name), NEW_FILE_WRITE, guard, c.name, why);
    if (!*c.why) {
      ASSERT_GE(fd, 0) << why;
      close(fd);
      continue;
    }
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(why, std::string(c.name) + " " + c.why);
  }
  // Made where the kernel puts it, not where the text would simplify to.
  EXPECT_TRUE(std::ifstream(path("real/made.txt")).good());
  EXPECT_FALSE(std::ifstream(path("made.txt")).good());
  EXPECT_EQ(nesk_test::file_contents(input), "evidence");
  EXPECT_EQ(nesk_test::file_contents(path("real/kept.txt")), "mine");

  // A guard that refuses what was just made: taken back, nothing left.
  class refuses_files : public output_guard {
   public:
    bool allows_folder(int, const std::string&, std::string&) const override { return true; }
    bool allows_descriptor(int fd, const std::string& what, std::string& refusal) const override {
      struct stat st;
      if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return true;
      refusal = what + " lies where no file may go, refused";
      return false;
    }
  } no_files;
  std::string why;
  EXPECT_FALSE(write_new_file(path("refused.txt"), "rows", no_files, "refused.txt", why));
  EXPECT_EQ(why, "refused.txt lies where no file may go, refused");
  EXPECT_FALSE(std::ifstream(path("refused.txt")).good());
  ASSERT_TRUE(write_new_file(path("whole.txt"), "rows\n", guard, "whole.txt", why)) << why;
  EXPECT_EQ(nesk_test::file_contents(path("whole.txt")), "rows\n");
  EXPECT_FALSE(write_new_file(path("whole.txt"), "other", guard, "whole.txt", why));
  EXPECT_EQ(nesk_test::file_contents(path("whole.txt")), "rows\n");
}

// A finished file is given its name without replacing anything, and a file
// made here is lengthened, never cut.
TEST_F(OutputFile, PlacingAndLengtheningNeverLoseAFile) {
  const int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  write("taken.txt", "there before");
  write("temp.bin", "copy");
  bool linked = false;
  std::string why;
  EXPECT_EQ(place_new_file(folder, "temp.bin", folder, "taken.txt", nesk_test::any_place(), "taken.txt", linked, why),
            EEXIST);
  EXPECT_EQ(nesk_test::file_contents(path("taken.txt")), "there before");
  class refuses_folders : public output_guard {
   public:
    bool allows_folder(int, const std::string& what, std::string& refusal) const override {
      refusal = what + " is in a refused folder";
      return false;
    }
    bool allows_descriptor(int, const std::string&, std::string&) const override { return true; }
  } no_folders;
  EXPECT_EQ(place_new_file(folder, "temp.bin", folder, "copy.bin", no_folders, "copy.bin", linked, why), EPERM);
  EXPECT_EQ(why, "copy.bin is in a refused folder");
  EXPECT_EQ(place_new_file(folder, "temp.bin", folder, "copy.bin", nesk_test::any_place(), "copy.bin", linked, why), 0);
  EXPECT_EQ(nesk_test::file_contents(path("copy.bin")), "copy");

  const int fd = openat(folder, "copy.bin", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat st;
  EXPECT_EQ(extend_new_file(fd, 2), EINVAL);  // never cut
  const int writable = create_new_file(path("grown.bin"), NEW_FILE_WRITE, nesk_test::any_place(), "grown.bin", why);
  ASSERT_GE(writable, 0) << why;
  EXPECT_EQ(extend_new_file(writable, 4096), 0);
  ASSERT_EQ(fstat(writable, &st), 0);
  EXPECT_EQ(st.st_size, 4096);
  EXPECT_EQ(extend_new_file(writable, 10), EINVAL);
  close(writable);
  close(fd);
  close(folder);
}

// Everything a descriptor carries until its writer closes it.
std::string read_all(int fd) {
  std::string got;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return got;
    got.append(buffer, size_t(n));
  }
}

// Streams take the rows as they are, links to them followed: a FIFO (its
// reader gets every byte), a listening socket, /dev/null. open_output sends
// a file to create or open_append, so it is never emptied; a device that
// keeps what it is given is refused.
TEST_F(OutputFile, StreamsAreWrittenAsTheyAre) {
  const std::string fifo = path("rows.fifo"), socket_path = path("rows.socket"), kept = write("kept.txt", "earlier");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(symlink(fifo.c_str(), path("fifo.link").c_str()), 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<const struct sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  // Nothing to take is no wait.
  fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK);

  EXPECT_TRUE(is_output_stream(fifo));
  EXPECT_TRUE(is_output_stream(path("fifo.link")));
  EXPECT_TRUE(is_output_stream(socket_path));
  EXPECT_TRUE(is_output_stream("/dev/null"));
  EXPECT_FALSE(is_output_stream(kept));
  EXPECT_FALSE(is_output_stream(path("nothing.txt")));
  EXPECT_FALSE(is_output_stream(dir));

  for (const bool append : {false, true}) {
    SCOPED_TRACE(append ? "appended" : "new");
    std::string why;
    {
      // The reader is there first, so the writer's open does not wait; what
      // the writer sent stays in the FIFO until it is read.
      const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(reader, 0);
      fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
      output_file f;
      EXPECT_TRUE(f.open_output(path("fifo.link"), append, nesk_test::any_place(), "fifo.link", why)) << why;
      std::ostream(&f) << "rows\n";
      EXPECT_EQ(f.size_at_open(), 0u);
      EXPECT_FALSE(f.made_here());
      EXPECT_TRUE(f.close());
      EXPECT_EQ(read_all(reader), "rows\n");
      close(reader);
    }
    {
      // The connection waits in the listener's queue until it is taken.
      output_file f;
      EXPECT_TRUE(f.open_output(socket_path, append, nesk_test::any_place(), socket_path, why)) << why;
      std::ostream(&f) << "socket rows\n";
      EXPECT_TRUE(f.close());
      const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      EXPECT_EQ(read_all(peer), "socket rows\n");
      if (peer >= 0) close(peer);
    }
    {
      output_file f;
      EXPECT_TRUE(f.open_output("/dev/null", append, nesk_test::any_place(), "/dev/null", why)) << why;
      std::ostream(&f) << "gone\n";
      EXPECT_EQ(f.bytes_written(), 5u);
      EXPECT_TRUE(f.close());
    }
    output_file file;
    EXPECT_EQ(file.open_output(kept, append, nesk_test::any_place(), kept, why), append);
    if (!append) {
      EXPECT_EQ(why, kept + " exists, and an existing file is never replaced");
    }
  }
  close(listener);

  // A full device fails the write and says why.
  {
    output_file f;
    std::string why;
    ASSERT_TRUE(f.open_stream("/dev/full", nesk_test::any_place(), "/dev/full", why)) << why;
    std::ostream out(&f);
    out << "rows\n";
    out.flush();
    EXPECT_FALSE(out);
    EXPECT_EQ(f.error(), ENOSPC);
    EXPECT_EQ(f.bytes_written(), 0u);
  }
  const struct {
    std::string name;
    const char* why;
  } refused[] = {
      {"/dev/urandom", "is a device other than a terminal or /dev/null, and no device is written to"},
      {kept, "exists, and an existing file is never replaced"},
      {dir, "exists, and an existing file is never replaced"},
      {path("nothing.txt"), "cannot be opened: No such file or directory"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    output_file f;
    std::string why;
    EXPECT_FALSE(f.open_stream(c.name, nesk_test::any_place(), c.name, why));
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(why, c.name + " " + c.why);
  }
  EXPECT_EQ(nesk_test::file_contents(kept), "earlier");
}

// Writes past a file size limit fail as on a full disk: the file ends at
// the last whole line that reached it, in the piece that failed or in one
// written before it.
TEST_F(OutputFile, AFailedWriteKeepsTheWholeLinesBeforeIt) {
  const std::string before = "earlier\n";
  const std::string lines_a = "aaaa\naaaa\naaaa\naaaa\naaaa\naaaa\naaaa\naaaa\n";  // 40 bytes, 8 lines
  std::string lines_b;
  for (int i = 0; i < 11; ++i) lines_b += "bbbbbb\n";  // 77 bytes, of which only a part fits
  // What fits below the limit, up to its last line end.
  const auto whole_lines = [](const std::vector<std::string>& pieces, size_t room) {
    std::string text;
    for (const std::string& p : pieces) text += p;
    text.resize(std::min(text.size(), room));
    return text.substr(0, text.rfind('\n') + 1);
  };
  const struct {
    const char* name;
    std::vector<std::string> pieces;  // the last one goes past the limit
  } cases[] = {
      {"short write", {lines_a, lines_b}},
      {"half a line before", {"x\n", std::string(50, 'y'), std::string(80, 'z')}},
      {"no line at all", {std::string(50, 'y'), std::string(80, 'z')}},
  };
  for (const auto& c : cases)
    for (const bool append : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (append ? ", appended" : ", new"));
      const std::string name = std::string(append ? "appended " : "made ") + c.name + ".txt";
      if (append) write(name, before);
      const std::string kept = whole_lines(c.pieces, 100 - (append ? before.size() : 0));
      const size_t lines = size_t(std::count(kept.begin(), kept.end(), '\n'));
      const pid_t pid = fork();
      if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        output_file f;
        std::string why;
        if (!(append ? f.open_append(path(name), nesk_test::any_place(), name, why)
                     : f.create(path(name), nesk_test::any_place(), name, why)))
          _exit(10);
        std::ostream out(&f);
        for (size_t i = 0; i + 1 < c.pieces.size(); ++i) out << c.pieces[i];
        if (!out) _exit(11);
        out << c.pieces.back();
        if (out || f.error() != EFBIG) _exit(12);
        if (f.bytes_written() != kept.size() || f.lines_written() != lines) _exit(13);
        out.clear();
        out << "c\n";  // nothing more after a failure
        _exit(f.close() || f.bytes_written() != kept.size() ? 14 : 0);
      }
      int status = -1;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(nesk_test::file_contents(path(name)), (append ? before : std::string()) + kept);
      // Lines of the piece that fell short are kept too.
      if (std::string(c.name) == "short write") {
        EXPECT_GE(kept.size(), lines_a.size() + 7 * 7);
      }
    }
}

}  // namespace
