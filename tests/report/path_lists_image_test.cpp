// Lists of path targets through the walker: a list selects exactly what
// each of its paths selects alone (the same entries, the same streams) and
// names the paths that find nothing in the order they were given, whether
// the paths share a folder or lie in different ones; and each path selects
// the entry fls lists there, compared as the volume compares names.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/bodyfile_rows.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::entry_rows;
using walker_test::run_result;

const char* const k_nothing = "brimlock32: no target resolved: nothing to walk\n";

// One path target: the option's value, the path fls lists for the entry it
// is to select ("" for none), and the end of the line standard error gives
// for it ("" for none).
struct path_case {
  std::string item, entry_path, complaint;
};

class PathLists : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = nesk_test::make_temp_dir("pathlists"); }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // The walker's bodyfile rows and standard error for one option and its
  // value over source (-image or -mftfile), run in a folder of its own.
  run_result walk(const std::string& source, const std::string& image, const std::string& option,
                  const std::string& value, size_t slot) const {
    const std::string dir = m_dir + "/" + std::to_string(slot);
    std::filesystem::create_directories(dir);
    return walker_test::walker({source, nesk_test::image_path(image), "-bodyfile", option, value}, dir);
  }

  // The lines of standard error that name a target which finds nothing.
  static std::string target_lines(const std::string& err) {
    std::string lines;
    for (const std::string& line : nesk_test::split_lines(err))
      if (nesk_test::starts_with(line, "brimlock32: -filter_")) lines += line + "\n";
    return lines;
  }

  // Each item alone and all of them as one list (joined by separator):
  // the list's rows are the union of the items' rows, its lines about
  // targets the items' lines in their order, and it finds nothing to walk
  // only when none of them does. Returns the runs of the items alone.
  std::vector<run_result> check_list(const std::string& source, const std::string& image, const std::string& option,
                                     const std::vector<std::string>& items, char separator) const {
    std::vector<std::future<run_result>> pending;
    for (size_t i = 0; i < items.size(); ++i)
      pending.push_back(std::async(std::launch::async, [&, i] { return walk(source, image, option, items[i], i); }));
    std::vector<run_result> alone;
    for (std::future<run_result>& f : pending) alone.push_back(f.get());
    entry_rows want;
    std::string messages;
    bool nothing = true;
    for (size_t i = 0; i < items.size(); ++i) {
      const entry_rows rows = nesk_test::bodyfile_rows(alone[i].out);
      want.insert(rows.begin(), rows.end());
      messages += target_lines(alone[i].err);
      nothing = nothing && alone[i].err.find(k_nothing) != std::string::npos;
    }
    std::string list;
    for (const std::string& item : items) list += (list.empty() ? "" : std::string(1, separator)) + item;
    const run_result all = walk(source, image, option, list, items.size());
    EXPECT_EQ(nesk_test::bodyfile_rows(all.out), want);
    EXPECT_EQ(target_lines(all.err), messages);
    EXPECT_EQ(all.err.find(k_nothing) != std::string::npos, nothing) << all.err;
    EXPECT_EQ(all.status == 1, nothing) << all.err;
    return alone;
  }

  std::string m_dir;
};

