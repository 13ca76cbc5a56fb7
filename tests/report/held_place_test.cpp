// The place of an output held as the kernel resolves its path's bytes: the
// deepest folder that exists (links and ".." resolved by the kernel, a
// path split at '/' alone) and the names still to make; what is made is
// made beneath it and never through a link put at a name since, and what
// was made is removed by identity.
#include "report/held_place.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/test_support.h"

namespace {

struct HeldPlace : ::testing::Test {
  std::string dir = std::filesystem::canonical(nesk_test::make_temp_dir("held_place")).string();
  ~HeldPlace() override { std::filesystem::remove_all(dir); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  ulong64 inode_of(const std::string& name) const {
    struct stat st;
    return ::stat(path(name).c_str(), &st) == 0 ? ulong64(st.st_ino) : 0;
  }
};

TEST_F(HeldPlace, HoldsTheDeepestFolderAsTheKernelResolvesThePath) {
  std::filesystem::create_directories(path("a b\\c"));
  std::filesystem::create_directories(path("x/y"));
  std::filesystem::create_directories(path("other"));
  ASSERT_EQ(::symlink(path("other").c_str(), path("link").c_str()), 0);
  std::ofstream(path("file")) << "x";
  const struct {
    const char* what;
    std::string output;
    bool folder;
    std::string held;  // below dir ("" for dir)
    std::string below;
    int error;
  } cases[] = {
      {"a '\\' and a blank are part of a name", "a b\\c/n1/n2/f.csv", false, "a b\\c", "/n1/n2/f.csv", 0},
      {"a link the examiner wrote is followed", "link/n/f.csv", false, "other", "/n/f.csv", 0},
      {"'..' is the kernel's", "x/y/../n/f.csv", false, "x", "/n/f.csv", 0},
      {"empty names are skipped", "x//y///f.csv", false, "x/y", "/f.csv", 0},
      {"names to make taken as written", "n/../f.csv", false, "", "/f.csv", 0},
      {"a folder output whole", "x/y/n1/n2", true, "x/y", "/n1/n2", 0},
      {"a folder output that exists", "x/y", true, "x/y", "", 0},
      {"a file at a folder's name", "file/n/f.csv", false, "", "/file/n/f.csv", ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    held_place place;
    place.hold({"-outfile", path(c.output)}, c.folder, nullptr);
    EXPECT_EQ(place.error(), c.error);
    EXPECT_EQ(place.refusal(), "");
    place_identity identity;
    ASSERT_TRUE(place.identity(identity));
    EXPECT_EQ(identity.m_inode, inode_of(c.held));
    EXPECT_EQ(identity.m_below, c.below);
  }
}

// A link put at a name to make after the hold is not followed (nothing is
// made where it leads); the folders made are removed through their
// parents, those of the same names made by another hand kept.
TEST_F(HeldPlace, MakesBeneathTheHeldFolderAndRemovesByIdentity) {
  std::filesystem::create_directories(path("elsewhere"));
  {
    held_place place;
    place.hold({"-action_copy_files", path("c1/c2/R")}, true, nullptr);
    ASSERT_EQ(::mkdir(path("c1").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(path("elsewhere").c_str(), path("c1/c2").c_str()), 0);
    int fd = -1, error = 0;
    std::string why;
    EXPECT_FALSE(place.make_folders(nullptr, fd, why, error));
    EXPECT_EQ(error, ENOTDIR);
    EXPECT_EQ(why, "Not a directory");
    EXPECT_TRUE(std::filesystem::is_empty(path("elsewhere")));
    EXPECT_FALSE(place.made_any());
  }
  std::filesystem::remove_all(path("c1"));
  held_place place;
  place.hold({"-outfile", path("d1/d2/rows.csv")}, false, nullptr);
  int fd = -1, error = 0;
  std::string why, name;
  ASSERT_TRUE(place.make_folders(nullptr, fd, why, error)) << why;
  ASSERT_TRUE(place.file_at(fd, name, error));
  EXPECT_EQ(name, "rows.csv");
  struct stat held, made;
  ASSERT_EQ(::fstat(fd, &held), 0);
  ASSERT_EQ(::stat(path("d1/d2").c_str(), &made), 0);
  EXPECT_EQ(held.st_ino, made.st_ino);
  ASSERT_EQ(::rename(path("d1").c_str(), path("d1.moved").c_str()), 0);
  std::filesystem::create_directories(path("d1/d2"));
  place.remove_made();
  EXPECT_TRUE(std::filesystem::exists(path("d1/d2")));
  EXPECT_TRUE(std::filesystem::exists(path("d1.moved")));
  EXPECT_FALSE(std::filesystem::exists(path("d1.moved/d2")));
}

}  // namespace
