// The walker tab in the window of this process, on the private X server.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "ntfs/file_entry.h"
#include "tests/gui/gui_env.h"
#include "tests/support/test_support.h"

using namespace FX;
using nesk_gui_test::find_child;
using nesk_gui_test::gui_env;
using nesk_gui_test::scripted_ui;
using nesk_gui_test::window_test;

namespace {

// Fixture for the walker tab: it holds the tab of the window that window_test supplies, with
// helpers that read the labels, boxes and table rows, and one that queues answers for the search
// dialog. Marks in the tab can outlast a test, so TearDown empties the target maps and redraws the
// table.
struct BrimlockTabTest : window_test<> {
  // Stays null when SetUp stops early, which tells TearDown that there is nothing to reset.
  brimlock_tab* tab = nullptr;
  void SetUp() override {
    window_test::SetUp();
    // A failed ASSERT in the base SetUp leaves just that function, so without this check the next
    // line would use win after a failed start.
    if (HasFatalFailure()) return;
    tab = &win->m_brimlock_tab;
  }
  void TearDown() override {
    window_test::TearDown();
    // The base TearDown has already run here, so the tab must still exist after it.
    if (!tab) return;
    // Leave the record as a fresh window has it.
    for (target_map* m :
         {&tab->m_inode_targets, &tab->m_dir_inode_targets, &tab->m_ext_targets, &tab->m_partial_targets,
          &tab->m_dir_targets, &tab->m_path_targets, &tab->m_fullname_targets, &tab->m_sig_targets})
      m->clear();
    // These flags go with the cleared maps. The refresh comes last, so that the table is drawn
    // from the emptied state.
    tab->m_name_ext_search = tab->m_sig_search = false;
    tab->refresh_table();
  }

  // The mark the window gives a box in the toolkit's update pass.
  bool marked(FXCheckButton* box) {
    // The box goes in as the sender and its own id selects the window's update handler, which can
    // then check or uncheck it. Without this call getCheck would return the mark left by the last
    // click or update pass.
    win->handle(box, FXSEL(SEL_UPDATE, box->getSelector()), nullptr);
    return box->getCheck() == TRUE;
  }

  // Texts of the direct children in layout order. Check boxes and radio buttons derive from
  // FXLabel in FOX, so the cast takes them as well as plain labels; children of nested frames are
  // not visited.
  std::vector<std::string> texts(FXComposite* parent) {
    std::vector<std::string> out;
    for (FXWindow* w = parent->getFirst(); w; w = w->getNext())
      if (FXLabel* l = dynamic_cast<FXLabel*>(w)) out.push_back(l->getText().text());
    return out;
  }

  // Looks at direct children and stops at the first one with the id. The result is null when no
  // child has it, and also when that child is not a check box, so callers test the pointer first.
  FXCheckButton* box_with_id(FXComposite* parent, FXSelector id) {
    for (FXWindow* w = parent->getFirst(); w; w = w->getNext())
      if (w->getSelector() == id) return dynamic_cast<FXCheckButton*>(w);
    return nullptr;
  }

  // Reads the first four columns, Path to Key. The fifth, Type, is left out; a test that needs it
  // reads the item data of column 4.
  std::vector<std::string> row(FXint r) {
    std::vector<std::string> out;
    for (FXint c = 0; c < 4; ++c) out.push_back(tab->m_table->getItemText(r, c).text());
    return out;
  }

