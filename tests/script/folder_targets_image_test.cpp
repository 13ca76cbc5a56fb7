// Folder targets on trees.img, whose folders were removed with what they
// held: the walker runs the walker tab's script for a folder and a depth,
// and writes exactly the rows of the whole walk whose paths lie under that
// folder within that depth, the contents of deleted folders included and
// the orphan (its parent's record now holds another folder) left out. The
// deleted names among them are those fls -r -d -p lists there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/dir_tree.h"
#include "ntfs/ntfs.h"
#include "script/brimlock_script.h"
#include "script/brimlock_tab.h"
#include "tests/script/image_script.h"
#include "tests/support/test_support.h"
#include "util/byte_span.h"

namespace {

using nesk_test::split_fields;
using nesk_test::split_lines;
using nesk_test::starts_with;

typedef std::vector<std::string> rows;
typedef std::set<std::string> entry_set;  // "inode|path", as the walk prints the path

// A bodyfile row's path, without the note the walker writes after it.
std::string row_path(const std::string& row) {
  const std::vector<std::string> f = split_fields(row, '|');
  if (f.size() != 11) return std::string();
  return f[1].substr(0, f[1].rfind(" ("));
}

// The path lies in folder ("[root]", "[root]\attic") or in a folder at most
// depth levels below it. A path whose climb broke lies under no folder.
bool lies_under(const std::string& path, const std::string& folder, size_t depth) {
  if (path.find("<path corrupted>") != std::string::npos) return false;
  const size_t slash = path.rfind('\\');
  if (slash == std::string::npos) return false;
  const std::string parent = path.substr(0, slash);
  if (parent != folder && !starts_with(parent, folder + "\\")) return false;
  return size_t(std::count(parent.begin() + long(folder.size()), parent.end(), '\\')) <= depth;
}

// The rows of body that lie under folder within depth, after the header
// (which a run that selects nothing writes alone).
rows rows_under(const rows& body, const std::string& folder, size_t depth) {
  rows out;
  for (const std::string& row : body)
    if (lies_under(row_path(row), folder, depth)) out.push_back(row);
  if (!body.empty()) out.insert(out.begin(), body.front());
  return out;
}

// The entries of the rows of deleted records.
entry_set deleted_entries(const rows& body) {
  entry_set out;
  for (const std::string& row : body) {
    const std::vector<std::string> f = split_fields(row, '|');
    if (f.size() == 11 && f[1].find("( deleted") != std::string::npos) out.insert(f[2] + "|" + row_path(row));
  }
  return out;
}

class FolderTargets : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = nesk_test::make_temp_dir("folder_targets");
    m_image = nesk_test::image_path("trees.img");
    m_whole = walk({"-image", m_image, "-bodyfile"});
    ASSERT_GT(m_whole.size(), 1u);
    ASSERT_TRUE(starts_with(m_whole.front(), "md5|"));
    std::string out;
    ASSERT_EQ(nesk_test::run_oracle_cached({"fls", "-r", "-d", "-p", m_image}, out), 0);
    nesk_test::fls_name name;
    for (const std::string& line : split_lines(out)) {
      // TSK's own folder of the names it cannot place is left out.
      if (!nesk_test::parse_fls_line(line, name) || starts_with(name.path, "$OrphanFiles/")) continue;
      std::replace(name.path.begin(), name.path.end(), '/', '\\');
      m_fls_deleted.emplace_back(name.entry, "[root]\\" + name.path);
    }
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // The rows of the walker run with args (the output file added).
  rows walk(std::vector<std::string> args, int expected_status = 0) {
    const std::string out = m_dir + "/rows.txt";
    std::filesystem::remove(out);
    args.insert(args.end(), {"-outfile", out, "-quiet"});
    args.insert(args.begin(), NESK_WALKER);
    std::string text, err;
    EXPECT_EQ(nesk_test::run_program(args, text, err), expected_status) << err;
    EXPECT_EQ(err, "");
    return split_lines(nesk_test::file_contents(out));
  }

