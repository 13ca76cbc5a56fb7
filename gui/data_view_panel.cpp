#include "gui/data_view_panel.h"

#include "gui/CVormFX.h"
#include "widgets/jx_tabs.h"

using namespace FX;

void data_view_panel::reset() {
  m_tab_item = nullptr;
  m_frame = nullptr;
  m_text = nullptr;
  m_bytes_per_row = 16;
  m_position = 0;
  m_move_bar = false;
  m_built = false;
}

void data_view_panel::build(CVormFX* owner, FXTabBook* book, FXFont* label_font, FXFont* text_font, int index) {
  if (!owner || !book || !label_font || !text_font) return;
  jx_fox::build_text_page(book, "...", label_font, text_font, owner, CVormFX::ID_VIEW_TEXT_FIRST + index,
                          VSCROLLER_NEVER, m_tab_item, m_frame, m_text);
  m_built = true;
  hide_tab();
}

void data_view_panel::show_tab() { jx_fox::show_tab_item(m_tab_item, true); }

void data_view_panel::hide_tab() { jx_fox::show_tab_item(m_tab_item, false); }

void data_view_panel::destroy_widgets() {
  jx_fox::destroy_text_page(m_tab_item, m_frame, m_text);
  m_built = false;
}

void build_data_view_panels(std::vector<data_view_panel>& panels, CVormFX* owner, FXTabBook* book, FXFont* label_font,
                            FXFont* text_font) {
  data_view_panel blank;
  panels.assign(data_view_panel_count, blank);
  for (int i = 0; i < data_view_panel_count; ++i) panels[i].build(owner, book, label_font, text_font, i);
}
