// The attribute data viewers in the main window, on a private X server:
// filling for a shown entry, drawing in the four modes, the steps of the
// buttons, keys and wheel, the bar, goto, search and export.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include <fxkeys.h>

#include <sstream>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "gui/data_view_steps.h"
#include "tests/gui/gui_env.h"
#include "tests/support/test_support.h"
#include "walk/walker_word_table.h"
#include "widgets/jx_hex_view.h"
#include "widgets/jx_scroll_bar.h"

using namespace FX;
using nesk_gui_test::choose_file;
using nesk_gui_test::gui_env;
using nesk_gui_test::scripted_ui;
using nesk_gui_test::window_test;

namespace {

::testing::Environment* const the_env = ::testing::AddGlobalTestEnvironment(new gui_env);

ulong64 inode_of(const std::string& image, const std::string& path) {
  std::string out;
  EXPECT_EQ(nesk_test::run_oracle_cached({"ifind", "-n", path, nesk_test::image_path(image)}, out), 0) << path;
  return std::stoull(out);
}

std::string icat(const std::string& image, ulong64 entry, bool slack, const std::string& stream = "") {
  std::string out;
  std::vector<std::string> argv = {"icat"};
  if (slack) argv.push_back("-s");
  argv.push_back(nesk_test::image_path(image));
  argv.push_back(std::to_string(entry) + stream);
  EXPECT_EQ(nesk_test::run_capture_quiet(argv, out), 0);
  return out;
}

std::string hex_of(const std::string& bytes, size_t from, size_t n) {
  std::ostringstream out;
  hex_dump_buffer(reinterpret_cast<const byte*>(bytes.data()) + from, uint32(std::min(n, bytes.size() - from)), out, 0,
                  from);
  return out.str();
}

struct ViewersTest : window_test<> {
  void SetUp() override {
    window_test::SetUp();
    if (HasFatalFailure()) return;
    win->resize(1200, 900);
    gui_env::pump();
  }
  void TearDown() override {
    win->m_busy = false;
    win->close_source();
    window_test::TearDown();
  }

