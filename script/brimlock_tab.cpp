/*
 * Builds the walker's tab out of FOX widgets and holds the flags, times, results folder and target
 * maps from which the script is composed. The constructor only sets defaults; build creates the
 * widgets, and destroy_widgets deletes them while the settings stay. The widgets send their
 * commands to the owner window and not to the tab, and a change of an option box comes back
 * through set_option. The enable and disable methods grey boxes out and clear their marks with
 * notification, so that flags and marks stay in step. Result and copy boxes are found by their
 * position in a vector, so the order in which build stores them matters.
 */
#include "script/brimlock_tab.h"

#include "gui/CVormFX.h"
#include "gui/command_ids.h"
#include "widgets/jx_tabs.h"

using namespace FX;

namespace {

typedef vorm_command_ids ids;

// The two fixed-size flags make the width and height given in build's button helper take effect.
const FXuint button_opts = FRAME_RAISED | FRAME_THICK | LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT;

// A null widget is passed over, so the callers work before build and leave out their own tests.
void enable_widget(FXWindow* w, bool on) {
  if (!w) return;
  if (on)
    w->enable();
  else
    w->disable();
}

// Unchecks a box and lets it send its command when its mark changed.
void uncheck_notify(FXCheckButton* box) {
  if (box) box->setCheck(FALSE, TRUE);
}

// Gives null for a position that does not exist, as when the vectors are empty before build or
// after destroy_widgets.
FXCheckButton* box_at(std::vector<FXCheckButton*>& boxes, size_t i) { return i < boxes.size() ? boxes[i] : nullptr; }

}  // namespace

brimlock_tab::brimlock_tab() { set_defaults(); }

// Pointers are only set to null and the vectors emptied; no widget is deleted. With widgets in
// place, destroy_widgets has to run first or the tab loses track of them.
void brimlock_tab::set_defaults() {
  m_owner = nullptr;
  m_tab_item = nullptr;
  m_content = nullptr;
  m_row_frame = nullptr;
  m_left_column = nullptr;
  m_name_ext_group = nullptr;
  m_middle_column = nullptr;
  m_sig_group = nullptr;
  m_sig_boxes.clear();
  m_scan_group = nullptr;
  m_scan_radios.clear();
  m_name_ext_search = false;
  m_sig_search = false;
  m_inode_targets.clear();
  m_dir_inode_targets.clear();
  m_ext_targets.clear();
  m_partial_targets.clear();
  m_dir_targets.clear();
  m_path_targets.clear();
  m_fullname_targets.clear();
  m_sig_targets.clear();
  m_rows.clear();
  m_right_column = nullptr;
  m_utc_group = nullptr;
  m_utc_matrix = nullptr;
  // This exact text is what compose_brimlock_script takes for "no start filter", so the two have
  // to change together. The stop default below has no such exception and is written to the script.
  m_start_time = "00/00/0000 00:00:00";
  m_stop_time = "01/01/2100 00:00:00";
  m_result_group = nullptr;
  m_result_boxes.clear();
  m_copy_group = nullptr;
  m_copy_boxes.clear();
  m_folder_group = nullptr;
  m_folder_field = nullptr;
  // The trailing slash is dropped and put back by brimlock_run_folder, so the folder works with or
  // without it.
  m_results_folder = "./NESK_Results/";
  m_copy_files = m_append_bin = m_copy_sparse = m_raw = 0;
  m_cluster_runs = m_md5 = m_record_offset = 0;
  m_table = nullptr;
  m_bottom_frame = nullptr;
  m_left_buttons = nullptr;
  m_add_files_button = m_add_text_button = m_edit_button = m_remove_button = nullptr;
  m_right_buttons = nullptr;
  m_script_button = m_spawn_button = nullptr;
}

