// The "vol data" tab: raw bytes of the source as a hex dump, either the
// displayed MFT record or a block (cluster or sector) at a typed offset.
#pragma once

#include <fx.h>

#include <string>

#include "util/jx_types.h"

class CVormFX;

struct vol_data_tab {
  FX::FXTabItem* m_tab_item;
  FX::FXVerticalFrame* m_frame;
  FX::FXHorizontalFrame* m_controls;
  FX::FXVerticalFrame* m_basis_frame;
  FX::FXGroupBox* m_basis_group;
  FX::FXGroupBox* m_explicit_group;
  FX::FXHorizontalFrame* m_explicit_frame;
  FX::FXMatrix* m_explicit_matrix;
  FX::FXVerticalFrame* m_unit_frame;
  FX::FXGroupBox* m_unit_group;
  FX::FXMatrix* m_arrow_matrix;
  uint32 m_scan_mode;  // the walker tab's scan mode (150 to 154)
  uint32 m_basis;      // 90 "inode selected", 91 "Manually inputted"
  uint32 m_unit;       // 92 cluster number, 93 volume offset
  FX::FXRadioButton* m_inode_radio;
  FX::FXRadioButton* m_manual_radio;
  FX::FXLabel* m_offset_label;
  FX::FXTextField* m_offset_field;
  FX::FXButton* m_display_button;
  FX::FXLabel* m_size_label;
  FX::FXRadioButton* m_cluster_radio;
  FX::FXRadioButton* m_offset_radio;
  FX::FXArrowButton* m_up_arrow;
  FX::FXArrowButton* m_down_arrow;
  FX::FXText* m_text;
  FX::FXDataTarget* m_offset_target;
  FX::FXString m_offset_text;
  ulong64 m_offset_value;
  ulong64 m_size;

  vol_data_tab();
  ~vol_data_tab();
  vol_data_tab(const vol_data_tab&) = delete;
  vol_data_tab& operator=(const vol_data_tab&) = delete;

  void reset();
  void build(CVormFX* owner, FX::FXTabBook* book, FX::FXFont* label_font, FX::FXFont* text_font);
  void show_tab();
  void hide_tab();
  void destroy_widgets();
  void enable_explicit();
  void disable_explicit();
  // The offset field shows value (decimal, or "0x" and 8 hex digits at least).
  void set_offset_text(ulong64 value, bool decimal);
  // The field's value; decimal unless it holds "0x". 0 when nothing parses.
  void read_offset_text(ulong64& value, bool& decimal);
  void set_size_label(bool hex);
  void set_size_label_value(bool hex, uint32 size);
  // The text view's whole text (empty without one).
  std::string text() const;
};