  // Opens image and shows the entry at path; the first viewer's tab made
  // the current one.
  data_view_panel& show(const std::string& image, const std::string& path, int viewer = 0) {
    EXPECT_TRUE(win->open_data_source({utf8_to_wide(nesk_test::image_path(image))}, 0, CVormFX::SOURCE_IMAGE));
    win->show_selected_record(inode_of(image, path), utf8_to_wide(path));
    return current(viewer);
  }
  data_view_panel& current(int viewer) {
    data_view_panel& panel = win->m_viewers[viewer];
    win->m_tabbook->setCurrent(win->m_tabbook->indexOfChild(panel.m_tab_item) / 2, TRUE);
    gui_env::pump();
    // What the idle layout does once the tab is up.
    win->layout();
    gui_env::pump();
    return panel;
  }
  std::string text(const data_view_panel& panel) { return panel.m_text->getText().text(); }
  std::string first_line(const data_view_panel& panel) {
    const std::string t = text(panel);
    return t.substr(0, t.find('\n'));
  }
  void command(data_view_panel& panel, FXObject* sender, FXSelector id) {
    win->handle(sender, FXSEL(SEL_COMMAND, id), nullptr);
    (void)panel;
  }
  long key(data_view_panel& panel, FXuint code) {
    FXEvent event;
    event.code = code;
    const int index = int(&panel - &win->m_viewers[0]);
    return win->handle(panel.m_text, FXSEL(SEL_KEYPRESS, CVormFX::ID_VIEW_TEXT_FIRST + index), &event);
  }
  long wheel(data_view_panel& panel, FXint code) {
    FXEvent event;
    event.code = code;
    const int index = int(&panel - &win->m_viewers[0]);
    return win->handle(panel.m_text, FXSEL(SEL_MOUSEWHEEL, CVormFX::ID_VIEW_TEXT_FIRST + index), &event);
  }
  // Answers the find dialog with text and option.
  void answer_find(const std::string& pattern, int option) {
    ui.answers.push_back([pattern, option](FXDialogBox& d) -> FXuint {
      nesk_gui_test::find_child<FXTextField>(&d)->setText(pattern.c_str());
      nesk_gui_test::find_child<FXComboBox>(&d)->setCurrentItem(option);
      return 1;
    });
  }
  void answer_save(const std::string& name) { ui.answers.push_back(choose_file(name)); }
  ulong64 offset(const data_view_panel& panel) { return panel.m_source->m_current_offset; }
};

TEST_F(ViewersTest, AnEntryFillsOneViewerPerStreamAndTheOthersHide) {
  data_view_panel& normal = show("feature.img", "/ads/host.txt");
  const std::vector<std::string> labels = {"normal\ndata", "Zone.Identifier\nads", "big\nads"};
  for (size_t i = 0; i < win->m_viewers.size(); ++i) {
    SCOPED_TRACE(i);
    const data_view_panel& panel = win->m_viewers[i];
    EXPECT_EQ(panel.m_tab_item->shown() == TRUE, i < labels.size());
    if (i < labels.size()) {
      EXPECT_EQ(std::string(panel.m_tab_item->getText().text()), labels[i]);
    }
  }
  EXPECT_EQ(text(normal), hex_of("host\n", 0, 5));
  EXPECT_EQ(std::string(normal.m_alloc_label->getText().text()), "Alloc size:     0x00000005");
  EXPECT_EQ(std::string(normal.m_input->getText().text()), "0x00000000");
  data_view_panel& big = current(2);
  EXPECT_EQ(std::string(big.m_alloc_label->getText().text()), "Alloc size:     0x00003000");
  EXPECT_EQ(std::string(big.m_valid_label->getText().text()), "Valid size:     0x00002710");
  EXPECT_EQ(std::string(big.m_slack_label->getText().text()), "Slack size:     0x000008f0");
  // Another entry with one stream hides the other two again.
  win->show_selected_record(inode_of("feature.img", "/Users/alice/Documents/hello.txt"), L"hello.txt");
  EXPECT_TRUE(win->m_viewers[0].m_tab_item->shown());
  EXPECT_FALSE(win->m_viewers[1].m_tab_item->shown());
  EXPECT_FALSE(win->m_viewers[2].m_tab_item->shown());
  // Closing the source empties them: nothing may read the volume after it.
  win->close_source();
  for (const data_view_panel& panel : win->m_viewers) {
    EXPECT_FALSE(panel.m_tab_item->shown());
    EXPECT_EQ(panel.m_source->m_volume, nullptr);
    EXPECT_FALSE(panel.m_source->m_valid);
  }
}

TEST_F(ViewersTest, ModesButtonsKeysAndWheelStepAsTheRulesSay) {
  show("feature.img", "/Users/alice/Documents/data.bin");
  data_view_panel& panel = current(0);
  const ulong64 entry = inode_of("feature.img", "/Users/alice/Documents/data.bin");
  const std::string bytes = icat("feature.img", entry, false);  // the stream's bytes, not its slack
  const uint32 rows = panel.visible_rows();
  ASSERT_GT(rows, 4u);
  const ulong64 S = panel.m_source->m_data_size;
  ASSERT_EQ(S, bytes.size());
  EXPECT_EQ(text(panel), hex_of(bytes, 0, rows * 16));
  // Every way of stepping, from a given offset, lands where the rules say
  // and shows the bytes there.
  struct step_case {
    const char* what;
    ulong64 from;
    std::function<void()> act;
    view_move move;
  };
  const std::vector<step_case> cases = {
      {"End", 0x100, [&] { command(panel, panel.m_end, CVormFX::ID_VIEW_END); }, view_move::end},
      {"Start", 0x500, [&] { command(panel, panel.m_start, CVormFX::ID_VIEW_START); }, view_move::start},
      {"up arrow", 0x800, [&] { command(panel, panel.m_up, CVormFX::ID_VIEW_START + 1); }, view_move::page_back},
      {"up arrow inside the first page", 0x30, [&] { command(panel, panel.m_up, CVormFX::ID_VIEW_START + 1); },
       view_move::page_back},
      {"down arrow", 0x800, [&] { command(panel, panel.m_down, CVormFX::ID_VIEW_START + 2); }, view_move::page_forward},
      {"down arrow on the last page", S - 0x20, [&] { command(panel, panel.m_down, CVormFX::ID_VIEW_START + 2); },
       view_move::page_forward},
      {"Page Up", 0x800, [&] { EXPECT_EQ(key(panel, KEY_Page_Up), 1); }, view_move::page_back},
      {"Page Up inside the first page", 0x30, [&] { EXPECT_EQ(key(panel, KEY_Page_Up), 1); }, view_move::page_back},
      {"Page Down", 0x800, [&] { EXPECT_EQ(key(panel, KEY_Page_Down), 1); }, view_move::page_forward},
      {"Up", 0x800, [&] { EXPECT_EQ(key(panel, KEY_Up), 1); }, view_move::row_back},
      {"Up inside the first row", 5, [&] { EXPECT_EQ(key(panel, KEY_KP_Up), 1); }, view_move::row_back},
      {"Down", 0x800, [&] { EXPECT_EQ(key(panel, KEY_Down), 1); }, view_move::row_forward},
      {"keypad Down at the end", S, [&] { EXPECT_EQ(key(panel, KEY_KP_Down), 1); }, view_move::row_forward},
  };
  for (const step_case& c : cases) {
    SCOPED_TRACE(c.what);
    panel.m_source->m_current_offset = c.from;
    c.act();
    view_target to{};
    ASSERT_TRUE(view_step_target(c.move, c.from, S, 16, rows, to));
    EXPECT_EQ(offset(panel), to.offset);
    EXPECT_EQ(text(panel), hex_of(bytes, to.offset, to.count));
    // The bar went along, and the panel knows where.
    EXPECT_EQ(panel.m_position, ulong64(panel.m_bar->getPosition()));
    EXPECT_EQ(panel.m_bar->getPosition(), long64(std::min<ulong64>(to.offset, S + 256 - rows * 16)));
  }
  // Where the mended steps land: at 0.
  panel.m_source->m_current_offset = 0x30;
  key(panel, KEY_Page_Up);
  EXPECT_EQ(offset(panel), 0u);
  command(panel, panel.m_end, CVormFX::ID_VIEW_END);
  EXPECT_EQ(offset(panel), S - rows * 16);
  // Other keys go to the text.
  EXPECT_EQ(key(panel, KEY_Left), 0);
  // The wheel scrolls by rows: the application's lines a notch.
  const ulong64 lines = gui_env::app->getWheelLines();
  command(panel, panel.m_start, CVormFX::ID_VIEW_START);
  wheel(panel, -120);
  EXPECT_EQ(offset(panel), lines * 16);
  wheel(panel, 120);
  EXPECT_EQ(offset(panel), 0u);
  // The four modes from the middle: the first shown byte stays.
  panel.m_source->m_current_offset = 0x1234;
  struct mode_case {
    int radio;
    uint32 row;
  } modes[] = {{1, 48}, {2, 96}, {3, 64}, {0, 16}};
  for (const mode_case& m : modes) {
    SCOPED_TRACE(m.row);
    command(panel, panel.m_mode_radios[m.radio], CVormFX::ID_VIEW_MODE_FIRST + m.radio);
    EXPECT_EQ(panel.m_bytes_per_row, m.row);
    EXPECT_EQ(offset(panel), 0x1234u);
    EXPECT_EQ(panel.m_bar->getLine(), long64(m.row));
    EXPECT_EQ(panel.m_bar->getPage(), long64(rows * m.row));
    view_data_source copy = *panel.m_source;
    std::ostringstream lines_out;
    uint32 length = rows * m.row;
    ASSERT_TRUE(copy.write_lines(m.row, lines_out, 0x1234, length));
    EXPECT_EQ(text(panel), lines_out.str());
    // The radios follow the mode.
    for (int r = 0; r < 4; ++r) {
      win->handle(panel.m_mode_radios[r], FXSEL(SEL_UPDATE, CVormFX::ID_VIEW_MODE_FIRST + r), nullptr);
      EXPECT_EQ(panel.m_mode_radios[r]->getCheck() == TRUE, r == m.radio) << r;
    }
  }
  // Ascii pages step by rows x 48.
  command(panel, panel.m_mode_radios[1], CVormFX::ID_VIEW_MODE_FIRST + 1);
  key(panel, KEY_Page_Down);
  EXPECT_EQ(offset(panel), 0x1234u + rows * 48);
}

TEST_F(ViewersTest, TheBarMovesTheViewToALineAndFollowsSteps) {
  data_view_panel& panel = show("feature.img", "/Users/alice/Documents/data.bin");
  const ulong64 entry = inode_of("feature.img", "/Users/alice/Documents/data.bin");
  const std::string bytes = icat("feature.img", entry, false);
  EXPECT_EQ(panel.m_bar->getRange(), long64(bytes.size() + 256));
  // A position the user gave, rounded down to the bar's line.
  panel.m_bar->setPosition(0x1239);
  win->handle(panel.m_bar, FXSEL(SEL_COMMAND, CVormFX::ID_VIEW_SCROLLBAR), nullptr);
  EXPECT_EQ(offset(panel), 0x1230u);
  EXPECT_EQ(panel.m_position, 0x1230u);
  EXPECT_EQ(text(panel).substr(0, 12), "0000 1230:  ");
  // A step carries the bar; the bar's report of that move changes nothing.
  FXEvent event;
  event.code = KEY_Down;
  win->handle(panel.m_text, FXSEL(SEL_KEYPRESS, CVormFX::ID_VIEW_TEXT_FIRST), &event);
  EXPECT_EQ(panel.m_bar->getPosition(), 0x1240);
  gui_env::pump();
  win->handle(panel.m_bar, FXSEL(SEL_COMMAND, CVormFX::ID_VIEW_SCROLLBAR), nullptr);
  EXPECT_EQ(offset(panel), 0x1240u);
  // A search hit that is no multiple of a row stays where it is.
  answer_find(bytes.substr(0x2345, 8), 0);
  panel.m_input->setText("0");
  command(panel, panel.m_find, CVormFX::ID_VIEW_FIND);
  ASSERT_TRUE(gui_env::wait_for_job(win));
  gui_env::pump();
  win->handle(panel.m_bar, FXSEL(SEL_COMMAND, CVormFX::ID_VIEW_SCROLLBAR), nullptr);
  EXPECT_EQ(offset(panel), ulong64(bytes.find(bytes.substr(0x2345, 8))));
}

TEST_F(ViewersTest, GotoFindAndFindNextOnAHugeStream) {
  data_view_panel& panel = show("corner.img", "/huge.bin");
  command(panel, panel.m_mode_radios[1], CVormFX::ID_VIEW_MODE_FIRST + 1);
  panel.m_input->setText("0x100000000");
  command(panel, panel.m_goto, CVormFX::ID_VIEW_GOTO);
  EXPECT_EQ(offset(panel), 0x100000000ull);
  EXPECT_EQ(first_line(panel), "0001 0000 0000:  " + std::string(48, '.'));
  EXPECT_EQ(std::string(panel.m_input->getText().text()), "0x100000000");
  // The thumb stands at two thirds of its travel.
  const jx_fox::scroll_model& bar = panel.m_bar->model();
  const double travel = double(bar.trough() - bar.thumb_size());
  ASSERT_GT(travel, 30.0);
  EXPECT_NEAR(double(bar.thumb_pos() - bar.thickness()) / travel, 2.0 / 3.0, 1.0 / travel);

  // Text search from the field's offset; then on from the hit, past the
  // end and from the start, back to the only one.
  answer_find("MZtail", 0);
  command(panel, panel.m_find, CVormFX::ID_VIEW_FIND);
  ASSERT_TRUE(gui_env::wait_for_job(win));
  EXPECT_EQ(ui.dialog_titles.back(), "Find");
  EXPECT_EQ(offset(panel), 0x100000064ull);
  EXPECT_EQ(first_line(panel).substr(0, 23), "0001 0000 0064:  MZtail");
  EXPECT_TRUE(ui.messages.empty());
  command(panel, panel.m_find_next, CVormFX::ID_VIEW_FIND_NEXT);
  ASSERT_TRUE(gui_env::wait_for_job(win));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Status");
  EXPECT_EQ(ui.messages[0].text, "Found at 0x100000064 (searched past the end, from the start)");
  EXPECT_EQ(offset(panel), 0x100000064ull);
  // Byte lists in their three separators. An item that is not one byte is
  // refused with the walker's reason (the reader of -filter_pattern): a run
  // of digits is not searched as its low byte, nor what is no hex as a zero.
  struct bytes_case {
    const char* text;
    const char* refusal;  // null when understood
  } lists[] = {
      {"4d 5a", nullptr},
      {"  4d 5a \t", "  4d 5a \t: \"\" is not a hex byte"},
      {"4d,5a", nullptr},
      {"4d:5a", nullptr},
      {"4d5a", "4d5a: not a hex byte"},
      {"1052 4b", "1052 4b: \"1052\" is not a hex byte"},
      {"4d41 524b", "4d41 524b: \"4d41\" is not a hex byte"},
      {"4d 5a zz", "4d 5a zz: \"zz\" is not a hex byte"},
  };
  for (const bytes_case& c : lists) {
    SCOPED_TRACE(c.text);
    ui.messages.clear();
    panel.m_input->setText("0xFFFFFF00");
    panel.m_source->m_current_offset = 0;
    answer_find(c.text, 1);
    command(panel, panel.m_find, CVormFX::ID_VIEW_FIND);
    ASSERT_TRUE(gui_env::wait_for_job(win));
    if (!c.refusal) {
      EXPECT_TRUE(ui.messages.empty());
      EXPECT_EQ(offset(panel), 0x100000064ull);
    } else {
      ASSERT_EQ(ui.messages.size(), 1u);
      EXPECT_EQ(ui.messages[0].caption, "Warning");
      EXPECT_EQ(ui.messages[0].text, std::string("Prob understanding sequence: ") + c.refusal);
      EXPECT_EQ(offset(panel), 0u);
      // The pattern is gone: FindNext stays silent.
      command(panel, panel.m_find_next, CVormFX::ID_VIEW_FIND_NEXT);
      ASSERT_TRUE(gui_env::wait_for_job(win));
      EXPECT_EQ(ui.messages.size(), 1u);
    }
  }
  // A text that is not there, from near the end: a miss reads the whole
  // stream, and says so (the case rule is the data source's unit test's).
  ui.messages.clear();
  panel.m_input->setText("0x17ffff000");
  answer_find("mz", 0);
  command(panel, panel.m_find, CVormFX::ID_VIEW_FIND);
  ASSERT_TRUE(gui_env::wait_for_job(win));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Requested string not found: the whole stream (0x180000000 bytes) was searched");
  // A search of the whole 6 GiB runs as a job: the window stays free and a
  // cancel stops it with no message.
  ui.messages.clear();
  panel.m_input->setText("0x0");
  answer_find("absent text", 0);
  command(panel, panel.m_find, CVormFX::ID_VIEW_FIND);
  EXPECT_TRUE(win->m_busy);
  win->cancel_job();
  EXPECT_FALSE(win->m_busy);
  EXPECT_TRUE(ui.messages.empty());
  // A cancelled dialog does nothing.
  ui.messages.clear();
  command(panel, panel.m_find, CVormFX::ID_VIEW_FIND);
  ASSERT_TRUE(gui_env::wait_for_job(win));
  EXPECT_TRUE(ui.messages.empty());
}

// Find in the UTF-16 and WideAscii views looks for the typed text as those
// views read what they show, UTF-16LE: names the $MFT holds only in UTF-16
// are found where they are, Find Next goes on to the next; the ASCII view
// looks for the text's UTF-8 bytes.
// The hex Find reads what was typed as the walker reads "-filter_pattern",
// blanks included: over a table of values (blanks at either end, in runs,
// tabs, every separator, prefixes, what is no byte), the window refuses
// what the walker refuses, with the walker's reason, and searches the bytes
// the walker would look for.
TEST_F(ViewersTest, HexFindTakesWhatTheWalkerTakes) {
  data_view_panel& panel = show("feature.img", "/Users/alice/Documents/data.bin");
  command(panel, panel.m_mode_radios[1], CVormFX::ID_VIEW_MODE_FIRST + 1);
  const char* const values[] = {
      "4d 41",     " 4d 41",     "4d 41 ",   "  4d 41", "4d 41  ", "\t4d 41", "4d 41\t", " 4d",     "4d ",   " d",
      "4d,41",     " 4d,41",     "4d,41 ",   "4d, 41",  "4d ,41",  "4d:41",   " 4d:41",  "4d:41 ",  "4d-41", "4d-41 ",
      "0x4d 0x41", " 0x4d 0x41", "x4d x41 ", "4d  41",  "4d\t41",  "4D 41",   "4d41",    "1052 4b", "zz",    " ",
  };
  ASSERT_EQ(std::size(values), 30u);
  const walker_word_rule* pattern_rule = walker_word_rule_of("-filter_pattern");
  ASSERT_NE(pattern_rule, nullptr);
  for (const char* value : values) {
    SCOPED_TRACE(std::string("[") + value + "]");
    word_value walker;
    std::string why;
    const bool taken = read_word_value(*pattern_rule, value, walker, why);
    ui.messages.clear();
    panel.m_input->setText("0");
    answer_find(value, 1);
    command(panel, panel.m_find, CVormFX::ID_VIEW_FIND);
    ASSERT_TRUE(gui_env::wait_for_job(win));
    bool refused = false;
    for (const auto& m : ui.messages) {
      if (m.caption != "Warning") continue;
      refused = true;
      EXPECT_EQ(m.text, std::string("Prob understanding sequence: ") + value + ": " + why);
    }
    EXPECT_EQ(refused, !taken);
    EXPECT_EQ(panel.m_source->m_pattern, taken ? walker.bytes : byte_array());
  }
}

TEST_F(ViewersTest, FindInTheWideViewsSearchesTheirEncoding) {
  struct find_case {
    const char* image;
    std::string text;
  } cases[] = {{"feature.img", "host.txt"}, {"listnames.img", "\u0444\u0430\u0439\u043b"}};
  for (const find_case& c : cases) {
    SCOPED_TRACE(c.image);
    ASSERT_TRUE(win->open_data_source({utf8_to_wide(nesk_test::image_path(c.image))}, 0, CVormFX::SOURCE_IMAGE));
    win->show_selected_record(0, L"/$MFT");
    data_view_panel& panel = current(0);
    const std::string mft = icat(c.image, 0, false);
    ASSERT_EQ(panel.m_source->m_data_size, mft.size());
    std::vector<ushort16> units;
    ASSERT_TRUE(utf16_from_utf8(units, c.text));
    std::string wide;
    for (ushort16 u : units) wide += std::string{char(u & 0xFF), char(u >> 8)};
    // Where Find (from offset 0) and then Find Next should stop, in the
    // UTF-16 and WideAscii views (text as UTF-16LE) and the ASCII view.
    struct mode_case {
      int mode;
      std::string pattern;
    } modes[] = {{3, wide}, {2, wide}, {1, c.text}};
    for (const mode_case& m : modes) {
      SCOPED_TRACE(m.mode);
      const size_t first = mft.find(m.pattern);
      if (m.mode != 1) {
        ASSERT_NE(first, std::string::npos);
        ASSERT_EQ(mft.find(c.text), std::string::npos) << "the text is there in UTF-8 too";
      }
      command(panel, panel.m_mode_radios[m.mode], CVormFX::ID_VIEW_MODE_FIRST + m.mode);
      panel.m_input->setText("0");
      panel.m_source->m_current_offset = 0;
      ui.messages.clear();
      answer_find(c.text, 0);
      command(panel, panel.m_find, CVormFX::ID_VIEW_FIND);
      ASSERT_TRUE(gui_env::wait_for_job(win));
      if (first == std::string::npos) {
        char text[96];
        snprintf(text, sizeof text, "Requested string not found: the whole stream (0x%08zx bytes) was searched",
                 mft.size());
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, text);
        continue;
      }
      EXPECT_TRUE(ui.messages.empty()) << ui.messages[0].text;
      EXPECT_EQ(offset(panel), first);
      const size_t next = mft.find(m.pattern, first + m.pattern.size());
      command(panel, panel.m_find_next, CVormFX::ID_VIEW_FIND_NEXT);
      ASSERT_TRUE(gui_env::wait_for_job(win));
      if (next == std::string::npos) {
        // Past the end, from the start: the first one again.
        char text[96];
        snprintf(text, sizeof text, "Found at 0x%08zx (searched past the end, from the start)", first);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, text);
        EXPECT_EQ(offset(panel), first);
      } else {
        EXPECT_TRUE(ui.messages.empty());
        EXPECT_EQ(offset(panel), next);
      }
    }
    ui.messages.clear();
  }
}