void brimlock_tab::build(CVormFX* owner_window, FXTabBook* book, FXFont* label_font, FXFont* font) {
  // With any argument missing nothing is built and all members keep their values.
  if (!owner_window || !book || !label_font || !font) return;
  m_owner = owner_window;
  FXObject* owner = static_cast<FXObject*>(owner_window);
  // A FOX tab book pairs its children by order, tab item first and then its content, so the frame
  // has to be created right after the item.
  m_tab_item = new FXTabItem(book, "brimlock");
  m_tab_item->setFont(label_font);
  m_content = new FXVerticalFrame(book, FRAME_RIDGE | LAYOUT_FILL_X | LAYOUT_FILL_Y);

  m_row_frame = new FXHorizontalFrame(m_content, LAYOUT_FILL_X, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4);
  // The owner window is the target of each box, so a click arrives there with the box's id.
  auto check = [&](FXComposite* parent, const char* text, FXSelector id) {
    FXCheckButton* box = new FXCheckButton(parent, text, owner, id);
    box->setFont(font);
    return box;
  };
  auto group = [&](FXComposite* parent, const char* text, FXuint extra) {
    FXGroupBox* g = new FXGroupBox(parent, text, GROUPBOX_NORMAL | FRAME_RIDGE | extra);
    g->setFont(font);
    return g;
  };

  m_left_column = new FXVerticalFrame(m_row_frame, LAYOUT_FILL_Y);
  m_name_ext_group = group(m_left_column, "Find name/ext (faster)  ", 0);
  // The ids skip 140, so they are listed one by one and not counted up. These boxes are not kept
  // in a member; they are deleted along with their group.
  static const struct {
    FXSelector id;
    const char* text;
  } categories[] = {{131, "Prefetch Files"}, {132, "LNK/JumpLists"},    {133, "index.dat"},
                    {134, "ThumbNails"},     {135, "Office/PDF Files"}, {136, "Email Files"},
                    {137, "Graphics Files"}, {138, "MultiMedia Files"}, {139, "System Files"},
                    {141, "$Recycle.Bin"},   {142, "All of the above"}};
  for (const auto& c : categories) check(m_name_ext_group, c.text, c.id);
  m_folder_group = group(m_left_column, "Results Directory", LAYOUT_FILL_X | LAYOUT_FILL_Y);
  // Ties the string to the field: typing changes m_results_folder directly, and the owner hears of
  // it through ID_DATA_TARGET. The data target keeps the string's address, so the tab object must
  // not move while the field exists.
  m_folder_target.connect(m_results_folder, owner, ids::ID_DATA_TARGET);
  m_folder_field = new FXTextField(m_folder_group, 12, &m_folder_target, FXDataTarget::ID_VALUE,
                                   TEXTFIELD_NORMAL | JUSTIFY_LEFT | LAYOUT_FILL_X);
  m_folder_field->setFont(font);

  m_middle_column = new FXVerticalFrame(m_row_frame, LAYOUT_FILL_Y);
  m_sig_group = group(m_middle_column, "Find Signatures (slower)", LAYOUT_FILL_X);
  // The position of a label sets its command id, counted from ID_SIGNATURE_FIRST, so reordering
  // the labels changes what the boxes do. The loop below relies on there being seven.
  static const char* const signatures[] = {"LNK Files", "Event Logs", "Registry Hives",  "SQLite Databases",
                                           "Exes/Libs", "Reserved",   "All of the above"};
  for (FXSelector i = 0; i < 7; ++i)
    m_sig_boxes.push_back(check(m_sig_group, signatures[i], ids::ID_SIGNATURE_FIRST + i));
  m_scan_group = group(m_middle_column, "Scan where and type records ", LAYOUT_FILL_X | LAYOUT_FILL_Y);
  // Listed in display order, not by id, and with no button for 153. Later code therefore finds a
  // radio button by its selector and not by its position.
  static const struct {
    FXSelector id;
    const char* text;
  } modes[] = {{150, "$MFT/all records"},
               {152, "$MFT/deleted"},
               {151, "All clusters/all records\n(experimental)"},
               {154, "All clusters/deleted\n(experimental)"}};
  for (const auto& m : modes) {
    FXRadioButton* radio = new FXRadioButton(m_scan_group, m.text, owner, m.id);
    radio->setFont(font);
    m_scan_radios.push_back(radio);
  }

  m_right_column = new FXVerticalFrame(m_row_frame, LAYOUT_FILL_X | LAYOUT_FILL_Y);
  m_utc_group = group(m_right_column, "UTC-Range (mm/dd/yy hh:mm:ss)", LAYOUT_FILL_X);
  // Two columns filled row by row, so each label has to be created right before its field.
  m_utc_matrix = new FXMatrix(m_utc_group, 2, MATRIX_BY_COLUMNS);
  m_start_target.connect(m_start_time, owner, ids::ID_DATA_TARGET);
  m_stop_target.connect(m_stop_time, owner, ids::ID_DATA_TARGET);
  (new FXLabel(m_utc_matrix, "Start: "))->setFont(font);
  // The fixed width of 140 pixels overrides the width that 17 columns would give.
  FXTextField* start = new FXTextField(m_utc_matrix, 17, &m_start_target, FXDataTarget::ID_VALUE,
                                       TEXTFIELD_NORMAL | JUSTIFY_LEFT | LAYOUT_FIX_WIDTH, 0, 0, 140);
  start->setFont(font);
  (new FXLabel(m_utc_matrix, "Stop: "))->setFont(font);
  FXTextField* stop = new FXTextField(m_utc_matrix, 17, &m_stop_target, FXDataTarget::ID_VALUE,
                                      TEXTFIELD_NORMAL | JUSTIFY_LEFT | LAYOUT_FIX_WIDTH, 0, 0, 140);
  stop->setFont(font);
  m_result_group = group(m_right_column, "Results File Misc Options", LAYOUT_FILL_X);
  // The order is 155, 158, 156, and offer_result_options relies on 158 being at position 1 and 156
  // at position 2.
  m_result_boxes.push_back(check(m_result_group, "Use Base 10 vice Hexadecimal", 155));
  m_result_boxes.push_back(check(m_result_group, "Record volume offset in output", 158));
  m_result_boxes.push_back(check(m_result_group, "Record cluster run", 156));
  m_copy_group = group(m_right_column, "Copy File Options", LAYOUT_FILL_X | LAYOUT_FILL_Y);
  m_copy_boxes.push_back(check(m_copy_group, "Copy Target Files", 159));
  m_copy_boxes.push_back(check(m_copy_group, "Append .bin as extension", 160));
  // Created third, so it is shown third, but stored last: position 2 holds 162 and position 3
  // holds 161.
  FXCheckButton* raw = check(m_copy_group, "Raw (don't translate/include slack) ", 161);
  m_copy_boxes.push_back(check(m_copy_group, "Include sparse clusters as zeros", 162));
  m_copy_boxes.push_back(raw);

  m_table = new FXTable(m_content, owner, ids::ID_TARGET_TABLE, TABLE_COL_SIZABLE | LAYOUT_FILL_X | LAYOUT_FILL_Y);
  m_table->setFont(font);
  m_table->setRowHeaderWidth(20);
  // The size is set before the headers, since a column must exist before it can be given a text.
  m_table->setTableSize(20, 5);
  m_table->setVisibleRows(5);
  m_table->setVisibleColumns(3);
  m_table->setBackColor(FXRGB(255, 255, 255));
  // FOX picks among these four colours by odd or even row and column, so four calls colour the
  // whole grid.
  m_table->setCellColor(0, 0, FXRGB(255, 255, 255));
  m_table->setCellColor(0, 1, FXRGB(255, 240, 240));
  m_table->setCellColor(1, 0, FXRGB(240, 255, 240));
  m_table->setCellColor(1, 1, FXRGB(240, 240, 255));
  static const char* const headers[] = {"Path", "Name and/or ext", "Type Match", "Key", "Type"};
  for (FXint c = 0; c < 5; ++c) m_table->setColumnText(c, headers[c]);
  const FXint width = m_table->getDefColumnWidth();
  m_table->setColumnWidth(0, FXint(width * 1.5));
  m_table->setColumnWidth(1, FXint(width * 1.2));
  m_table->setColumnWidth(2, FXint(width * 3.0));
  // The "Key" and "Type" columns get no width: their cells exist and can hold text, but the user
  // does not see them.
  m_table->setColumnWidth(3, 0);
  m_table->setColumnWidth(4, 0);

  m_bottom_frame = new FXHorizontalFrame(m_content, LAYOUT_FILL_X, 0, 0, 0, 0, 4, 4, 4, 4);
  m_left_buttons = new FXHorizontalFrame(m_bottom_frame, 0);
  auto button = [&](FXComposite* parent, const char* text, FXSelector id, FXuint extra) {
    FXButton* b = new FXButton(parent, text, nullptr, owner, id, button_opts | extra, 0, 0, 67, 33, 2, 2, 2, 2);
    b->setFont(font);
    return b;
  };
  m_add_files_button = button(m_left_buttons, "Add\nFile(s)", ids::ID_ADD_SELECTED_FILE, 0);
  m_add_text_button = button(m_left_buttons, "Add Text\nSearch", ids::ID_ADD_TEXT_SEARCH, 0);
  m_edit_button = button(m_left_buttons, "Edit\nItem", ids::ID_EDIT_TARGET, 0);
  m_remove_button = button(m_left_buttons, "Remove\nItem", ids::ID_REMOVE_TARGETS, 0);
  m_right_buttons = new FXHorizontalFrame(m_bottom_frame, LAYOUT_RIGHT);
  // The two extra flags make this the button that the Enter key presses at first.
  m_script_button = button(m_right_buttons, "Generate\nScript", ids::ID_SAVE_SCRIPT, BUTTON_DEFAULT | BUTTON_INITIAL);
  m_spawn_button = button(m_right_buttons, "Spawn\nbrimlock", ids::ID_SPAWN_WALKER, 0);
}

