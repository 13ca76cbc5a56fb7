// The "vol data" tab: raw bytes of the source as a hex dump.
#pragma once

#include <fx.h>

#include "util/jx_types.h"

class CVormFX;

struct vol_data_tab {
  FX::FXTabItem* m_tab_item;
  FX::FXVerticalFrame* m_frame;
  FX::FXText* m_text;
  uint32 m_scan_mode;  // the walker tab's scan mode (150 to 154)
  uint32 m_basis;      // 90 "inode selected", 91 "Manually inputted"
  uint32 m_unit;       // 92 cluster number, 93 volume offset
  ulong64 m_offset_value;
  ulong64 m_size;

  vol_data_tab() { reset(); }
  ~vol_data_tab() { destroy_widgets(); }
  vol_data_tab(const vol_data_tab&) = delete;
  vol_data_tab& operator=(const vol_data_tab&) = delete;

  void reset();
  void build(CVormFX* owner, FX::FXTabBook* book, FX::FXFont* label_font, FX::FXFont* text_font);
  void show_tab();
  void hide_tab();
  void destroy_widgets();
};
