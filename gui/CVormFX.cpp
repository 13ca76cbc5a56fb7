/*
 * Sets up, shows and takes down the main window of an NTFS examination program built on the FOX
 * toolkit. A message map sends toolkit events to member functions by message type and id. The
 * constructor first puts the members in a known start state, then builds menu bar, icons, fonts
 * and layout, where the layout uses pointers made by the steps before it. Teardown begins by
 * stopping the background job, which could otherwise read what is being deleted; the close handler
 * and the destructor both start with that step.
 */
#include "gui/CVormFX.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fileio/child_process.h"
#include "fileio/path_status.h"
#include "fileio/text_conversions.h"
#include "gui/ProgressDialogCallback.h"
#include "gui/nesk_icons.h"
#include "gui/program_paths.h"
#include "widgets/jx_tabs.h"
#include "util/paths_env.h"
#include "widgets/jx_dialogs.h"
#include "widgets/jx_modal.h"

using namespace FX;

namespace {
const char* const application_name = "nesk";
const char* const maker_name = "Korvane";
// The records of a volume up to this many are read at opening without a
// job: a fifth of a second for 100,000 of them.
const ulong64 records_at_once = 131072;
}  // namespace

// FOX looks a message up here by type and id and calls the member named. FXMAPFUNCS takes in a
// span of ids, both ends included, so the ids between the two named must stay together in the
// class's enum: one inserted there goes to the same handler. The SEL_UPDATE rows pair with
// SEL_COMMAND rows of the same ids, so that a control can show the current choice; FOX sends those
// messages by itself as it refreshes the window.
FXDEFMAP(CVormFX)
CVormFXMap[] = {
    FXMAPFUNC(SEL_COMMAND, CVormFX::ID_ABOUT, CVormFX::on_about),
    FXMAPFUNC(SEL_COMMAND, CVormFX::ID_README, CVormFX::on_readme),
    FXMAPFUNC(SEL_CLOSE, 0, CVormFX::on_close),
    FXMAPFUNC(SEL_KEYPRESS, 0, CVormFX::on_key_press),
    FXMAPFUNC(SEL_COMMAND, CVormFX::ID_OPEN_MOUNTED, CVormFX::on_open_mounted_drive),
    FXMAPFUNC(SEL_COMMAND, CVormFX::ID_OPEN_IMAGE, CVormFX::on_open_image),
    FXMAPFUNC(SEL_COMMAND, CVormFX::ID_OPEN_VMWARE, CVormFX::on_open_vmware_volume),
    FXMAPFUNC(SEL_COMMAND, CVormFX::ID_WINDOWS_ONLY, CVormFX::on_windows_only_option),
    FXMAPFUNC(SEL_COMMAND, CVormFX::ID_OPEN_EXPORTED_MFT, CVormFX::on_open_exported_mft),
    FXMAPFUNC(SEL_DND_DROP, 0, CVormFX::on_drop_file),
    FXMAPFUNCS(SEL_COMMAND, CVormFX::ID_FORMAT_DEFAULT, CVormFX::ID_FORMAT_CSV_PER_PATH, CVormFX::on_output_format),
    FXMAPFUNCS(SEL_UPDATE, CVormFX::ID_FORMAT_DEFAULT, CVormFX::ID_FORMAT_CSV_PER_PATH,
               CVormFX::on_update_output_format),
    FXMAPFUNCS(SEL_COMMAND, CVormFX::ID_DATE_MDY, CVormFX::ID_DATE_YMD, CVormFX::on_date_format),
    FXMAPFUNCS(SEL_UPDATE, CVormFX::ID_DATE_MDY, CVormFX::ID_DATE_YMD, CVormFX::on_update_date_format),
    FXMAPFUNCS(SEL_COMMAND, CVormFX::ID_TIME_SECONDS, CVormFX::ID_TIME_MICROSECONDS, CVormFX::on_time_resolution),
    FXMAPFUNCS(SEL_UPDATE, CVormFX::ID_TIME_SECONDS, CVormFX::ID_TIME_MICROSECONDS, CVormFX::on_update_time_resolution),
    FXMAPFUNC(SEL_COMMAND, CVormFX::ID_SCAN_DRIVES, CVormFX::on_scan_mounted_drives),
    FXMAPFUNC(SEL_COMMAND, CVormFX::ID_SHOW_BOOT_RECORD, CVormFX::on_show_boot_record),
    FXMAPFUNC(SEL_COMMAND, CVormFX::ID_RELOAD, CVormFX::on_reload),
    FXMAPFUNC(SEL_COMMAND, CVormFX::ID_TREE, CVormFX::on_tree_select),
    FXMAPFUNC(SEL_EXPANDED, CVormFX::ID_TREE, CVormFX::on_tree_expanded),
    FXMAPFUNC(SEL_COLLAPSED, CVormFX::ID_TREE, CVormFX::on_tree_collapsed),
    FXMAPFUNC(SEL_RIGHTBUTTONPRESS, CVormFX::ID_TREE, CVormFX::on_tree_right_click),
    FXMAPFUNC(SEL_RIGHTBUTTONPRESS, CVormFX::ID_METADATA_TEXT, CVormFX::on_metadata_right_click),
    FXMAPFUNC(SEL_COMMAND, CVormFX::ID_SHOW_INODE, CVormFX::on_show_inode),
    FXMAPFUNCS(SEL_COMMAND, CVormFX::ID_BASIS_INODE, CVormFX::ID_BASIS_MANUAL, CVormFX::on_display_basis),
    FXMAPFUNCS(SEL_UPDATE, CVormFX::ID_BASIS_INODE, CVormFX::ID_BASIS_MANUAL, CVormFX::on_update_display_basis),
    FXMAPFUNCS(SEL_COMMAND, CVormFX::ID_UNIT_CLUSTER, CVormFX::ID_UNIT_OFFSET, CVormFX::on_offset_unit),
    FXMAPFUNCS(SEL_UPDATE, CVormFX::ID_UNIT_CLUSTER, CVormFX::ID_UNIT_OFFSET, CVormFX::on_update_offset_unit),
    FXMAPFUNC(SEL_COMMAND, CVormFX::ID_VOL_DATA_DISPLAY, CVormFX::on_vol_data_display),
    FXMAPFUNC(SEL_COMMAND, CVormFX::ID_DUMP_ATTRIBUTE_DATA, CVormFX::on_dump_attribute_data),
    FXMAPFUNC(SEL_COMMAND, CVormFX::ID_SAVE_CLUSTER_DATA, CVormFX::on_save_cluster_data),
    FXMAPFUNCS(SEL_COMMAND, CVormFX::ID_VOL_DATA_UP, CVormFX::ID_VOL_DATA_DOWN, CVormFX::on_vol_data_step),
    FXMAPFUNC(SEL_KEYPRESS, CVormFX::ID_VOL_DATA_TEXT, CVormFX::on_vol_data_key),
    FXMAPFUNCS(SEL_KEYPRESS, CVormFX::ID_VIEW_TEXT_FIRST, CVormFX::ID_VIEW_TEXT_LAST, CVormFX::on_data_view_key),
    FXMAPFUNCS(SEL_MOUSEWHEEL, CVormFX::ID_VIEW_TEXT_FIRST, CVormFX::ID_VIEW_TEXT_LAST, CVormFX::on_data_view_wheel),
    FXMAPFUNCS(SEL_CONFIGURE, CVormFX::ID_VIEW_TEXT_FIRST, CVormFX::ID_VIEW_TEXT_LAST, CVormFX::on_data_view_resize),
    FXMAPFUNCS(SEL_TIMEOUT, CVormFX::ID_VIEW_TEXT_FIRST, CVormFX::ID_VIEW_TEXT_LAST, CVormFX::on_data_view_laid_out),
    FXMAPFUNCS(SEL_RIGHTBUTTONPRESS, CVormFX::ID_VIEW_TEXT_FIRST, CVormFX::ID_VIEW_TEXT_LAST,
               CVormFX::on_data_view_right_click),
    FXMAPFUNC(SEL_COMMAND, CVormFX::ID_VIEW_REFRESH, CVormFX::on_data_view_refresh),
    FXMAPFUNCS(SEL_COMMAND, CVormFX::ID_VIEW_MODE_FIRST, CVormFX::ID_VIEW_MODE_LAST, CVormFX::on_data_view_mode),
    FXMAPFUNCS(SEL_UPDATE, CVormFX::ID_VIEW_MODE_FIRST, CVormFX::ID_VIEW_MODE_LAST, CVormFX::on_update_data_view_mode),
    FXMAPFUNCS(SEL_COMMAND, CVormFX::ID_VIEW_GOTO, CVormFX::ID_VIEW_SCROLLBAR, CVormFX::on_data_view_command),
    FXMAPFUNC(SEL_LEFTBUTTONRELEASE, CVormFX::ID_VIEW_SCROLLBAR, CVormFX::on_data_view_bar_release),
    FXMAPFUNCS(SEL_COMMAND, CVormFX::ID_PLIX_VALID, CVormFX::ID_PLIX_BOTH, CVormFX::on_plix_select_entries),
    FXMAPFUNCS(SEL_UPDATE, CVormFX::ID_PLIX_VALID, CVormFX::ID_PLIX_BOTH, CVormFX::on_update_plix_entries),
    FXMAPFUNCS(SEL_COMMAND, CVormFX::ID_PLIX_OPTION_FIRST, CVormFX::ID_PLIX_OPTION_LAST, CVormFX::on_plix_option),
    FXMAPFUNCS(SEL_COMMAND, CVormFX::ID_PLIX_EXPORT_FIRST, CVormFX::ID_PLIX_EXPORT_LAST, CVormFX::on_plix_export),
    FXMAPFUNCS(SEL_COMMAND, CVormFX::ID_VIEW_START, CVormFX::ID_VIEW_END, CVormFX::on_data_view_navigate),
    FXMAPFUNCS(SEL_COMMAND, CVormFX::ID_FILE_CATEGORY_FIRST, CVormFX::ID_FILE_CATEGORY_LAST, CVormFX::on_file_category),
    FXMAPFUNCS(SEL_UPDATE, CVormFX::ID_FILE_CATEGORY_FIRST, CVormFX::ID_FILE_CATEGORY_LAST,
               CVormFX::on_update_file_category),
    FXMAPFUNCS(SEL_COMMAND, CVormFX::ID_SIGNATURE_FIRST, CVormFX::ID_SIGNATURE_LAST, CVormFX::on_signature_category),
    FXMAPFUNCS(SEL_UPDATE, CVormFX::ID_SIGNATURE_FIRST, CVormFX::ID_SIGNATURE_LAST,
               CVormFX::on_update_signature_category),
    FXMAPFUNCS(SEL_COMMAND, CVormFX::ID_SCAN_MODE_FIRST, CVormFX::ID_SCAN_MODE_LAST, CVormFX::on_scan_mode),
    FXMAPFUNCS(SEL_UPDATE, CVormFX::ID_SCAN_MODE_FIRST, CVormFX::ID_SCAN_MODE_LAST, CVormFX::on_update_scan_mode),
    FXMAPFUNCS(SEL_COMMAND, CVormFX::ID_BRIMLOCK_OPTION_FIRST, CVormFX::ID_BRIMLOCK_OPTION_LAST,
               CVormFX::on_brimlock_option),
    FXMAPFUNC(SEL_COMMAND, CVormFX::ID_ADD_SELECTED_FILE, CVormFX::on_brimlock_add_selected),
    FXMAPFUNCS(SEL_COMMAND, CVormFX::ID_ADD_SELECTED_DIRS_FIRST, CVormFX::ID_ADD_SELECTED_DIRS_LAST,
               CVormFX::on_brimlock_add_selected),
    FXMAPFUNC(SEL_COMMAND, CVormFX::ID_ADD_TEXT_SEARCH, CVormFX::on_brimlock_add_text_search),
    FXMAPFUNC(SEL_COMMAND, CVormFX::ID_EDIT_TARGET, CVormFX::on_brimlock_edit_item),
    FXMAPFUNC(SEL_COMMAND, CVormFX::ID_REMOVE_TARGETS, CVormFX::on_brimlock_remove_items),
    FXMAPFUNC(SEL_COMMAND, CVormFX::ID_SAVE_SCRIPT, CVormFX::on_brimlock_save_script),
    FXMAPFUNC(SEL_COMMAND, CVormFX::ID_SPAWN_WALKER, CVormFX::on_brimlock_spawn),
    FXMAPFUNC(SEL_TIMEOUT, CVormFX::ID_PARSE_TIMER, CVormFX::on_parse_timer),
};