// Find searches the whole stream from the offset shown: to the end, then
// from the start, and the box says when the hit lies before that offset;
// "not found" says the whole stream was searched. FindNext goes on from the
// last hit the same way. The expectations come from icat's bytes, searched
// here as the view encodes the text; each case says where its hit lies,
// which the bytes must bear out.
TEST_F(ViewersTest, FindSearchesTheWholeStreamAndSaysWhenItWrapped) {
  enum where { after, before, nowhere };
  const ulong64 end = ~0ull;  // the field set to the stream's size
  struct find_case {
    const char* what;
    const char* path;  // in feature.img
    int mode;          // Hex, Ascii, WideAscii, UTF-16
    ulong64 from;      // typed into the field before Find
    std::string text;  // typed into Find, unless bytes are taken
    ulong64 take_at;   // with take_length: these bytes of the stream, as a byte list
    size_t take_length;
    where lies;
    int next;  // FindNext presses after Find
  } cases[] = {
      {"the $MFT's records from inside one", "/$MFT", 0, 0x16010, "FILE", 0, 0, after, 0},
      {"the $MFT's last record, then on", "/$MFT", 0, 0x502c00, "FILE", 0, 0, after, 2},
      {"the $MFT's first bytes from past the last record", "/$MFT", 0, 0x502c01, "FILE", 0, 0, before, 1},
      {"Ascii from the end", "/$MFT", 1, end, "FILE0", 0, 0, before, 0},
      {"WideAscii: a name, from the end", "/$MFT", 2, end, "$MFTMirr", 0, 0, before, 1},
      {"UTF-16: a name, from the end", "/$MFT", 3, end, "$UpCase", 0, 0, before, 0},
      {"UTF-16: a name after", "/$MFT", 3, 0x100, "$UpCase", 0, 0, after, 0},
      {"a text the stream does not hold", "/$MFT", 1, 0x16010, "no such text", 0, 0, nowhere, 0},
      {"the last bytes, from before them", "/Users/alice/Documents/data.bin", 0, 0x100, "", 99994, 6, after, 1},
      {"the last bytes, from the end", "/Users/alice/Documents/data.bin", 0, end, "", 99994, 6, before, 0},
      {"across the chunk boundary at 64 KiB", "/Users/alice/Documents/data.bin", 0, 0x2000, "", 0xFFFC, 8, after, 0},
      {"across the offset shown", "/Users/alice/Documents/data.bin", 0, 0x10000, "", 0xFFFC, 8, before, 0},
      {"bytes the stream does not hold", "/Users/alice/Documents/data.bin", 0, 0x8000, "", 0, 0, nowhere, 0},
      {"compressed: the first line from the last unit", "/compressed/text.txt", 1, 0x20000, "line 00000: ", 0, 0,
       before, 0},
      {"compressed: the last line", "/compressed/text.txt", 1, 0x100, "line 05999: ", 0, 0, after, 0},
      {"compressed: no such line", "/compressed/text.txt", 1, 0x10000, "line 06000", 0, 0, nowhere, 0},
      {"sparse: the data after the hole, from the end", "/sparse/sparse.bin", 0, 0x900000, "", 0x800000, 8, before, 1},
      {"sparse: no such text", "/sparse/sparse.bin", 1, 0x400000, "absent text", 0, 0, nowhere, 0},
  };
  std::string shown_path;
  for (const find_case& c : cases) {
    SCOPED_TRACE(c.what);
    const ulong64 entry = inode_of("feature.img", c.path);
    const std::string bytes = icat("feature.img", entry, false);
    if (shown_path != c.path) {
      show("feature.img", c.path);
      shown_path = c.path;
    }
    data_view_panel& panel = current(0);
    ASSERT_EQ(panel.m_source->m_data_size, bytes.size());
    command(panel, panel.m_mode_radios[c.mode], CVormFX::ID_VIEW_MODE_FIRST + c.mode);
    // What is typed, and the bytes the view looks for.
    const bool as_bytes = c.take_length > 0 || c.text.empty();
    std::string typed = c.text, pattern = c.text;
    if (as_bytes) {
      pattern =
          c.take_length ? bytes.substr(c.take_at, c.take_length) : std::string("\xde\xad\xbe\xef\x4e\x45\x53\x4b");
      typed.clear();
      for (unsigned char b : pattern) {
        char two[4];
        snprintf(two, sizeof two, "%02x", b);
        typed += (typed.empty() ? "" : " ") + std::string(two);
      }
    } else if (c.mode >= 2) {
      std::vector<ushort16> units;
      ASSERT_TRUE(utf16_from_utf8(units, c.text));
      pattern.clear();
      for (ushort16 u : units) pattern += std::string{char(u & 0xFF), char(u >> 8)};
    }
    const ulong64 from = std::min<ulong64>(c.from, bytes.size());
    const size_t past = bytes.find(pattern, from), first = bytes.find(pattern);
    ASSERT_EQ(c.lies, past != std::string::npos ? after : first != std::string::npos ? before : nowhere);
    char field[24];
    snprintf(field, sizeof field, "0x%llx", (unsigned long long)from);
    panel.m_input->setText(field);
    command(panel, panel.m_goto, CVormFX::ID_VIEW_GOTO);
    ASSERT_EQ(offset(panel), from);
    ui.messages.clear();
    answer_find(typed, as_bytes ? 1 : 0);
    command(panel, panel.m_find, CVormFX::ID_VIEW_FIND);
    ASSERT_TRUE(gui_env::wait_for_job(win));
    // Where the view stands after a search from start, and the box it gives.
    auto expect_search = [&](ulong64 start, const std::string& missing) {
      const size_t hit = bytes.find(pattern, std::min<ulong64>(start, bytes.size()));
      char text[160];
      if (hit != std::string::npos) {
        EXPECT_EQ(offset(panel), hit);
        EXPECT_TRUE(ui.messages.empty()) << ui.messages[0].text;
      } else if (first != std::string::npos) {
        EXPECT_EQ(offset(panel), first);
        snprintf(text, sizeof text, "Found at 0x%08llx (searched past the end, from the start)",
                 (unsigned long long)first);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].caption, "Status");
        EXPECT_EQ(ui.messages[0].text, text);
      } else {
        EXPECT_EQ(offset(panel), from);
        snprintf(text, sizeof text, ": the whole stream (0x%08llx bytes) was searched",
                 (unsigned long long)bytes.size());
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].caption, "Status");
        EXPECT_EQ(ui.messages[0].text, missing + text);
      }
    };
    expect_search(from, as_bytes ? "Requested pattern not found" : "Requested string not found");
    for (int i = 0; i < c.next; ++i) {
      SCOPED_TRACE("FindNext " + std::to_string(i + 1));
      const ulong64 last = offset(panel);
      ui.messages.clear();
      command(panel, panel.m_find_next, CVormFX::ID_VIEW_FIND_NEXT);
      ASSERT_TRUE(gui_env::wait_for_job(win));
      expect_search(last + pattern.size(), "Requested pattern not found");
    }
  }
  // A read that fails stops the search there and says so: nothing is said
  // to be missing.
  data_view_panel& panel = show("feature.img", "/Users/alice/Documents/data.bin");
  panel.m_input->setText("0x1000");
  command(panel, panel.m_goto, CVormFX::ID_VIEW_GOTO);
  for (cluster_run& run : panel.m_source->m_runs) run.m_lcn += 0x10000000;
  ui.messages.clear();
  answer_find("anything", 0);
  command(panel, panel.m_find, CVormFX::ID_VIEW_FIND);
  ASSERT_TRUE(gui_env::wait_for_job(win));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Search stopped: can't read the stream's data at offset 0x00001000");
  EXPECT_EQ(offset(panel), 0x1000u);
  for (cluster_run& run : panel.m_source->m_runs) run.m_lcn -= 0x10000000;
}

