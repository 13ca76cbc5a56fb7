/*
 * Checks the path and status helpers against the real file system, with the kernel's own getcwd
 * and stat as the measure. Each test runs with a fresh nested folder as its working directory, so
 * the relative names in the bodies land there. Expected absolute paths are built from the folder
 * name saved during set-up, which makes a test that changes directory compare against its own
 * longer path instead.
 */
#include "fileio/path_status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "fileio/fileio.h"
#include "tests/support/test_support.h"

namespace {

// Runs the test body inside a fresh folder and goes back afterwards.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    m_old = buf;
    m_dir = nesk_test::make_temp_dir("nesk_path_");
    ASSERT_FALSE(m_dir.empty());
    ASSERT_EQ(mkdir((m_dir + "/u").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((m_dir + "/u/w").c_str(), 0755), 0);
    ASSERT_EQ(chdir((m_dir + "/u/w").c_str()), 0);
    // Read back after chdir rather than built from m_dir: getcwd gives the path with symbolic
    // links resolved, and the expected strings must match that form.
    char real[4096];
    ASSERT_NE(getcwd(real, sizeof real), nullptr);
    m_cwd = real;
  }
  void TearDown() override { ASSERT_EQ(chdir(m_old.c_str()), 0); }

  std::string m_old, m_dir, m_cwd;
};

// "/t/u/w" gives "/t/u"; a string with no slash comes back whole, since rfind then yields npos.
std::string parent_of(const std::string& p) { return p.substr(0, p.rfind('/')); }

}  // namespace

TEST_F(InTempDir, MakeAbsolutePathIsLexical) {
  const std::string up = parent_of(m_cwd);
  // Only relative input is joined to the working directory: "a/b/../../c/./d" drops b, then a,
  // then the dot, leaving c/d. "/etc//x" keeps its double slash, while "a//b/" loses both extra
  // slashes. Blanks and the newline at the ends go, quotes stay.
  struct Case {
    std::string in, expect;
  } cases[] = {
      {"report.txt", m_cwd + "/report.txt"},
      {"./a/b", m_cwd + "/a/b"},
      {"../x", up + "/x"},
      {"a/../b", m_cwd + "/b"},
      {"a/b/../../c/./d", m_cwd + "/c/d"},
      {"a//b/", m_cwd + "/a/b"},
      {".", m_cwd},
      {"/etc//x", "/etc//x"},
      {"  spaced.txt \n", m_cwd + "/spaced.txt"},
      {"\"quoted\".txt", m_cwd + "/\"quoted\".txt"},
      {"it's 'x'", m_cwd + "/it's 'x'"},
      {"C:\\x\\..\\y", "\\C:\\y"},
      {"", ""},
  };
  for (Case& c : cases) {
    std::string in = c.in;
    EXPECT_EQ(make_absolute_path(in), c.expect) << c.in;
  }
  // A path that climbs above the root stays at the root.
  std::string deep;
  for (int i = 0; i < 64; ++i) deep += "../";
  deep += "etc";
  EXPECT_EQ(make_absolute_path(deep), "/etc");
  // Widening the folder name char by char is right only while it is plain ASCII.
  EXPECT_EQ(make_absolute_path_w(L"a/../b\u00e9"), std::wstring(m_cwd.begin(), m_cwd.end()) + L"/b\u00e9");

  // The normalised path names the file "a/../b" means, not another one.
  std::ofstream(m_cwd + "/b") << "b";
  // No folder "a" exists here, so the kernel would not resolve "a/../b" as written; stat succeeds
  // only on the normalised text.
  std::string rel = "a/../b";
  struct stat64 st;
  EXPECT_TRUE(stat_path(st, make_absolute_path(rel)));
}