// Paths in one folder and in many, a big folder's index blocks, upper and
// lower case, names beyond ASCII, a name held in extension records, hard
// links, streams, the root and a drive letter, and paths that find nothing:
// each alone selects the entry fls lists at its path, and the list of them
// all selects the same.
TEST_F(PathLists, AListSelectsWhatEachOfItsPathsSelects) {
  const std::string img = "feature.img";
  const nesk_test::fls_listing fls(nesk_test::image_path(img));
  ASSERT_FALSE(fls.empty());
  const std::string unicode_name = "\u00dcn\u00efc\u00f6d\u00e9_\u540d\u524d_\u0444\u0430\u0439\u043b_\U0001f600.txt";
  const std::string unicode = "names/" + unicode_name;
  const std::string no_file = "no such file or folder", no_stream = "no such stream";
  const std::vector<path_case> cases = {
      {"\\Users\\alice\\Documents\\hello.txt", "Users/alice/Documents/hello.txt", ""},
      {"\\USERS\\ALICE\\documents\\DATA.BIN", "Users/alice/Documents/data.bin", ""},
      {"\\Users\\alice\\Documents\\nothing.txt", "", no_file},
      {"/users/bob/notes.txt", "Users/bob/notes.txt", ""},
      {"C:\\Users\\Bob\\Notes.txt", "Users/bob/notes.txt", ""},
      {"\\hardlink\\first.txt", "hardlink/first.txt", ""},
      {"\\HARDLINK\\Second.TXT", "hardlink/second.txt", ""},
      // A folder's children are known by the names they have in it: a hard
      // link's names in other folders name nothing here.
      {"\\hardlink\\third.txt", "", no_file},
      {"\\Users\\bob\\first.txt", "", no_file},
      {"\\Users\\bob\\third.txt", "Users/bob/third.txt", ""},
      {"\\names\\" + unicode_name, unicode, ""},
      {"\\NAMES\\\u00dcN\u00cfC\u00d6D\u00c9_\u540d\u524d_\u0424\u0410\u0419\u041b_\U0001f600.TXT", unicode, ""},
      {"\\bigdir\\file_0001", "bigdir/file_0001", ""},
      {"\\BIGDIR\\FILE_4999", "bigdir/file_4999", ""},
      {"\\bigdir\\file_0000", "", no_file},
      {"\\bigdir\\file_2500", "bigdir/file_2500", ""},
      {"\\bigdir\\file_5000", "", no_file},
      {"\\links\\link_150.txt", "links/target.txt", ""},
      {"\\ads\\host.txt:Zone.Identifier", "ads/host.txt", ""},
      {"\\ads\\host.txt:BIG", "ads/host.txt", ""},
      {"\\ads\\host.txt:nostream", "", no_stream},
      {"\\ads:dirstream", "ads", ""},
      {"\\deep\\l01\\l02\\l03\\l04\\l05\\l06\\l07\\l08\\l09\\l10\\l11\\l12\\deep.txt",
       "deep/l01/l02/l03/l04/l05/l06/l07/l08/l09/l10/l11/l12/deep.txt", ""},
      // A junction on the way is followed (its target C:\Users\alice).
      {"\\reparse\\junction\\Documents\\hello.txt", "Users/alice/Documents/hello.txt", ""},
      {"\\nothere\\x.txt", "", no_file},
      {"\\Users", "Users", ""},
      {"\\", "", ""},
  };
  std::vector<std::string> items;
  for (const path_case& c : cases) items.push_back(c.item);
  const std::vector<run_result> alone = check_list("-image", img, "-filter_file", items, '|');
  ASSERT_EQ(alone.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const path_case& c = cases[i];
    SCOPED_TRACE(c.item);
    const entry_rows rows = nesk_test::bodyfile_rows(alone[i].out);
    // A complaint names the item as given.
    if (!c.complaint.empty()) {
      EXPECT_EQ(alone[i].err, "brimlock32: -filter_file \"" + c.item + "\": " + c.complaint + "\n" + k_nothing);
      continue;
    }
    EXPECT_EQ(alone[i].err, "");
    if (c.item == "\\") {
      EXPECT_NE(rows.find("5|."), rows.end()) << ::testing::PrintToString(rows);
      continue;
    }
    // Every row is the entry's (a stream target too gives the entry all
    // its rows).
    const std::string entry = fls.entry_of(c.entry_path);
    ASSERT_NE(entry, "?");
    EXPECT_FALSE(rows.empty());
    for (const std::string& row : rows) EXPECT_EQ(row.substr(0, row.find('|')), entry) << row;
  }
}

