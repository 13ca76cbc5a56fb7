/*
 * Compares the folder walks with what the find program reports for the same tree, and checks
 * pattern listing and wildcard expansion on small folders with known names. The large tree is
 * built once and shared by the walk tests, which therefore must not change it. Results are sorted
 * or put into sets before comparison, since a folder gives its entries in no fixed order; only the
 * breadth-first test looks at the sequence of calls. Names that are not valid UTF-8 pass through
 * the wide forms and must come back as the same bytes.
 */
#include "fileio/dir_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "fileio/path_text.h"
#include "tests/support/test_support.h"
#include "util/cmd_params.h"
#include "util/path_filters.h"

using namespace jxportdir;

namespace {

void touch(const std::string& path) { std::ofstream(path, std::ios::binary) << "x"; }

// Three levels of folders under root with 1,090 files, names with blanks,
// UTF-8, bytes that are not UTF-8, a line feed and 255 bytes, and a link to
// a folder at the top.
std::string make_tree() {
  std::string root = nesk_test::make_temp_dir("nesk_walk_");
  // Five names, of which one has a byte that no UTF-8 text can hold, one breaks line-based lists,
  // and one has the 255 bytes that common Linux file systems allow at most.
  const std::string odd[] = {"with blank.txt", "\xc3\x9cn\xc3\xaf \xe5\x90\x8d.txt", "bad\xff.bin", "new\nline",
                             std::string(255, 'L')};
  for (const std::string& n : odd) touch(root + "/" + n);
  // With the five odd names this makes 100 files directly under root.
  for (int i = 0; i < 95; ++i) touch(root + "/f" + std::to_string(i) + ".dat");
  for (int d = 0; d < 9; ++d) {
    std::string d1 = root + "/d" + std::to_string(d) + (d == 3 ? " sp\xc3\xa4" : "");
    ::mkdir(d1.c_str(), 0755);
    // Each of the nine folders holds 50 files here and 3 × (15 + 5) below, so 110. Nine times 110
    // plus the 100 at the top gives 1,090.
    for (int i = 0; i < 50; ++i) touch(d1 + "/g " + std::to_string(i) + ".txt");
    for (int e = 0; e < 3; ++e) {
      std::string d2 = d1 + "/e" + std::to_string(e);
      ::mkdir(d2.c_str(), 0755);
      for (int i = 0; i < 15; ++i) touch(d2 + "/h" + std::to_string(i));
      std::string d3 = d2 + "/deep";
      ::mkdir(d3.c_str(), 0755);
      for (int i = 0; i < 5; ++i) touch(d3 + "/k" + std::to_string(i) + ".log");
    }
  }
  // A walk that followed this link would report the 110 files of d0 a second time.
  EXPECT_EQ(::symlink((root + "/d0").c_str(), (root + "/link").c_str()), 0);
  return root;
}

// One tree for the tests that only read it.
const std::string& tree_root() {
  // Built on the first call, so a test that uses it can also run alone.
  static const std::string root = make_tree();
  return root;
}

std::set<std::string> find_files(const std::string& root, int depth) {
  std::string out;
  // The paths are separated by NUL because one name contains a line feed. "! -type d" keeps the
  // link in the result, as find does not follow it.
  nesk_test::run_capture(
      {"find", root, "-mindepth", "1", "-maxdepth", std::to_string(depth), "!", "-type", "d", "-print0"}, out);
  std::set<std::string> paths;
  size_t start = 0;
  // -print0 ends each path with a NUL, so nothing remains after the last one found.
  for (size_t nul; (nul = out.find('\0', start)) != std::string::npos; start = nul + 1)
    paths.insert(out.substr(start, nul - start));
  return paths;
}

// Cuts base off each path, sorts the rest and ends each name with "|". Every path must be at least
// as long as base, or substr throws.
std::string names_of(const std::vector<walk_entry>& entries, const std::string& base) {
  std::vector<std::string> names;
  for (const walk_entry& e : entries) names.push_back(e.m_path.substr(base.size()));
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& n : names) text += n + "|";
  return text;
}

struct walk_record {
  std::vector<std::pair<std::string, bool>> calls;
};

// The walk hands its context pointer through unchanged, and here it must point to a walk_record.
// Returning 0 lets the walk go on.
int record_walk(const std::wstring& path, bool is_dir, void* context, cmd_params*) {
  static_cast<walk_record*>(context)->calls.emplace_back(path_bytes_from_wide(path), is_dir);
  return 0;
}

// Counts the slashes after root, leaving out the one that ends a folder path: for root "/t", both
// "/t/d0/e1/" and "/t/d0/e1" give 2.
size_t depth_below(const std::string& root, const std::string& path) {
  std::string rest = path.substr(root.size());
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  return static_cast<size_t>(std::count(rest.begin(), rest.end(), '/'));
}

}  // namespace

