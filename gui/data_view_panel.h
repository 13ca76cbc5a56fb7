// The attribute data viewers: nine tabs, each showing one attribute stream.
#pragma once

#include <fx.h>

#include <vector>

#include "util/jx_types.h"

class CVormFX;

struct data_view_panel {
  FX::FXTabItem* m_tab_item;
  FX::FXVerticalFrame* m_frame;
  FX::FXText* m_text;
  uint32 m_bytes_per_row;  // 16 hex, 48 ascii, 96 wide ascii, 64 UTF-16
  ulong64 m_position;
  bool m_move_bar;
  bool m_built;

  data_view_panel() { reset(); }

  void reset();
  // Builds the panel's tab as viewer number index (0 to 8).
  void build(CVormFX* owner, FX::FXTabBook* book, FX::FXFont* label_font, FX::FXFont* text_font, int index);
  void show_tab();
  void hide_tab();
  void destroy_widgets();
};

const int data_view_panel_count = 9;

// Builds the nine viewers into the book, hidden.
void build_data_view_panels(std::vector<data_view_panel>& panels, CVormFX* owner, FX::FXTabBook* book,
                            FX::FXFont* label_font, FX::FXFont* text_font);
