/*
 * Builds the tab's widgets and keeps the typed offset, its text and the block size in step with
 * them. The owner window receives the commands, so this code changes what is shown and leaves
 * reading the source to others. The constructor makes the data target and clears the state, build
 * creates the widgets, and the enable and disable methods then switch the manual controls. An
 * offset goes through gui/vol_data_offsets.h in both directions, as field text and as a number.
 */
#include "gui/vol_data_tab.h"

#include <initializer_list>
#include <string>

#include "gui/CVormFX.h"
#include "gui/vol_data_offsets.h"
#include "widgets/jx_tabs.h"

using namespace FX;

vol_data_tab::vol_data_tab() {
  // The data target is bound to the member m_offset_text itself, so it lives as long as the tab
  // and is made outside reset, which may run without touching it.
  m_offset_target = new FXDataTarget(m_offset_text);
  reset();
}

vol_data_tab::~vol_data_tab() {
  // The text field uses m_offset_target as its target, so the widgets go before it is deleted.
  destroy_widgets();
  delete m_offset_target;
}

// Only forgets the pointers and restores the defaults; it deletes nothing. Widgets that still
// exist must go through destroy_widgets first, or the tab loses its hold on them.
void vol_data_tab::reset() {
  m_tab_item = nullptr;
  m_frame = nullptr;
  m_controls = nullptr;
  m_basis_frame = nullptr;
  m_basis_group = nullptr;
  m_explicit_group = nullptr;
  m_explicit_frame = nullptr;
  m_explicit_matrix = nullptr;
  m_unit_frame = nullptr;
  m_unit_group = nullptr;
  m_arrow_matrix = nullptr;
  m_inode_radio = nullptr;
  m_manual_radio = nullptr;
  m_offset_label = nullptr;
  m_offset_field = nullptr;
  m_display_button = nullptr;
  m_size_label = nullptr;
  m_cluster_radio = nullptr;
  m_offset_radio = nullptr;
  m_up_arrow = nullptr;
  m_down_arrow = nullptr;
  m_text = nullptr;
  m_scan_mode = 150;
  m_basis = 90;
  m_unit = 93;
  m_offset_text = "";
  m_offset_value = 0;
  m_size = 0;
}

