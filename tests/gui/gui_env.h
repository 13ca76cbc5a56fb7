// The window tests' world: a private X server, one application object and
// one main window for the whole test program, and a modal layer that answers
// dialogs from a script and records every message box.
#pragma once

#include <fx.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "gui/CVormFX.h"
#include "gui/nesk_icons.h"
#include "widgets/jx_dialogs.h"
#include "widgets/jx_fxapp.h"
#include "widgets/jx_modal.h"

namespace nesk_gui_test {

struct recorded_message {
  std::string caption;
  std::string text;
};

class scripted_ui : public jx_fox::modal_ui {
 public:
  std::vector<recorded_message> messages;
  std::vector<std::string> dialog_titles;
  // Answers the next dialogs in turn; a missing answer cancels.
  std::vector<std::function<FX::FXuint(FX::FXDialogBox&)>> answers;

  FX::FXuint message_box(FX::FXWindow*, jx_fox::message_kind, FX::FXuint, const std::string& caption,
                         const std::string& text) override {
    messages.push_back({caption, text});
    return FX::MBOX_CLICKED_OK;
  }
  FX::FXuint run_modal(FX::FXDialogBox& dialog, FX::FXuint) override {
    dialog_titles.push_back(dialog.getTitle().text());
    if (answers.empty()) return 0;
    auto answer = answers.front();
    answers.erase(answers.begin());
    return answer(dialog);
  }
};

// The children of a tree item, their labels, and the child whose label is
// "name (N)".
inline std::vector<FX::FXTreeItem*> children(FX::FXTreeItem* item) {
  std::vector<FX::FXTreeItem*> out;
  for (FX::FXTreeItem* c = item ? item->getFirst() : nullptr; c; c = c->getNext()) out.push_back(c);
  return out;
}

inline std::vector<std::string> child_labels(FX::FXTreeItem* item) {
  std::vector<std::string> out;
  for (FX::FXTreeItem* c : children(item)) out.push_back(c->getText().text());
  return out;
}

inline FX::FXTreeItem* child_named(FX::FXTreeItem* item, const std::string& name) {
  for (FX::FXTreeItem* c : children(item)) {
    const std::string label = c->getText().text();
    if (label.compare(0, name.size() + 2, name + " (") == 0) return c;
  }
  return nullptr;
}

// The first widget of type W below a window (depth first).
template <class W>
W* find_child(FX::FXWindow* parent, int skip = 0) {
  for (FX::FXWindow* w = parent->getFirst(); w; w = w->getNext()) {
    if (W* hit = dynamic_cast<W*>(w)) {
      if (skip-- == 0) return hit;
    }
    if (W* deeper = find_child<W>(w, 0)) {
      if (skip-- == 0) return deeper;
    }
  }
  return nullptr;
}

// What a user sets in the window and keeps from one use to the next: the
// walker tab's times, results folder, options and rows, the data formats,
// the choices of the vol data and plix tabs, the program folder and host
// name, and the working folder. One text, a
// line a value.
inline std::string window_settings(CVormFX* win) {
  const brimlock_tab& tab = win->m_brimlock_tab;
  std::string out = "start time: " + std::string(tab.m_start_time.text()) + "\n";
  out += "stop time: " + std::string(tab.m_stop_time.text()) + "\n";
  out += "results folder: " + std::string(tab.m_results_folder.text()) + "\n";
  out += "options:";
  for (byte option : {tab.m_copy_files, tab.m_append_bin, tab.m_copy_sparse, tab.m_raw, tab.m_cluster_runs, tab.m_md5,
                      tab.m_record_offset})
    out += " " + std::to_string(int(option));
  out += "\nsearches: " + std::to_string(tab.m_name_ext_search) + " " + std::to_string(tab.m_sig_search) + "\n";
  out += "rows:";
  for (const target_map* m :
       {&tab.m_inode_targets, &tab.m_dir_inode_targets, &tab.m_ext_targets, &tab.m_partial_targets, &tab.m_dir_targets,
        &tab.m_path_targets, &tab.m_fullname_targets, &tab.m_sig_targets})
    out += " " + std::to_string(m->size());
  out += "\ntable rows: " + std::to_string(tab.m_rows.size()) + "\n";
  out += "output format: " + std::to_string(win->m_menubar.m_output_format) + "\n";
  out += "date and time formats: " + win->m_date_format + " " + win->m_time_format + "\n";
  out += "hex display: " + std::to_string(win->m_hex_display) + "\n";
  out += "scan mode, basis, unit: " + std::to_string(int(win->m_vol_data_tab.m_scan_mode)) + " " +
         std::to_string(int(win->m_vol_data_tab.m_basis)) + " " + std::to_string(int(win->m_vol_data_tab.m_unit)) +
         "\n";
  out += "plix entries: " + std::to_string(int(win->m_plix_tab.m_choice)) + "\n";
  out += "program folder: " + win->m_program_folder + "\n";
  out += "host name: " + win->m_host_name + "\n";
  char cwd[4096];
  out += "working folder: " + std::string(getcwd(cwd, sizeof cwd) ? cwd : "?") + "\n";
  return out;
}

// Every test leaves the window's settings as it found them: one that leaves
// a setting changed fails here, naming it, instead of a later test that
// meets the setting failing for no reason of its own (as happens when the
// whole program runs, not one test of it alone).
class settings_kept : public ::testing::EmptyTestEventListener {
 public:
  CVormFX* window = nullptr;
  std::string before;

