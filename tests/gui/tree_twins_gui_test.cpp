// Names that differ by case only, side by side in one folder (ntfs-3g makes
// them on a volume it writes): on a volume made here, the tree shows each as
// an item of its own record, selecting one shows that record and its
// content, picking one into the walker tab adds a row for it, and the plix
// tab of the folder lists each of their index entries.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gui/view_data_source.h"
#include "ntfs/file_entry.h"
#include "tests/gui/gui_env.h"
#include "tests/support/loop_mount.h"
#include "tests/support/test_support.h"

using namespace FX;
using nesk_gui_test::child_labels;
using nesk_gui_test::child_named;
using nesk_gui_test::window_test;

namespace {

struct twin {
  std::string name;
  std::string content;
};

const twin TWINS[] = {
    {"Case.txt", "the capital one\n"},
    {"case.txt", "all in lower case, a longer content\n"},
    {"CASE.TXT", "UPPER\n"},
};

struct TreeTwinsTest : window_test<> {
  std::string dir, image;
  // Each twin's entry number: as ntfs-3g gives it on the mount, and as fls
  // lists it.
  std::map<std::string, std::string> mounted, listed;

  void SetUp() override {
    window_test::SetUp();
    if (HasFatalFailure()) return;
    if (geteuid() != 0) GTEST_SKIP() << "making the volume needs root";
    dir = nesk_test::make_temp_dir("twins");
    image = dir + "/twins.img";
    make_volume();
    if (HasFatalFailure()) return;
    std::string out;
    ASSERT_EQ(nesk_test::run_capture_quiet({"fls", "-r", "-p", image}, out), 0);
    for (const std::string& line : nesk_test::split_lines(out)) {
      nesk_test::fls_name n;
      if (nesk_test::parse_fls_line(line, n) && !n.deleted && nesk_test::starts_with(n.path, "folder/"))
        listed[n.path.substr(7)] = n.entry;
    }
  }
  void TearDown() override {
    brimlock_tab& tab = win->m_brimlock_tab;
    for (target_map* m : {&tab.m_inode_targets, &tab.m_ext_targets, &tab.m_partial_targets, &tab.m_dir_targets,
                          &tab.m_path_targets, &tab.m_fullname_targets, &tab.m_sig_targets})
      m->clear();
    tab.refresh_table();
    win->close_source();
    if (!dir.empty()) std::filesystem::remove_all(dir);
    window_test::TearDown();
  }

  // An 8 MiB volume whose folder "folder" holds the twins, written through
  // an ntfs-3g mount that is gone when this returns.
  void make_volume() {
    std::string said;
    ASSERT_TRUE(nesk_test::write_file(image, std::string()));
    std::filesystem::resize_file(image, 8u << 20);
    ASSERT_EQ(nesk_test::run_capture_quiet({"mkntfs", "-F", "-q", "-Q", image}, said), 0);
    nesk_test::ntfs_mount mount(image);
    ASSERT_FALSE(mount.folder().empty()) << mount.why();
    const std::string folder = mount.folder() + "/folder";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    for (const twin& t : TWINS) {
      const std::string path = folder + "/" + t.name;
      ASSERT_TRUE(nesk_test::write_file(path, t.content)) << path;
      struct stat st;
      ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
      mounted[t.name] = std::to_string(st.st_ino);
    }
  }

  FXTreeItem* folder_item() { return expand(child_named(win->m_root_item, "folder")); }

  // The first viewer's bytes (the entry's data).
  std::string viewed() {
    const view_data_source* source = win->m_viewers[0].m_source;
    if (!source || source->m_data_size == 0 || source->m_data_size > 4096) return std::string();
    std::string bytes(size_t(source->m_data_size), '\0');
    uint32 length = uint32(bytes.size());
    if (!source->read_range(reinterpret_cast<byte*>(&bytes[0]), 0, length)) return std::string();
    bytes.resize(length);
    return bytes;
  }

  // The walker tab's rows, "name and/or ext | key" each, sorted.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    FXTable* table = win->m_brimlock_tab.m_table;
    for (FXint r = 0; r < table->getNumRows(); ++r)
      out.push_back(std::string(table->getItemText(r, 1).text()) + " | " + table->getItemText(r, 3).text());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(TreeTwinsTest, EachTwinIsAnItemOfItsOwnRecord) {
  ASSERT_EQ(mounted.size(), 3u);
  EXPECT_EQ(listed, mounted);
  ASSERT_TRUE(open(image));
  FXTreeItem* folder = folder_item();
  ASSERT_NE(folder, nullptr);
  std::vector<std::string> labels = child_labels(folder), want;
  for (const twin& t : TWINS) want.push_back(t.name + " (" + mounted[t.name] + ")");
  std::sort(labels.begin(), labels.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(labels, want);

  std::vector<std::string> picked;
  for (const twin& t : TWINS) {
    SCOPED_TRACE(t.name);
    FXTreeItem* item = child_named(folder, t.name);
    ASSERT_NE(item, nullptr);
    const std::string entry = mounted[t.name];
    EXPECT_EQ(std::to_string(CVormFX::item_record(item)->m_entry), entry);
    select(item);
    EXPECT_EQ(std::to_string(win->m_shown_record), entry);
    EXPECT_TRUE(nesk_test::starts_with(win->m_metadata_tab.text(), "Path: [root]/folder/" + t.name + "\n\n"));
    EXPECT_EQ(viewed(), t.content);
    // Picked alone into the walker tab: a row of its own.
    win->m_tree->killSelection();
    win->m_tree->selectItem(item);
    send(CVormFX::ID_ADD_SELECTED_FILE);
    win->m_tree->killSelection();
    picked.push_back("/folder/" + t.name + " | /folder/" + t.name);
    std::sort(picked.begin(), picked.end());
    EXPECT_EQ(rows(), picked);
  }
  EXPECT_TRUE(ui.messages.empty());
}

// The plix tab's entries, one "name | entry number | kind" each: the name,
// the decimal number in brackets on its "MFT Entry:" line and its "Entry:"
// line ("valid", or "slack" and its comment).
std::vector<std::string> plix_entries(const std::string& text) {
  const std::string name_label = "Name:                 ", entry_label = "MFT Entry:            ",
                    kind_label = "Entry:                ";
  std::vector<std::string> out;
  std::string name, entry;
  for (const std::string& line : nesk_test::split_lines(text)) {
    if (nesk_test::starts_with(line, name_label)) {
      name = line.substr(name_label.size());
      entry.clear();
    } else if (nesk_test::starts_with(line, entry_label)) {
      const size_t open = line.rfind('[');
      entry = open == std::string::npos ? line : line.substr(open + 1, line.size() - open - 2);
    } else if (nesk_test::starts_with(line, kind_label) && !name.empty()) {
      out.push_back(name + " | " + entry + " | " + line.substr(kind_label.size()));
      name.clear();
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The folder's plix tab: an index entry each, valid, with its own record.
TEST_F(TreeTwinsTest, ThePlixTabListsEveryTwin) {
  ASSERT_TRUE(open(image));
  select(folder_item());
  const std::string text = win->m_plix_tab.text();
  EXPECT_NE(text.find("\nTotal number of entries found (w/ dups) w/o any filters: 3\n"), std::string::npos) << text;
  std::vector<std::string> want;
  for (const twin& t : TWINS) want.push_back(t.name + " | " + mounted[t.name] + " | valid");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(plix_entries(text), want) << text;
}

}  // namespace