void vol_data_tab::build(CVormFX* owner, FXTabBook* book, FXFont* label_font, FXFont* text_font) {
  // With any argument null nothing is built and the pointers keep their earlier values, null after
  // reset.
  if (!owner || !book || !label_font || !text_font) return;
  m_tab_item = new FXTabItem(book, "vol data", nullptr);
  m_tab_item->setFont(label_font);
  // A tab book pairs its children in order, a tab item and then its page, so this frame must be
  // created right after m_tab_item.
  m_frame = new FXVerticalFrame(book, FRAME_THICK | FRAME_RIDGE | LAYOUT_FILL_X | LAYOUT_FILL_Y);
  m_controls = new FXHorizontalFrame(m_frame, LAYOUT_FILL_X, 0, 0, 0, 0, 4, 4, 4, 4);

  m_basis_frame = new FXVerticalFrame(m_controls, LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0);
  m_basis_group = new FXGroupBox(m_basis_frame, "Display data based on ...", GROUPBOX_TITLE_LEFT | FRAME_RIDGE);
  m_basis_group->setFont(label_font);
  m_inode_radio = new FXRadioButton(m_basis_group, "inode selected", owner, CVormFX::ID_BASIS_INODE);
  m_manual_radio = new FXRadioButton(m_basis_group, "Manually inputted", owner, CVormFX::ID_BASIS_MANUAL);

  m_explicit_group = new FXGroupBox(m_controls, "Explicit Offset/Size", GROUPBOX_TITLE_LEFT | FRAME_RIDGE);
  m_explicit_group->setFont(label_font);
  m_explicit_frame = new FXHorizontalFrame(m_explicit_group, LAYOUT_FILL_X, 0, 0, 0, 0, 0, 0, 0, 0);
  m_explicit_matrix = new FXMatrix(m_explicit_frame, 2, MATRIX_BY_COLUMNS);
  m_offset_label = new FXLabel(m_explicit_matrix, "Offset:  ");
  m_offset_field =
      new FXTextField(m_explicit_matrix, 15, m_offset_target, FXDataTarget::ID_VALUE, TEXTFIELD_NORMAL | JUSTIFY_RIGHT);
  // An edit reaches m_offset_target first, which stores the text in m_offset_text and then sends
  // ID_DATA_TARGET to the owner. The owner therefore finds the new text already in place.
  m_offset_target->setTarget(owner);
  m_offset_target->setSelector(CVormFX::ID_DATA_TARGET);
  m_display_button =
      new FXButton(m_explicit_matrix, " Display ", nullptr, owner, CVormFX::ID_VOL_DATA_DISPLAY, BUTTON_NORMAL);
  m_size_label = new FXLabel(m_explicit_matrix, "Size:   0x400");

  m_unit_frame = new FXVerticalFrame(m_controls, LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0);
  m_unit_group = new FXGroupBox(m_unit_frame, "Offset relative to", GROUPBOX_TITLE_LEFT | FRAME_RIDGE);
  m_unit_group->setFont(label_font);
  m_cluster_radio = new FXRadioButton(m_unit_group, "Cluster number in volume", owner, CVormFX::ID_UNIT_CLUSTER);
  m_offset_radio = new FXRadioButton(m_unit_group, "Volume offset", owner, CVormFX::ID_UNIT_OFFSET);

  m_arrow_matrix = new FXMatrix(m_controls, 2, MATRIX_BY_ROWS | LAYOUT_CENTER_Y);
  m_up_arrow = new FXArrowButton(m_arrow_matrix, owner, CVormFX::ID_VOL_DATA_UP,
                                 ARROW_UP | ARROW_REPEAT | ARROW_TOOLBAR | FRAME_RAISED, 0, 0, 0, 0, 8, 8, 4, 4);
  m_down_arrow = new FXArrowButton(m_arrow_matrix, owner, CVormFX::ID_VOL_DATA_DOWN,
                                   ARROW_DOWN | ARROW_REPEAT | ARROW_TOOLBAR | FRAME_RAISED, 0, 0, 0, 0, 8, 8, 4, 4);

  // Radio buttons and push buttons derive from FXLabel, so one list can set their font.
  // FXTextField does not, and gets its font separately below.
  for (FXLabel* w : std::initializer_list<FXLabel*>{m_inode_radio, m_manual_radio, m_offset_label, m_display_button,
                                                    m_size_label, m_cluster_radio, m_offset_radio})
    w->setFont(label_font);
  m_offset_field->setFont(label_font);

  m_text = new FXText(m_frame, owner, CVormFX::ID_VOL_DATA_TEXT, TEXT_READONLY | LAYOUT_FILL_X | LAYOUT_FILL_Y);
  m_text->setFont(text_font);

  // The block size starts at 1024, shown as 0x400. disable_explicit below blanks the label again,
  // but m_size keeps the number for a later set_size_label.
  m_size = 1024;
  set_size_label(true);
  m_offset_radio->setCheck(TRUE);
  m_cluster_radio->setCheck(FALSE);
  m_inode_radio->setCheck(TRUE);
  disable_explicit();
  hide_tab();
}

void vol_data_tab::show_tab() { jx_fox::show_tab_item(m_tab_item, true); }

void vol_data_tab::hide_tab() { jx_fox::show_tab_item(m_tab_item, false); }