  // The rows of the walker run on the script the tab writes for the image.
  rows walk_script(const brimlock_tab& tab) {
    std::string script, run_folder, results_file, refused;
    EXPECT_TRUE(nesk_test::image_script(tab, m_image, script, run_folder, results_file, refused)) << refused;
    const std::string path = m_dir + "/script.txt";
    std::ofstream(path, std::ios::binary) << script;
    std::string out, err;
    EXPECT_EQ(nesk_test::run_program({NESK_WALKER, "-script", path, "-quiet"}, out, err), 0) << err << script;
    EXPECT_EQ(err, "");
    const rows body = split_lines(nesk_test::file_contents(results_file));
    std::filesystem::remove_all(run_folder);
    return body;
  }

  // The deleted names fls lists under folder within depth.
  entry_set fls_deleted_under(const std::string& folder, size_t depth) const {
    entry_set out;
    for (const auto& n : m_fls_deleted)
      if (lies_under(n.second, folder, depth)) out.insert(n.first + "|" + n.second);
    return out;
  }

  std::string m_dir, m_image;
  rows m_whole;
  std::vector<std::pair<std::string, std::string>> m_fls_deleted;  // inode, path
};

TEST_F(FolderTargets, TabScriptsSelectWhatTheWalkPrintsUnderTheFolder) {
  struct folder_case {
    std::string what;
    std::function<void(brimlock_tab&)> fill;
    std::string folder;
    size_t depth;
  } cases[] = {
      {"root, all levels", [](brimlock_tab& t) { t.add_tree_target(L"\\", true, 169); }, "[root]", 99},
      {"root, one level", [](brimlock_tab& t) { t.add_tree_target(L"\\", true, 167); }, "[root]", 1},
      {"live folder, one level", [](brimlock_tab& t) { t.add_tree_target(L"/keep", true, 167); }, "[root]\\keep", 1},
      {"deleted folder", [](brimlock_tab& t) { t.add_typed_target("\\attic", 4); }, "[root]\\attic", 0},
      {"deleted folder, one level", [](brimlock_tab& t) { t.add_typed_target("\\attic\\*1", 4); }, "[root]\\attic", 1},
      {"deleted folder, two levels", [](brimlock_tab& t) { t.add_typed_target("\\attic\\*2", 4); }, "[root]\\attic", 2},
      {"deleted folder, all levels", [](brimlock_tab& t) { t.add_typed_target("\\attic\\*?", 4); }, "[root]\\attic",
       99},
      {"deleted folder in a deleted folder", [](brimlock_tab& t) { t.add_typed_target("\\Attic\\MID\\*1", 4); },
       "[root]\\attic\\mid", 1},
      {"folder in the orphan's parent record", [](brimlock_tab& t) { t.add_typed_target("\\now\\*?", 4); },
       "[root]\\now", 99},
  };
  for (const folder_case& c : cases) {
    SCOPED_TRACE(c.what);
    brimlock_tab tab;
    c.fill(tab);
    const rows got = walk_script(tab);
    EXPECT_EQ(got, rows_under(m_whole, c.folder, c.depth));
    EXPECT_EQ(deleted_entries(got), fls_deleted_under(c.folder, c.depth));
  }

  // What the cases above stand on: the whole walk prints the orphan apart,
  // and each depth of the deleted folder takes a level more.
  const auto names = [&](const std::string& folder, size_t depth) {
    std::set<std::string> out;
    for (const std::string& row : rows_under(m_whole, folder, depth))
      if (!starts_with(row, "md5|")) out.insert(row_path(row));
    return out;
  };
  EXPECT_EQ(names("[root]\\attic", 0), (std::set<std::string>{"[root]\\attic\\a1.txt", "[root]\\attic\\mid"}));
  EXPECT_EQ(names("[root]\\attic", 1).size(), 5u);
  EXPECT_EQ(names("[root]\\attic", 2).size(), 7u);
  EXPECT_EQ(names("[root]\\attic", 99).size(), 8u);
  EXPECT_TRUE(names("[root]\\now", 99).empty());
  bool orphan = false;
  for (const std::string& row : m_whole) orphan = orphan || row_path(row) == "[root]\\<path corrupted>\\orphan.dat";
  EXPECT_TRUE(orphan);
}