TEST_F(InTempDir, CurrentDirBeyond512Bytes) {
  EXPECT_EQ(get_current_dir(), m_cwd);
  // Four levels of 201 bytes add 804 to the path, past 512, while each name stays within the usual
  // 255-byte limit.
  std::string name(200, 'd');
  std::string path = m_cwd;
  for (int i = 0; i < 4; ++i) {
    path += "/" + name;
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  }
  ASSERT_EQ(chdir(path.c_str()), 0);
  EXPECT_EQ(get_current_dir(), path);
  std::string rel = "f";
  EXPECT_EQ(make_absolute_path(rel), path + "/f");
}

TEST_F(InTempDir, StatusOfPaths) {
  // The temporary stream closes at the end of the statement, so the five bytes are in the file
  // before it is measured.
  std::ofstream("file.txt") << "12345";
  struct stat64 st;
  EXPECT_TRUE(stat_path(st, "file.txt"));
  EXPECT_EQ(st.st_size, 5);
  EXPECT_TRUE(stat_path(st, m_cwd + "//"));
  EXPECT_TRUE(is_directory("/"));
  EXPECT_TRUE(is_directory(m_cwd + "/"));
  EXPECT_TRUE(is_directory_w(L"."));
  EXPECT_FALSE(is_directory("file.txt"));
  EXPECT_FALSE(is_directory("/dev/null"));
  EXPECT_FALSE(is_directory("missing"));
  EXPECT_FALSE(stat_path(st, std::string("\xff", 1)));
  EXPECT_EQ(stat_path_raw(nullptr, &st), -1);
  EXPECT_EQ(stat_path_wchar(L"file.txt", &st), 0);

  struct stat real;
  ASSERT_EQ(stat("file.txt", &real), 0);
  EXPECT_EQ(get_file_index(L"file.txt"), static_cast<ulong64>(real.st_ino));
  EXPECT_EQ(get_file_index_narrow("file.txt"), static_cast<ulong64>(real.st_ino));
  // A missing file yields index 0, not an error code.
  EXPECT_EQ(get_file_index(L"missing"), 0u);

  file_info v;
  v.m_path = "stale";
  ASSERT_TRUE(get_file_status(v, L"file.txt"));
  EXPECT_TRUE(v.m_path.empty());
  EXPECT_EQ(v.m_size, 5u);
  EXPECT_EQ(v.m_index_number, static_cast<ulong64>(real.st_ino));
  EXPECT_EQ(v.m_attributes, static_cast<ulong64>(real.st_mode));
  EXPECT_EQ(v.m_time_kind, 8u);
  EXPECT_FALSE(v.m_is_directory);
  std::ofstream("old.txt") << "";
  std::string ignored;
  ASSERT_EQ(nesk_test::run_capture({"touch", "-d", "1960-01-01", "old.txt"}, ignored), 0);
  ASSERT_TRUE(get_file_status(v, L"old.txt"));
  // 1960 lies before the Unix epoch, so the time is negative when read as signed, and the kind
  // differs from the 8 of a new file.
  EXPECT_LT(static_cast<long64>(v.m_modified_time), 0);
  EXPECT_EQ(v.m_time_kind, 0x10u);
  ASSERT_TRUE(get_file_status(v, L"."));
  EXPECT_TRUE(v.m_is_directory);
  EXPECT_FALSE(get_file_status(v, L"missing"));
  EXPECT_FALSE(get_file_status(v, L""));
}

TEST_F(InTempDir, ZoneIdentifierCompanion) {
  std::ofstream("doc.txt") << "x";
  std::vector<std::string> list;
  EXPECT_FALSE(list_zone_identifier_stream(list, "doc.txt"));
  // On Linux a colon is an ordinary name character, so the companion is a plain sibling file.
  std::ofstream("doc.txt:Zone.Identifier") << "[ZoneTransfer]";
  EXPECT_TRUE(list_zone_identifier_stream(list, "doc.txt"));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], "doc.txt:Zone.Identifier");
  EXPECT_FALSE(list_zone_identifier_stream(list, "missing.txt"));
}
