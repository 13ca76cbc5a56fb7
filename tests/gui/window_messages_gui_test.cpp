// What the window says where it used to say nothing, in the window of this
// process on the private X server: "Show inode..." with a number it cannot
// show, the mounted-volume command given no name, and the drive scan's
// mounted volumes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "disk/mount_info.h"
#include "disk/raw_disk_io.h"
#include "ntfs/ntfs.h"
#include "tests/gui/gui_env.h"
#include "tests/support/loop_mount.h"
#include "tests/support/test_support.h"

using namespace FX;
using nesk_gui_test::gui_env;
using nesk_gui_test::scripted_ui;
using nesk_gui_test::window_test;

namespace {

// An answer that types text into a dialog's field (and picks option).
std::function<FXuint(FXDialogBox&)> type(const std::string& text, int option = -1) {
  return [text, option](FXDialogBox& d) -> FXuint {
    nesk_gui_test::find_child<FXTextField>(&d)->setText(text.c_str());
    if (option >= 0) nesk_gui_test::find_child<FXComboBox>(&d)->setCurrentItem(option);
    return 1;
  };
}

struct WindowMessagesTest : window_test<> {
  void TearDown() override {
    win->close_source();
    win->m_admin = is_running_as_root();
    set_physical_drive_prefix("");
    window_test::TearDown();
  }
  // "Show inode..." answered with text; the one message it gave (empty:
  // none).
  std::string show_inode(const std::string& text) {
    ui.messages.clear();
    ui.answers.push_back(type(text));
    win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_SHOW_INODE), nullptr);
    EXPECT_LE(ui.messages.size(), 1u);
    if (ui.messages.empty()) return std::string();
    EXPECT_EQ(ui.messages[0].caption, "Warning");
    return ui.messages[0].text;
  }
};

TEST_F(WindowMessagesTest, ShowInodeSaysWhyItShowsNothing) {
  ASSERT_TRUE(open(nesk_test::image_path("feature.img")));
  EXPECT_EQ(show_inode("89"), "");
  EXPECT_EQ(win->m_shown_record, 89u);
  struct refusal {
    const char* typed;
    std::string said;
  } refusals[] = {
      {"5132", "Entry 5132 lies past the end of the $MFT, which holds 5132 records"},
      {"0x7fffffff", "Entry 2147483647 lies past the end of the $MFT, which holds 5132 records"},
      {"", "Not an entry number: ''"},
      {"123456789012345678901234567890123", "Not an entry number: '123456789012345678901234567890123'"},
  };
  for (const refusal& r : refusals) {
    SCOPED_TRACE(r.typed);
    EXPECT_EQ(show_inode(r.typed), r.said);
    EXPECT_EQ(win->m_shown_record, 89u);
  }
  EXPECT_EQ(show_inode("5131"), "");
  EXPECT_EQ(win->m_shown_record, 5131u);

  // A copy cut inside the $MFT: a record past the cut is the image's lack.
  const std::string dir = nesk_test::make_temp_dir("cutmft");
  const std::string cut = dir + "/cut.img";
  std::filesystem::copy_file(nesk_test::image_path("feature.img"), cut);
  std::filesystem::resize_file(cut, 0x4000 + 3000 * 1024);
  ASSERT_TRUE(open(cut));
  ASSERT_EQ(win->m_ntfs->get_record_count(), 3000u);
  EXPECT_EQ(show_inode("2999"), "");
  EXPECT_EQ(show_inode("3000"), "Entry 3000 cannot be read: its record lies past the end of the image");
  EXPECT_EQ(show_inode("5132"), "Entry 5132 lies past the end of the $MFT, which holds 5132 records");
  EXPECT_EQ(win->m_shown_record, 2999u);
  win->close_source();
  std::filesystem::remove_all(dir);
}

TEST_F(WindowMessagesTest, AMountedVolumeWithoutANameIsRefusedSayingSo) {
  win->m_admin = true;
  ui.answers.push_back(type("", 0));
  win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_OPEN_MOUNTED), nullptr);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Mounted Volume");
  EXPECT_EQ(ui.messages[0].text,
            std::string("no mounted volume was given (the name is empty): give ") + MOUNTED_VOLUME_FORMS);
  EXPECT_EQ(win->m_ntfs, nullptr);
}

// Without a drive to list, the scan still shows what is mounted: a volume
// mounted from a loop device is listed by its device and folder.
TEST_F(WindowMessagesTest, ScanMountedDrivesListsTheMountedVolumes) {
  nesk_test::loop_mount loop(nesk_test::image_path("targets.img"));
  if (loop.device().empty()) GTEST_SKIP() << "no loop device: " << loop.why();
  const std::string folder = loop.mount();
  ASSERT_FALSE(folder.empty()) << loop.why();
  set_physical_drive_prefix(nesk_test::make_temp_dir("nodrives") + "/sd");
  win->m_admin = true;
  std::string shown;
  ui.answers.push_back([&](FXDialogBox& d) -> FXuint {
    FXText* text = nesk_gui_test::find_child<FXText>(&d);
    shown = text ? text->getText().text() : "";
    return 0;
  });
  win->handle(win, FXSEL(SEL_COMMAND, CVormFX::ID_SCAN_DRIVES), nullptr);
  EXPECT_EQ(ui.dialog_titles, std::vector<std::string>{"Scan Results"});
  const std::vector<std::string> lines = nesk_test::split_lines(shown);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Mounted volumes");
  const std::string line = loop.device() + " on " + std::filesystem::canonical(folder).string() + " (";
  bool listed = false;
  for (const std::string& l : lines) listed = listed || l.compare(0, line.size(), line) == 0;
  EXPECT_TRUE(listed) << shown;
  EXPECT_TRUE(ui.messages.empty());
}

}  // namespace
