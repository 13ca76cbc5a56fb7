// The main window in this process, on a private X server.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fileio/text_conversions.h"
#include "gui/display_settings.h"
#include "tests/gui/gui_env.h"
#include "tests/support/test_support.h"
#include "widgets/jx_dialogs.h"

using namespace FX;
using nesk_gui_test::choose_file;
using nesk_gui_test::gui_env;
using nesk_gui_test::scripted_ui;
using nesk_gui_test::window_test;

namespace {

::testing::Environment* const the_env = ::testing::AddGlobalTestEnvironment(new gui_env);

struct WindowTest : window_test<> {
  std::vector<std::string> labels(FXWindow* parent) {
    std::vector<std::string> out;
    for (FXWindow* w = parent->getFirst(); w; w = w->getNext())
      if (FXMenuCaption* c = dynamic_cast<FXMenuCaption*>(w)) out.push_back(c->getText().text());
    return out;
  }
  // Asks the window for the radio's mark, as the toolkit's update pass does.
  bool checked(FXMenuRadio* radio) {
    win->handle(radio, FXSEL(SEL_UPDATE, radio->getSelector()), nullptr);
    return radio->getCheck() == TRUE;
  }
  std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(WindowTest, TitleMenusAndLayout) {
  EXPECT_EQ(std::string(win->getTitle().text()), "nesk - (Korvane)");
  EXPECT_EQ(labels(win->m_menubar.m_bar), (std::vector<std::string>{"File", "Data Format", "Utils", "Help"}));
  EXPECT_TRUE(win->m_menubar.m_help_title->getLayoutHints() & LAYOUT_RIGHT);
  EXPECT_EQ(labels(win->m_menubar.m_format_pane),
            (std::vector<std::string>{"Final output", "Date Format", "Time Resolution"}));
  EXPECT_EQ(labels(win->m_menubar.m_date_pane), (std::vector<std::string>{"mm/dd/yyyy", "dd/mm/yyyy", "yyyy-mm-dd"}));
  EXPECT_EQ(labels(win->m_menubar.m_help_pane), (std::vector<std::string>{"About nesk...", "Readme..."}));
  ASSERT_NE(win->m_splitter, nullptr);
  EXPECT_EQ(win->m_splitter->getFirst(), win->m_tree_frame);
  EXPECT_EQ(win->m_splitter->getFirst()->getNext(), win->m_tab_frame);
  EXPECT_EQ(win->m_tree->getParent(), win->m_tree_frame);
  EXPECT_TRUE(win->m_tabbook->getTabStyle() & TABBOOK_BOTTOMTABS);
  EXPECT_EQ(win->m_viewers.size(), 9u);
  EXPECT_TRUE(win->shown());
  // The mounted-drive commands follow the user's rights.
  EXPECT_EQ(win->m_admin, is_running_as_root());
  EXPECT_EQ(win->m_menubar.m_mounted_command->isEnabled() == TRUE, win->m_admin);
  EXPECT_EQ(win->m_menubar.m_scan_command->isEnabled() == TRUE, win->m_admin);
  // The program folder is the executable's own, never the one argv[0]
  // names.
  EXPECT_EQ(win->m_program_folder, std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
  EXPECT_FALSE(win->m_host_name.empty());
  EXPECT_NE(win->m_progress, nullptr);
}

TEST_F(WindowTest, RadiosStoreTheirPatternsAndOneIsChecked) {
  auto& radios = win->m_menubar.m_radios;
  ASSERT_EQ(radios.size(), 12u);
  auto count_checked = [&](int first, int last) {
    int n = 0;
    for (FXMenuRadio* r : radios)
      if ((int)r->getSelector() >= first && (int)r->getSelector() <= last) n += checked(r);
    return n;
  };
  auto radio = [&](int id) {
    for (FXMenuRadio* r : radios)
      if ((int)r->getSelector() == id) return r;
    return (FXMenuRadio*)nullptr;
  };
  // Defaults.
  EXPECT_TRUE(checked(radio(CVormFX::ID_FORMAT_DEFAULT)));
  EXPECT_TRUE(checked(radio(CVormFX::ID_DATE_YMD)));
  EXPECT_TRUE(checked(radio(CVormFX::ID_TIME_MILLISECONDS)));
  EXPECT_EQ(win->m_date_format, "yyyy-mm-dd");
  EXPECT_EQ(win->m_time_format, "hh:mm:ss.xxx");
  EXPECT_TRUE(win->m_hex_display);

  struct {
    int id;
    const char* date;
    const char* time;
  } steps[] = {
      {CVormFX::ID_DATE_MDY, "mm/dd/yyyy", nullptr},
      {CVormFX::ID_DATE_YMD, "yyyy-mm-dd", nullptr},  // dashes, also after another choice
      {CVormFX::ID_DATE_DMY, "dd/mm/yyyy", nullptr},
      {CVormFX::ID_TIME_SECONDS, nullptr, "hh:mm:ss"},
      {CVormFX::ID_TIME_MICROSECONDS, nullptr, "hh:mm:ss.xxxxxx"},
      {CVormFX::ID_FORMAT_HASHFILE, nullptr, nullptr},
      {CVormFX::ID_FORMAT_CSV, nullptr, nullptr},
  };
  for (auto& s : steps) {
    EXPECT_EQ(win->handle(radio(s.id), FXSEL(SEL_COMMAND, s.id), nullptr), 1);
    if (s.date) {
      EXPECT_EQ(win->m_date_format, s.date);
    }
    if (s.time) {
      EXPECT_EQ(win->m_time_format, s.time);
    }
    EXPECT_TRUE(checked(radio(s.id))) << s.id;
    EXPECT_EQ(count_checked(68, 73), 1);
    EXPECT_EQ(count_checked(74, 76), 1);
    EXPECT_EQ(count_checked(77, 79), 1);
  }
  EXPECT_EQ(win->m_menubar.m_output_format, CVormFX::ID_FORMAT_CSV);
  // Back to the start for the other tests.
  win->handle(radio(76), FXSEL(SEL_COMMAND, 76), nullptr);
  win->handle(radio(78), FXSEL(SEL_COMMAND, 78), nullptr);
  win->handle(radio(68), FXSEL(SEL_COMMAND, 68), nullptr);
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(WindowTest, AboutOnlyFromItsMenuCommand) {
  EXPECT_EQ(win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_ABOUT), nullptr), 0);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(win->handle(win->m_menubar.m_about_command, FXSEL(SEL_COMMAND, CVormFX::ID_ABOUT), nullptr), 1);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "About nesk");
  auto lines = nesk_test::split_lines(ui.messages[0].text);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "nesk - ver: 0.60");
  EXPECT_EQ(lines[1], "Korvane");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6], "This software uses the FOX Toolkit library ver 1.6.47");
  EXPECT_NE(lines[7].find("fox-toolkit.org"), std::string::npos);
  EXPECT_EQ(ui.messages[0].text.back(), '\n');
}