// Ties the map to the class and names FXMainWindow as the base, where messages without a row here
// are looked up next. ARRAYNUMBER counts the rows, so a new row needs no change here.
FXIMPLEMENT(CVormFX, FXMainWindow, CVormFXMap, ARRAYNUMBER(CVormFXMap))

bool is_running_as_root() { return getuid() == 0 || geteuid() == 0; }

// The factory function that FXIMPLEMENT defines needs a constructor without arguments. No widget
// is built, so the pointers stay null, and teardown has to cope with that.
CVormFX::CVormFX() { init_main_state(); }

CVormFX::CVormFX(FXApp* app, FXIcon* icon, FXIcon* mini_icon, char** argv, int argc)
    : FXMainWindow(app, app->getAppName(), icon, mini_icon, DECOR_ALL, 10, 0, 800, 600) {
  // Must come before anything is built: it overwrites the widget, icon and font pointers with null
  // without deleting what they point to. It also resets m_admin and m_host_name, which are filled
  // in further down.
  init_main_state();
  m_admin = is_running_as_root();
  m_title = std::string(application_name) + " - (" + maker_name + ")";
  setTitle(m_title.c_str());
  m_menubar.build(this);
  build_icons();
  build_fonts();
  // Comes last of the builds: the status line is made inside m_menubar.m_bar, and the tabs are
  // handed the fonts.
  build_layout();

  // A program can be started with an argc of 0 or a null argv[0]; the name is then empty, and
  // derive_program_folder still gets the path from exe_path_narrow().
  m_argv0 = (argv && argc > 0 && argv[0]) ? argv[0] : "";
  m_program_folder = nesk_gui::derive_program_folder(m_argv0, exe_path_narrow());

  if (m_current_folder.empty()) m_current_folder = get_current_dir();
  m_progress = new ProgressDialogCallback(app, 0);
  // The zeroed array and a length one short of it keep a final NUL in place even when a long name
  // is cut, which gethostname itself does not promise.
  char host[256] = {0};
  if (gethostname(host, sizeof(host) - 1) == 0 && host[0])
    m_host_name = host;
  else
    m_host_name = "localhost";
}

