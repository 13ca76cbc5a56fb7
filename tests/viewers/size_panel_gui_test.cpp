// The size panel of the attribute viewers in the main window, on the
// private X server: a stream's data and initialized sizes as istat gives
// them, its allocated size, and the slack past its data.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "fileio/text_conversions.h"
#include "gui/data_view_panel.h"
#include "tests/gui/gui_env.h"
#include "tests/support/test_support.h"

using namespace FX;
using nesk_gui_test::gui_env;
using nesk_gui_test::window_test;

namespace {

struct stated_sizes {
  ulong64 size = 0, initialized = 0;
};

// The sizes istat gives the $DATA attribute named name ("N/A" for the
// unnamed one) of entry: "size:" and "init_size:" of a non-resident one,
// "size:" twice for a resident one.
stated_sizes istat_sizes(const std::string& image, ulong64 entry, const std::string& name) {
  std::string out;
  EXPECT_EQ(nesk_test::run_oracle_cached({"istat", image, std::to_string(entry)}, out), 0);
  std::string quoted;
  for (char c : name) quoted += c == '$' ? std::string("\\$") : std::string(1, c);
  std::smatch m;
  const std::regex line("Type: \\$DATA \\(128-\\d+\\)   Name: " + quoted +
                        "   (Non-Resident   size: (\\d+)  init_size: (\\d+)|Resident   size: (\\d+))\n");
  stated_sizes sizes;
  EXPECT_TRUE(std::regex_search(out, m, line)) << out;
  if (m[2].matched) {
    sizes.size = std::stoull(m[2].str());
    sizes.initialized = std::stoull(m[3].str());
  } else if (m[4].matched) {
    sizes.size = sizes.initialized = std::stoull(m[4].str());
  }
  return sizes;
}

ulong64 inode_of(const std::string& image, const std::string& path) {
  std::string out;
  EXPECT_EQ(nesk_test::run_oracle_cached({"ifind", "-n", path, image}, out), 0) << path;
  return std::stoull(out);
}

// The bytes icat gives of a stream with its slack: its allocated size.
ulong64 icat_slack_size(const std::string& image, const std::string& address) {
  std::string out;
  EXPECT_EQ(nesk_test::run_capture_quiet({"icat", "-s", image, address}, out), 0);
  return out.size();
}

// The volume's bytes as fsstat counts its clusters.
ulong64 fsstat_cluster_bytes(const std::string& image) {
  std::string out;
  EXPECT_EQ(nesk_test::run_oracle_cached({"fsstat", image}, out), 0);
  ulong64 last = 0, cluster = 0;
  for (const std::string& line : nesk_test::split_lines(out)) {
    if (nesk_test::starts_with(line, "Total Cluster Range: 0 - ")) last = std::stoull(line.substr(25));
    if (nesk_test::starts_with(line, "Cluster Size: ")) cluster = std::stoull(line.substr(14));
  }
  return (last + 1) * cluster;
}

struct SizePanelTest : window_test<> {
  void SetUp() override {
    window_test::SetUp();
    if (HasFatalFailure()) return;
    win->resize(1200, 900);
    gui_env::pump();
  }
  void TearDown() override {
    win->close_source();
    window_test::TearDown();
  }
  // The shown viewer whose tab is labelled label, made the current tab.
  data_view_panel* viewer(const std::string& label) {
    for (data_view_panel& panel : win->m_viewers) {
      if (!panel.m_tab_item->shown() || label != panel.m_tab_item->getText().text()) continue;
      win->m_tabbook->setCurrent(win->m_tabbook->indexOfChild(panel.m_tab_item) / 2, TRUE);
      gui_env::pump();
      win->layout();
      gui_env::pump();
      return &panel;
    }
    return nullptr;
  }
  std::vector<std::string> lines(const data_view_panel& panel) {
    return {panel.m_data_label->getText().text(), panel.m_valid_label->getText().text(),
            panel.m_slack_label->getText().text(), panel.m_alloc_label->getText().text()};
  }
};

TEST_F(SizePanelTest, SizesAsIstatGivesThemAndTheSlackPastTheData) {
  const std::string image = nesk_test::image_path("feature.img");
  ASSERT_TRUE(open(image));
  const ulong64 data_bin = inode_of(image, "/Users/alice/Documents/data.bin");
  const ulong64 hello = inode_of(image, "/Users/alice/Documents/hello.txt");
  const ulong64 host = inode_of(image, "/ads/host.txt");
  const struct {
    const char* what;
    ulong64 entry;
    const char* label;    // the viewer's tab
    const char* name;     // istat's name of the stream
    std::string address;  // icat's, for the allocated size; empty: the volume's clusters
  } cases[] = {
      // Sparse, never written: its data size is all there is, no slack.
      {"$BadClus:$Bad", 8, "$Bad\nads", "$Bad", ""},
      {"a non-resident file", data_bin, "normal\ndata", "N/A", std::to_string(data_bin)},
      {"a resident file", hello, "normal\ndata", "N/A", std::to_string(hello)},
      {"a non-resident named stream", host, "big\nads", "big", std::to_string(host) + "-128-5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(win->show_selected_record(c.entry, L"x"));
    data_view_panel* panel = viewer(c.label);
    ASSERT_NE(panel, nullptr);
    const stated_sizes stated = istat_sizes(image, c.entry, c.name);
    const ulong64 allocated = c.address.empty() ? fsstat_cluster_bytes(image) : icat_slack_size(image, c.address);
    ASSERT_GE(allocated, stated.size);
    EXPECT_EQ(lines(*panel), (std::vector<std::string>{data_view_size_text("Data size:      ", stated.size),
                                                       data_view_size_text("Valid size:     ", stated.initialized),
                                                       data_view_size_text("Slack size:     ", allocated - stated.size),
                                                       data_view_size_text("Alloc size:     ", allocated)}));
  }
  EXPECT_TRUE(ui.messages.empty());
}

}  // namespace
