// The readers' opener and stream open nothing for writing: every flag or
// mode that could make, empty or write a file is refused before the file
// is touched, and what reading asks for opens as open(2) would.
#include "fileio/read_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "fileio/output_file.h"
#include "fileio/streams.h"
#include "tests/support/test_support.h"

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(ReadOpen, EveryFlagThatCouldWriteIsRefusedAndTheFileIsUntouched) {
  const std::string dir = nesk_test::make_temp_dir("nesk_read_open_");
  const std::string kept = dir + "/kept";
  std::ofstream(kept) << "evidence\n";
  const struct {
    const char* name;
    int flags;
  } cases[] = {
      {"O_WRONLY", O_WRONLY},
      {"O_RDWR", O_RDWR},
      {"O_TRUNC", O_RDONLY | O_TRUNC},
      {"O_APPEND", O_RDONLY | O_APPEND},
      {"O_CREAT", O_RDONLY | O_CREAT},
      {"O_CREAT | O_EXCL", O_WRONLY | O_CREAT | O_EXCL},
      {"O_TMPFILE", O_TMPFILE | O_RDWR},
      {"01101 (write, create, truncate)", 01101},
      {"O_PATH | O_WRONLY", O_PATH | O_WRONLY},
  };
  int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(reader_open_flags(c.flags));
    errno = 0;
    EXPECT_EQ(open_to_read(kept, c.flags), -1);
    EXPECT_EQ(errno, EROFS);
    errno = 0;
    EXPECT_EQ(open_to_read_at(folder, "kept", c.flags), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(open_to_read_at(folder, "new", c.flags), -1);
    EXPECT_EQ(read_all(kept), "evidence\n");
    EXPECT_FALSE(exists(dir + "/new"));
  }
  ::close(folder);
}

