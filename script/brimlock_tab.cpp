#include "script/brimlock_tab.h"

#include "widgets/jx_tabs.h"

using namespace FX;

namespace {
void enable_all(std::vector<FXCheckButton*>& boxes, bool on) {
  for (FXCheckButton* box : boxes)
    if (box) {
      if (on)
        box->enable();
      else
        box->disable();
    }
}
}  // namespace

void brimlock_tab::set_defaults() {
  m_owner = nullptr;
  m_tab_item = nullptr;
  m_content = nullptr;
  m_result_boxes.clear();
  m_copy_boxes.clear();
  m_add_files_button = nullptr;
  m_spawn_button = nullptr;
}

void brimlock_tab::build(CVormFX* owner, FXTabBook* book, FXFont* label_font, FXFont* text_font) {
  if (!owner || !book || !label_font || !text_font) return;
  m_owner = owner;
  m_tab_item = new FXTabItem(book, "brimlock");
  m_tab_item->setFont(label_font);
  m_content = new FXVerticalFrame(book, FRAME_RIDGE | LAYOUT_FILL_X | LAYOUT_FILL_Y);
}

void brimlock_tab::destroy_widgets() {
  for (FXCheckButton*& box : m_result_boxes) jx_fox::delete_widget(box);
  for (FXCheckButton*& box : m_copy_boxes) jx_fox::delete_widget(box);
  m_result_boxes.clear();
  m_copy_boxes.clear();
  jx_fox::delete_widget(m_add_files_button);
  jx_fox::delete_widget(m_spawn_button);
  jx_fox::delete_widget(m_content);
  jx_fox::delete_widget(m_tab_item);
}

void brimlock_tab::enable_copy_options() { enable_all(m_copy_boxes, true); }
void brimlock_tab::disable_copy_options() { enable_all(m_copy_boxes, false); }
void brimlock_tab::enable_result_options() { enable_all(m_result_boxes, true); }
void brimlock_tab::disable_result_options() { enable_all(m_result_boxes, false); }

void brimlock_tab::enable_add_files_button() {
  if (m_add_files_button) m_add_files_button->enable();
}

void brimlock_tab::disable_add_files_button() {
  if (m_add_files_button) m_add_files_button->disable();
}

void brimlock_tab::disable_spawn_button() {
  if (m_spawn_button) m_spawn_button->disable();
}

void brimlock_tab::show_tab() { jx_fox::show_tab_item(m_tab_item, true); }

void brimlock_tab::hide_tab() { jx_fox::show_tab_item(m_tab_item, false); }