// The same selection by "-filter_dir_recurse", and on the image's exported
// $MFT, where folders are looked up in the tree of its records.
TEST_F(FolderTargets, RecursingFolderAndExportedMft) {
  EXPECT_EQ(walk({"-image", m_image, "-bodyfile", "-filter_dir_recurse", "\\attic"}),
            rows_under(m_whole, "[root]\\attic", 99));

  const std::string mft = m_dir + "/trees.mft";
  std::string bytes;
  ASSERT_EQ(nesk_test::run_capture({"icat", m_image, "0"}, bytes), 0);
  std::ofstream(mft, std::ios::binary) << bytes;
  const rows whole = walk({"-mftfile", mft, "-bodyfile"});
  struct mft_case {
    std::string item, folder;
    size_t depth;
  } cases[] = {{"\\*?", "[root]", 99},
               {"\\attic\\*1", "[root]\\attic", 1},
               {"\\attic\\mid\\low\\*?", "[root]\\attic\\mid\\low", 99},
               {"\\keep\\*1", "[root]\\keep", 1},
               {"\\now\\*1", "[root]\\now", 1}};
  for (const mft_case& c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(walk({"-mftfile", mft, "-bodyfile", "-filter_dir", c.item}), rows_under(whole, c.folder, c.depth));
  }
}

// A folder the indexes list whose own parent reference no longer matches
// its parent's record: the walk prints its path broken, so neither the
// folder's path nor any folder above it takes its entries.
TEST_F(FolderTargets, FolderWhosePathBreaksAboveIt) {
  const std::string copy = m_dir + "/broken.img";
  std::filesystem::copy_file(m_image, copy);
  {
    CNtfs* volume = nullptr;
    ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(copy), 0, volume));
    std::unique_ptr<CNtfs> owned(volume);
    ulong64 entry = 0, parent = 0;
    std::wstring resolved, path = L"\\keep\\inner";
    ASSERT_TRUE(resolve_path(entry, parent, resolved, volume, path, false, nullptr));
    byte_array record;
    ulong64 position = 0;
    ASSERT_TRUE(volume->read_file_record(entry, record, position));
    // The sequence number of the parent reference in inner's $FILE_NAME.
    const byte_span r(record);
    size_t at = r.u16(0x14);
    while (r.has(at, 0x18) && r.u32(at) != 0x30 && r.u32(at + 4) != 0) at += r.u32(at + 4);
    ASSERT_TRUE(r.has(at, 0x18) && r.u32(at) == 0x30);
    const size_t sequence = at + r.u16(at + 0x14) + 6;
    ASSERT_LT(sequence % 512, 508u);  // clear of a sector's fix-up bytes
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(position + sequence));
    f.write("\x09\x00", 2);
  }
  const rows whole = walk({"-image", copy, "-bodyfile"});
  rows broken;
  for (const std::string& row : whole)
    if (starts_with(row_path(row), "[root]\\<path corrupted>\\inner\\")) broken.push_back(row);
  ASSERT_EQ(broken.size(), 2u);  // i.txt and the deleted old.txt
  // Its name does not lie in keep by the rule the rows are printed by, so
  // no path through keep names it, though keep's index lists it.
  const std::string out = m_dir + "/rows.txt";
  std::filesystem::remove(out);
  std::string text, err;
  EXPECT_EQ(nesk_test::run_program({NESK_WALKER, "-image", copy, "-bodyfile", "-filter_dir", "\\keep\\inner\\*1",
                                    "-outfile", out, "-quiet"},
                                   text, err),
            1);
  EXPECT_EQ(err,
            "brimlock32: -filter_dir \"\\keep\\inner\\*1\": no such folder\nbrimlock32: no target resolved: nothing to "
            "walk\n");
  EXPECT_EQ(walk({"-image", copy, "-bodyfile", "-filter_dir", "\\keep\\*?"}), rows_under(whole, "[root]\\keep", 99));
}

}  // namespace
