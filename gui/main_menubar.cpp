/*
 * Builds the main window's menu bar with its File, Data Format, Utils and Help menus, and takes it
 * down again. Entries send their command ids to the window, except Quit, which goes to the
 * application. build() records each entry in m_items as it is made, and destroy() walks that list
 * backwards before it deletes the titles, cascades and panes that held the entries.
 */
#include "gui/main_menubar.h"

#include "gui/CVormFX.h"
#include "widgets/jx_tabs.h"

using namespace FX;

// Only sets the fields and deletes nothing, so it is meant for a bar that is not built; on a built
// one the pointers destroy() needs would be lost.
void main_menubar::init() {
  m_owner = nullptr;
  m_bar = nullptr;
  m_file_pane = m_format_pane = m_output_pane = m_date_pane = m_time_pane = nullptr;
  m_utils_pane = m_help_pane = nullptr;
  m_file_title = m_format_title = m_utils_title = m_help_title = nullptr;
  m_output_cascade = m_date_cascade = m_time_cascade = nullptr;
  m_mounted_command = m_scan_command = m_about_command = nullptr;
  m_radios.clear();
  m_items.clear();
  m_output_format = -1;
  m_date_id = -1;
  m_time_id = -1;
}

void main_menubar::build(CVormFX* window) {
  // A bar that already exists makes a second call do nothing, so no entry is added twice.
  if (!window || m_bar) return;
  m_owner = window;
  // The toolkit splits a label at its tabs into the text, the accelerator key and the help text;
  // an ampersand marks the hot key.
  auto command = [&](FXMenuPane* pane, const char* label, FXObject* target, FXSelector id) {
    FXMenuCommand* c = new FXMenuCommand(pane, label, nullptr, target, id);
    m_items.push_back(c);
    return c;
  };
  auto radio = [&](FXMenuPane* pane, const char* label, FXSelector id) {
    FXMenuRadio* r = new FXMenuRadio(pane, label, window, id);
    m_items.push_back(r);
    // The order of the calls below fixes the indexes: output formats are 0 to 5, date formats 6 to
    // 8 and time resolutions 9 to 11.
    m_radios.push_back(r);
  };

  m_bar = new FXMenuBar(window, LAYOUT_SIDE_TOP | LAYOUT_FILL_X);

  m_file_pane = new FXMenuPane(window);
  command(m_file_pane, "&Open NTFS Image File\tCtl-O\tOpen NTFS Image File", window, CVormFX::ID_OPEN_IMAGE);
  m_mounted_command = command(m_file_pane, "Open NTFS &Mounted Drive/Volume\tCtl-M\tOpen NTFS Mounted Drive/Volume",
                              window, CVormFX::ID_OPEN_MOUNTED);
  command(m_file_pane, "Open &Exported $MFT file\tCtl-E\tOpen Exported $MFT file", window,
          CVormFX::ID_OPEN_EXPORTED_MFT);
  command(m_file_pane, "Open &VMWare Volume\tCtl-V\tOpen VMWare Volume", window, CVormFX::ID_OPEN_VMWARE);
  // Made without the helper, so it must be added to m_items by hand for destroy() to delete it.
  m_items.push_back(new FXMenuSeparator(m_file_pane));
  command(m_file_pane, "&Quit\tCtl-Q", window->getApp(), FXApp::ID_QUIT);
  m_file_title = new FXMenuTitle(m_bar, "&File", nullptr, m_file_pane);

  m_format_pane = new FXMenuPane(window);
  m_output_pane = new FXMenuPane(window);
  radio(m_output_pane, "Default", CVormFX::ID_FORMAT_DEFAULT);
  radio(m_output_pane, "CSV", CVormFX::ID_FORMAT_CSV);
  radio(m_output_pane, "Log2Timeline", CVormFX::ID_FORMAT_L2T);
  radio(m_output_pane, "Bodyfile", CVormFX::ID_FORMAT_BODYFILE);
  radio(m_output_pane, "Hashfile", CVormFX::ID_FORMAT_HASHFILE);
  radio(m_output_pane, "CSVPerPath", CVormFX::ID_FORMAT_CSV_PER_PATH);
  m_output_cascade = new FXMenuCascade(m_format_pane, "&Final output", nullptr, m_output_pane);
  m_date_pane = new FXMenuPane(window);
  radio(m_date_pane, "mm/dd/yyyy", CVormFX::ID_DATE_MDY);
  radio(m_date_pane, "dd/mm/yyyy", CVormFX::ID_DATE_DMY);
  radio(m_date_pane, "yyyy-mm-dd", CVormFX::ID_DATE_YMD);
  m_date_cascade = new FXMenuCascade(m_format_pane, "&Date Format", nullptr, m_date_pane);
  m_time_pane = new FXMenuPane(window);
  radio(m_time_pane, "seconds", CVormFX::ID_TIME_SECONDS);
  radio(m_time_pane, "milliseconds", CVormFX::ID_TIME_MILLISECONDS);
  radio(m_time_pane, "microseconds", CVormFX::ID_TIME_MICROSECONDS);
  m_time_cascade = new FXMenuCascade(m_format_pane, "&Time Resolution", nullptr, m_time_pane);
  m_format_title = new FXMenuTitle(m_bar, "&Data Format", nullptr, m_format_pane);

  m_utils_pane = new FXMenuPane(window);
  m_scan_command = command(m_utils_pane, "Scan Mounted Drives", window, CVormFX::ID_SCAN_DRIVES);
  command(m_utils_pane, "Show BootRecord", window, CVormFX::ID_SHOW_BOOT_RECORD);
  command(m_utils_pane, "Reload", window, CVormFX::ID_RELOAD);
  m_utils_title = new FXMenuTitle(m_bar, "&Utils", nullptr, m_utils_pane);

  m_help_pane = new FXMenuPane(window);
  m_about_command = command(m_help_pane, "About nesk...", window, CVormFX::ID_ABOUT);
  command(m_help_pane, "Readme...", window, CVormFX::ID_README);
  m_help_title = new FXMenuTitle(m_bar, "&Help\tCtl-H", nullptr, m_help_pane, LAYOUT_RIGHT);

  // Records the starting choices, which are the default output, yyyy-mm-dd and milliseconds. No
  // radio is checked here.
  m_output_format = CVormFX::ID_FORMAT_DEFAULT;
  m_date_id = CVormFX::ID_DATE_YMD;
  m_time_id = CVormFX::ID_TIME_MILLISECONDS;

  // Read once, so m_admin must be set before build() is called.
  if (!window->m_admin) {
    m_mounted_command->disable();
    m_scan_command->disable();
  }
}

void main_menubar::destroy() {
  using jx_fox::delete_widget;
  // Items first, then what holds them; the bar and the File pane last.
  for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) delete *it;
  m_items.clear();
  m_radios.clear();
  // These three pointed at entries the loop has just deleted.
  m_mounted_command = m_scan_command = m_about_command = nullptr;
  // A toolkit parent deletes its children, so each cascade goes before the format pane that
  // contains it, and each title before the bar.
  delete_widget(m_output_cascade);
  delete_widget(m_date_cascade);
  delete_widget(m_time_cascade);
  delete_widget(m_output_pane);
  delete_widget(m_date_pane);
  delete_widget(m_time_pane);
  delete_widget(m_help_title);
  delete_widget(m_help_pane);
  delete_widget(m_utils_title);
  delete_widget(m_utils_pane);
  delete_widget(m_format_title);
  delete_widget(m_format_pane);
  delete_widget(m_file_title);
  delete_widget(m_bar);
  delete_widget(m_file_pane);
}
