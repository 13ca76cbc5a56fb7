// The "plix" tab: the INDX entries (valid and slack) of a directory.
#pragma once

#include <fx.h>

#include <string>

#include "util/jx_types.h"

class CVormFX;

struct plix_tab {
  FX::FXTabItem* m_tab_item;
  FX::FXText* m_report;
  FX::FXVerticalFrame* m_frame;
  uint32 m_choice;  // 119 valid, 120 slack, 121 both
  bool m_no_duplicates;
  bool m_option_124;
  bool m_raw_hex;
  CVormFX* m_owner;
  std::wstring m_path;

  plix_tab() { reset(); }
  ~plix_tab() { destroy_widgets(); }
  plix_tab(const plix_tab&) = delete;
  plix_tab& operator=(const plix_tab&) = delete;

  void reset();
  void build(CVormFX* owner, FX::FXTabBook* book, FX::FXFont* label_font, FX::FXFont* text_font);
  void show_tab();
  void hide_tab();
  void destroy_widgets();
};