void CVormFX::init_main_state() {
  init_display_settings();
  reset_source_state();
  reset_view_state();
}

void CVormFX::init_display_settings() {
  m_hex_display = true;
  m_menubar.m_output_format = ID_FORMAT_DEFAULT;
  m_date_format = "yyyy-mm-dd";
  m_time_format = "hh:mm:ss.xxx";
}

void CVormFX::reset_source_state() {
  m_ntfs = nullptr;
  // Record 0 is a real one on NTFS ($MFT itself), so zero could not stand for no record; all ones
  // is the start value instead.
  m_shown_record = ~0ULL;
  m_validate_code = 0;
  m_source_name.clear();
  m_host_name.clear();
  m_source_text.clear();
  m_mft_file.clear();
  m_volume_offset = 0;
  m_vmdk_files.clear();
  m_icon_folder_closed = m_icon_folder_open = m_icon_file = nullptr;
  m_icon_deleted = m_icon_stream = m_icon_link = nullptr;
  m_busy = false;
  m_pending_item = nullptr;
  m_root_pending = false;
  m_records.clear();
  m_records_at_once = records_at_once;
  m_drive_number = 0;
  m_source_type = 0;
}

void CVormFX::reset_view_state() {
  m_admin = false;
  m_status_line = nullptr;
  m_frame = nullptr;
  m_splitter = nullptr;
  m_tree_frame = nullptr;
  m_tree = nullptr;
  m_root_item = nullptr;
  m_tab_frame = nullptr;
  m_tabbook = nullptr;
  m_font_normal = m_font_light = m_font_small_mono = m_font_mono = nullptr;
  m_viewers.clear();
  m_plix_tab.reset();
  m_vol_data_tab.reset();
  m_progress = nullptr;
}

