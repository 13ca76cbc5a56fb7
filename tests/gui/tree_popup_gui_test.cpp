// The tree's right-click menu in the window of this process, on the private
// X server: it acts on the item under the pointer, whatever was selected
// before.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ntfs/file_entry.h"
#include "tests/gui/gui_env.h"
#include "tests/support/test_support.h"

using namespace FX;
using nesk_gui_test::child_named;
using nesk_gui_test::choose_file;
using nesk_gui_test::gui_env;
using nesk_gui_test::scripted_ui;
using nesk_gui_test::window_test;

namespace {

// Picks the popup's command labelled `pick` (none when empty) and records
// every label offered.
struct popup_ui : scripted_ui {
  std::vector<std::string> offered;
  std::string pick;
  void run_popup(FXMenuPane& menu, FXint, FXint) override {
    offered.clear();
    FXMenuCommand* chosen = nullptr;
    for (FXWindow* w = menu.getFirst(); w; w = w->getNext()) {
      FXMenuCommand* command = dynamic_cast<FXMenuCommand*>(w);
      if (!command) continue;
      offered.push_back(command->getText().text());
      if (offered.back() == pick) chosen = command;
    }
    if (chosen) chosen->getTarget()->handle(chosen, FXSEL(SEL_COMMAND, chosen->getSelector()), nullptr);
  }
};

struct TreePopupTest : window_test<popup_ui> {
  void TearDown() override {
    brimlock_tab& tab = win->m_brimlock_tab;
    for (target_map* m : {&tab.m_inode_targets, &tab.m_ext_targets, &tab.m_partial_targets, &tab.m_dir_targets,
                          &tab.m_path_targets, &tab.m_fullname_targets, &tab.m_sig_targets})
      m->clear();
    tab.refresh_table();
    win->close_source();
    window_test::TearDown();
  }
  // A right-button press on item, where the tree shows it.
  void right_click(FXTreeItem* item, const std::string& pick) {
    ASSERT_NE(item, nullptr);
    win->m_tree->makeItemVisible(item);
    win->layout();
    gui_env::pump();
    FXint y = -1;
    for (FXint row = 0; row < win->m_tree->getHeight() && y < 0; ++row)
      if (win->m_tree->getItemAt(40, row) == item) y = row;
    ASSERT_GE(y, 0) << item->getText().text();
    FXEvent event;
    event.win_x = 40;
    event.win_y = y;
    event.root_x = 100;
    event.root_y = 100;
    ui.pick = pick;
    win->handle(win->m_tree, FXSEL(SEL_RIGHTBUTTONPRESS, CVormFX::ID_TREE), &event);
  }
  std::vector<FXTreeItem*> selected() {
    std::vector<FXTreeItem*> out;
    for (FXTreeItem* i = win->m_tree->getFirstItem(); i; i = i->getBelow())
      if (win->m_tree->isItemSelected(i)) out.push_back(i);
    return out;
  }
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    FXTable* table = win->m_brimlock_tab.m_table;
    for (FXint r = 0; r < table->getNumRows(); ++r)
      out.push_back(std::string(table->getItemText(r, 1).text()) + " | " + table->getItemText(r, 3).text());
    return out;
  }
};