TEST_F(WindowTest, ReadmeStartsTheBrowserWithoutShellOrWaiting) {
  std::string dir = nesk_test::make_temp_dir("browser");
  std::string bin = dir + "/bin";
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  // The fake browser records its arguments and its pid, then stays until told to go.
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\n"
                                      "printf '%s\\n' \"$@\" > "
                                   << dir
                                   << "/args.tmp\n"
                                      "echo $$ > "
                                   << dir
                                   << "/pid\n"
                                      "mv "
                                   << dir << "/args.tmp " << dir
                                   << "/args\n"
                                      "while [ ! -e "
                                   << dir << "/go ]; do sleep 0.05; done\n";
  ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0755), 0);
  std::string work = dir + "/work \"$(touch pwned)\"";
  ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
  std::ofstream(work + "/nesk_readme.htm") << "<html></html>";

  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof(old_cwd)), nullptr);
  std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (bin + ":" + old_path).c_str(), 1);
  ASSERT_EQ(chdir(work.c_str()), 0);
  const std::string old_folder = win->m_program_folder;
  win->m_program_folder = work;

  EXPECT_EQ(win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_README), nullptr), 1);
  // The handler is back while the browser still runs (given two minutes
  // to start on a busy machine).
  std::string args;
  for (int i = 0; i < 12000 && args.empty(); ++i) {
    usleep(10000);
    args = read_file(dir + "/args");
  }
  // The program folder's own readme, its path one argument however it
  // reads to a shell.
  EXPECT_EQ(args, work + "/nesk_readme.htm\n");
  pid_t browser = atoi(read_file(dir + "/pid").c_str());
  ASSERT_GT(browser, 0);
  EXPECT_EQ(kill(browser, 0), 0) << "the browser should still run";
  std::ofstream(dir + "/go") << "";
  EXPECT_NE(access((work + "/pwned").c_str(), F_OK), 0);
  EXPECT_TRUE(ui.messages.empty());

  // No readme anywhere: an error box, nothing started.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  win->m_program_folder = dir + "/nothing";
  EXPECT_EQ(win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_README), nullptr), 1);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Error");
  EXPECT_EQ(ui.messages[0].text, "Can't find readme file");

  ASSERT_EQ(chdir(old_cwd), 0);
  setenv("PATH", old_path.c_str(), 1);
  win->m_program_folder = old_folder;
}

