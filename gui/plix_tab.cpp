#include "gui/plix_tab.h"

#include "gui/CVormFX.h"
#include "widgets/jx_tabs.h"

using namespace FX;

void plix_tab::reset() {
  m_tab_item = nullptr;
  m_report = nullptr;
  m_frame = nullptr;
  m_choice = 121;
  m_no_duplicates = false;
  m_option_124 = false;
  m_raw_hex = false;
  m_owner = nullptr;
  m_path.clear();
}

void plix_tab::build(CVormFX* owner, FXTabBook* book, FXFont* label_font, FXFont* text_font) {
  if (!owner || !book || !label_font || !text_font) return;
  m_owner = owner;
  jx_fox::build_text_page(book, "plix", label_font, text_font, owner, CVormFX::ID_PLIX_TEXT, 0, m_tab_item, m_frame,
                          m_report);
  hide_tab();
}

void plix_tab::show_tab() { jx_fox::show_tab_item(m_tab_item, true); }

void plix_tab::hide_tab() { jx_fox::show_tab_item(m_tab_item, false); }

void plix_tab::destroy_widgets() { jx_fox::destroy_text_page(m_tab_item, m_frame, m_report); }