TEST(DirWalk, WalkFilesEqualsFindAtEveryDepth) {
  const std::string& root = tree_root();
  for (int levels = 0; levels <= 5; ++levels) {
    std::vector<std::string> ours;
    walk_files(ours, root, "", levels);
    std::set<std::string> got(ours.begin(), ours.end());
    // The set drops duplicates, so a smaller count than in the vector means that a path was
    // reported more than once.
    EXPECT_EQ(got.size(), ours.size()) << "a path came twice";
    if (levels == 0) {
      EXPECT_TRUE(ours.empty());
      continue;
    }
    EXPECT_EQ(got, find_files(root, levels)) << levels;
  }
  std::vector<std::string> all;
  walk_files(all, root, "", 5);
  EXPECT_EQ(all.size(), 1091u);  // 1,090 files and the link
  EXPECT_NE(std::find(all.begin(), all.end(), root + "/link"), all.end());
  // "/link/" has 6 characters. The link itself has no slash after it and so does not match.
  for (const std::string& p : all) EXPECT_NE(p.compare(0, root.size() + 6, root + "/link/"), 0) << p;

  std::vector<std::wstring> wide;
  // Two levels hold two .txt files at the top and 50 in each of nine folders, 452 together.
  walk_files_w(wide, wide_from_path_bytes(root), L"*.txt", 2);
  std::set<std::string> txt;
  for (const std::wstring& w : wide) txt.insert(path_bytes_from_wide(w));
  std::string out;
  std::set<std::string> want;
  for (const std::string& p : find_files(root, 2))
    if (p.size() > 4 && p.compare(p.size() - 4, 4, ".txt") == 0) want.insert(p);
  EXPECT_EQ(txt, want);
}

TEST(DirWalk, WalkTreeReportsBreadthFirstFoldersBeforeTheirEntries) {
  const std::string& root = tree_root();
  for (int levels : {1, 2, 3}) {
    walk_record rec;
    walk_tree_w(wide_from_path_bytes(root), std::vector<path_filter>(), record_walk, &rec, nullptr, levels);
    ASSERT_FALSE(rec.calls.empty());
    EXPECT_EQ(rec.calls[0], std::make_pair(root, true));
    // Root is reported without a final slash, but folders below it come with one. The slash is
    // added here so that the parent cut from a file path can be looked up the same way.
    std::set<std::string> folders_seen{root + "/"};
    std::set<std::string> files;
    size_t last_folder_depth = 0;
    for (size_t i = 1; i < rec.calls.size(); ++i) {
      const std::string& p = rec.calls[i].first;
      if (rec.calls[i].second) {
        size_t d = depth_below(root, p);
        // Breadth first means that the depth of the reported folders never falls.
        EXPECT_GE(d, last_folder_depth) << p;
        // With levels 1 only root itself may come as a folder; d0 has depth 1 and its entries
        // would lie beyond the limit.
        EXPECT_LT(d, static_cast<size_t>(levels)) << "a folder of the last level: " << p;
        last_folder_depth = d;
        folders_seen.insert(p);
      } else {
        EXPECT_TRUE(folders_seen.count(p.substr(0, p.rfind('/') + 1))) << "file before its folder: " << p;
        files.insert(p);
      }
    }
    EXPECT_EQ(files, find_files(root, levels)) << levels;
  }
  walk_record none;
  // Zero levels means no call at all, not even for root.
  walk_tree_w(wide_from_path_bytes(root), std::vector<path_filter>(), record_walk, &none, nullptr, 0);
  EXPECT_TRUE(none.calls.empty());
}

TEST(DirWalk, WalkTreeHandsOnlyFilteredPaths) {
  const std::string& root = tree_root();
  std::vector<path_filter> filters;
  std::string text = "*.log";
  ASSERT_TRUE(parse_filter_list(filters, text));
  cmd_params options(0, false);
  walk_record rec;
  // The .log files lie on the fourth level, so 4 is the smallest depth that reaches them. With a
  // filter, neither root nor other folders are reported.
  walk_tree(root, filters, record_walk, &rec, &options, 4);
  size_t logs = 0;
  for (const auto& c : rec.calls) {
    EXPECT_FALSE(c.second) << c.first;
    logs += c.first.size() > 4 && c.first.compare(c.first.size() - 4, 4, ".log") == 0;
  }
  // 9 folders × 3 subfolders × 5 files.
  EXPECT_EQ(logs, 135u);
  EXPECT_EQ(rec.calls.size(), 135u);
}