TEST_F(WindowTest, XdndSourceDropOpensTheImage) {
  win->close_source();
  win->m_source_paths.clear();
  const std::string image = nesk_test::image_path("feature.img");
  const std::string uri = "file://" + image + "\r\n";
  gui_env::pump();
  std::string window_id = std::to_string(win->id());
  std::string script = std::string(NESK_SOURCE_DIR) + "/tests/gui/xdnd_source.py";
  pid_t source = fork();
  ASSERT_GE(source, 0);
  if (source == 0) {
    execl("/usr/bin/python3", "python3", script.c_str(), window_id.c_str(), uri.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = -1;
  // Serve the window until the source is done: it gives up by itself when
  // an answer it waits for is two minutes late.
  bool done = false;
  for (int i = 0; i < 600000 && !done; ++i) {
    gui_env::app->runWhileEvents();
    done = waitpid(source, &status, WNOHANG) == source;
    if (!done) usleep(1000);
  }
  if (!done) {
    kill(source, SIGKILL);
    waitpid(source, &status, 0);
  }
  gui_env::app->runWhileEvents();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the source got no XdndStatus/XdndFinished";
  EXPECT_EQ(gui_env::app->received_text(), uri);
  EXPECT_EQ(win->m_source_paths, (std::vector<std::wstring>{utf8_to_wide(image)}));
  EXPECT_NE(win->m_ntfs, nullptr);
  EXPECT_EQ(win->m_source_text, image);
  EXPECT_TRUE(ui.messages.empty());
  win->close_source();
}

TEST_F(WindowTest, RefusedDropIsReported) {
  win->m_source_paths.clear();
  for (std::string text : {"http://example.com/x.img", "file://elsewhere/x.img"}) {
    ui.messages.clear();
    EXPECT_EQ(win->handle(gui_env::app, FXSEL(SEL_DND_DROP, 0), &text), 1);
    ASSERT_EQ(ui.messages.size(), 1u) << text;
    EXPECT_EQ(ui.messages[0].caption, "Warning");
    EXPECT_NE(ui.messages[0].text.find(text), std::string::npos);
  }
  EXPECT_TRUE(win->m_source_paths.empty());
}

TEST_F(WindowTest, DialogsThroughTheModalLayer) {
  // ask_text: the typed text comes back.
  ui.answers.push_back([](FXDialogBox& d) {
    nesk_gui_test::find_child<FXTextField>(&d)->setText("0x1234");
    return 1u;
  });
  std::string text;
  EXPECT_TRUE(jx_fox::ask_text(text, win, "Show inode", "Inode:"));
  EXPECT_EQ(text, "0x1234");
  EXPECT_FALSE(jx_fox::ask_text(text, win, "Show inode", "Inode:"));  // cancelled
  EXPECT_EQ(text, "");

  // ask_choice with fewer values than entries uses the indices.
  ui.answers.push_back([](FXDialogBox& d) {
    nesk_gui_test::find_child<FXComboBox>(&d)->setCurrentItem(2);
    return 1u;
  });
  long64 value = -1;
  EXPECT_TRUE(jx_fox::ask_choice(text, value, win, "Volumes", "Offset", {"a", "b", "c"}, {10, 20}));
  EXPECT_EQ(value, 2);
  EXPECT_EQ(text, "c");
  ui.answers.push_back([](FXDialogBox& d) {
    nesk_gui_test::find_child<FXComboBox>(&d)->setCurrentItem(1);
    return 1u;
  });
  EXPECT_TRUE(jx_fox::ask_choice(text, value, win, "Volumes", "Offset", {"a", "b"}, {1048576, 1LL << 40}));
  EXPECT_EQ(value, 1LL << 40);

  // The text window's "Dump to file" hands the name the save dialog gives
  // to the window, which writes (the dialog writes nothing).
  std::string dir = nesk_test::make_temp_dir("dump");
  std::string target = dir + "/report.txt";
  std::vector<std::string> handed;
  const auto save = [&handed](const std::string& path) { handed.push_back(path); };
  ui.answers.push_back([](FXDialogBox&) { return 1u; });
  ui.answers.push_back(choose_file(target));
  ui.dialog_titles.clear();
  EXPECT_TRUE(jx_fox::show_text_dialog_with_save(win, "Report", "line 1\nline 2\n", true, true, save));
  EXPECT_EQ(ui.dialog_titles, (std::vector<std::string>{"Report", "Save File"}));
  EXPECT_EQ(handed, std::vector<std::string>{target});
  EXPECT_FALSE(nesk_test::path_exists(target));
  EXPECT_TRUE(jx_fox::show_text_dialog_with_save(win, "Report", "x", false, true, save));  // dismissed
  ui.answers.push_back([](FXDialogBox&) { return 1u; });
  EXPECT_FALSE(jx_fox::show_text_dialog_with_save(win, "Report", "x", false, true, save));  // no name chosen
  EXPECT_EQ(handed.size(), 1u);

  // The file dialog keeps the chosen file's folder.
  ui.answers.push_back(choose_file(dir + "/img.dd"));
  std::string file, folder;
  EXPECT_TRUE(jx_fox::run_file_dialog(file, folder, win, true));
  EXPECT_EQ(file, dir + "/img.dd");
  EXPECT_EQ(folder, dir);
  EXPECT_FALSE(jx_fox::run_file_dialog(file = "", folder, nullptr, true));
  std::filesystem::remove_all(dir);
}

// The file dialogs hand back the bytes typed into their name field, for the
// kernel to resolve: a ".." after a link is not taken away as text (the
// toolkit's own answer would be the name beside the link, not in the
// link's parent), a relative name lies in the dialog's folder, and the
// names of several in double quotes are each taken as typed.
TEST_F(WindowTest, FileDialogsHandBackWhatWasTyped) {
  const std::string dir = nesk_test::make_temp_dir("typed");
  std::filesystem::create_directories(dir + "/real/sub");
  ASSERT_EQ(symlink("real/sub", (dir + "/lnk").c_str()), 0);
  const auto type = [](const std::string& text, const std::string& directory) {
    return [text, directory](FXDialogBox& d) -> FXuint {
      FXFileDialog& dialog = dynamic_cast<FXFileDialog&>(d);
      if (!directory.empty()) dialog.setDirectory(directory.c_str());
      jx_fox::file_name_field(dialog)->setText(text.c_str());
      return 1;
    };
  };
  const struct {
    const char* what;
    std::string typed, directory;
    std::vector<std::string> single, several;  // run_file_dialog's, run_multi_open_dialog's (multiple)
  } cases[] = {
      {"a .. after a link", dir + "/lnk/../ev.img", "", {dir + "/lnk/../ev.img"}, {dir + "/lnk/../ev.img"}},
      {"a relative name", "lnk/../ev.img", dir, {dir + "/lnk/../ev.img"}, {dir + "/lnk/../ev.img"}},
      {"blanks and doubled slashes", " a//b/./c ", dir, {dir + "/ a//b/./c "}, {dir + "/ a//b/./c "}},
      {"names in double quotes",
       "\"x.img\" \"/abs/y.img\"",
       dir,
       {dir + "/\"x.img\" \"/abs/y.img\""},
       {dir + "/x.img", "/abs/y.img"}},
      {"nothing typed", "", dir, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file, folder;
    ui.answers.push_back(type(c.typed, c.directory));
    EXPECT_EQ(jx_fox::run_file_dialog(file, folder, win, false), !c.single.empty());
    EXPECT_EQ(file, c.single.empty() ? std::string() : c.single[0]);
    for (const bool multiple : {false, true}) {
      std::vector<std::string> names;
      ui.answers.push_back(type(c.typed, c.directory));
      EXPECT_EQ(jx_fox::run_multi_open_dialog(names, folder, win, multiple), !c.single.empty());
      EXPECT_EQ(names, multiple ? c.several : c.single);
    }
  }
  // The dialogs make nothing.
  EXPECT_EQ(nesk_test::tree_of(dir), (std::vector<std::string>{"/lnk", "/real", "/real/sub"}));
  std::filesystem::remove_all(dir);
}

// OK, Return in the name field and a double click on a listed file give
// the one answer the kernel gives the name: to open, a name that is not
// there is refused and the dialog stays; to save, a name is taken when its
// folder is there; a folder is entered, except in a folder dialog, which
// takes it, and takes the folder shown when no name is typed.
TEST_F(WindowTest, FileDialogsAnswerOkAsReturn) {
  const std::string dir = nesk_test::make_temp_dir("answer_ok");
  std::filesystem::create_directories(dir + "/sub");
  std::ofstream(dir + "/there.img") << "x";
  enum class dialog_kind { open, open_one, save, folder };
  enum class press { ok, enter, double_click };
  // Types the name in the dialog showing dir and presses; the dialog is
  // taken when the press closed it.
  std::string shown_after;
  const auto answer = [&](const std::string& typed, press how) {
    return [&, typed, how](FXDialogBox& d) -> FXuint {
      FXFileDialog& dialog = dynamic_cast<FXFileDialog&>(d);
      dialog.setDirectory(dir.c_str());
      FXTextField* field = jx_fox::file_name_field(dialog);
      FXFileSelector* selector = nesk_gui_test::find_child<FXFileSelector>(&dialog);
      if (!field || !selector) {
        ADD_FAILURE() << "no name field or selector";
        return 0;
      }
      field->setText(typed.c_str());
      dialog.show();
      if (how == press::ok) {
        FXButton* ok = selector->acceptButton();
        ok->getTarget()->handle(ok, FXSEL(SEL_COMMAND, ok->getSelector()), (void*)1);
      } else if (how == press::enter) {
        field->getTarget()->handle(field, FXSEL(SEL_COMMAND, field->getSelector()), (void*)field->getText().text());
      } else {
        // The toolkit's own road: a click puts the file's name in the
        // field, a double click sends it on as the accept button.
        FXFileList* list = nesk_gui_test::find_child<FXFileList>(selector);
        FXint at = -1;
        for (FXint i = 0; list && i < list->getNumItems(); ++i)
          if (list->getItemFilename(i) == typed.c_str()) at = i;
        if (at < 0) {
          ADD_FAILURE() << typed << " is not listed";
          return 0;
        }
        field->setText(FXString::null);
        list->selectItem(at, TRUE);
        selector->handle(list, FXSEL(SEL_DOUBLECLICKED, FXFileSelector::ID_FILELIST), (void*)(FXival)at);
      }
      shown_after = dialog.getDirectory().text();
      return dialog.shown() ? 0 : 1;
    };
  };
  const struct {
    const char* what;
    dialog_kind kind;
    const char* typed;
    press how;
    std::string file;  // empty: refused or entered, the dialog stays
    std::string directory;
  } cases[] = {
      {"open a name that is there", dialog_kind::open, "there.img", press::ok, dir + "/there.img", dir},
      {"open a name that is not there", dialog_kind::open, "nothere.img", press::ok, "", dir},
      {"open a name that is not there, Return", dialog_kind::open, "nothere.img", press::enter, "", dir},
      {"open one a name that is not there", dialog_kind::open_one, "nothere.img", press::ok, "", dir},
      {"open one a name that is there", dialog_kind::open_one, "there.img", press::enter, dir + "/there.img", dir},
      {"open a folder", dialog_kind::open, "sub", press::ok, "", dir + "/sub"},
      {"open a listed file", dialog_kind::open, "there.img", press::double_click, dir + "/there.img", dir},
      {"open one a listed file", dialog_kind::open_one, "there.img", press::double_click, dir + "/there.img", dir},
      {"save a new name", dialog_kind::save, "new.img", press::ok, dir + "/new.img", dir},
      {"save in no folder", dialog_kind::save, "nodir/new.img", press::ok, "", dir},
      {"save nothing", dialog_kind::save, "", press::ok, "", dir},
      {"a folder typed", dialog_kind::folder, "sub", press::ok, dir + "/sub", dir},
      {"the folder shown", dialog_kind::folder, "", press::ok, dir, dir},
      {"the folder shown, Return", dialog_kind::folder, "", press::enter, dir, dir},
      {"a file in a folder dialog", dialog_kind::folder, "there.img", press::ok, "", dir},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file, folder;
    std::vector<std::string> names;
    ui.answers.push_back(answer(c.typed, c.how));
    bool taken = false;
    switch (c.kind) {
      case dialog_kind::open:
        taken = jx_fox::run_file_dialog(file, folder, win, true);
        break;
      case dialog_kind::open_one:
        taken = jx_fox::run_multi_open_dialog(names, folder, win, false);
        if (!names.empty()) file = names[0];
        break;
      case dialog_kind::save:
        taken = jx_fox::run_file_dialog(file, folder, win, false);
        break;
      case dialog_kind::folder:
        taken = jx_fox::run_file_dialog(file, folder, win, true, "Select Results Directory", nullptr, true);
        break;
    }
    EXPECT_EQ(taken, !c.file.empty());
    EXPECT_EQ(file, c.file);
    EXPECT_EQ(shown_after, c.directory);
  }
  // The dialogs make nothing.
  EXPECT_EQ(nesk_test::tree_of(dir), (std::vector<std::string>{"/sub", "/there.img"}));
  std::filesystem::remove_all(dir);
}

}  // namespace
