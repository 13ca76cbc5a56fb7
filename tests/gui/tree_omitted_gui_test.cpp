// Folders whose index leaves out a live child (omitted.img: test/ without
// the entry of 1.txt, bare/ without its only entry, stale/ without that of
// a child whose name's parent reference names an older record of the
// folder, whole/ as written): the tree lists every live child the records
// place in a folder by the one rule, as fls does,
// with the label and icon of the others, and the status line names those
// the index omits; the plix tab names them apart from the index's entries
// and counts them; a folder whose index is whole lists what it listed
// before; a large volume reads its records on the job, and a stopped read
// leaves the folders to their indexes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "gui/records_by_folder.h"
#include "ntfs/ntfs.h"
#include "tests/gui/gui_env.h"
#include "tests/support/test_support.h"

using namespace FX;
using nesk_gui_test::child_labels;
using nesk_gui_test::child_named;
using nesk_gui_test::children;
using nesk_gui_test::gui_env;
using nesk_gui_test::window_test;
using nesk_test::image_path;

namespace {

// The live names fls lists below the root, "folder/name" (no streams) to
// their entry numbers.
std::map<std::string, std::string> fls_entries(const std::string& image) {
  std::string out;
  EXPECT_EQ(nesk_test::run_oracle_cached({"fls", "-r", "-p", image}, out), 0) << out;
  std::map<std::string, std::string> entries;
  for (const std::string& line : nesk_test::split_lines(out)) {
    nesk_test::fls_name n;
    if (nesk_test::parse_fls_line(line, n) && !n.deleted && n.path.find(':') == std::string::npos)
      entries[n.path] = n.entry;
  }
  return entries;
}

// fls's live children of folder (a path below the root) as tree labels,
// sorted.
std::vector<std::string> fls_labels(const std::map<std::string, std::string>& entries, const std::string& folder) {
  std::vector<std::string> labels;
  for (const auto& kv : entries) {
    if (kv.first.compare(0, folder.size() + 1, folder + "/") != 0) continue;
    const std::string name = kv.first.substr(folder.size() + 1);
    if (name.find('/') == std::string::npos) labels.push_back(name + " (" + kv.second + ")");
  }
  std::sort(labels.begin(), labels.end());
  return labels;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The folders of omitted.img, the names their index omits.
struct omitted_case {
  const char* folder;
  std::vector<std::string> omitted;
};
const omitted_case OMITTED_CASES[] = {
    {"test", {"1.txt"}},
    {"bare", {"only.txt"}},
    {"stale", {}},
    {"whole", {}},
};

struct TreeOmittedTest : window_test<> {
  std::string image = image_path("omitted.img");
  std::map<std::string, std::string> listed;
  ulong64 at_once = 0;

  void SetUp() override {
    window_test::SetUp();
    if (HasFatalFailure()) return;
    at_once = win->m_records_at_once;
    listed = fls_entries(image);
  }
  void TearDown() override {
    win->cancel_job();
    win->close_source();
    win->m_records_at_once = at_once;
    window_test::TearDown();
  }

  FXTreeItem* folder(const std::string& name) { return expand(child_named(win->m_root_item, name)); }

  // A folder's items in the tree's order: label and which icon.
  std::vector<std::string> items(FXTreeItem* item) {
    std::vector<std::string> out;
    for (FXTreeItem* c : children(item)) {
      const FXIcon* icon = c->getOpenIcon();
      const char* kind = icon == win->m_icon_file          ? "file"
                         : icon == win->m_icon_folder_open ? "folder"
                         : icon == win->m_icon_link        ? "link"
                         : icon == win->m_icon_stream      ? "stream"
                         : icon == win->m_icon_deleted     ? "deleted"
                                                           : "other";
      out.push_back(std::string(c->getText().text()) + " | " + kind);
    }
    return out;
  }
};

TEST_F(TreeOmittedTest, TheTreeListsTheChildrenTheIndexOmits) {
  ASSERT_FALSE(listed.empty());
  ASSERT_TRUE(open(image));
  EXPECT_TRUE(win->m_records.built());
  for (const omitted_case& c : OMITTED_CASES) {
    SCOPED_TRACE(c.folder);
    win->show_status("");
    FXTreeItem* item = folder(c.folder);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(sorted(child_labels(item)), fls_labels(listed, c.folder));
    // Labelled and iconed as every other file.
    for (const std::string& i : items(item)) EXPECT_EQ(i.substr(i.size() - 7), " | file") << i;
    std::vector<ulong64> omitted;
    for (const std::string& name : c.omitted)
      omitted.push_back(std::stoull(listed[std::string(c.folder) + "/" + name]));
    const std::string status = win->status_text();
    if (omitted.empty())
      EXPECT_EQ(status, "");
    else
      EXPECT_EQ(status, omitted_children_text(std::string("[root]/") + c.folder, omitted));
    // Selecting one shows its own record.
    for (const std::string& name : c.omitted) {
      select(child_named(item, name));
      EXPECT_EQ(std::to_string(win->m_shown_record), listed[std::string(c.folder) + "/" + name]);
      EXPECT_TRUE(nesk_test::starts_with(win->m_metadata_tab.text(),
                                         std::string("Path: [root]/") + c.folder + "/" + name + "\n\n"));
    }
  }
  EXPECT_TRUE(ui.messages.empty());
}

// What a folder lists without the records (as the window listed before it
// read them) against what it lists with them: the same items in the same
// order where the index is whole; the children the index omits besides.
TEST_F(TreeOmittedTest, AFolderWhoseIndexIsWholeListsWhatItListedBefore) {
  struct whole_case {
    std::string image;
    std::vector<std::string> path;  // below the root; empty: the root
  };
  const whole_case cases[] = {
      {"omitted.img", {}},         {"omitted.img", {"whole"}},        {"feature.img", {}},
      {"feature.img", {"Users"}},  {"feature.img", {"Users", "bob"}}, {"feature.img", {"hardlink"}},
      {"feature.img", {"links"}},  {"feature.img", {"ads"}},          {"feature.img", {"names"}},
      {"feature.img", {"reused"}}, {"feature.img", {"$Extend"}},      {"trees.img", {}},
  };
  for (const whole_case& c : cases) {
    SCOPED_TRACE(c.image + " /" + (c.path.empty() ? "" : c.path.back()));
    ASSERT_TRUE(open(image_path(c.image)));
    ASSERT_TRUE(win->m_records.built());
    FXTreeItem* item = win->m_root_item;
    for (const std::string& step : c.path) item = expand(child_named(item, step));
    ASSERT_NE(item, nullptr);
    const std::vector<std::string> with_records = items(item);
    ASSERT_FALSE(with_records.empty());
    win->m_records.clear();
    win->m_tree->collapseTree(item, TRUE);
    expand(item);
    EXPECT_EQ(items(item), with_records);
  }
  // Where the index omits a child, only that child comes with the records.
  ASSERT_TRUE(open(image));
  FXTreeItem* test = folder("test");
  const std::vector<std::string> with_records = child_labels(test);
  win->m_records.clear();
  win->m_tree->collapseTree(test, TRUE);
  expand(test);
  std::vector<std::string> without = child_labels(test);
  without.push_back("1.txt (" + listed["test/1.txt"] + ")");
  EXPECT_EQ(sorted(with_records), sorted(without));
}

// The plix tab's entries: the names on its "Name:" lines.
std::vector<std::string> plix_names(const std::string& text) {
  const std::string label = "Name:                 ";
  std::vector<std::string> out;
  for (const std::string& line : nesk_test::split_lines(text))
    if (nesk_test::starts_with(line, label)) out.push_back(line.substr(label.size()));
  return sorted(out);
}

TEST_F(TreeOmittedTest, ThePlixTabNamesAndCountsTheChildrenTheIndexOmits) {
  ASSERT_TRUE(open(image));
  for (const omitted_case& c : OMITTED_CASES) {
    SCOPED_TRACE(c.folder);
    select(child_named(win->m_root_item, c.folder));
    const std::vector<std::string> all = fls_labels(listed, c.folder);
    // Nothing to list: the tab stays hidden.
    if (all.empty()) {
      EXPECT_TRUE(win->m_plix_tab.m_all.empty());
      EXPECT_TRUE(win->m_plix_tab.m_missing.empty());
      continue;
    }
    const std::string text = win->m_plix_tab.text();
    // The index's entries alone are shown, and counted as before.
    std::vector<std::string> indexed;
    for (const std::string& label : all) {
      const std::string name = label.substr(0, label.find(" ("));
      if (std::find(c.omitted.begin(), c.omitted.end(), name) == c.omitted.end()) indexed.push_back(name);
    }
    EXPECT_EQ(plix_names(text), indexed) << text;
    EXPECT_NE(text.find("\nTotal number of entries found (w/ dups) w/o any filters: " + std::to_string(indexed.size()) +
                        "\n"),
              std::string::npos)
        << text;
    if (c.omitted.empty()) {
      EXPECT_EQ(text.find("omits"), std::string::npos) << text;
      continue;
    }
    std::string named;
    for (const std::string& name : c.omitted)
      named += "    " + name + " (" + listed[std::string(c.folder) + "/" + name] + ")\n";
    EXPECT_NE(text.find("\nLive entries of this directory by their records that the index omits (not shown below): " +
                        std::to_string(c.omitted.size()) + "\n" + named +
                        "Total number of entries found (w/ dups) with those the index omits: " +
                        std::to_string(all.size()) + "\n"),
              std::string::npos)
        << text;
  }
}

TEST_F(TreeOmittedTest, ALargeVolumeReadsItsRecordsOnTheJob) {
  win->m_records_at_once = 0;
  ASSERT_TRUE(open(image));
  ASSERT_TRUE(win->m_busy);
  EXPECT_EQ(std::string(win->m_progress->getTitle().text()), "Parsing MFT records");
  EXPECT_TRUE(win->m_root_pending);
  EXPECT_TRUE(children(win->m_root_item).empty());
  ASSERT_TRUE(gui_env::wait_for_job(win));
  EXPECT_FALSE(win->m_root_pending);
  EXPECT_TRUE(win->m_records.built());
  EXPECT_EQ(sorted(child_labels(folder("test"))), fls_labels(listed, "test"));

  // Stopped: the root lists its index, each folder what its index gives,
  // and the status line says why.
  ASSERT_TRUE(open(image));
  ASSERT_TRUE(win->m_busy);
  win->cancel_job(true);
  EXPECT_FALSE(win->m_busy);
  EXPECT_FALSE(win->m_records.built());
  EXPECT_NE(child_named(win->m_root_item, "test"), nullptr);
  EXPECT_EQ(win->status_text(), records_unread_text);
  std::vector<std::string> indexed = fls_labels(listed, "test");
  indexed.erase(std::find(indexed.begin(), indexed.end(), "1.txt (" + listed["test/1.txt"] + ")"));
  EXPECT_EQ(sorted(child_labels(folder("test"))), indexed);
  EXPECT_TRUE(children(folder("bare")).empty());

  // Closed while the records are read: nothing more is listed.
  ASSERT_TRUE(open(image));
  ASSERT_TRUE(win->m_busy);
  win->close_source();
  EXPECT_FALSE(win->m_busy);
  EXPECT_EQ(win->m_root_item, nullptr);
  EXPECT_FALSE(win->m_records.built());
  gui_env::pump();
  EXPECT_EQ(win->m_tree->getFirstItem(), nullptr);

  // The pass stops before its first record once the flag is down.
  win->m_records_at_once = at_once;
  ASSERT_TRUE(open(image));
  ASSERT_FALSE(win->m_busy);
  records_by_folder records;
  std::atomic<bool> stopped(false);
  std::atomic<ulong64> current(0), total(0);
  EXPECT_FALSE(records.build(*win->m_ntfs, current, total, &stopped));
  EXPECT_EQ(current.load(), 0u);
  EXPECT_EQ(total.load(), win->m_ntfs->get_record_count() + 1);
  EXPECT_FALSE(records.built());
  EXPECT_EQ(records.size(), 0u);
}

// The pass alone: each folder's children as fls lists them, the index's
// omissions among them.
TEST_F(TreeOmittedTest, TheRecordsPlaceEachChildInItsFolder) {
  ASSERT_TRUE(open(image));
  records_by_folder records;
  ASSERT_TRUE(records.build(*win->m_ntfs));
  for (const omitted_case& c : OMITTED_CASES) {
    SCOPED_TRACE(c.folder);
    std::vector<ulong64> got, want;
    records.children_of(std::stoull(listed[c.folder]), got);
    for (const auto& kv : listed)
      if (kv.first.compare(0, std::string(c.folder).size() + 1, std::string(c.folder) + "/") == 0)
        want.push_back(std::stoull(kv.second));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
}

TEST(OmittedChildrenText, NamesTheFirstEightNumbers) {
  const struct {
    std::string path;
    std::vector<ulong64> omitted;
    std::string text;
  } cases[] = {
      {"[root]/test",
       {67},
       "[root]/test: its index omits 1 entry that lies here by its record, listed all the same: 67"},
      {"[root]/a",
       {7, 281474976710655ull},
       "[root]/a: its index omits 2 entries that lie here by their records, listed all the same: 7, "
       "281474976710655"},
      {"[root]/b",
       {1, 2, 3, 4, 5, 6, 7, 8},
       "[root]/b: its index omits 8 entries that lie here by their records, listed all the same: 1, 2, 3, 4, 5, 6, 7, "
       "8"},
      {"[root]",
       {1, 2, 3, 4, 5, 6, 7, 8, 9},
       "[root]: its index omits 9 entries that lie here by their records, listed all the same: 1, 2, 3, 4, 5, 6, 7, "
       "8, ..."},
  };
  for (const auto& c : cases) EXPECT_EQ(omitted_children_text(c.path, c.omitted), c.text);
}

}  // namespace
