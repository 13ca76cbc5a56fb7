#include "gui/vol_data_tab.h"

#include "gui/CVormFX.h"
#include "widgets/jx_tabs.h"

using namespace FX;

void vol_data_tab::reset() {
  m_tab_item = nullptr;
  m_frame = nullptr;
  m_text = nullptr;
  m_scan_mode = 150;
  m_basis = 90;
  m_unit = 93;
  m_offset_value = 0;
  m_size = 0;
}

void vol_data_tab::build(CVormFX* owner, FXTabBook* book, FXFont* label_font, FXFont* text_font) {
  if (!owner || !book || !label_font || !text_font) return;
  jx_fox::build_text_page(book, "vol data", label_font, text_font, owner, CVormFX::ID_VOL_DATA_TEXT, 0, m_tab_item,
                          m_frame, m_text);
  m_size = 1024;
  hide_tab();
}

void vol_data_tab::show_tab() { jx_fox::show_tab_item(m_tab_item, true); }

void vol_data_tab::hide_tab() { jx_fox::show_tab_item(m_tab_item, false); }

void vol_data_tab::destroy_widgets() { jx_fox::destroy_text_page(m_tab_item, m_frame, m_text); }