void CVormFX::build_icons() {
  FXApp* app = getApp();
  m_icon_folder_closed = new FXGIFIcon(app, nesk_icons::folder_closed_gif);
  m_icon_folder_open = new FXGIFIcon(app, nesk_icons::folder_open_gif);
  m_icon_file = new FXGIFIcon(app, nesk_icons::file_gif);
  m_icon_deleted = new FXGIFIcon(app, nesk_icons::deleted_gif);
  m_icon_stream = new FXGIFIcon(app, nesk_icons::stream_gif);
  m_icon_link = new FXGIFIcon(app, nesk_icons::link_gif);
  // These have no member of their own; m_spare_icons keeps them so that destroy_source_widgets can
  // delete them.
  for (const unsigned char* data :
       {nesk_icons::disk_gif, nesk_icons::record_gif, nesk_icons::hex_gif, nesk_icons::search_gif,
        nesk_icons::export_gif, nesk_icons::index_gif, nesk_icons::walker_gif})
    m_spare_icons.push_back(new FXGIFIcon(app, data));
  // Until create() is called an FXIcon has its pixels but no image on the display server, and
  // cannot be drawn.
  for (FXIcon* icon :
       {m_icon_folder_closed, m_icon_folder_open, m_icon_file, m_icon_deleted, m_icon_stream, m_icon_link})
    icon->create();
  for (FXIcon* icon : m_spare_icons) icon->create();
}

