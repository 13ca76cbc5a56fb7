/*
 * Runs the path functions on real files in temporary folders and compares the answers with what
 * the system reports. The readlink and stat programs run as child processes to give expected
 * values that do not depend on the code under test. Paths go in as bytes or as wide text, and
 * names that are not UTF-8 have to survive the trip between the two. Refused calls are also
 * checked for what they leave in their outputs.
 */
#include "fileio/jx_portable_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "fileio/path_text.h"
#include "tests/support/test_support.h"

using namespace jxportdir;

namespace {

std::string make_file(const std::string& path, const std::string& bytes) {
  // The temporary stream dies at the end of this statement, which flushes and closes the file
  // before the path is handed back.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string stat_field(const std::string& format, const std::string& path) {
  std::string out;
  nesk_test::run_capture({"stat", "-c", format, path}, out);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

TEST(PortableDir, ExePathIsTheProcessLink) {
  std::string out;
  // The pid is spelled out because /proc/self would name the readlink child and not this process.
  ASSERT_EQ(nesk_test::run_capture({"readlink", "/proc/" + std::to_string(::getpid()) + "/exe"}, out), 0);
  EXPECT_EQ(exe_path() + "\n", out);
  EXPECT_EQ(path_bytes_from_wide(exe_path_as_wide()), exe_path());
}

TEST(PortableDir, PathStatusEqualsStat) {
  std::string dir = nesk_test::make_temp_dir("nesk_pdir_");
  std::string file = make_file(dir + "/file", std::string(12345, 'z'));
  std::string future = make_file(dir + "/future", "f");
  std::string out;
  // The year 2100 starts at second 4102444800, past the signed 32-bit limit of 2147483647, so a
  // time narrowed to that type would not match.
  ASSERT_EQ(nesk_test::run_capture({"touch", "-d", "2100-01-01 00:00:00 UTC", future}, out), 0);
  for (const std::string& path : {file, future, dir}) {
    ulong64 size, ctime, mtime, atime;
    uint32 mode;
    ASSERT_TRUE(get_path_status(path, size, mode, ctime, mtime, atime)) << path;
    std::ostringstream ours;
    // Only the mode is in hex, because %f prints the raw mode that way: 0100644 comes out as 81a4.
    ours << size << ' ' << std::hex << mode << std::dec << ' ' << ctime << ' ' << mtime << ' ' << atime;
    EXPECT_EQ(ours.str(), stat_field("%s %f %Z %Y %X", path)) << path;
    ulong64 created, altered, accessed;
    ASSERT_TRUE(get_path_filetimes_w(wide_from_path_bytes(path), size, mode, created, altered, accessed));
    // FILETIME counts 100 ns ticks from 1601, which lies 11644473600 seconds before 1970, so Unix
    // second 1 is tick 116444736010000000. Whole seconds are expected, and the creation slot
    // carries the change time.
    EXPECT_EQ(altered, (mtime + 11644473600ull) * 10000000ull) << path;
    EXPECT_EQ(accessed, (atime + 11644473600ull) * 10000000ull) << path;
    EXPECT_EQ(created, (ctime + 11644473600ull) * 10000000ull) << path;
  }
  // Starting from 1 tells cleared outputs from untouched ones, which would add up to 5.
  ulong64 size = 1, ctime = 1, mtime = 1, atime = 1;
  uint32 mode = 1;
  EXPECT_FALSE(get_path_status(dir + "/missing", size, mode, ctime, mtime, atime));
  EXPECT_EQ(size + mode + ctime + mtime + atime, 0u);
  EXPECT_FALSE(get_path_status_cstr(nullptr, size, mode, ctime, mtime, atime));
}

TEST(PortableDir, ExistsAndHeads) {
  std::string dir = nesk_test::make_temp_dir("nesk_pdir_");
  make_file(dir + "/f", "plain");
  // Only f exists at this point, so a lookup that trimmed the trailing blank would succeed here.
  EXPECT_FALSE(file_exists(dir + "/f "));
  make_file(dir + "/f ", "blank");
  EXPECT_TRUE(file_exists(dir + "/f "));
  EXPECT_FALSE(file_exists(""));
  EXPECT_TRUE(file_exists(dir + "/f"));

  // A relative path is taken from the current folder.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  ::mkdir("data", 0755);
  make_file("data/rel", "r");
  // The relative name must be looked up while dir is current. The result is checked after the way
  // back, since the current folder belongs to the whole process and later tests share it.
  const bool there = file_exists("data/rel");
  ASSERT_EQ(::chdir(cwd), 0);
  EXPECT_TRUE(there);
  make_file(dir + "/h\xfe", "plain");
  EXPECT_TRUE(file_exists_w(wide_from_path_bytes(dir + "/h\xfe")));

  // The old byte must be replaced, not kept in front: appending would make the size below 17.
  byte_array head{9};
  make_file(dir + "/big", std::string(1 << 20, 'b'));
  EXPECT_TRUE(read_path_head(head, dir + "/big", 16));
  EXPECT_EQ(head.size(), 16u);
  make_file(dir + "/empty", "");
  EXPECT_FALSE(read_path_head(head, dir + "/empty", 16));
  EXPECT_TRUE(head.empty());
  // The count is an upper limit, not a size to expect: five bytes come back for 0xFFFFFFFF.
  EXPECT_TRUE(read_path_head_w(head, wide_from_path_bytes(dir + "/h\xfe"), 0xFFFFFFFF));
  EXPECT_EQ(std::string(head.begin(), head.end()), "plain");

  // A read stream reads and never writes; a missing name is not made.
  FILE* stream = nullptr;
  ASSERT_TRUE(open_file_for_read(stream, wide_from_path_bytes(dir + "/h\xfe"), true));
  ASSERT_NE(stream, nullptr);
  char text[8] = {0};
  EXPECT_EQ(std::fread(text, 1, sizeof text - 1, stream), 5u);
  EXPECT_STREQ(text, "plain");
  EXPECT_EQ(std::fputc('x', stream), EOF);
  std::fclose(stream);
  EXPECT_EQ(nesk_test::file_contents(dir + "/h\xfe"), "plain");
  EXPECT_TRUE(open_file_for_read(stream, wide_from_path_bytes(dir + "/h\xfe"), false));
  std::fclose(stream);
  // The variable still holds the pointer closed just above, so the failed open itself has to set
  // it to null.
  EXPECT_FALSE(open_file_for_read(stream, wide_from_path_bytes(dir + "/stream"), true));
  EXPECT_EQ(stream, nullptr);
  EXPECT_FALSE(file_exists(dir + "/stream"));
  EXPECT_FALSE(open_file_for_read(stream, L"", true));
  EXPECT_EQ(stream, nullptr);
}

TEST(PortableDir, DirNodeFromPath) {
  std::string dir = nesk_test::make_temp_dir("nesk_pdir_");
  ::mkdir((dir + "/d").c_str(), 0755);
  ::mkdir((dir + "/d.x").c_str(), 0755);
  make_file(dir + "/d/f.txt", "12345");
  // A folder's name is not split: d.x keeps its dot and has no extension, while d gets a dot added
  // at the end. A file is split, f.txt giving f and txt.
  const struct {
    std::string path, dir, name, ext;
    bool is_dir;
  } cases[] = {
      {dir + "/d", dir, "d.", "", true},
      {dir + "/d.x", dir, "d.x", "", true},
      {dir + "/d/f.txt", dir + "/d", "f", "txt", false},
  };
  for (const auto& c : cases) {
    _DIR_NODE_STL node;
    ASSERT_TRUE(node.set_from_path(c.path.c_str())) << c.path;
    EXPECT_EQ(node.m_dir, c.dir);
    EXPECT_EQ(node.m_name, c.name);
    EXPECT_EQ(node.m_ext, c.ext);
    EXPECT_EQ(node.is_dir(), c.is_dir);
    _DIR_NODE wide;
    ASSERT_TRUE(wide.set_from_path(c.path.c_str()));
    EXPECT_EQ(path_bytes_from_wide(wide.m_name), c.name);
    EXPECT_EQ(wide.is_dir(), c.is_dir);
  }
  _DIR_NODE_STL missing;
  EXPECT_FALSE(missing.set_from_path((dir + "/none").c_str()));
  EXPECT_EQ(missing.m_path, dir + "/none");
  EXPECT_FALSE(missing.set_from_path(nullptr));

  for (uint32 mode : {2u, 3u, 4u, 9u}) {
    // Built from given values, the record takes the folder flag from mode, and y.z stays whole
    // where set_from_path would split a file's name.
    _DIR_NODE_STL node(std::wstring(L"/x/y.z"), 1, 2, 3, mode, 4, 5, 6, 7, 8);
    EXPECT_EQ(node.is_dir(), mode == 2 || mode == 3) << mode;
    EXPECT_EQ(node.m_name, "y.z");
    EXPECT_EQ(node.m_dir, "/x");
  }
}

TEST(PortableDir, LongFoldersAndNamesAreRefusedNotCut) {
  std::string dir = nesk_test::make_temp_dir("nesk_pdir_");
  std::string deep = dir;
  for (int i = 0; i < 3; ++i) {
    // Each level adds 201 characters: one name stays within the 255 bytes Linux allows, while the
    // three together pass 600, too long a folder for the wide record.
    deep += "/" + std::string(200, static_cast<char>('a' + i));
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
  }
  make_file(deep + "/f", "x");
  _DIR_NODE node;
  EXPECT_FALSE(node.set_from_path((deep + "/f").c_str()));
  EXPECT_EQ(node.m_name[0], 0);
  EXPECT_EQ(node.m_directory[0], 0);
  // The narrow record holds any length.
  _DIR_NODE_STL narrow;
  EXPECT_TRUE(narrow.set_from_path((deep + "/f").c_str()));
  EXPECT_EQ(narrow.m_dir, deep);
  // A 255-byte name fits the wide buffers.
  std::string name(255, 'n');
  make_file(dir + "/" + name, "y");
  EXPECT_TRUE(node.set_from_wide_path(wide_from_path_bytes(dir + "/" + name).c_str()));
  EXPECT_EQ(path_bytes_from_wide(node.m_name), name);
  // The name forms leave a name of 512 characters or more empty.
  _DIR_NODE named(std::wstring(600, L'q'), 1, 0x8000, 0, 0, 0, 0, 0);
  EXPECT_EQ(named.m_name[0], 0);
}

TEST(PortableDir, PathTextKeepsEveryByte) {
  const std::string names[] = {"plain",        "\xff\xfe",         "a\nb",     "\xc3\xa4",
                               "\xed\xa0\x80", "\xf0\x9f\x98\x80", "\xc0\xaf", std::string("\x80z\xe2\x82", 4)};
  for (const std::string& n : names) EXPECT_EQ(path_bytes_from_wide(wide_from_path_bytes(n)), n);
  EXPECT_EQ(wide_from_path_bytes("\xc3\xa4"), L"\u00e4");
}

// An unpaired surrogate of an NTFS name (a copy named after it) is written
// in its own 3-byte form, never as a byte of a host name, and a byte of a
// host name is never read as such a surrogate; a value that is neither is
// written as U+FFFD rather than cutting the name short.
TEST(PortableDir, PathTextKeepsSurrogatesApartFromBytes) {
  // The wide value 0x1100E9 is byte 0xE9 above 0x110000 and comes out as that byte, whereas 0xDCE9
  // is encoded in three: ED, then B0 | 3 = B3, then 80 | 29 = A9. 0x200000 is neither, so it
  // becomes EF BF BD and the y after it is kept.
  const struct {
    std::wstring wide;
    std::string bytes;
  } cases[] = {
      {{L'a', wchar_t(0xDCE9)}, "a\xed\xb3\xa9"},
      {{wchar_t(0xDC80), wchar_t(0xDCFF)}, "\xed\xb2\x80\xed\xb3\xbf"},
      {{wchar_t(0xD800), L'z'}, "\xed\xa0\x80z"},
      {{L'a', wchar_t(0x1100E9)}, "a\xe9"},
      {{L'x', wchar_t(0x200000), L'y'}, "x\xef\xbf\xbdy"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_bytes_from_wide(c.wide), c.bytes) << testing::PrintToString(c.bytes);
  EXPECT_NE(wide_from_path_bytes("a\xe9"), std::wstring({L'a', wchar_t(0xDCE9)}));
  EXPECT_EQ(wide_from_path_bytes("a\xed\xb3\xa9"), std::wstring({L'a', wchar_t(0xDCE9)}));
}