// Deletes from the inside out. A FOX window deletes its children with it, so a parent deleted
// first would leave the kept child pointers dangling for the later calls. Widgets without a
// member, such as the labels and time fields, go with their parent. Targets, flags and times are
// not touched.
void brimlock_tab::destroy_widgets() {
  jx_fox::delete_widget(m_name_ext_group);
  for (FXCheckButton*& box : m_sig_boxes) jx_fox::delete_widget(box);
  m_sig_boxes.clear();
  jx_fox::delete_widget(m_sig_group);
  for (FXRadioButton*& radio : m_scan_radios) jx_fox::delete_widget(radio);
  m_scan_radios.clear();
  jx_fox::delete_widget(m_scan_group);
  jx_fox::delete_widget(m_utc_matrix);
  jx_fox::delete_widget(m_utc_group);
  for (FXCheckButton*& box : m_result_boxes) jx_fox::delete_widget(box);
  m_result_boxes.clear();
  jx_fox::delete_widget(m_result_group);
  for (FXCheckButton*& box : m_copy_boxes) jx_fox::delete_widget(box);
  m_copy_boxes.clear();
  jx_fox::delete_widget(m_copy_group);
  jx_fox::delete_widget(m_folder_field);
  jx_fox::delete_widget(m_folder_group);
  jx_fox::delete_widget(m_add_files_button);
  jx_fox::delete_widget(m_add_text_button);
  jx_fox::delete_widget(m_edit_button);
  jx_fox::delete_widget(m_remove_button);
  jx_fox::delete_widget(m_left_buttons);
  jx_fox::delete_widget(m_script_button);
  jx_fox::delete_widget(m_spawn_button);
  jx_fox::delete_widget(m_right_buttons);
  jx_fox::delete_widget(m_bottom_frame);
  jx_fox::delete_widget(m_table);
  jx_fox::delete_widget(m_left_column);
  jx_fox::delete_widget(m_middle_column);
  jx_fox::delete_widget(m_right_column);
  jx_fox::delete_widget(m_row_frame);
  jx_fox::delete_widget(m_content);
  jx_fox::delete_widget(m_tab_item);
}