// Goes from the innermost widgets out to the frame and the tab item. A FOX window deletes its
// children with itself, so deleting a parent first would leave the pointers to its children
// dangling.
void vol_data_tab::destroy_widgets() {
  using jx_fox::delete_widget;
  delete_widget(m_text);
  delete_widget(m_down_arrow);
  delete_widget(m_up_arrow);
  delete_widget(m_arrow_matrix);
  delete_widget(m_offset_radio);
  delete_widget(m_cluster_radio);
  delete_widget(m_unit_group);
  delete_widget(m_unit_frame);
  delete_widget(m_size_label);
  delete_widget(m_display_button);
  delete_widget(m_offset_field);
  delete_widget(m_offset_label);
  delete_widget(m_explicit_matrix);
  delete_widget(m_explicit_frame);
  delete_widget(m_explicit_group);
  delete_widget(m_manual_radio);
  delete_widget(m_inode_radio);
  delete_widget(m_basis_group);
  delete_widget(m_basis_frame);
  delete_widget(m_controls);
  delete_widget(m_frame);
  delete_widget(m_tab_item);
}

// Makes the manual controls usable again but does not bring back the text that disable_explicit
// cleared; that takes set_offset_text and set_size_label. The two basis radios are not in the
// list, since they choose between the modes and must stay usable in both.
void vol_data_tab::enable_explicit() {
  for (FXWindow* w : std::initializer_list<FXWindow*>{m_offset_label, m_offset_field, m_size_label, m_display_button,
                                                      m_cluster_radio, m_offset_radio, m_up_arrow, m_down_arrow})
    if (w) w->enable();
}

void vol_data_tab::disable_explicit() {
  if (m_offset_label) m_offset_label->disable();
  if (m_offset_field) {
    m_offset_field->disable();
    // TRUE asks the field to notify its target, so the clearing travels through m_offset_target as
    // an edit would. The assignment below also empties the text when there is no field.
    m_offset_field->setText("", TRUE);
  }
  m_offset_text = "";
  if (m_size_label) {
    m_size_label->disable();
    m_size_label->setText("");
  }
  if (m_display_button) m_display_button->disable();
  if (m_cluster_radio) m_cluster_radio->disable();
  if (m_offset_radio) {
    m_offset_radio->disable();
    // A notified check: the window switches the unit back to byte offsets.
    if (m_cluster_radio) m_cluster_radio->setCheck(FALSE);
    m_offset_radio->setCheck(TRUE);
    // Back to byte offsets through the window's unit command, as a click
    // on the radio would do it.
    if (m_unit != CVormFX::ID_UNIT_OFFSET && m_offset_radio->getTarget())
      m_offset_radio->getTarget()->handle(m_offset_radio, FXSEL(SEL_COMMAND, m_offset_radio->getSelector()),
                                          (void*)(FXival)TRUE);
  }
  if (m_up_arrow) m_up_arrow->disable();
  if (m_down_arrow) m_down_arrow->disable();
}

// Sets the text, the field and m_offset_value together so that they agree. For 1024 the field
// shows "1024" in decimal or "0x00000400" in hex.
void vol_data_tab::set_offset_text(ulong64 value, bool decimal) {
  const std::string text = offset_field_text(value, decimal);
  m_offset_text = text.c_str();
  if (m_offset_field) m_offset_field->setText(m_offset_text);
  m_offset_value = value;
}

void vol_data_tab::read_offset_text(ulong64& value, bool& decimal) {
  // Takes the field's current text, so typing that has not been committed counts too. The result
  // goes to the caller only; m_offset_value stays as it was.
  if (m_offset_field) m_offset_text = m_offset_field->getText();
  read_offset_field(m_offset_text.text(), value, decimal);
}

void vol_data_tab::set_size_label(bool hex) {
  if (m_size_label) m_size_label->setText(size_label_text(m_size, hex).c_str());
}

// Shows a size other than the tab's own. m_size is not changed, so the next set_size_label shows
// the block size again.
void vol_data_tab::set_size_label_value(bool hex, uint32 size) {
  if (m_size_label) m_size_label->setText(size_label_text(size, hex).c_str());
}

std::string vol_data_tab::text() const { return m_text ? std::string(m_text->getText().text()) : std::string(); }