// Separators other than "|", and the same path more than once with and
// without a stream.
TEST_F(PathLists, RepeatedPathsAndOtherSeparators) {
  check_list("-image", "feature.img", "-filter_file",
             {"\\ads\\host.txt:big", "\\ads\\host.txt", "\\ads\\host.txt:big", "\\hardlink\\first.txt",
              "\\Users\\bob\\third.txt", "\\bigdir\\file_0003"},
             ',');
  check_list("-image", "feature.img", "-filter_file",
             {"\\bigdir\\file_0002", "\\bigdir\\file_0001", "\\none", "\\bigdir\\none", "\\bigdir\\file_0004"}, ';');
}

// A $MFT in hundreds of pieces: the children of a folder lie apart, and
// each is read where its piece puts it.
TEST_F(PathLists, ListsOnAFragmentedMft) {
  const nesk_test::fls_listing fls(nesk_test::image_path("mftfrag.img"));
  ASSERT_FALSE(fls.empty());
  const std::vector<std::string> paths = {"t/a/a/a/c/b",  "t/a/a/c/c",   "t/a/b/a/b/b", "t/a/b/c/b",  "t/a/c/a/a/b",
                                          "t/a/c/c/a",    "t/a/c/d/d/d", "t/a/d/c/a",   "t/b/b/b/c",  "t/b/d/b/a",
                                          "mft/keep.bin", "t/a/a/a/a/a", "t/a/a/a/a/b", "t/d/d/d/d/d"};
  std::vector<std::string> items;
  for (const std::string& path : paths) {
    std::string item = "\\" + path;
    for (char& c : item)
      if (c == '/') c = '\\';
    items.push_back(item);
  }
  const std::vector<run_result> alone = check_list("-image", "mftfrag.img", "-filter_file", items, '|');
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    const std::string entry = fls.entry_of(paths[i]);
    const entry_rows rows = nesk_test::bodyfile_rows(alone[i].out);
    if (entry == "?") {
      EXPECT_TRUE(rows.empty());
      continue;
    }
    EXPECT_EQ(rows, fls.bodyfile_rows_of({paths[i]}));
  }
}

// fls -r -d -p of image: each deleted name whose record is not reused, its
// path with its entry, as bodyfile_rows gives rows ("N|PATH").
std::map<std::string, std::string> fls_deleted(const std::string& image) {
  std::map<std::string, std::string> deleted;
  std::string out;
  if (nesk_test::run_oracle_cached({"fls", "-r", "-d", "-p", nesk_test::image_path(image)}, out) != 0) return deleted;
  nesk_test::fls_name name;
  for (const std::string& line : nesk_test::split_lines(out))
    if (nesk_test::parse_fls_line(line, name) && name.deleted && line.find("(realloc)") == std::string::npos &&
        !nesk_test::starts_with(name.path, "$OrphanFiles/"))
      deleted[name.path] = name.entry;
  return deleted;
}

// The walker's item for a path fls gives.
std::string walker_path(const std::string& path) {
  std::string item = "\\" + path;
  for (char& c : item)
    if (c == '/') c = '\\';
  return item;
}

