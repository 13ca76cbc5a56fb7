// The walker tab's table is the script: rows added through the window (the
// "Add Search String" dialog, picks in the tree, the category boxes) are
// saved with "Generate\nScript", the walker runs the saved script, and the
// targets it reads from it are the rows, one for one. Rows and values the
// walker would refuse are refused by the window, with the walker's reason;
// the run folder is named after the source the script walks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "util/text_case.h"
#include "report/walker_words.h"
#include "tests/gui/gui_env.h"
#include "tests/support/test_support.h"
#include "walk/engine_options.h"

using namespace FX;
using nesk_gui_test::child_named;
using nesk_gui_test::choose_file;
using nesk_gui_test::find_child;
using nesk_gui_test::window_test;

namespace {

typedef std::vector<std::string> target_list;  // "OPTION item", sorted

// The options whose items are search targets.
const char* const TARGET_OPTIONS[] = {"-filter_ext", "-filter_name",  "-filter_fullname",  "-filter_file",
                                      "-filter_dir", "-filter_inode", "-filter_dir_inode", "-filter_sig"};

std::string inode_of(const std::string& image, const std::string& path) {
  std::string out;
  EXPECT_EQ(nesk_test::run_oracle_cached({"ifind", "-n", path, image}, out), 0) << path;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The targets the walker reads from the script at path: its own gathering of
// the script's words, each target option's value split as its options split
// lists, lower-cased (the walker compares them without regard to case).
target_list script_targets(const std::string& path) {
  std::vector<walker_word> words;
  std::string why;
  EXPECT_TRUE(gather_walker_words({"-script", path}, words, why)) << why;
  target_list out;
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    const std::string& option = words[i].text;
    if (std::find(std::begin(TARGET_OPTIONS), std::end(TARGET_OPTIONS), option) == std::end(TARGET_OPTIONS)) continue;
    std::vector<std::wstring> items;
    EXPECT_TRUE(split_option_list(items, utf8_to_wide(words[i + 1].text), why)) << why;
    for (std::wstring item : items) out.push_back(option + " " + wide_to_utf8(to_lower_w(item)));
    ++i;
  }
  std::sort(out.begin(), out.end());
  return out;
}

target_list sorted(target_list list) {
  std::sort(list.begin(), list.end());
  return list;
}

struct BrimlockRowsTest : window_test<> {
  brimlock_tab* tab = nullptr;
  std::string dir, image, walker;

  void SetUp() override {
    window_test::SetUp();
    if (HasFatalFailure()) return;
    tab = &win->m_brimlock_tab;
    dir = nesk_test::make_temp_dir("rows");
    image = nesk_test::image_path("targets.img");
    walker = NESK_WALKER;
    tab->m_results_folder = (dir + "/results").c_str();
  }
  void TearDown() override {
    clear_rows();
    tab->m_results_folder = "./NESK_Results/";
    tab->m_start_time = "00/00/0000 00:00:00";
    tab->m_stop_time = "01/01/2100 00:00:00";
    win->m_busy = false;
    win->close_source();
    win->m_source_text.clear();
    win->m_source_name.clear();
    std::filesystem::remove_all(dir);
    window_test::TearDown();
  }
  void clear_rows() {
    for (target_map* m : {&tab->m_inode_targets, &tab->m_ext_targets, &tab->m_partial_targets, &tab->m_dir_targets,
                          &tab->m_path_targets, &tab->m_fullname_targets, &tab->m_sig_targets})
      m->clear();
    tab->m_name_ext_search = tab->m_sig_search = false;
    tab->refresh_table();
  }

  // Types text with the dialog's option through "Add Text\nSearch".
  void type_row(const std::string& text, FXint option) {
    ui.answers.push_back([=](FXDialogBox& d) -> FXuint {
      find_child<FXTextField>(&d)->setText(text.c_str());
      find_child<FXComboBox>(&d)->setCurrentItem(option);
      return 1;
    });
    send(CVormFX::ID_ADD_TEXT_SEARCH);
  }
  // Picks the tree item at path (names from the root) with command id.
  void pick(const std::vector<std::string>& path, FXuint id) {
    FXTreeItem* item = win->m_root_item;
    for (const std::string& name : path) item = child_named(expand(item), name);
    ASSERT_NE(item, nullptr);
    win->m_tree->killSelection();
    win->m_tree->selectItem(item);
    send(id);
    win->m_tree->killSelection();
  }
  // Checks the box of a category as a click does.
  void check_category(FXuint id) {
    FXCheckButton* box = nullptr;
    for (FXCheckButton* b : tab->m_sig_boxes)
      if (b->getSelector() == id) box = b;
    for (FXWindow* w = tab->m_name_ext_group->getFirst(); w && !box; w = w->getNext())
      if (w->getSelector() == id) box = dynamic_cast<FXCheckButton*>(w);
    ASSERT_NE(box, nullptr) << id;
    // The box shows the mark the window's update pass gives it (unchecked
    // with the rows cleared) before it is clicked, as on the screen.
    win->handle(box, FXSEL(SEL_UPDATE, id), nullptr);
    ASSERT_FALSE(box->getCheck()) << id;
    box->setCheck(TRUE, TRUE);
  }