void CVormFX::build_fonts() {
  FXApp* app = getApp();
  m_font_normal =
      new FXFont(app, "Arial", 8, FXFont::Normal, FXFont::Straight, FONTENCODING_DEFAULT, FXFont::NonExpanded);
  m_font_light =
      new FXFont(app, "courier new", 8, FXFont::Light, FXFont::Straight, FONTENCODING_DEFAULT, FXFont::NonExpanded);
  m_font_small_mono =
      new FXFont(app, "Monospace", 7, FXFont::Medium, FXFont::Straight, FONTENCODING_DEFAULT, FXFont::NonExpanded);
  m_font_mono =
      new FXFont(app, "Monospace", 8, FXFont::Medium, FXFont::Straight, FONTENCODING_DEFAULT, FXFont::NonExpanded);
  // As with the icons, create() makes the font usable on the display. Widgets keep the pointer
  // without owning the font, so these four must outlive them.
  for (FXFont* font : {m_font_normal, m_font_light, m_font_small_mono, m_font_mono}) font->create();
}

void CVormFX::build_layout() {
  // The status line takes the menu bar's free end, in its small font and
  // without a frame, so that nothing else moves.
  m_status_line = new FXStatusLine(m_menubar.m_bar);
  m_status_line->setFont(m_font_normal);
  m_status_line->setFrameStyle(FRAME_NONE);
  m_status_line->setPadTop(0);
  m_status_line->setPadBottom(0);
  // FXStatusLine starts out with a text of its own, "Ready."; this blanks it until show_status is
  // called.
  m_status_line->setNormalText("");
  m_frame = new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4);
  m_splitter = new FXSplitter(
      m_frame, SPLITTER_HORIZONTAL | SPLITTER_REVERSED | SPLITTER_TRACKING | LAYOUT_FILL_X | LAYOUT_FILL_Y);
  m_tree_frame =
      new FXVerticalFrame(m_splitter, FRAME_RIDGE | LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4);
  // Passing this and ID_TREE makes the window the tree's target, so selecting, expanding,
  // collapsing and right clicks reach the ID_TREE rows of the map.
  m_tree = new FXTreeList(m_tree_frame, this, ID_TREE,
                          TREELIST_SHOWS_LINES | TREELIST_SHOWS_BOXES | TREELIST_ROOT_BOXES | TREELIST_EXTENDEDSELECT |
                              LAYOUT_FILL_X | LAYOUT_FILL_Y);
  m_tree->setFont(m_font_normal);
  // Sets the comparison but sorts nothing by itself; FOX uses it when a sort of the items is asked
  // for.
  m_tree->setSortFunc(compare_tree_items);
  m_tab_frame = new FXVerticalFrame(m_splitter, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4);
  // The splitter stretches the tree and keeps the tabs' width: start the
  // tabs wide.
  m_tab_frame->setWidth(560);
  m_tabbook = new FXTabBook(m_tab_frame, this, ID_TABBOOK, TABBOOK_BOTTOMTABS | LAYOUT_FILL_X | LAYOUT_FILL_Y);

  // FXTabBook lays out its children in the order they were created, so the order of these builds
  // is the order of the tabs.
  m_brimlock_tab.build(this, m_tabbook, m_font_normal, m_font_small_mono);
  // No volume is open yet (m_ntfs is null), so these two buttons start disabled.
  m_brimlock_tab.disable_add_files_button();
  m_brimlock_tab.disable_spawn_button();
  m_metadata_tab.build(this, m_tabbook, m_font_normal, m_font_mono);
  m_vol_data_tab.build(this, m_tabbook, m_font_normal, m_font_small_mono);
  m_plix_tab.build(this, m_tabbook, m_font_normal, m_font_small_mono);
  build_data_view_panels(m_viewers, this, m_tabbook, m_font_normal, m_font_small_mono);
}