TEST(DirWalk, ListMatchingPatterns) {
  std::string dir = nesk_test::make_temp_dir("nesk_walk_");
  for (const char* n : {"A.TXT", "b.txt", "README", "readme.md", "a*.txt", "abc.txt", "c.doc"}) touch(dir + "/" + n);
  ::mkdir((dir + "/sub").c_str(), 0755);
  // Case is ignored, and "readme.*" also takes README, which has no dot. In "a*.txt" the star
  // stands for itself, so abc.txt is not listed. The folder sub comes with every pattern. Capitals
  // sort before small letters in the expected text.
  const struct {
    const char* pattern;
    const char* names;
  } cases[] = {
      {"*.txt", "/A.TXT|/a*.txt|/abc.txt|/b.txt|/sub/|"},
      {"readme.*", "/README|/readme.md|/sub/|"},
      {"a*.txt", "/a*.txt|/sub/|"},
      {"", "/A.TXT|/README|/a*.txt|/abc.txt|/b.txt|/c.doc|/readme.md|/sub/|"},
  };
  for (const auto& c : cases) {
    std::vector<walk_entry> out;
    EXPECT_TRUE(list_matching(dir, c.pattern, out));
    EXPECT_EQ(names_of(out, dir), c.names) << c.pattern;
  }
  // The stale entry shows that a failed call still empties the list.
  std::vector<walk_entry> none{walk_entry("stale", "", false, 0)};
  EXPECT_FALSE(list_matching("", "*.*", none));
  EXPECT_TRUE(none.empty());

  std::stringstream listing;
  print_listing((dir + "/").c_str(), listing);
  std::string line;
  std::set<std::string> lines;
  while (std::getline(listing, line)) lines.insert(line);
  // The number in front tells the kind of entry: 000 for a file, 001 for a folder.
  EXPECT_TRUE(lines.count("000: " + dir + "/c.doc"));
  EXPECT_TRUE(lines.count("001: " + dir + "/sub/"));
}

TEST(DirWalk, FolderWildcardsExpandToEverySubfolder) {
  std::string dir = nesk_test::make_temp_dir("nesk_walk_");
  for (const char* d : {"/data", "/data/x", "/data/x/logs", "/data/y", "/data/y/logs", "/data/z"})
    ::mkdir((dir + d).c_str(), 0755);
  touch(dir + "/data/x/logs/l1");
  touch(dir + "/data/y/logs/l2");
  touch(dir + "/data/z/other");
  std::vector<walk_entry> out;
  // The star is replaced by x, y and z in turn. z has no logs folder, which adds nothing and does
  // not make the call fail.
  EXPECT_TRUE(list_matching(dir + "/data/*/logs/", "", out));
  EXPECT_EQ(names_of(out, dir), "/data/x/logs/l1|/data/y/logs/l2|");

  std::vector<std::string> paths;
  EXPECT_TRUE(expand_path_wildcards((dir + "/data/*/logs/").c_str(), paths));
  std::sort(paths.begin(), paths.end());
  // Expansion does not check the rest of the path: z/logs/ is given although it was never made.
  EXPECT_EQ(paths, (std::vector<std::string>{dir + "/data/x/logs/", dir + "/data/y/logs/", dir + "/data/z/logs/"}));
  // A folder without subfolders empties the path.
  paths.clear();
  EXPECT_TRUE(expand_path_wildcards((dir + "/data/z/*/y/").c_str(), paths));
  EXPECT_EQ(paths, std::vector<std::string>{""});

  // A folder literally named "*" does not bring the wildcard back.
  ::mkdir((dir + "/star").c_str(), 0755);
  ::mkdir((dir + "/star/*").c_str(), 0755);
  ::mkdir((dir + "/star/a").c_str(), 0755);
  ::mkdir((dir + "/star/*/in").c_str(), 0755);
  paths.clear();
  EXPECT_TRUE(expand_path_wildcards((dir + "/star/*/").c_str(), paths));
  // Putting the name "*" in place of the wildcard would leave a path that still holds a wildcard,
  // so that folder is left out.
  EXPECT_EQ(paths, std::vector<std::string>{dir + "/star/a/"});

  std::vector<walk_entry> raw;
  EXPECT_TRUE(list_dir_entries(dir + "/data/x/logs", raw, 0, false, true));
  // No slash is put between folder and name, so a caller has to end the folder with one.
  EXPECT_EQ(raw[0].m_path, dir + "/data/x/logsl1");  // joined as given
}

TEST(DirWalk, AnEntryWhoseStatusCannotBeReadIsNotEntered) {
  // A name too long for the path buffer of lstat fails its status: it must
  // count as a file, never as a folder to go into.
  std::string dir = nesk_test::make_temp_dir("nesk_walk_");
  std::string parent = dir;
  // 15 × 251 + 115 = 3,880 bytes plus the temporary folder stay under the 4,096-byte path limit of
  // Linux. The last folder adds 251 more and goes over it.
  for (int i = 0; i < 15; ++i) parent += "/" + std::string(250, static_cast<char>('a' + i));
  parent += "/" + std::string(114, 'p');
  ASSERT_LT(parent.size(), 4000u);
  std::string out_text;
  ASSERT_EQ(nesk_test::run_capture({"mkdir", "-p", parent}, out_text), 0);
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // The full path would be too long for mkdir, so the last folder is made by its relative name
  // from inside parent.
  ASSERT_EQ(::chdir(parent.c_str()), 0);
  const int made = ::mkdir(std::string(250, 'c').c_str(), 0755);
  // Goes back before the result of mkdir is checked, so a failed check does not leave later tests
  // in the deep folder.
  ASSERT_EQ(::chdir(cwd), 0);
  ASSERT_EQ(made, 0);
  parent += "/";
  std::vector<walk_entry> out;
  list_dir_entries(parent, out, 0, false, true);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FALSE(out[0].m_is_dir);
}