  // "Generate\nScript" into a new file; its path, or empty when the window
  // refused (the message is in ui.messages).
  std::string generate(const std::string& name) {
    const std::string path = dir + "/" + name;
    ui.answers.push_back(choose_file(path));
    send(CVormFX::ID_SAVE_SCRIPT);
    return std::filesystem::exists(path) ? path : std::string();
  }
  // Generates, runs the walker on the script (status 0 or 2) and gives the
  // targets the walker reads from it.
  target_list generate_and_run(const std::string& name) {
    const std::string path = generate(name);
    EXPECT_FALSE(path.empty());
    EXPECT_TRUE(ui.messages.empty()) << ui.messages[0].text;
    if (path.empty()) return {};
    std::string out, err;
    const int status = nesk_test::run_program({walker, "-script", path}, out, err);
    EXPECT_TRUE(status == 0 || status == 2) << status << "\n" << err << nesk_test::file_contents(path);
    return script_targets(path);
  }
};

TEST_F(BrimlockRowsTest, EveryKindOfRowIsItsTargetInTheScript) {
  ASSERT_TRUE(open(image));
  const std::string test_txt = inode_of(image, "test.txt"), stream_file = inode_of(image, "data/stream.txt");
  const std::string sub1 = inode_of(image, "top/sub1"), data = inode_of(image, "data");
  // Rows of two kinds that share their text are two targets.
  type_row("txt", 0);
  type_row(".TXT", 1);
  type_row("txt", 1);
  type_row("\\Users\\bob\\mail.eml", 2);
  type_row(test_txt, 3);
  type_row(stream_file + ":EXTRA", 3);
  type_row("\\Users\\alice", 4);
  type_row("\\Users\\*?", 4);
  type_row(sub1, 5);
  type_row(data + ":Extra", 5);
  pick({"top", "a.txt"}, 165);
  pick({"top"}, 167);
  ASSERT_TRUE(ui.messages.empty()) << ui.messages[0].text;
  EXPECT_EQ(tab->m_table->getNumRows(), 12);
  EXPECT_EQ(generate_and_run("rows.txt"),
            sorted({"-filter_ext txt", "-filter_name .txt", "-filter_name txt", "-filter_file \\users\\bob\\mail.eml",
                    "-filter_inode " + test_txt, "-filter_inode " + stream_file + ":extra",
                    "-filter_dir \\users\\alice", "-filter_dir \\users\\*?", "-filter_dir_inode " + sub1,
                    "-filter_dir_inode " + data + ":extra", "-filter_file /top/a.txt", "-filter_dir /top\\*1"}));
}

TEST_F(BrimlockRowsTest, EveryCategoryIsItsTargetsInTheScript) {
  ASSERT_TRUE(open(image));
  const target_list system_files = {
      "-filter_ext etl",
      "-filter_ext evtx",
      "-filter_ext evt",
      "-filter_ext edb",
      "-filter_ext sdb",
      "-filter_name setupapi",
      "-filter_fullname pagefile.sys",
      "-filter_fullname hiberfil.sys",
      "-filter_fullname software",
      "-filter_fullname system",
      "-filter_fullname security",
      "-filter_fullname bbi",
      "-filter_fullname elam",
      "-filter_fullname drivers",
      "-filter_fullname components",
      "-filter_fullname bcd-template",
      "-filter_fullname amcache.hve",
      "-filter_fullname ntuser.dat",
      "-filter_fullname usrclass.dat",
      "-filter_file $boot",
      "-filter_file $mft",
      "-filter_file $logfile",
      "-filter_file $extend\\$usnjrnl:$j",
  };
  struct category {
    FXuint id;
    target_list targets;
  } categories[] = {
      {131, {"-filter_ext pf"}},
      {132, {"-filter_ext lnk", "-filter_name destinations-ms"}},
      {133, {"-filter_fullname index.dat"}},
      {134, {"-filter_name thumbcache", "-filter_fullname thumbs.db"}},
      {135,
       {"-filter_ext doc", "-filter_ext xls", "-filter_ext ppt", "-filter_ext docx", "-filter_ext xlsx",
        "-filter_ext pptx", "-filter_ext pdf"}},
      {136, {"-filter_ext eml", "-filter_ext pst"}},
      {137,
       {"-filter_ext bmp", "-filter_ext gif", "-filter_ext png", "-filter_ext jpg", "-filter_ext jpeg",
        "-filter_ext tiff"}},
      {138,
       {"-filter_ext aac", "-filter_ext aiff", "-filter_ext amr", "-filter_ext avi", "-filter_ext m4a",
        "-filter_ext m4v", "-filter_ext mov", "-filter_ext mp4", "-filter_ext qt", "-filter_ext wav"}},
      {139, system_files},
      {141, {"-filter_dir \\$recycle.bin\\*?", "-filter_dir \\recycler\\*?"}},
      {143, {"-filter_sig lnk"}},
      {144, {"-filter_sig evt"}},
      {145, {"-filter_sig hive"}},
      {146, {"-filter_sig sqlite"}},
      {147, {"-filter_sig mz"}},
      {149, {"-filter_sig lnk", "-filter_sig evt", "-filter_sig hive", "-filter_sig sqlite", "-filter_sig mz"}},
  };
  target_list every_name;
  for (const category& c : categories) {
    SCOPED_TRACE(c.id);
    if (c.id < 143) every_name.insert(every_name.end(), c.targets.begin(), c.targets.end());
    clear_rows();
    check_category(c.id);
    EXPECT_EQ(size_t(tab->m_table->getNumRows()), c.targets.size());
    EXPECT_EQ(generate_and_run("category_" + std::to_string(c.id) + ".txt"), sorted(c.targets));
  }
  // "All of the above": the rows of every name category, and nothing else.
  clear_rows();
  check_category(142);
  EXPECT_EQ(size_t(tab->m_table->getNumRows()), every_name.size());
  EXPECT_EQ(generate_and_run("category_142.txt"), sorted(every_name));
}

// A row the walker would refuse is refused when it is added (or edited),
// with the walker's reason, and the table keeps what it had; a time the
// walker would refuse stops Generate, and nothing is written.
TEST_F(BrimlockRowsTest, WhatTheWalkerRefusesIsRefusedByTheTab) {
  ASSERT_TRUE(open(image));
  struct refused_row {
    std::string text;
    FXint option;
    std::string message;
  } rows[] = {
      {"abc", 3,
       "the search target [abc] is refused by brimlock32:\n-filter_inode \"abc\": not a record number; expected "
       "-filter_inode N[:STREAM][,...] (N a record number: decimal, or hexadecimal after 0x)"},
      {"", 3,
       "the search target [] is refused by brimlock32:\n-filter_inode \"\": no record number; expected -filter_inode "
       "N[:STREAM][,...] (N a record number: decimal, or hexadecimal after 0x)"},
      // Read as the script gives it: one item, quoted for its comma.
      {"12,13", 5,
       "the search target [12,13] is refused by brimlock32:\n-filter_dir_inode \"\"12,13\"\": \"12,13\" is not a "
       "record number; expected -filter_dir_inode N[:STREAM][,...] (N a record number: decimal, or hexadecimal after "
       "0x)"},
      {"", 0,
       "the search target [] is refused by brimlock32:\n-filter_ext \"\": no item; expected -filter_ext EXT[,...]"},
      {".", 0,
       "the search target [.] is refused by brimlock32:\n-filter_ext \".\": [.] is no extension: an extension loses "
       "its dots, and nothing is left; expected -filter_ext EXT[,...]"},
      {"", 1,
       "the search target [] is refused by brimlock32:\n-filter_name \"\": no item; expected -filter_name PART[,...]"},
      {"", 2,
       "the search target [] is refused by brimlock32:\n-filter_file \"\": no item; expected -filter_file "
       "PATH[:STREAM[:TYPE]][,...]"},
      {"", 4,
       "the search target [] is refused by brimlock32:\n-filter_dir \"\": no folder; expected -filter_dir "
       "PATH[\\*N|\\*|\\*?][,...]"},
      {"\\Users\\*x", 4,
       "the search target [\\Users\\*x] is refused by brimlock32:\n-filter_dir \"\\Users\\*x\": the depth \"x\" of "
       "\"\\Users\\*x\" is not a number; expected -filter_dir PATH[\\*N|\\*|\\*?][,...]"},
      {"a\nb", 1, "the search target [a\nb] holds a line break, which a walker script cannot carry"},
  };
  type_row("log", 0);
  for (const refused_row& r : rows) {
    SCOPED_TRACE(r.text + " as " + std::to_string(r.option));
    ui.messages.clear();
    type_row(r.text, r.option);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "Error");
    EXPECT_EQ(ui.messages[0].text, r.message);
    ASSERT_EQ(tab->m_table->getNumRows(), 1);
    EXPECT_EQ(std::string(tab->m_table->getItemText(0, 3).text()), "log");
    // Edited into it: the row stays as it was.
    ui.messages.clear();
    tab->m_table->selectRow(0);
    ui.answers.push_back([=](FXDialogBox& d) -> FXuint {
      find_child<FXTextField>(&d)->setText(r.text.c_str());
      find_child<FXComboBox>(&d)->setCurrentItem(r.option);
      return 1;
    });
    send(CVormFX::ID_EDIT_TARGET);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, r.message);
    ASSERT_EQ(tab->m_table->getNumRows(), 1);
    EXPECT_EQ(std::string(tab->m_table->getItemText(0, 1).text()), "*.log");
  }

  // The window's own date format, and a start after the stop: Generate
  // names the walker's reason and writes nothing.
  struct refused_time {
    const char* start;
    const char* stop;
    std::string message;
  } times[] = {
      {"2020-01-01 00:00:00", "01/01/2100 00:00:00",
       "brimlock32 would refuse the script:\n-filter_start_time \"2020-01-01 00:00:00\": not a date; expected "
       "-filter_start_time \"MM/DD/YYYY [hh:mm[:ss]]\" (a real date, from 1601)"},
      {"01/01/2021", "12/31/2020",
       "brimlock32 would refuse the script:\n-filter_start_time \"01/01/2021\" is after -filter_stop_time "
       "\"12/31/2020\": no time lies between them"},
  };
  for (const refused_time& t : times) {
    SCOPED_TRACE(t.start);
    ui.messages.clear();
    tab->m_start_time = t.start;
    tab->m_stop_time = t.stop;
    EXPECT_EQ(generate("refused.txt"), "");
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "Error");
    EXPECT_EQ(ui.messages[0].text, t.message);
  }
  // A date the walker reads: the script is written, and the walker takes it.
  ui.messages.clear();
  tab->m_start_time = "01-01-2020 00:00:00";
  tab->m_stop_time = "01/01/2100 00:00:00";
  EXPECT_EQ(generate_and_run("dated.txt"), target_list{"-filter_ext log"});
}