  // Answers the next "Add Search String" with text and option (or cancels).
  void answer(const std::string& text, FXint option, bool accept = true) {
    // Captured by value, because the function runs later, when a send opens the dialog, and by
    // then the arguments of answer are gone. The fields are filled in even for a cancel, so a
    // cancelled edit shows that typed text is dropped.
    ui.answers.push_back([=](FXDialogBox& d) -> FXuint {
      find_child<FXTextField>(&d)->setText(text.c_str());
      // The option is an index into the dialog's list of search kinds. In the tests below 0 gives
      // an extension row, 1 a partial filename and 5 a folder given by its inode.
      find_child<FXComboBox>(&d)->setCurrentItem(option);
      return accept ? 1 : 0;
    });
  }
};

// Pins the texts, their order, the message ids and the sizes of the tab as built. Other tests find
// boxes and send commands by these ids, so a changed id shows up here by name.
TEST_F(BrimlockTabTest, LayoutLabelsAndSizes) {
  ASSERT_NE(tab->m_tab_item, nullptr);
  EXPECT_STREQ(tab->m_tab_item->getText().text(), "brimlock");
  EXPECT_EQ(win->m_tabbook->indexOfChild(tab->m_tab_item), 0);
  EXPECT_STREQ(tab->m_name_ext_group->getText().text(), "Find name/ext (faster)  ");
  EXPECT_EQ(texts(tab->m_name_ext_group),
            (std::vector<std::string>{"Prefetch Files", "LNK/JumpLists", "index.dat", "ThumbNails", "Office/PDF Files",
                                      "Email Files", "Graphics Files", "MultiMedia Files", "System Files",
                                      "$Recycle.Bin", "All of the above"}));
  // The ids of this group have a gap: no direct child that is a check box answers to 140, although
  // 131, 136 and 142 are in use.
  EXPECT_EQ(box_with_id(tab->m_name_ext_group, 140), nullptr);
  EXPECT_STREQ(tab->m_sig_group->getText().text(), "Find Signatures (slower)");
  EXPECT_EQ(texts(tab->m_sig_group),
            (std::vector<std::string>{"LNK Files", "Event Logs", "Registry Hives", "SQLite Databases", "Exes/Libs",
                                      "Reserved", "All of the above"}));
  EXPECT_STREQ(tab->m_scan_group->getText().text(), "Scan where and type records ");
  EXPECT_EQ(texts(tab->m_scan_group),
            (std::vector<std::string>{"$MFT/all records", "$MFT/deleted", "All clusters/all records\n(experimental)",
                                      "All clusters/deleted\n(experimental)"}));
  EXPECT_STREQ(tab->m_utc_group->getText().text(), "UTC-Range (mm/dd/yy hh:mm:ss)");
  EXPECT_STREQ(tab->m_result_group->getText().text(), "Results File Misc Options");
  EXPECT_EQ(texts(tab->m_result_group),
            (std::vector<std::string>{"Use Base 10 vice Hexadecimal", "Record volume offset in output",
                                      "Record cluster run"}));
  EXPECT_STREQ(tab->m_copy_group->getText().text(), "Copy File Options");
  EXPECT_EQ(texts(tab->m_copy_group),
            (std::vector<std::string>{"Copy Target Files", "Append .bin as extension",
                                      "Raw (don't translate/include slack) ", "Include sparse clusters as zeros"}));
  EXPECT_STREQ(tab->m_folder_group->getText().text(), "Results Directory");
  // The fields show their bound strings after the toolkit's update pass.
  tab->m_folder_field->forceRefresh();
  EXPECT_STREQ(tab->m_folder_field->getText().text(), "./NESK_Results/");
  // The first text field found in the matrix, which is expected to show the zero date until a
  // range is entered.
  FXTextField* start = find_child<FXTextField>(tab->m_utc_matrix);
  ASSERT_NE(start, nullptr);
  start->forceRefresh();
  EXPECT_STREQ(start->getText().text(), "00/00/0000 00:00:00");

  FXTable* t = tab->m_table;
  EXPECT_EQ(t->getSelector(), FXSelector(163));
  EXPECT_EQ(t->getNumColumns(), 5);
  // Taken from what gui_env recorded at build time, since the live table's row count changes with
  // the targets.
  EXPECT_EQ(gui_env::built.table_rows, 20);  // until the first change of the targets
  EXPECT_EQ(t->getRowHeaderWidth(), 20);
  const char* headers[] = {"Path", "Name and/or ext", "Type Match", "Key", "Type"};
  for (FXint c = 0; c < 5; ++c) EXPECT_STREQ(t->getColumnText(c).text(), headers[c]);
  // The expected widths are multiples of the table's default width, cut to whole pixels: a default
  // of 100 gives 150, 120 and 300. Columns 3 and 4 have width zero, so the user does not see them,
  // but they still carry the key and type that the tests read.
  const FXint def = t->getDefColumnWidth();
  EXPECT_EQ(t->getColumnWidth(0), FXint(def * 1.5));
  EXPECT_EQ(t->getColumnWidth(1), FXint(def * 1.2));
  EXPECT_EQ(t->getColumnWidth(2), FXint(def * 3.0));
  EXPECT_EQ(t->getColumnWidth(3), 0);
  EXPECT_EQ(t->getColumnWidth(4), 0);

  const struct {
    FXButton* button;
    const char* text;
    FXSelector id;
  } buttons[] = {{tab->m_add_files_button, "Add\nFile(s)", 165},  {tab->m_add_text_button, "Add Text\nSearch", 170},
                 {tab->m_edit_button, "Edit\nItem", 171},         {tab->m_remove_button, "Remove\nItem", 172},
                 {tab->m_script_button, "Generate\nScript", 174}, {tab->m_spawn_button, "Spawn\nbrimlock", 175}};
  for (const auto& b : buttons) {
    ASSERT_NE(b.button, nullptr);
    EXPECT_STREQ(b.button->getText().text(), b.text);
    EXPECT_EQ(b.button->getSelector(), b.id);
    EXPECT_EQ(b.button->getWidth(), 67) << b.text;
    EXPECT_EQ(b.button->getHeight(), 33) << b.text;
  }
  // Until a source's root is loaded.
  EXPECT_FALSE(gui_env::built.add_files);
  EXPECT_FALSE(gui_env::built.spawn);
  // A typed search needs no loaded source, so this button is enabled both when built and now.
  EXPECT_TRUE(gui_env::built.add_text);
  EXPECT_TRUE(tab->m_add_text_button->isEnabled());
}

// Checks two rules: the copy sub-options depend on "Copy Target Files", and each output format
// decides which boxes are offered.
TEST_F(BrimlockTabTest, CopyAndResultBoxesFollowOptionsAndFormats) {
  FXCheckButton* copy = box_with_id(tab->m_copy_group, 159);
  FXCheckButton* sparse = box_with_id(tab->m_copy_group, 162);
  FXCheckButton* raw = box_with_id(tab->m_copy_group, 161);
  FXCheckButton* offset = box_with_id(tab->m_result_group, 158);
  ASSERT_TRUE(copy && sparse && raw && offset);
  // The second TRUE makes the box notify its target as a click would. Without it the mark would
  // change but the tab's options would not. Ticking this sub-option must also switch copying on.
  sparse->setCheck(TRUE, TRUE);
  EXPECT_TRUE(copy->getCheck());
  EXPECT_TRUE(tab->m_copy_files && tab->m_copy_sparse);
  raw->setCheck(TRUE, TRUE);
  // The other direction: switching copying off must take both sub-options with it, in the boxes
  // and in the tab's fields.
  copy->setCheck(FALSE, TRUE);
  EXPECT_FALSE(sparse->getCheck() || raw->getCheck());
  EXPECT_FALSE(tab->m_copy_sparse || tab->m_raw || tab->m_copy_files);

  struct format_case {
    FXuint format;
    bool copy_enabled, result_enabled;
  };
  // Formats 72 and 68 come twice, so the boxes are taken from greyed to offered and back again,
  // not just through one change.
  const format_case formats[] = {{72, false, false}, {68, true, true}, {70, false, true},  {69, true, true},
                                 {71, false, true},  {73, true, true}, {72, false, false}, {68, true, true}};
  for (const format_case& f : formats) {
    // Both boxes are ticked before each switch, so a format that greys a box must also clear it,
    // and one that offers it must keep the mark.
    offset->setCheck(TRUE, TRUE);
    copy->setCheck(TRUE, TRUE);
    send(f.format);
    SCOPED_TRACE(f.format);
    for (FXCheckButton* box : tab->m_copy_boxes) {
      EXPECT_EQ(box->isEnabled() == TRUE, f.copy_enabled) << box->getText().text();
      if (!f.copy_enabled) {
        EXPECT_FALSE(box->getCheck());
      }
    }
    EXPECT_EQ(offset->isEnabled() == TRUE, f.result_enabled);
    EXPECT_EQ(offset->getCheck() == TRUE, f.result_enabled);
    EXPECT_EQ(tab->m_copy_files != 0, f.copy_enabled);
  }
  // The fixture's TearDown does not reset these options, so they are switched off here.
  offset->setCheck(FALSE, TRUE);
  copy->setCheck(FALSE, TRUE);

  // Base 10 drives the window's display flag.
  FXCheckButton* base10 = box_with_id(tab->m_result_group, 155);
  // The box and the flag are opposites: base 10 ticked means m_hex_display is false. Unticking it
  // afterwards leaves the window in hexadecimal.
  base10->setCheck(TRUE, TRUE);
  EXPECT_FALSE(win->m_hex_display);
  base10->setCheck(FALSE, TRUE);
  EXPECT_TRUE(win->m_hex_display);
}

// "Record cluster run" is offered with exactly the outputs the walker
// writes cluster runs in: those whose rows of a file change when its word
// is given. Greyed, it is unchecked and the script leaves its word out.
TEST_F(BrimlockTabTest, ClusterRunsAreOfferedWhereTheOutputWritesThem) {
  FXCheckButton* runs = box_with_id(tab->m_result_group, 156);
  FXCheckButton* offset = box_with_id(tab->m_result_group, 158);
  ASSERT_TRUE(runs && offset);
  const std::string image = nesk_test::image_path("feature.img");
  const std::string dir = nesk_test::make_temp_dir("cluster_runs");
  int run = 0;
  // The rows the walker writes of data.bin (entry 84, a run of 25
  // clusters) with the output's words.
  const auto rows = [&](const std::vector<std::string>& words, bool clusters) {
    // A new file name for each run (rows0, rows1 and so on), so that a run cannot be compared with
    // rows left by an earlier one.
    const std::string out = dir + "/rows" + std::to_string(run++);
    std::vector<std::string> argv = {NESK_WALKER, "-image", image, "-filter_inode", "84", "-outfile", out};
    argv.insert(argv.end(), words.begin(), words.end());
    // The one word by which the two runs of an output differ, so a difference in their rows comes
    // from it.
    if (clusters) argv.push_back("-action_include_clusterinfo");
    EXPECT_EQ(nesk_test::run_to_files(argv, dir + "/stdout", dir + "/stderr"), 0)
        << nesk_test::file_contents(dir + "/stderr");
    return nesk_test::file_contents(out);
  };
  const struct {
    FXuint format;
    std::vector<std::string> words;
  } outputs[] = {
      {CVormFX::ID_FORMAT_BODYFILE, {"-bodyfile"}},
      {CVormFX::ID_FORMAT_L2T, {"-csvl2t"}},
      {CVormFX::ID_FORMAT_HASHFILE, {"-hashfile", "md5"}},
      {CVormFX::ID_FORMAT_CSV, {"-csv"}},
      {CVormFX::ID_FORMAT_BODYFILE, {"-bodyfile"}},
      {CVormFX::ID_FORMAT_CSV_PER_PATH, {"-csvperpath"}},
      {CVormFX::ID_FORMAT_DEFAULT, {}},
  };
  // Keyed by format, so the body file, listed twice to be entered from two different formats,
  // leaves one entry: seven outputs give six keys.
  std::map<FXuint, bool> writes;
  for (const auto& o : outputs) {
    SCOPED_TRACE(o.format);
    const std::string without = rows(o.words, false);
    // Two empty results would compare equal and pass for an output without cluster runs.
    ASSERT_FALSE(without.empty());
    const bool written = rows(o.words, true) != without;
    writes[o.format] = written;
    // Ticked before the switch where possible, so that a format that greys the box has a mark to
    // clear.
    if (runs->isEnabled()) runs->setCheck(TRUE, TRUE);
    send(o.format);
    EXPECT_EQ(runs->isEnabled() == TRUE, written);
    if (!written) {
      EXPECT_FALSE(runs->getCheck());
      EXPECT_EQ(tab->m_cluster_runs, 0);
    }
    // The volume offset goes with every output but the hash file.
    EXPECT_EQ(offset->isEnabled() == TRUE, o.format != CVormFX::ID_FORMAT_HASHFILE);
  }
  // The loop compares the window with the walker; this pins the answers themselves, so a change
  // made to both alike is noticed too.
  EXPECT_EQ(writes, (std::map<FXuint, bool>{{CVormFX::ID_FORMAT_DEFAULT, true},
                                            {CVormFX::ID_FORMAT_CSV, true},
                                            {CVormFX::ID_FORMAT_L2T, true},
                                            {CVormFX::ID_FORMAT_BODYFILE, false},
                                            {CVormFX::ID_FORMAT_HASHFILE, false},
                                            {CVormFX::ID_FORMAT_CSV_PER_PATH, true}}));
  // The last format of the loop was the default one, which offers the box, so it can be ticked
  // before the body file greys it.
  runs->setCheck(TRUE, TRUE);
  EXPECT_EQ(tab->m_cluster_runs, 1);
  send(CVormFX::ID_FORMAT_BODYFILE);
  std::ostringstream script;
  std::string run_folder, results, refused;
  ASSERT_TRUE(win->write_brimlock_script(script, run_folder, results, true, refused)) << refused;
  // Shows first that the script was written for the body file; otherwise an empty script would
  // pass the check for the absent word.
  EXPECT_NE(script.str().find("-bodyfile "), std::string::npos) << script.str();
  EXPECT_EQ(script.str().find("-action_include_clusterinfo"), std::string::npos) << script.str();
  // Going back offers the box again but does not bring the old mark back.
  send(CVormFX::ID_FORMAT_DEFAULT);
  EXPECT_TRUE(runs->isEnabled());
  EXPECT_FALSE(runs->getCheck());
  std::filesystem::remove_all(dir);
}

// Walks the tab through the switch to an exported $MFT: cluster scans and signature searches are
// set up first, then disabled, then offered again.
TEST_F(BrimlockTabTest, ExportedMftSourceGreysClusterModesAndSignatures) {
  FXRadioButton* deleted_clusters = tab->m_scan_radios[3];
  ASSERT_EQ(deleted_clusters->getSelector(), FXSelector(154));
  // The update pass gives the radios their marks between one click and the
  // next, as on the screen (whatever marks an earlier test left).
  const auto update_radios = [&] {
    for (FXRadioButton* radio : tab->m_scan_radios)
      win->handle(radio, FXSEL(SEL_UPDATE, radio->getSelector()), nullptr);
  };
  // setCheck notifies on a change of state, so a mark left on this radio would keep the click
  // below from reaching the window.
  update_radios();
  deleted_clusters->setCheck(TRUE, TRUE);
  EXPECT_EQ(win->m_vol_data_tab.m_scan_mode, 154u);
  update_radios();
  ASSERT_FALSE(marked(tab->m_sig_boxes[0]));
  tab->m_sig_boxes[0]->setCheck(TRUE, TRUE);
  // Switched on before any update pass gave its box the mark.
  tab->set_signature_category(146, true);
  // One target comes from the clicked box, the other from the category switched on by a direct
  // call.
  ASSERT_EQ(tab->m_sig_targets.size(), 2u);
  // The category is on while its box is still unmarked, so disabling the signatures must not rely
  // on the boxes' marks to find what to remove.
  ASSERT_FALSE(tab->m_sig_boxes[3]->getCheck());
  // Despite its text this is a typed filename (kind 2), kept in m_path_targets, and must survive
  // the removal of the signature targets.
  tab->add_typed_target("evt_sig", 2);

  tab->disable_copy_options();
  tab->disable_cluster_scan_modes();
  tab->disable_signature_options();
  // The chosen mode, 154, scans clusters and is no longer offered, so the choice falls back to
  // 150. Of the radios, 150 and 152 stay enabled.
  EXPECT_EQ(win->m_vol_data_tab.m_scan_mode, 150u);
  for (FXRadioButton* radio : tab->m_scan_radios) {
    win->handle(radio, FXSEL(SEL_UPDATE, radio->getSelector()), nullptr);
    const FXSelector id = radio->getSelector();
    EXPECT_EQ(radio->getCheck() == TRUE, id == 150) << id;
    EXPECT_EQ(radio->isEnabled() == TRUE, id == 150 || id == 152) << id;
  }
  for (FXCheckButton* box : tab->m_sig_boxes) {
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(marked(box));
  }
  EXPECT_TRUE(tab->m_sig_targets.empty());
  EXPECT_EQ(tab->m_path_targets.size(), 1u);

  tab->enable_cluster_scan_modes();
  tab->enable_signature_options();
  tab->enable_copy_options();
  for (FXRadioButton* radio : tab->m_scan_radios) EXPECT_TRUE(radio->isEnabled());
  for (FXCheckButton* box : tab->m_sig_boxes) EXPECT_TRUE(box->isEnabled());
}

// A category box has its mark worked out from the targets at each update pass, so the test asks
// marked() rather than reading the box directly.
TEST_F(BrimlockTabTest, CategoryBoxesMarksFollowTheMaps) {
  FXCheckButton* prefetch = box_with_id(tab->m_name_ext_group, 131);
  FXCheckButton* email = box_with_id(tab->m_name_ext_group, 136);
  FXCheckButton* all = box_with_id(tab->m_name_ext_group, 142);
  FXCheckButton* reserved = tab->m_sig_boxes[5];
  all->setCheck(TRUE, TRUE);
  EXPECT_TRUE(marked(prefetch) && marked(email) && marked(all));
  // Dropping one category must clear "All of the above" as well, while the other categories keep
  // their targets and marks.
  email->setCheck(FALSE, TRUE);
  EXPECT_FALSE(marked(all));
  EXPECT_FALSE(marked(email));
  EXPECT_TRUE(marked(prefetch));
  // This category gets no mark of its own: the click sets one, and the next update pass takes it
  // off.
  reserved->setCheck(TRUE, TRUE);
  EXPECT_FALSE(marked(reserved));
  // m_rows runs parallel to the table, one element for each row shown.
  EXPECT_EQ(FXint(tab->m_rows.size()), tab->m_table->getNumRows());
}

TEST_F(BrimlockTabTest, TypedSearchEditAndRemoveThroughTheDialog) {
  // The answer is queued before the command is sent, because the dialog opens and is answered
  // during the send.
  answer("log", 0);
  send(170);
  ASSERT_EQ(ui.dialog_titles, std::vector<std::string>{"Add Search String"});
  ASSERT_EQ(tab->m_table->getNumRows(), 1);
  EXPECT_EQ(row(0), (std::vector<std::string>{"*", "*.log", "Any file with extension", "log"}));
  // The item data of the zero-width fifth column holds the target's kind as bits; a typed
  // extension carries TARGET_FROM_TREE too.
  EXPECT_EQ(FXuval(tab->m_table->getItemData(0, 4)), FXuval(TARGET_EXTENSION | TARGET_FROM_TREE));

  // The leading dot is dropped before the key is compared, so ".log" meets the "log" already there
  // and is refused.
  answer(".log", 0);
  send(170);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Error");
  EXPECT_EQ(ui.messages[0].text, "Duplicate entry: '*.log' exists");
  EXPECT_EQ(tab->m_table->getNumRows(), 1);

  // The number is read as hexadecimal: 0x1F is 1 * 16 + 15 = 31, shown in decimal in the name
  // column, while the key keeps the typed form. Folder inodes are listed before extensions, so
  // this becomes row 0 and "*.log" moves to row 1.
  answer("0x1F", 5);
  send(170);
  ASSERT_EQ(tab->m_table->getNumRows(), 2);
  EXPECT_EQ(row(0),
            (std::vector<std::string>{"path related to inode", "inode(31)", "Any file in directory (0x1F)", "0x1F"}));

  // A cancelled edit leaves the table as it was.
  tab->m_table->selectRow(1);
  answer("other", 1, false);
  send(171);
  EXPECT_EQ(row(1), (std::vector<std::string>{"*", "*.log", "Any file with extension", "log"}));
  tab->m_table->selectRow(1);
  // An edit may change the kind as well as the text: the extension row becomes a partial filename
  // and the old key is gone.
  answer("evt", 1);
  send(171);
  EXPECT_EQ(row(1), (std::vector<std::string>{"*", "*evt*", "Partial filename", "evt"}));

  // Selects the first column of rows 0 and 1; one command must remove both rows whole, from the
  // table and from m_rows.
  tab->m_table->selectRange(0, 1, 0, 0);
  send(172);
  EXPECT_EQ(tab->m_table->getNumRows(), 0);
  EXPECT_TRUE(tab->m_rows.empty());
}

// A duplicate typed or edited in names the row that holds its key, as the
// table shows it; a folder inode's row with a stream shows the number once
// and the stream.
TEST_F(BrimlockTabTest, ADuplicateNamesTheRowThere) {
  // Dots at both ends are dropped, so ".txt." and "..txt" below both come down to the key "txt".
  answer(".txt.", 0);
  send(170);
  ASSERT_EQ(tab->m_table->getNumRows(), 1);
  EXPECT_EQ(row(0), (std::vector<std::string>{"*", "*.txt", "Any file with extension", "txt"}));
  answer("..txt", 0);
  send(170);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages.back().caption, "Error");
  EXPECT_EQ(ui.messages.back().text, "Duplicate entry: '*.txt' exists");
  EXPECT_EQ(tab->m_table->getNumRows(), 1);