TEST_F(TreePopupTest, TheMenuActsOnTheItemUnderThePointer) {
  ASSERT_TRUE(open(nesk_test::image_path("feature.img")));
  FXTreeItem* root = win->m_root_item;
  FXTreeItem* users = expand(child_named(root, "Users"));
  FXTreeItem* hello = child_named(expand(child_named(expand(child_named(users, "alice")), "Documents")), "hello.txt");
  FXTreeItem* bigdir = child_named(root, "bigdir");
  FXTreeItem* hardlink = child_named(root, "hardlink");
  ASSERT_NE(hello, nullptr);
  ASSERT_NE(bigdir, nullptr);
  ASSERT_NE(hardlink, nullptr);

  // A file selected, a folder right-clicked: the folder's menu, for it.
  select(hello);
  win->m_tree->selectItem(hello);
  right_click(bigdir, "Add Directory [no recursion] to analysis.");
  EXPECT_EQ(ui.offered,
            (std::vector<std::string>{
                "Add Directory [no recursion] to analysis.", "Add Directory [recurse 1 level] to analysis.",
                "Add Directory [recurse 2 levels] to analysis.", "Add Directory [recurse all levels] to analysis."}));
  EXPECT_EQ(win->m_tree->getCurrentItem(), bigdir);
  EXPECT_EQ(selected(), std::vector<FXTreeItem*>{bigdir});
  // The tabs show it, as a click would.
  EXPECT_EQ(win->m_shown_record, CVormFX::item_record(bigdir)->m_entry);
  EXPECT_EQ(rows(), std::vector<std::string>{" | /bigdir"});

  // The other way round: the folder selected, the file right-clicked.
  right_click(hello, "Add File to analysis.");
  EXPECT_EQ(ui.offered, std::vector<std::string>{"Add File to analysis."});
  EXPECT_EQ(win->m_tree->getCurrentItem(), hello);
  EXPECT_EQ(selected(), std::vector<FXTreeItem*>{hello});
  EXPECT_EQ(win->m_shown_record, CVormFX::item_record(hello)->m_entry);
  EXPECT_EQ(rows(), (std::vector<std::string>{" | /bigdir",
                                              "/Users/alice/Documents/hello.txt | /Users/alice/Documents/hello.txt"}));

  // A right-click on one of several selected items keeps them all.
  win->m_tree->killSelection();
  select(bigdir);
  win->m_tree->selectItem(bigdir);
  win->m_tree->selectItem(hardlink);
  right_click(hardlink, "");
  EXPECT_EQ(win->m_tree->getCurrentItem(), hardlink);
  EXPECT_EQ(selected(), (std::vector<FXTreeItem*>{bigdir, hardlink}));
  EXPECT_TRUE(ui.messages.empty());
}

// A folder added again with another depth: the row takes the depth asked
// for last, and the script Generate writes carries it alone.
TEST_F(TreePopupTest, AFolderAddedAgainTakesTheNewDepth) {
  ASSERT_TRUE(open(nesk_test::image_path("feature.img")));
  FXTreeItem* extend = child_named(win->m_root_item, "$Extend");
  ASSERT_NE(extend, nullptr);
  const std::string dir = nesk_test::make_temp_dir("folder_depth");
  const struct {
    const char* pick;
    const char* row;   // the row's "Path" column and key
    const char* item;  // the script's -filter_dir item
  } steps[] = {
      {"Add Directory [recurse all levels] to analysis.", "/$Extend\\*? | /$Extend", "/$Extend\\*?"},
      {"Add Directory [no recursion] to analysis.", "/$Extend | /$Extend", "/$Extend"},
      {"Add Directory [recurse 2 levels] to analysis.", "/$Extend\\*2 | /$Extend", "/$Extend\\*2"},
  };
  int n = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.pick);
    right_click(extend, step.pick);
    FXTable* table = win->m_brimlock_tab.m_table;
    ASSERT_EQ(table->getNumRows(), 1);
    EXPECT_EQ(std::string(table->getItemText(0, 0).text()) + " | " + table->getItemText(0, 3).text(), step.row);
    const std::string script = dir + "/script" + std::to_string(n++) + ".txt";
    ui.answers.push_back(choose_file(script));
    send(CVormFX::ID_SAVE_SCRIPT);
    const std::string text = nesk_test::file_contents(script);
    EXPECT_NE(text.find("-filter_dir \"" + std::string(step.item) + "\" "), std::string::npos) << text;
    EXPECT_EQ(text.find("-filter_dir "), text.rfind("-filter_dir ")) << text;
  }
  EXPECT_TRUE(ui.messages.empty());
  std::filesystem::remove_all(dir);
}

}  // namespace