// The run folder is named after the source the script walks, whatever was
// open before it.
TEST_F(BrimlockRowsTest, ResultsAreFiledUnderTheSourceTheyComeFrom) {
  const auto vmdk = [](const char* name) { return utf8_to_wide(nesk_test::image_path(std::string("vmdk/") + name)); };
  struct source {
    std::vector<std::wstring> paths;
    int type;
    std::string name;
  } sources[] = {
      {{vmdk("base.vmdk"), vmdk("snap1.vmdk"), vmdk("snap2.vmdk")}, CVormFX::SOURCE_VMDK_CHAIN, "base.vmdk"},
      {{utf8_to_wide(nesk_test::image_path("feature.mft"))}, CVormFX::SOURCE_EXPORTED_MFT, "feature.mft"},
      {{utf8_to_wide(image)}, CVormFX::SOURCE_IMAGE, "targets.img"},
      {{utf8_to_wide(nesk_test::image_path("feature.mft"))}, CVormFX::SOURCE_EXPORTED_MFT, "feature.mft"},
  };
  int n = 0;
  for (const source& s : sources) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(win->open_data_source(s.paths, 0, s.type));
    ASSERT_TRUE(nesk_gui_test::gui_env::wait_for_job(win));
    const std::string script = generate("script" + std::to_string(n++) + ".txt");
    ASSERT_FALSE(script.empty()) << (ui.messages.empty() ? "" : ui.messages[0].text);
    const std::string text = nesk_test::file_contents(script);
    EXPECT_NE(text.find("\n-outfile \"" + dir + "/results/" + s.name + "/2"), std::string::npos) << text;
  }
}

}  // namespace
