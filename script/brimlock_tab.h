// The "brimlock" tab: composes a run of the command-line MFT walker.
#pragma once

#include <fx.h>

#include <vector>

class CVormFX;

struct brimlock_tab {
  CVormFX* m_owner;
  FX::FXTabItem* m_tab_item;
  FX::FXVerticalFrame* m_content;
  std::vector<FX::FXCheckButton*> m_result_boxes;  // 155, 158, 156
  std::vector<FX::FXCheckButton*> m_copy_boxes;    // 159, 160, 162, 161
  FX::FXButton* m_add_files_button;
  FX::FXButton* m_spawn_button;

  brimlock_tab() { set_defaults(); }
  ~brimlock_tab() { destroy_widgets(); }
  brimlock_tab(const brimlock_tab&) = delete;
  brimlock_tab& operator=(const brimlock_tab&) = delete;

  void set_defaults();
  void build(CVormFX* owner, FX::FXTabBook* book, FX::FXFont* label_font, FX::FXFont* text_font);
  void destroy_widgets();

  void enable_copy_options();
  void disable_copy_options();
  void enable_result_options();
  void disable_result_options();
  void enable_add_files_button();
  void disable_add_files_button();
  void disable_spawn_button();
  void show_tab();
  void hide_tab();
};
