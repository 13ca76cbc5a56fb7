// The "metadata" tab: the text report of the shown MFT record.
#pragma once

#include <fx.h>

class CVormFX;

struct metadata_tab {
  CVormFX* m_owner;
  FX::FXTabItem* m_tab_item;
  FX::FXText* m_text;
  FX::FXVerticalFrame* m_frame;

  metadata_tab() { init(); }
  ~metadata_tab() { destroy_widgets(); }
  metadata_tab(const metadata_tab&) = delete;
  metadata_tab& operator=(const metadata_tab&) = delete;

  void init();
  void build(CVormFX* owner, FX::FXTabBook* book, FX::FXFont* label_font, FX::FXFont* text_font);
  void show_tab();
  void hide_tab();
  void destroy_widgets();
};