CVormFX::~CVormFX() { destroy_main_widgets(); }

void CVormFX::destroy_main_widgets() {
  using jx_fox::delete_widget;
  // A running job stops at its next record and is joined before anything
  // it reads goes away.
  cancel_job();
  // FXApp keeps a plain pointer to a timeout's target, so one left pending would call into a
  // deleted window.
  if (getApp()) getApp()->removeTimeout(this, ID_PARSE_TIMER);
  // Panel i uses the timeout id ID_VIEW_TEXT_FIRST + i, so three panels have the first three ids.
  // The loop needs m_viewers still at its full size.
  for (int i = 0; getApp() && i < int(m_viewers.size()); ++i) getApp()->removeTimeout(this, ID_VIEW_TEXT_FIRST + i);
  // After on_close the progress window is already gone, so this second call depends on the first
  // having left the pointer null.
  delete_widget(m_progress);
  destroy_source_widgets();
  // The status line is a child of the menu bar, and a FOX parent deletes its children. Going from
  // child to parent here and below keeps the members from pointing at widgets that are already
  // deleted.
  delete_widget(m_status_line);
  m_menubar.destroy();
  m_brimlock_tab.destroy_widgets();
  m_plix_tab.destroy_widgets();
  m_vol_data_tab.destroy_widgets();
  m_metadata_tab.destroy_widgets();
  for (data_view_panel& panel : m_viewers) panel.destroy_widgets();
  delete_widget(m_tabbook);
  delete_widget(m_tab_frame);
  delete_widget(m_tree);
  delete_widget(m_tree_frame);
  delete_widget(m_splitter);
  delete_widget(m_frame);
  // The fonts go last: every widget above holds a pointer to one of them.
  for (FXFont** font : {&m_font_normal, &m_font_light, &m_font_small_mono, &m_font_mono}) delete_widget(*font);
}