TEST_F(ViewersTest, GotoPastTheEndShowsTheEndWithoutText) {
  data_view_panel& panel = show("feature.img", "/ads/host.txt", 2);  // big: 10000 bytes in 0x3000 allocated
  ASSERT_EQ(panel.m_source->m_allocated_size, 0x3000u);
  ASSERT_EQ(panel.m_source->m_data_size, 10000u);
  // Past the data (in its slack, too): the data's end.
  for (const char* typed : {"0x3100", "0x2800"}) {
    SCOPED_TRACE(typed);
    panel.m_input->setText(typed);
    command(panel, panel.m_goto, CVormFX::ID_VIEW_GOTO);
    EXPECT_EQ(offset(panel), 10000u);
    EXPECT_EQ(text(panel), "");
    EXPECT_EQ(std::string(panel.m_input->getText().text()), "0x00002710");
  }
  panel.m_input->setText("0x2700");
  command(panel, panel.m_goto, CVormFX::ID_VIEW_GOTO);
  EXPECT_EQ(offset(panel), 0x2700u);
  EXPECT_EQ(text(panel),
            hex_of(icat("feature.img", inode_of("feature.img", "/ads/host.txt"), false, "-128-5"), 0x2700, 0x10));
}

// A read that fails (here: runs that reach past the volume) keeps the text
// of the last good read; the labels and the field show the new offset and
// the panel's status label says what failed, without a box; the next good
// read clears it.
TEST_F(ViewersTest, AFailedReadKeepsTheTextAndSaysSo) {
  data_view_panel& panel = show("feature.img", "/Users/alice/Documents/data.bin");
  const std::string before = text(panel);
  ASSERT_EQ(before.substr(0, 12), "0000 0000:  ");
  auto status = [&] { return std::string(panel.m_status_label->getText().text()); };
  EXPECT_EQ(status(), "");
  for (cluster_run& run : panel.m_source->m_runs) run.m_lcn += 0x10000000;
  key(panel, KEY_Page_Down);
  const ulong64 moved = offset(panel);
  ASSERT_GT(moved, 0u);
  EXPECT_EQ(text(panel), before);
  char field[24];
  snprintf(field, sizeof field, "0x%08llx", (unsigned long long)moved);
  EXPECT_EQ(std::string(panel.m_input->getText().text()), field);
  EXPECT_EQ(status(), std::string("Can't read the stream's data at offset ") + field);
  EXPECT_TRUE(ui.messages.empty());
  // Good runs again: the view follows and the status is cleared.
  for (cluster_run& run : panel.m_source->m_runs) run.m_lcn -= 0x10000000;
  win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_VIEW_REFRESH), &panel);
  EXPECT_EQ(text(panel).substr(0, 12), std::string("0000 ") + std::string(field + 6) + ":  ");
  EXPECT_EQ(status(), "");
}

