// Sources cut short, in the window of this process on the private X server:
// opening one says once that it ends before its volume does, and a folder
// whose index blocks lie past the cut says so on its item and in the status
// line instead of showing as empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/gui/gui_env.h"
#include "tests/support/test_support.h"

using namespace FX;
using nesk_gui_test::child_labels;
using nesk_gui_test::child_named;
using nesk_gui_test::gui_env;
using nesk_gui_test::scripted_ui;
using nesk_gui_test::window_test;
using nesk_test::starts_with;

namespace {

// The clusters istat lists for a stream of entry (the lines after the
// attribute's "Type: " line).
std::vector<ulong64> istat_clusters(const std::string& image, const std::string& entry, const std::string& type) {
  std::string out;
  EXPECT_EQ(nesk_test::run_oracle_cached({"istat", image, entry}, out), 0);
  std::vector<ulong64> clusters;
  bool in = false;
  for (const std::string& line : nesk_test::split_lines(out)) {
    if (starts_with(line, "Type: ")) {
      in = starts_with(line, "Type: " + type);
      continue;
    }
    std::istringstream numbers(line);
    ulong64 n;
    while (in && numbers >> n) clusters.push_back(n);
  }
  return clusters;
}

// The volume's bytes as fsstat counts its sectors (the boot sector's
// count) and as it counts its clusters.
void fsstat_volume_bytes(const std::string& image, ulong64& volume_bytes, ulong64& cluster_bytes) {
  std::string out;
  EXPECT_EQ(nesk_test::run_oracle_cached({"fsstat", image}, out), 0);
  ulong64 last_sector = 0, sector = 0, last_cluster = 0, cluster = 0;
  for (const std::string& line : nesk_test::split_lines(out)) {
    if (starts_with(line, "Total Sector Range: 0 - ")) last_sector = std::stoull(line.substr(24));
    if (starts_with(line, "Sector Size: ")) sector = std::stoull(line.substr(13));
    if (starts_with(line, "Total Cluster Range: 0 - ")) last_cluster = std::stoull(line.substr(25));
    if (starts_with(line, "Cluster Size: ")) cluster = std::stoull(line.substr(14));
  }
  volume_bytes = (last_sector + 1) * sector;
  cluster_bytes = (last_cluster + 1) * cluster;
}

struct PartialSourceTest : window_test<> {
  void TearDown() override {
    win->close_source();
    window_test::TearDown();
  }
};

TEST_F(PartialSourceTest, ACutImageAndAFolderPastTheCutSaySo) {
  const std::string whole = nesk_test::image_path("feature.img");
  const std::vector<ulong64> index = istat_clusters(whole, "121", "$INDEX_ALLOCATION");
  ASSERT_EQ(index.size(), 264u);
  ASSERT_EQ(index.back(), index.front() + 263);  // one run
  ulong64 volume_bytes = 0, cluster_bytes = 0;
  fsstat_volume_bytes(whole, volume_bytes, cluster_bytes);
  // The boot sector's size, which passes the end of the last cluster.
  ASSERT_EQ(volume_bytes, 131071u * 512);
  ASSERT_EQ(cluster_bytes, 16383u * 4096);

  // The whole image: nothing to say, and no folder says anything.
  ASSERT_TRUE(open(whole));
  EXPECT_EQ(win->status_text(), "");
  FXTreeItem* bigdir = expand(child_named(win->m_root_item, "bigdir"));
  EXPECT_EQ(child_labels(bigdir).size(), 3333u);
  EXPECT_EQ(win->status_text(), "");

  const std::string dir = nesk_test::make_temp_dir("cutimage");
  struct cut_case {
    const char* what;
    ulong64 cut;      // bytes kept
    ulong64 outside;  // of bigdir's 264 index blocks
  } cases[] = {
      {"all of the index past the cut", index.front() * 4096, 264},
      {"part of the index past the cut", (index.front() + 70) * 4096 + 100, 194},
  };
  for (const cut_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string cut = dir + "/cut.img";
    std::filesystem::remove(cut);
    std::filesystem::copy_file(whole, cut);
    std::filesystem::resize_file(cut, c.cut);
    ASSERT_TRUE(open(cut));
    EXPECT_EQ(win->status_text(), "The image ends before its volume does: it holds " + std::to_string(c.cut) +
                                      " of the volume's " + std::to_string(volume_bytes) +
                                      " bytes; what lies beyond cannot be read");
    EXPECT_TRUE(ui.messages.empty());
    // A folder read whole says nothing.
    FXTreeItem* users = expand(child_named(win->m_root_item, "Users"));
    EXPECT_EQ(child_labels(users), child_labels(child_named(win->m_root_item, "Users")));
    for (const std::string& label : child_labels(users)) EXPECT_NE(label[0], '<') << label;
    // The folder past the cut keeps a child that says why its list is short.
    FXTreeItem* cut_dir = expand(child_named(win->m_root_item, "bigdir"));
    const std::vector<std::string> labels = child_labels(cut_dir);
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.back(),
              "<index not read whole: " + std::to_string(c.outside) + " of 264 blocks lie past the end of the image>");
    EXPECT_EQ(labels.size() == 1, c.outside == 264u);
    EXPECT_LT(labels.size(), 3333u);
    EXPECT_EQ(win->status_text(), "[root]/bigdir: " + std::to_string(c.outside) +
                                      " of its 264 index blocks lie past the end of the image; the names in them are "
                                      "not listed");
    // The note is no entry: selecting it shows nothing new.
    const ulong64 shown = win->m_shown_record;
    select(cut_dir->getLast());
    EXPECT_EQ(win->m_shown_record, shown);
    // Collapsed, the folder keeps its +; expanded again, the same.
    win->m_tree->collapseTree(cut_dir, TRUE);
    EXPECT_EQ(child_labels(cut_dir), std::vector<std::string>{labels.back()});
    expand(cut_dir);
    EXPECT_EQ(child_labels(cut_dir), labels);
    EXPECT_TRUE(ui.messages.empty());
  }

  // Every cluster held, the sectors after the last not: the status line
  // says so, the folders read whole, and the walker's script reads what
  // the image holds, as the walker asks of an image smaller than its
  // volume.
  const std::string cut = dir + "/clusters.img";
  std::filesystem::copy_file(whole, cut);
  std::filesystem::resize_file(cut, cluster_bytes);
  ASSERT_TRUE(open(cut));
  EXPECT_EQ(win->status_text(), "The image ends before its volume does: it holds " + std::to_string(cluster_bytes) +
                                    " of the volume's " + std::to_string(volume_bytes) +
                                    " bytes, all of its clusters (" + std::to_string(cluster_bytes) +
                                    " bytes); the sectors after them cannot be read");
  EXPECT_EQ(child_labels(expand(child_named(win->m_root_item, "bigdir"))).size(), 3333u);
  EXPECT_EQ(win->status_text().find("bigdir"), std::string::npos);
  std::ostringstream script;
  std::string run_folder, results, refused;
  ASSERT_TRUE(win->write_brimlock_script(script, run_folder, results, false, refused)) << refused;
  EXPECT_NE(script.str().find("-image \"" + cut + "\" -offset 0x0 -ignore_image_size "), std::string::npos)
      << script.str();
  EXPECT_TRUE(ui.messages.empty());
  win->close_source();
  std::filesystem::remove_all(dir);
}

}  // namespace