TEST(ReadOpen, ReadingAndHoldingOpenAsAsked) {
  const std::string dir = nesk_test::make_temp_dir("nesk_read_open_");
  std::ofstream(dir + "/file") << "bytes";
  ASSERT_EQ(::symlink("file", (dir + "/link").c_str()), 0);
  const int fd = open_to_read(dir + "/file", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  char got[8] = {};
  EXPECT_EQ(::read(fd, got, sizeof got), 5);
  EXPECT_EQ(std::string(got), "bytes");
  ::close(fd);
  const int folder = open_to_read(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  const int held = open_to_read_at(folder, "file", O_PATH | O_CLOEXEC);
  EXPECT_GE(held, 0);
  if (held >= 0) ::close(held);
  // Flags given are kept: a link is refused under O_NOFOLLOW.
  errno = 0;
  EXPECT_EQ(open_to_read_at(folder, "link", O_RDONLY | O_NOFOLLOW | O_CLOEXEC), -1);
  EXPECT_EQ(errno, ELOOP);
  errno = 0;
  EXPECT_EQ(open_to_read_at(folder, "missing", O_RDONLY | O_CLOEXEC), -1);
  EXPECT_EQ(errno, ENOENT);
  ::close(folder);
  DIR* listing = open_folder_listing(dir);
  ASSERT_NE(listing, nullptr);
  int names = 0;
  while (const dirent* e = ::readdir(listing)) names += e->d_name[0] != '.';
  ::closedir(listing);
  EXPECT_EQ(names, 2);
  EXPECT_EQ(open_folder_listing(dir + "/missing"), nullptr);
}

TEST(ReadOpen, TheReadersStreamRefusesEveryWriteMode) {
  const std::string dir = nesk_test::make_temp_dir("nesk_read_stream_");
  const std::string kept = dir + "/kept";
  std::ofstream(kept) << "evidence\n";
  const struct {
    const char* name;
    std::ios::openmode mode;
  } cases[] = {
      {"in | out | trunc", std::ios::in | std::ios::out | std::ios::trunc},
      {"out | app", std::ios::out | std::ios::app},
      {"out", std::ios::out},
      {"app", std::ios::app},
      {"in | trunc", std::ios::in | std::ios::trunc},
      {"binary | out", std::ios::binary | std::ios::out},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(uni::reading_mode(c.mode));
    uni::ifstream by_constructor(kept, c.mode);
    EXPECT_FALSE(by_constructor.is_open());
    EXPECT_TRUE(by_constructor.fail());
    uni::ifstream by_open;
    by_open.open((dir + "/new").c_str(), c.mode);
    EXPECT_FALSE(by_open.is_open());
    uni::ifstream wide(std::wstring(kept.begin(), kept.end()), c.mode);
    EXPECT_FALSE(wide.is_open());
    EXPECT_EQ(read_all(kept), "evidence\n");
    EXPECT_FALSE(exists(dir + "/new"));
  }
  uni::ifstream reading(kept, std::ios::binary);
  ASSERT_TRUE(reading.is_open());
  std::string line;
  EXPECT_TRUE(std::getline(reading, line));
  EXPECT_EQ(line, "evidence");
}

// The writer's own calls for folders and names it made: a folder made
// beneath a held one (0755 under the umask, EEXIST when taken), a name it
// made taken back only while it is still that file or folder, /dev/null
// for a missing standard descriptor.
TEST(ReadOpen, TheWriterMakesFoldersBeneathHeldOnesAndTakesBackWhatItMade) {
  const std::string dir = nesk_test::make_temp_dir("nesk_writer_folders_");
  const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  const mode_t mask = ::umask(022);
  EXPECT_EQ(make_folder_at(folder, "made"), 0);
  struct stat st;
  ASSERT_EQ(::stat((dir + "/made").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(make_folder_at(folder, "made"), EEXIST);
  EXPECT_EQ(make_folder_at(folder, "missing/below"), ENOENT);
  ::umask(mask);
  const auto identity = [&](const std::string& name, struct stat& at) {
    return ::fstatat(folder, name.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0;
  };
  std::ofstream(dir + "/temp") << "x";
  std::ofstream(dir + "/other") << "y";
  struct stat temp, other, made;
  ASSERT_TRUE(identity("temp", temp));
  ASSERT_TRUE(identity("other", other));
  ASSERT_TRUE(identity("made", made));
  // A name that leads to another file now (the folder's, a link to the
  // file, another file put in its place) is left alone.
  EXPECT_FALSE(remove_if_still(folder, "temp", made.st_dev, made.st_ino, false));
  ASSERT_EQ(::symlink("temp", (dir + "/link").c_str()), 0);
  EXPECT_FALSE(remove_if_still(folder, "link", temp.st_dev, temp.st_ino, false));
  EXPECT_TRUE(exists(dir + "/temp"));
  EXPECT_TRUE(remove_if_still(folder, "temp", temp.st_dev, temp.st_ino, false));
  EXPECT_FALSE(exists(dir + "/temp"));
  EXPECT_FALSE(remove_if_still(folder, "temp", temp.st_dev, temp.st_ino, false));
  ASSERT_EQ(::rename((dir + "/other").c_str(), (dir + "/temp").c_str()), 0);
  EXPECT_FALSE(remove_if_still(folder, "temp", temp.st_dev, temp.st_ino, false));
  EXPECT_TRUE(exists(dir + "/temp"));
  // A folder is no file to take back, and a file no folder.
  EXPECT_FALSE(remove_if_still(folder, "made", made.st_dev, made.st_ino, false));
  EXPECT_FALSE(remove_if_still(folder, "temp", other.st_dev, other.st_ino, true));
  EXPECT_TRUE(exists(dir + "/made"));
  EXPECT_TRUE(remove_if_still(folder, "made", made.st_dev, made.st_ino, true));
  EXPECT_FALSE(exists(dir + "/made"));
  ::close(folder);
  for (const int fd : {0, 1, 2}) {
    const int null = open_null_device(fd);
    ASSERT_GE(null, 0);
    EXPECT_EQ(::fcntl(null, F_GETFL) & O_ACCMODE, fd == 0 ? O_RDONLY : O_WRONLY);
    ::close(null);
  }
}

}  // namespace