// A panel given another stream (another entry, another source) starts from
// an empty text: a new stream that cannot be read leaves the pane empty,
// never showing the bytes of the stream before under the new one's name.
// Here the files' data lie past the end of a copy cut at 40 % of its size.
TEST_F(ViewersTest, ANewStreamThatCannotBeReadShowsNoText) {
  const std::string dir = nesk_test::make_temp_dir("viewcut");
  const std::string whole = nesk_test::image_path("feature.img"), cut = dir + "/cut.img";
  std::filesystem::copy_file(whole, cut);
  std::filesystem::resize_file(cut, std::filesystem::file_size(whole) * 2 / 5);
  const ulong64 data_bin = inode_of("feature.img", "/Users/alice/Documents/data.bin");
  const ulong64 both_bin = inode_of("feature.img", "/ads/both.bin");
  auto status = [](const data_view_panel& panel) { return std::string(panel.m_status_label->getText().text()); };
  struct shown {
    std::string image;
    ulong64 entry;
  };
  // A readable stream first, then streams that cannot be read.
  struct switch_case {
    const char* what;
    std::vector<shown> steps;
  } cases[] = {
      {"the root, then two files past the cut", {{cut, 5}, {cut, data_bin}, {cut, both_bin}}},
      {"a readable stream of another source", {{whole, data_bin}, {cut, data_bin}}},
  };
  // A tab whose text has never been laid out, first shown on a stream that
  // cannot be read: the reason line has its whole size at once.
  {
    ASSERT_TRUE(win->open_data_source({utf8_to_wide(cut)}, 0, CVormFX::SOURCE_IMAGE));
    data_view_panel& fresh = win->m_viewers[0];
    fresh.m_text->resize(1, 1);
    win->show_selected_record(data_bin, L"unreadable");
    current(0);
    ASSERT_EQ(status(fresh), "Can't read the stream's data at offset 0x00000000");
    EXPECT_GE(fresh.m_status_label->getWidth(), fresh.m_status_label->getDefaultWidth());
    EXPECT_GE(fresh.m_status_label->getHeight(), fresh.m_status_label->getDefaultHeight());
  }
  for (const switch_case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(win->open_data_source({utf8_to_wide(c.steps[0].image)}, 0, CVormFX::SOURCE_IMAGE));
    win->show_selected_record(c.steps[0].entry, L"readable");
    data_view_panel& panel = current(0);
    ASSERT_EQ(first_line(panel).substr(0, 12), "0000 0000:  ");
    ASSERT_EQ(status(panel), "");
    for (size_t i = 1; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      if (c.steps[i].image != c.steps[i - 1].image) {
        ASSERT_TRUE(win->open_data_source({utf8_to_wide(c.steps[i].image)}, 0, CVormFX::SOURCE_IMAGE));
      }
      win->show_selected_record(c.steps[i].entry, L"unreadable");
      current(0);
      EXPECT_EQ(std::string(panel.m_tab_item->getText().text()), "normal\ndata");
      EXPECT_EQ(text(panel), "");
      EXPECT_EQ(status(panel), "Can't read the stream's data at offset 0x00000000");

      EXPECT_EQ(std::string(panel.m_input->getText().text()), "0x00000000");
      // A step within that stream fails too, and the pane stays empty.
      key(panel, KEY_Page_Down);
      EXPECT_GT(offset(panel), 0u);
      EXPECT_EQ(text(panel), "");
      EXPECT_NE(status(panel), "");
    }
  }
  EXPECT_TRUE(ui.messages.empty());
  win->close_source();
  std::filesystem::remove_all(dir);
}