  void OnTestStart(const ::testing::TestInfo&) override {
    if (window) before = window_settings(window);
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (!window) return;
    const std::string now = window_settings(window);
    EXPECT_EQ(now, before) << "the test left the window's settings changed";
  }
};

// What the walker tab shows as the window is built, before any source
// (the tests share one window, so only the first test could see it).
struct built_tab {
  int table_rows = 0;
  bool add_files = false, spawn = false, add_text = false;  // enabled
};

class gui_env : public ::testing::Environment {
 public:
  static inline jx_fox::jx_fxapp* app = nullptr;
  static inline CVormFX* window = nullptr;
  static inline pid_t xserver = 0;
  static inline built_tab built;

  void SetUp() override {
    start_xserver();
    static char arg0[] = "/opt/nesk-test/bin/nesk";
    static char* argv[] = {arg0, nullptr};
    int argc = 1;
    app = new jx_fox::jx_fxapp("nesk", "Vantrel, LLC");
    app->init(argc, argv, TRUE);
    icon = new FX::FXGIFIcon(app, nesk_icons::app_gif);
    mini = new FX::FXBMPIcon(app, nesk_icons::mini_bmp);
    icon->create();
    mini->create();
    window = new CVormFX(app, icon, mini, argv, argc);
    app->create();
    pump();
    const brimlock_tab& tab = window->m_brimlock_tab;
    built = {tab.m_table->getNumRows(), tab.m_add_files_button->isEnabled() == TRUE,
             tab.m_spawn_button->isEnabled() == TRUE, tab.m_add_text_button->isEnabled() == TRUE};
    kept = new settings_kept;
    kept->window = window;
    ::testing::UnitTest::GetInstance()->listeners().Append(kept);
  }

  void TearDown() override {
    if (kept) kept->window = nullptr;  // the listeners own it
    jx_fox::set_modal_ui(nullptr);
    delete icon;
    delete mini;
    delete app;  // takes the window with it
    app = nullptr;
    window = nullptr;
    if (xserver > 0) {
      kill(xserver, SIGTERM);
      waitpid(xserver, nullptr, 0);
    }
  }

  // Serves events and timers until the window's job has finished (and its
  // finish has run); false when it still runs after the limit.
  static bool wait_for_job(CVormFX* window, int seconds = 120) {
    for (int i = 0; i < seconds * 200 && window->m_busy; ++i) {
      app->runWhileEvents();
      usleep(5000);
    }
    return !window->m_busy;
  }

  // Handles whatever events are waiting.
  static void pump() {
    for (int i = 0; i < 20; ++i) {
      app->runWhileEvents();
      usleep(2000);
    }
  }

 private:
  settings_kept* kept = nullptr;
  FX::FXIcon* icon = nullptr;
  FX::FXIcon* mini = nullptr;

  static void start_xserver() {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xserver = fork();
    ASSERT_GE(xserver, 0);
    if (xserver == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    setenv("DISPLAY", (":" + number).c_str(), 1);
  }
};

// An answer for a file dialog: name typed into its name field as a user
// types it (the dialog's own setFilename would simplify it as text first),
// the dialog accepted.
inline std::function<FX::FXuint(FX::FXDialogBox&)> choose_file(const std::string& name) {
  return [name](FX::FXDialogBox& d) -> FX::FXuint {
    jx_fox::file_name_field(dynamic_cast<FX::FXFileDialog&>(d))->setText(name.c_str());
    return 1;
  };
}

// The fixture of the window tests: the program's one window (from the
// environment), the scripted answers of its boxes and dialogs (UI), and
// the steps most tests take on the window. A test starts with no job
// marked as running; a fixture that adds to SetUp calls this one first
// and stops when it failed.
template <class UI = scripted_ui>
struct window_test : ::testing::Test {
  UI ui;
  CVormFX* win = nullptr;

  void SetUp() override {
    win = gui_env::window;
    ASSERT_NE(win, nullptr);
    jx_fox::set_modal_ui(&ui);
    win->m_busy = false;
  }
  void TearDown() override { jx_fox::set_modal_ui(nullptr); }

  bool open(const std::string& image, ulong64 offset = 0, int type = CVormFX::SOURCE_IMAGE) {
    return win->open_data_source({utf8_to_wide(image)}, offset, type);
  }
  FX::FXTreeItem* expand(FX::FXTreeItem* item) {
    EXPECT_NE(item, nullptr);
    if (item) win->m_tree->expandTree(item, TRUE);
    return item;
  }
  // Selects item as a click in the tree does.
  void select(FX::FXTreeItem* item) {
    ASSERT_NE(item, nullptr);
    win->m_tree->setCurrentItem(item, FALSE);
    win->handle(win->m_tree, FXSEL(FX::SEL_COMMAND, CVormFX::ID_TREE), item);
  }
  void send(FX::FXuint id, void* data = nullptr) { win->handle(win, FXSEL(FX::SEL_COMMAND, id), data); }
};

}  // namespace nesk_gui_test