void brimlock_tab::disable_copy_options() {
  m_copy_files = m_append_bin = m_copy_sparse = m_raw = 0;
  // 159, 160, 161, 162
  static const size_t order[] = {0, 1, 3, 2};
  for (size_t i : order) {
    FXCheckButton* box = box_at(m_copy_boxes, i);
    if (!box) continue;
    uncheck_notify(box);
    box->disable();
  }
}

// Only makes the boxes usable again; marks and flags cleared by disable_copy_options are not
// brought back.
void brimlock_tab::enable_copy_options() {
  for (FXCheckButton* box : m_copy_boxes) enable_widget(box, true);
}

void brimlock_tab::offer_result_options(bool record_offset, bool cluster_runs) {
  // A box the output has no room for is cleared and greyed.
  const struct {
    // A position in m_result_boxes, for the id named here. Position 0, the base 10 box, is not
    // part of this table and so stays as it is.
    size_t box;  // 158, 156
    bool offered;
    byte* flag;
  } options[] = {{1, record_offset, &m_record_offset}, {2, cluster_runs, &m_cluster_runs}};
  for (const auto& o : options) {
    FXCheckButton* box = box_at(m_result_boxes, o.box);
    // An offered option keeps its flag and mark; it is only made usable.
    if (o.offered) {
      enable_widget(box, true);
      continue;
    }
    *o.flag = 0;
    // The flag is already cleared by now, so the setting is dropped even when there is no box to
    // show it.
    if (!box) continue;
    uncheck_notify(box);
    box->disable();
  }
}