// In deleted mode a path names the deleted file fls lists there when its
// folder is live, in any case of its names; one whose record now holds
// another file, or that no record ever held, names nothing; a live file
// is not a deleted one.
TEST_F(PathLists, DeletedModePathsSelectTheDeletedFilesOfLiveFolders) {
  struct deleted_case {
    std::string image, item, fls_path;  // "" for nothing selected
  };
  const std::vector<deleted_case> cases = {
      {"selection.img", "\\docs\\del_me.txt", "docs/del_me.txt"},
      {"selection.img", "\\DOCS\\Old.LNK", "docs/old.lnk"},
      {"selection.img", "/other/old_hive.dat", "other/old_hive.dat"},
      {"selection.img", "C:\\docs\\del_touched.log", "docs/del_touched.log"},
      {"selection.img", "\\docs\\none.txt", ""},
      {"targets.img", "\\top\\sub1\\removed.txt", "top/sub1/removed.txt"},
      {"targets.img", "\\gone\\one.txt", "gone/one.txt"},
      {"targets.img", "\\plant\\original_b.txt", "plant/original_b.txt"},
      {"feature.img", "\\bigdir\\file_0714", "bigdir/file_0714"},
      // Record 123 held file_0000 and now holds reused/new_004.
      {"feature.img", "\\bigdir\\file_0000", ""},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const deleted_case& c = cases[i];
    SCOPED_TRACE(c.image + " " + c.item);
    const std::map<std::string, std::string> fls = fls_deleted(c.image);
    ASSERT_FALSE(fls.empty());
    const std::string dir = m_dir + "/" + std::to_string(i);
    std::filesystem::create_directories(dir);
    const run_result r = walker_test::walker(
        {"-image", nesk_test::image_path(c.image), "-bodyfile", "-filter_deleted_files", "-filter_file", c.item}, dir);
    if (c.fls_path.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "brimlock32: -filter_file \"" + c.item + "\": no such file or folder\n" + k_nothing);
      EXPECT_TRUE(r.out.empty()) << r.out;
      continue;
    }
    ASSERT_EQ(fls.count(c.fls_path), 1u);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(nesk_test::bodyfile_rows(r.out), entry_rows({fls.at(c.fls_path) + "|" + c.fls_path}));
  }
}

// A list of 1,000 deleted files' paths (bigdir's on feature.img, fls -r -d
// -p's names whose records are not reused) selects each of them, and the
// live and unknown paths among them as they select alone.
TEST_F(PathLists, DeletedModeListsSelectEachDeletedFile) {
  const std::map<std::string, std::string> fls = fls_deleted("feature.img");
  std::string list;
  entry_rows want;
  for (const auto& kv : fls) {
    if (!nesk_test::starts_with(kv.first, "bigdir/")) continue;
    list += (list.empty() ? "" : "|") + walker_path(kv.first);
    want.insert(kv.second + "|" + kv.first);
    if (want.size() == 1000) break;
  }
  ASSERT_EQ(want.size(), 1000u);
  list += "|\\bigdir\\none.txt";
  const run_result r = walker_test::walker(
      {"-image", nesk_test::image_path("feature.img"), "-bodyfile", "-filter_deleted_files", "-filter_file", list},
      m_dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "brimlock32: -filter_file \"\\bigdir\\none.txt\": no such file or folder\n");
  EXPECT_EQ(nesk_test::bodyfile_rows(r.out), want);
}

// Folder targets take the same lookup: a list of them selects what each
// selects alone, a junction followed, and those that are missing or not
// folders named in order.
TEST_F(PathLists, FolderListsSelectWhatEachFolderSelects) {
  check_list("-image", "feature.img", "-filter_dir",
             {"\\Users\\alice", "\\users\\BOB", "\\reparse\\junction", "\\nothere", "\\Users\\bob\\notes.txt",
              "\\deep\\l01\\*2", "\\hardlink"},
             '|');
  check_list("-image", "feature.img", "-filter_dir_recurse", {"\\Users", "\\deep\\l01\\l02\\l03\\l04", "\\none"}, '|');
}

// An exported $MFT resolves its paths through the tree of its names, with
// the same outcome for a list as for its paths alone.
TEST_F(PathLists, ExportedMftListsSelectWhatEachPathSelects) {
  check_list("-mftfile", "feature.mft", "-filter_file",
             {"\\Users\\alice\\Documents\\hello.txt", "\\USERS\\BOB\\NOTES.TXT", "\\bigdir\\file_0001",
              "\\bigdir\\file_0000", "\\nothere\\x.txt", "\\hardlink\\second.txt"},
             '|');
}

}  // namespace