  // The name column shows the stream in lower case, but the key keeps the case typed.
  answer("5:$I30", 5);
  send(170);
  ASSERT_EQ(tab->m_table->getNumRows(), 2);
  EXPECT_EQ(row(0), (std::vector<std::string>{"path related to inode", "inode(5:$i30)", "5:$I30", "5:$I30"}));
  // The leading space is dropped before the comparison, so this is the same key again.
  answer(" 5:$I30", 5);
  send(170);
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages.back().text, "Duplicate entry: 'inode(5:$i30)' exists");

  // The extension's row edited into the folder inode's key: refused, the
  // row there named, the edited row as it was.
  tab->m_table->selectRow(1);
  answer("5:$I30", 5);
  send(171);
  ASSERT_EQ(ui.messages.size(), 3u);
  EXPECT_EQ(ui.messages.back().text, "Duplicate entry: 'inode(5:$i30)' exists");
  ASSERT_EQ(tab->m_table->getNumRows(), 2);
  EXPECT_EQ(row(1), (std::vector<std::string>{"*", "*.txt", "Any file with extension", "txt"}));
}

TEST_F(BrimlockTabTest, TreePicksAddPathAndDirectoryRows) {
  // Items as the directory tree hangs them: each carries its entry record.
  std::vector<std::unique_ptr<file_entry_info>> infos;
  // The tree items hold plain pointers to records that infos owns, so infos must outlive the
  // items.
  auto add = [&](FXTreeItem* parent, const wchar_t* name, ulong64 entry, bool dir) {
    infos.emplace_back(new file_entry_info);
    file_entry_info* info = infos.back().get();
    info->m_entry = entry;
    info->m_is_dir = dir;
    info->m_name = name;
    return win->m_tree->appendItem(parent, "item", nullptr, nullptr, info);
  };
  FXTreeItem* root = add(nullptr, L".", 5, true);
  FXTreeItem* users = add(root, L"Users", 64, true);
  FXTreeItem* alice = add(users, L"alice", 65, true);
  FXTreeItem* docs = add(alice, L"Documents", 66, true);
  FXTreeItem* hello = add(docs, L"hello.txt", 67, false);
  FXTreeItem* bigdir = add(root, L"bigdir", 70, true);
  FXTreeItem* placeholder = add(bigdir, L"", 0, false);
  win->m_tree->selectItem(hello);
  // Selected together with hello.txt, but its name is empty: the add command must make a row for
  // the file and none for this item.
  win->m_tree->selectItem(placeholder);
  send(165);
  // Clears the earlier picks, so that the folder commands below act on bigdir alone.
  win->m_tree->killSelection();
  win->m_tree->selectItem(bigdir);
  send(168);
  // Picked again with another depth: the row takes it.
  send(169);
  // The items go before infos does, so the tree is not left with pointers to freed records.
  win->m_tree->clearItems();

  ASSERT_EQ(tab->m_table->getNumRows(), 2);
  EXPECT_EQ(row(0), (std::vector<std::string>{"/bigdir\\*?", "", "Any file in directory", "/bigdir"}));
  // The key is the folder's path and the pattern is kept apart in m_name, which is why the second
  // pick changes the row instead of adding another.
  EXPECT_EQ(tab->m_dir_targets.at(L"/bigdir").m_name, L"/bigdir\\*?");
  EXPECT_EQ(row(1), (std::vector<std::string>{"", "/Users/alice/Documents/hello.txt", "Specific path/filename",
                                              "/Users/alice/Documents/hello.txt"}));
  EXPECT_EQ(tab->m_path_targets.size(), 1u);
}

}  // namespace

namespace {

// Inode numbers have meaning within one volume, so they must go when it is closed; extensions and
// paths can be searched for on the next source and stay.
TEST_F(BrimlockTabTest, ClosingTheSourceDropsOnlyInodeRows) {
  // One target of each sort: a file inode (kind 3), a folder inode (kind 5), an extension and a
  // folder path. The first two are the ones to be dropped.
  tab->add_typed_target("12", 3);
  tab->add_typed_target("0x20", 5);
  tab->add_typed_target("log", 0);
  tab->add_tree_target(L"/Users", true, 169);
  // The targets were added by direct calls, so the table is refreshed before its rows are counted.
  tab->refresh_table();
  ASSERT_EQ(tab->m_table->getNumRows(), 4);
  win->close_source();
  // No refresh is called here: close_source must bring the table up to date itself. Index 3 of a
  // row below is its key.
  ASSERT_EQ(tab->m_table->getNumRows(), 2);
  EXPECT_EQ(row(0)[3], "log");
  EXPECT_EQ(row(1)[3], "/Users");
}

}  // namespace