void brimlock_tab::disable_result_options() {
  offer_result_options(false, false);
  disable_copy_options();
}

void brimlock_tab::enable_result_options() {
  offer_result_options(true, true);
  enable_copy_options();
}

void brimlock_tab::disable_signature_options() {
  for (FXCheckButton* box : m_sig_boxes) {
    if (!box) continue;
    box->disable();
    // The mark as the next update pass would show it, so that a category
    // whose targets are in the map sends its unchecking.
    box->setCheck(signature_category_checked(box->getSelector()), FALSE);
    // Sends a command only if the line above left the box checked, so a category that is not in
    // use sends nothing.
    uncheck_notify(box);
  }
}

// The marks are not restored: a category unchecked by disable_signature_options has to be chosen
// again.
void brimlock_tab::enable_signature_options() {
  for (FXCheckButton* box : m_sig_boxes) enable_widget(box, true);
}

void brimlock_tab::disable_cluster_scan_modes() {
  for (FXRadioButton* radio : m_scan_radios) {
    if (!radio) continue;
    const FXSelector id = radio->getSelector();
    // Chosen whatever was marked before, 152 included, although that button stays usable. The
    // notification matters because the script takes its scan mode from the input structure and not
    // from the tab, so the window has to learn of the change.
    if (id == 150) radio->setCheck(TRUE, TRUE);
    if (id == 151 || id == 154) radio->disable();
  }
}

// Makes the two cluster modes available again without selecting one, so the scan stays on the mode
// picked last.
void brimlock_tab::enable_cluster_scan_modes() {
  for (FXRadioButton* radio : m_scan_radios)
    if (radio && (radio->getSelector() == 151 || radio->getSelector() == 154)) radio->enable();
}

void brimlock_tab::enable_add_files_button() { enable_widget(m_add_files_button, true); }
void brimlock_tab::disable_add_files_button() { enable_widget(m_add_files_button, false); }
void brimlock_tab::enable_spawn_button() { enable_widget(m_spawn_button, true); }
void brimlock_tab::disable_spawn_button() { enable_widget(m_spawn_button, false); }
void brimlock_tab::enable_edit_button() { enable_widget(m_edit_button, true); }
void brimlock_tab::disable_edit_button() { enable_widget(m_edit_button, false); }

void brimlock_tab::show_tab() { jx_fox::show_tab_item(m_tab_item, true); }

void brimlock_tab::hide_tab() { jx_fox::show_tab_item(m_tab_item, false); }

void brimlock_tab::set_option(uint32 id, bool checked) {
  // Boxes are checked or unchecked with notification: each then comes back
  // here for its own id, which only repeats what is already set.
  switch (id) {
    case 156:
      m_cluster_runs = checked;
      break;
    case 157:
      m_md5 = checked;
      break;
    case 158:
      m_record_offset = checked;
      break;
    case 159:
      m_copy_files = checked;
      // The other three options only refine copying, so they go off with it. Their flags are
      // cleared before the boxes, so the commands sent by unchecking find the values already set.
      // Switching copying on does not switch on any of them.
      if (!checked) {
        m_append_bin = m_raw = m_copy_sparse = 0;
        for (size_t i : {size_t(1), size_t(2), size_t(3)}) uncheck_notify(box_at(m_copy_boxes, i));
      }
      break;
    case 160:
    case 161:
    case 162: {
      byte& flag = id == 160 ? m_append_bin : id == 161 ? m_raw : m_copy_sparse;
      flag = checked;
      // Choosing a refinement switches copying on as well. With 161, m_raw and m_copy_files become
      // 1 and box 0 is checked; its command returns here as 159 with true, which sets the flag
      // again and touches no box, so the chain ends. Unchecking a refinement leaves copying on.
      if (checked) {
        m_copy_files = 1;
        if (FXCheckButton* box = box_at(m_copy_boxes, 0)) box->setCheck(TRUE, TRUE);
      }
      break;
    }
    // Other ids change nothing here, among them 155: the number base reaches the script through
    // m_hex_display of the input.
    default:
      break;
  }
}
