// The main window's menu bar and the ids its three radio groups chose.
#pragma once

#include <fx.h>

#include <vector>

#include "util/jx_types.h"

class CVormFX;

struct main_menubar {
  CVormFX* m_owner;
  FX::FXMenuBar* m_bar;
  FX::FXMenuPane* m_file_pane;
  FX::FXMenuPane* m_format_pane;
  FX::FXMenuPane* m_output_pane;
  FX::FXMenuPane* m_date_pane;
  FX::FXMenuPane* m_time_pane;
  FX::FXMenuPane* m_utils_pane;
  FX::FXMenuPane* m_help_pane;
  FX::FXMenuTitle* m_file_title;
  FX::FXMenuTitle* m_format_title;
  FX::FXMenuTitle* m_utils_title;
  FX::FXMenuTitle* m_help_title;
  FX::FXMenuCascade* m_output_cascade;
  FX::FXMenuCascade* m_date_cascade;
  FX::FXMenuCascade* m_time_cascade;
  FX::FXMenuCommand* m_mounted_command;    // 63
  FX::FXMenuCommand* m_scan_command;       // 82
  FX::FXMenuCommand* m_about_command;      // 60
  std::vector<FX::FXMenuRadio*> m_radios;  // 68 to 79 in order
  // Every command, radio and separator, in the order built.
  std::vector<FX::FXWindow*> m_items;

  int32 m_output_format;
  int32 m_date_id;
  int32 m_time_id;

  main_menubar() { init(); }
  ~main_menubar() { destroy(); }
  main_menubar(const main_menubar&) = delete;
  main_menubar& operator=(const main_menubar&) = delete;

  void init();
  void build(CVormFX* window);
  void destroy();
};
