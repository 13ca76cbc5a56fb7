// The "plix" tab: the INDX entries (valid and slack) of a directory.
#pragma once

#include <fx.h>

#include <map>
#include <string>
#include <vector>

#include "util/byte_array.h"
#include "util/jx_types.h"
#include "walk/indx_analysis.h"
#include "walk/mft_entry_info.h"

class CVormFX;

// Entries by name; equal names keep the engine's order.
typedef std::multimap<std::string, indx_entry> indx_name_map;

struct plix_tab {
  FX::FXTabItem* m_tab_item;
  FX::FXText* m_report;
  FX::FXVerticalFrame* m_frame;
  FX::FXHorizontalFrame* m_options_frame;
  FX::FXGroupBox* m_choice_group;
  FX::FXVerticalFrame* m_choice_frame;
  FX::FXRadioButton* m_valid_radio;
  FX::FXRadioButton* m_slack_radio;
  FX::FXRadioButton* m_both_radio;
  FX::FXGroupBox* m_misc_group;
  FX::FXCheckButton* m_no_duplicates_check;
  FX::FXCheckButton* m_raw_hex_check;
  FX::FXGroupBox* m_export_group;
  FX::FXVerticalFrame* m_export_frame;
  FX::FXButton* m_export_button;
  uint32 m_choice;  // 119 valid, 120 slack, 121 both
  bool m_no_duplicates;
  bool m_option_124;  // set by command 124, which no control sends; unread
  bool m_raw_hex;
  mft_entry_info m_parsed;
  indx_time_map m_all;
  indx_unique_map m_unique;
  indx_name_map m_all_by_name;
  indx_name_map m_unique_by_name;
  byte_array m_root_data;
  byte_array m_alloc_data;
  // The live children the directory holds by their records that no valid
  // entry of its index (read whole) lists: a tree label ("name (N)") for
  // each of their names in it.
  std::vector<std::string> m_missing;
  CVormFX* m_owner;
  std::wstring m_path;
  // Bumped by every parse, so that a parse finishing late for a directory
  // no longer displayed is dropped.
  ulong64 m_generation = 0;

  plix_tab() { init_state(); }
  ~plix_tab() { destroy_widgets(); }
  plix_tab(const plix_tab&) = delete;
  plix_tab& operator=(const plix_tab&) = delete;

  void init_state();
  // Kept for the window's start-up defaults.
  void reset() { init_state(); }
  void clear_results();
  void build(CVormFX* owner, FX::FXTabBook* book, FX::FXFont* label_font, FX::FXFont* text_font);
  void show_tab();
  void hide_tab();
  void destroy_widgets();
  // The $I30 entries of entry (a directory) parsed and shown; the tab stays
  // hidden for anything without entries.
  void parse_directory(ulong64 entry, const std::wstring& path);
  // The report of the stored results with the current options.
  void show_report();
  // The report view's whole text (empty without one).
  std::string text() const;

 private:
  void finish_parse();
  // Fills m_missing from the window's records (nothing before they are
  // read).
  void find_missing();
};

// The report's header lines before the count line. The children the index
// omits (missing, their labels) are named after the totals, with the total
// they make with the entries found: the entries below are the index's
// alone.
std::string plix_report_header(const std::wstring& path, ulong64 entry, size_t all_count, size_t unique_count,
                               uint32 choice, bool no_duplicates,
                               const std::vector<std::string>& missing = std::vector<std::string>());