void CVormFX::destroy_source_widgets() {
  using jx_fox::delete_widget;
  close_source();
  for (FXIcon** icon :
       {&m_icon_folder_closed, &m_icon_folder_open, &m_icon_file, &m_icon_deleted, &m_icon_stream, &m_icon_link})
    delete_widget(*icon);
  // Taken by reference so that delete_widget gets the pointer in the vector and not a copy; the
  // entries are dropped afterwards.
  for (FXIcon*& icon : m_spare_icons) delete_widget(icon);
  m_spare_icons.clear();
}

void CVormFX::create() {
  // The base call makes the window and its children on the display server, which has to happen
  // before show(). PLACEMENT_SCREEN centres the window on the screen.
  FXMainWindow::create();
  show(PLACEMENT_SCREEN);
}

void CVormFX::show_status(const std::string& text) {
  if (!m_status_line) return;
  // A path in the text is shown as messages show it.
  const std::string shown = shown_bytes(text);
  // Both texts are set because FXStatusLine goes back to its normal text when there is no help
  // text to show, so setText alone would soon be lost.
  m_status_line->setNormalText(shown.c_str());
  m_status_line->setText(shown.c_str());
}

// Gives the normal text, so help shown in passing for a menu entry does not appear in it. It is
// the form that shown_bytes made, which can differ from what show_status was given. Without a
// status line the result is empty.
std::string CVormFX::status_text() const { return m_status_line ? m_status_line->getNormalText().text() : ""; }

long CVormFX::on_about(FXObject* sender, FXSelector, void*) {
  // Returning 0 tells FOX that the message was not handled, so a sender other than the menu's own
  // About entry opens no box.
  if (!sender || sender != m_menubar.m_about_command) return 0;
  const std::string text = std::string(application_name) + " - ver: 0.60\n" + maker_name +
                           "\n"
                           "\n"
                           "Examines NTFS volumes, disk images and exported $MFT files offline,\n"
                           "for forensic and recovery work. Nothing on the source is changed.\n"
                           "\n"
                           "This software uses the FOX Toolkit library ver 1.6.47\n"
                           "The FOX Toolkit home page: http://www.fox-toolkit.org\n";
  jx_fox::show_message(this, "About nesk", text);
  return 1;
}

long CVormFX::on_readme(FXObject*, FXSelector, void*) {
  std::string path;
  // The search starts from the folder worked out in the constructor. A failure is reported to the
  // user and still returns 1, since the message has been dealt with.
  if (!nesk_gui::find_readme(m_program_folder, path)) {
    jx_fox::show_message(this, "Error", "Can't find readme file");
    return 1;
  }
  // The system's browser, through xdg-open, gets the path as its own
  // argument: no shell sees it, and the window goes on while it runs.
  if (!run_program(std::string("xdg-open"), {path}, std::string(), false))
    jx_fox::show_message(this, "Error", std::string("Can't start the web browser (xdg-open): ") + strerror(errno));
  return 1;
}

long CVormFX::on_close(FXObject*, FXSelector, void*) {
  // A running job is stopped and joined (nothing it prepared is used); the
  // progress window goes next, so that this window is the last main window
  // and its close ends the loop.
  cancel_job();
  jx_fox::delete_widget(m_progress);
  // FALSE closes without asking a target through SEL_CLOSE. In FOX close() ends by deleting the
  // window, so the destructor runs inside this call and nothing after it may touch a member.
  close(FALSE);
  return 1;
}
