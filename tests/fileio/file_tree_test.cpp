/*
 * Checks relative paths, wildcard lookup, rule-based filtering and the text report for a directory
 * node. Relative paths are compared with the output of the realpath program, and the other results
 * with fixed expectations for files of known names, sizes and contents. Output arguments often
 * start with stale content, which shows whether a function replaces it or adds to it.
 */
#include "fileio/file_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "fileio/path_text.h"
#include "tests/support/test_support.h"

namespace {

std::string make_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Uses lstat, so a link counts even when its target is gone.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

TEST(FileTree, RelativePathEqualsRealpath) {
  // Pairs such as /abc/de and /abc/def share letters beyond the last common folder. The common
  // part must end at a slash, which gives "../def/g".
  const struct {
    const char* base;
    const char* target;
  } cases[] = {
      {"/abc/de", "/abc/def/g"}, {"/a/b", "/c/d"},       {"/a/b", "/a/b/c"},    {"/a/b", "/a/b"},
      {"/a/b/c/d", "/a/b"},      {"/a/b/c/d", "/a/x/y"}, {"/abc/def/", "/abc"}, {"/usr/lib", "/usr/local/lib/x.so"},
      {"/a/bc", "/a/b"},
  };
  for (const auto& c : cases) {
    std::string want;
    // With -m realpath accepts names that do not exist, so none of these folders has to be made.
    ASSERT_EQ(nesk_test::run_capture({"realpath", "-m", std::string("--relative-to=") + c.base, c.target}, want), 0);
    // Removes the line feed that realpath prints.
    want.pop_back();
    std::string ours;
    ASSERT_TRUE(relative_path(ours, c.base, c.target, 260)) << c.base << " " << c.target;
    EXPECT_EQ(ours, want) << c.base << " -> " << c.target;
  }
  std::string out = "stale";
  EXPECT_TRUE(relative_path(out, "rel/a", "/abs/b", 260));
  EXPECT_EQ(out, "/abs/b");  // first characters differ
  EXPECT_TRUE(relative_path(out, "C:/a/b", "C:/a/c", 260));
  EXPECT_EQ(out, "../c");
  EXPECT_FALSE(relative_path(out, "/ab", "/abc/d", 260));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(relative_path(out, "/a/b/c/d/e", "/x/y", 8));  // ../../../../../x/y is too long
}

TEST(FileTree, FindByWildcard) {
  std::string dir = nesk_test::make_temp_dir("nesk_tree_");
  for (const char* n : {"abc.txt", "ac.txt", "aXYZc.txt", "abd.txt", "abc.doc", "README.txt", "zc.txt"})
    make_file(dir + "/" + n, "x");
  // A '?' stands for any run of characters, also an empty one: "a?c.txt" finds ac.txt as well as
  // aXYZc.txt. Case is ignored, and the keys come back in lower case.
  const struct {
    std::string name;
    std::set<std::string> keys;
  } cases[] = {
      {"a?c.txt", {"abc.txt", "ac.txt", "axyzc.txt"}},
      {"Readme.TXT", {"readme.txt"}},
      {"a?", {}},  // nothing after the last '?'
      {"?c.txt", {"abc.txt", "ac.txt", "axyzc.txt", "zc.txt"}},
      {"abc.?", {}},
      {"nothing.txt", {}},
  };
  for (const auto& c : cases) {
    // The stale entry must be gone afterwards, also when nothing is found.
    std::map<std::string, std::string> found{{"stale", "x"}};
    EXPECT_EQ(find_by_wildcard(dir + "/" + c.name, found), !c.keys.empty()) << c.name;
    std::set<std::string> keys;
    for (const auto& kv : found) {
      keys.insert(kv.first);
      // The value keeps the real spelling of the name, so it can be opened where the lower-case
      // key could not.
      EXPECT_TRUE(exists(kv.second)) << kv.second;
    }
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

TEST(FileTree, FilterByRules) {
  std::string dir = nesk_test::make_temp_dir("nesk_tree_");
  // Sizes are 0, 10, 100 and 1,010 bytes. In sig.bin SECTOR starts at byte 600 and TAIL fills the
  // last four bytes.
  std::vector<std::string> all = {
      make_file(dir + "/empty.bin", ""),
      make_file(dir + "/ten.txt", "0123456789"),
      make_file(dir + "/hundred.txt", std::string(100, 'h')),
      make_file(dir + "/sig.bin", std::string(600, '.') + "SECTOR" + std::string(400, '.') + "TAIL"),
  };
  // Works on a copy with a missing path added, so each run starts from the same five names. Any
  // rule drops the missing one; without rules it stays.
  auto run = [&](std::vector<file_rule> rules) {
    std::vector<std::string> paths = all;
    paths.push_back(dir + "/missing");
    filter_by_rules(paths, rules);
    std::string names;
    for (const std::string& p : paths) names += p.substr(dir.size() + 1) + "|";
    return names;
  };
  file_rule size;
  size.m_min_size = 5;
  // The upper bound is inclusive: hundred.txt has exactly 100 bytes and passes.
  size.m_max_size = 100;
  EXPECT_EQ(run({size}), "ten.txt|hundred.txt|");
  file_rule none;
  EXPECT_EQ(run({none}), "empty.bin|");  // m_max_size 0: only empty files
  file_rule ext = size;
  ext.m_max_size = ~0ull;
  ext.m_ext = L"txt";
  EXPECT_EQ(run({ext}), "ten.txt|hundred.txt|");
  // Unlike the wildcard lookup, the extension is compared with its case.
  ext.m_ext = L"TXT";
  EXPECT_EQ(run({ext}), "");
  file_rule since;
  since.m_max_size = ~0ull;
  since.m_since = 4102444800ull;  // 2100
  EXPECT_EQ(run({since}), "");
  file_rule tail;
  tail.m_max_size = ~0ull;
  tail.m_tail_length = 10;
  tail.m_tail_pattern = byte_array{'T', 'A', 'I', 'L'};
  EXPECT_EQ(run({tail}), "sig.bin|");
  file_rule sector = tail;
  sector.m_tail_length = 0;
  // 600 is 6 × 100, so the pattern stands at the very start of a sector.
  sector.m_sector_length = 100;
  sector.m_sector_pattern = byte_array{'S', 'E', 'C'};
  EXPECT_EQ(run({sector}), "sig.bin|");
  sector.m_sector_length = 80;  // the pattern starts at byte 88 of its sector
  // 600 is 7 × 80 + 40, so no sector of this length starts with the pattern.
  EXPECT_EQ(run({sector}), "");
  file_rule range = tail;
  range.m_tail_length = 0;
  range.m_range_start = 500;
  // The end may lie far beyond the 1,010 bytes of the file; the search still finds the pattern at
  // 600.
  range.m_range_end = 0x10000;
  range.m_range_pattern = byte_array{'S', 'E', 'C'};
  EXPECT_EQ(run({range}), "sig.bin|");
  range.m_range_start = 700;
  EXPECT_EQ(run({range}), "");
  // Every rule must pass.
  EXPECT_EQ(run({size, tail}), "");
  EXPECT_EQ(run({}), "empty.bin|ten.txt|hundred.txt|sig.bin|missing|");
  std::vector<std::string> empty;
  EXPECT_FALSE(filter_by_rules(empty, {size}));
}

TEST(FileTree, FileReportGoldenText) {
  // 0x81a4 is octal 100644, a regular file. 2147483648 is one more than a signed 32-bit time can
  // hold and must still print as 2038. A time of 0 prints as zeros instead of 1970.
  jxportdir::_DIR_NODE_STL node(std::string("/data/report.txt"), 0, 0x1234, 0, 0x81a4, 1609459200, 2147483648ull, 0,
                                86400, 0x1ff);
  std::string out = "before\n";
  // The report is added after the text already in out.
  file_report(node, out);
  EXPECT_EQ(out,
            "before\n"
            "path:         /data\n"
            "filename:     report.txt\n"
            "ext:          txt\n"
            "file size     00001234\n"
            "flags:        81a4 [regular]\n"
            "created:      000000005fee6600 [21-01-01 00:00:00]\n"
            "altered:      0000000080000000 [38-01-19 03:14:08]\n"
            "mft changed:  0000000000000000 [00/00/00 00:00:00]\n"
            "accessed:     0000000000015180 [70-01-02 00:00:00]\n"
            "permissions:  000001ff\n");
  jxportdir::_DIR_NODE_STL dir(std::string("/d/e"), 0, 0, 0, 0x41ed, 0, 0, 0, 0, 0);
  std::string text;
  file_report(dir, text);
  EXPECT_NE(text.find("flags:        41ed [directory]\n"), std::string::npos);
}
