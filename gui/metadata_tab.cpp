#include "gui/metadata_tab.h"

#include "gui/CVormFX.h"
#include "widgets/jx_tabs.h"

using namespace FX;

void metadata_tab::init() {
  m_owner = nullptr;
  m_tab_item = nullptr;
  m_text = nullptr;
  m_frame = nullptr;
}

void metadata_tab::build(CVormFX* owner, FXTabBook* book, FXFont* label_font, FXFont* text_font) {
  if (!owner || !book || !label_font || !text_font) return;
  m_owner = owner;
  jx_fox::build_text_page(book, "metadata", label_font, text_font, owner, CVormFX::ID_METADATA_TEXT, 0, m_tab_item,
                          m_frame, m_text);
  hide_tab();
}

void metadata_tab::show_tab() { jx_fox::show_tab_item(m_tab_item, true); }

void metadata_tab::hide_tab() { jx_fox::show_tab_item(m_tab_item, false); }

void metadata_tab::destroy_widgets() { jx_fox::destroy_text_page(m_tab_item, m_frame, m_text); }