TEST_F(ViewersTest, ExportWritesTheStreamAndRemovesWhatFailed) {
  const std::string dir = nesk_test::make_temp_dir("viewexport");
  data_view_panel& panel = show("feature.img", "/Users/alice/Documents/data.bin");
  const ulong64 entry = inode_of("feature.img", "/Users/alice/Documents/data.bin");
  answer_save(dir + "/data.out");
  command(panel, panel.m_export, CVormFX::ID_VIEW_EXPORT);
  ASSERT_TRUE(gui_env::wait_for_job(win));
  EXPECT_EQ(ui.dialog_titles.back(), "Save As");
  EXPECT_TRUE(ui.messages.empty());
  const std::string out = nesk_test::file_contents(dir + "/data.out");
  EXPECT_EQ(out, icat("feature.img", entry, false));
  EXPECT_EQ(win->status_text(), "Exported 100000 bytes to " + dir + "/data.out");
  struct stat st;
  ASSERT_EQ(stat((dir + "/data.out").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // A name that is taken is never written over, nor is anything made: a
  // folder of that name, a file that was there (the image itself, say, or
  // the export just made), the box saying why before any job starts.
  ASSERT_EQ(mkdir((dir + "/taken").c_str(), 0755), 0);
  {
    std::ofstream kept(dir + "/kept.out", std::ios::binary);
    kept << "evidence";
  }
  for (const char* taken : {"/taken", "/kept.out", "/data.out"}) {
    SCOPED_TRACE(taken);
    ui.messages.clear();
    answer_save(dir + taken);
    command(panel, panel.m_export, CVormFX::ID_VIEW_EXPORT);
    EXPECT_FALSE(win->m_busy);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "error");
    EXPECT_EQ(ui.messages[0].text, "prob opening file for writing, aborting operation\n" + dir + taken +
                                       " exists, and an existing file is never replaced\n");
  }
  EXPECT_EQ(nesk_test::file_contents(dir + "/kept.out"), "evidence");
  EXPECT_EQ(nesk_test::file_contents(dir + "/data.out"), out);
  // Runs whose clusters after the first 16 lie past the volume: an error,
  // and no partial file.
  ui.messages.clear();
  std::vector<cluster_run>& runs = panel.m_source->m_runs;
  ASSERT_GT(runs[0].m_count, 16u);
  cluster_run far = runs[0];
  far.m_vcn = runs[0].m_vcn + 16;
  far.m_lcn = 0x10000000;
  far.m_count = runs[0].m_count - 16;
  runs[0].m_count = 16;
  runs.insert(runs.begin() + 1, far);
  answer_save(dir + "/partial.out");
  command(panel, panel.m_export, CVormFX::ID_VIEW_EXPORT);
  ASSERT_TRUE(gui_env::wait_for_job(win));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Error");
  EXPECT_NE(ui.messages[0].text.find("0x10000"), std::string::npos) << ui.messages[0].text;
  EXPECT_NE(stat((dir + "/partial.out").c_str(), &st), 0);
  EXPECT_EQ(win->status_text(), "Export failed: nothing was written to " + dir + "/partial.out");
  // A cancelled dialog writes nothing.
  ui.messages.clear();
  command(panel, panel.m_export, CVormFX::ID_VIEW_EXPORT);
  ASSERT_TRUE(gui_env::wait_for_job(win));
  EXPECT_TRUE(ui.messages.empty());
}

// A compressed file shows, finds and exports its text, not its compression
// units as stored; a sparse file and a named stream export their bytes as
// icat gives them (no slack), and the status line says what was written.
TEST_F(ViewersTest, CompressedAndSparseStreamsShowFindAndExportTheirContent) {
  const std::string dir = nesk_test::make_temp_dir("viewcontent");
  data_view_panel& panel = show("feature.img", "/compressed/text.txt");
  const std::string bytes = icat("feature.img", inode_of("feature.img", "/compressed/text.txt"), false);
  ASSERT_EQ(bytes.size(), 184500u);
  EXPECT_EQ(panel.m_source->m_data_size, 184500u);
  EXPECT_EQ(text(panel), hex_of(bytes, 0, panel.visible_rows() * 16));
  command(panel, panel.m_mode_radios[1], CVormFX::ID_VIEW_MODE_FIRST + 1);
  std::string row = bytes.substr(0, 48);
  std::replace(row.begin(), row.end(), '\n', '.');
  EXPECT_EQ(first_line(panel), "0000 0000:  " + row);
  // A text from the last unit, found from the start.
  const size_t last_line = bytes.find("line 05999: ");
  ASSERT_NE(last_line, std::string::npos);
  answer_find("line 05999: ", 0);
  panel.m_input->setText("0");
  command(panel, panel.m_find, CVormFX::ID_VIEW_FIND);
  ASSERT_TRUE(gui_env::wait_for_job(win));
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(offset(panel), last_line);
  EXPECT_EQ(first_line(panel).substr(12, 12), "line 05999: ");

  struct export_case {
    const char* path;
    int viewer;
    const char* stream;  // icat's attribute address
    ulong64 size;
  } cases[] = {
      {"/compressed/text.txt", 0, "", 184500},
      {"/compressed/mixed.bin", 0, "", 226608},
      {"/sparse/sparse.bin", 0, "", 10485760},
      {"/ads/host.txt", 2, "-128-5", 10000},
  };
  for (const export_case& c : cases) {
    SCOPED_TRACE(c.path);
    data_view_panel& shown = show("feature.img", c.path, c.viewer);
    // A name of its own: an export never writes over a file.
    const std::string out = dir + "/export" + std::to_string(&c - cases) + ".bin";
    answer_save(out);
    command(shown, shown.m_export, CVormFX::ID_VIEW_EXPORT);
    ASSERT_TRUE(gui_env::wait_for_job(win));
    EXPECT_TRUE(ui.messages.empty());
    const std::string written = nesk_test::file_contents(out);
    EXPECT_EQ(written.size(), c.size);
    EXPECT_EQ(written, icat("feature.img", inode_of("feature.img", c.path), false, c.stream));
    EXPECT_EQ(win->status_text(), "Exported " + std::to_string(c.size) + " bytes to " + out);
  }
}

TEST_F(ViewersTest, CommandsWaitWhileAJobRuns) {
  data_view_panel& panel = show("feature.img", "/Users/alice/Documents/data.bin");
  win->m_busy = true;
  panel.m_input->setText("0x100");
  struct busy_case {
    FXObject* sender;
    FXSelector id;
  } cases[] = {{panel.m_goto, CVormFX::ID_VIEW_GOTO},
               {panel.m_find, CVormFX::ID_VIEW_FIND},
               {panel.m_find_next, CVormFX::ID_VIEW_FIND_NEXT},
               {panel.m_export, CVormFX::ID_VIEW_EXPORT},
               {panel.m_end, CVormFX::ID_VIEW_END},
               {panel.m_mode_radios[1], CVormFX::ID_VIEW_MODE_FIRST + 1}};
  for (const busy_case& c : cases) {
    ui.messages.clear();
    command(panel, c.sender, c.id);
    ASSERT_EQ(ui.messages.size(), 1u) << c.id;
    EXPECT_EQ(ui.messages[0].caption, "Warning");
    EXPECT_EQ(offset(panel), 0u);
    EXPECT_EQ(panel.m_bytes_per_row, 16u);
  }
  EXPECT_TRUE(ui.dialog_titles.empty());
  win->m_busy = false;
}

}  // namespace
