// The "brimlock" tab: composes a run of the command-line MFT walker. The
// record keeps the search targets (seven maps shown in one table), the
// option flags and the widgets; the window's handlers drive it.
#pragma once

#include <fx.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "util/jx_types.h"
#include "walk/target_item.h"

class CVormFX;

typedef std::map<std::wstring, target_item> target_map;

// One row of the filter table: the map and the key of the entry it shows.
struct target_row {
  target_map* m_map;
  std::wstring m_key;
};

// Outcome of an edit of a table row.
enum class target_edit { nothing, unchanged, edited, duplicate, refused };

struct brimlock_tab {
  CVormFX* m_owner;
  FX::FXTabItem* m_tab_item;
  FX::FXVerticalFrame* m_content;
  FX::FXHorizontalFrame* m_row_frame;
  FX::FXVerticalFrame* m_left_column;
  FX::FXGroupBox* m_name_ext_group;
  FX::FXVerticalFrame* m_middle_column;
  FX::FXGroupBox* m_sig_group;
  std::vector<FX::FXCheckButton*> m_sig_boxes;  // 143 to 149
  FX::FXGroupBox* m_scan_group;
  std::vector<FX::FXRadioButton*> m_scan_radios;  // 150, 152, 151, 154
  bool m_name_ext_search;
  bool m_sig_search;
  target_map m_inode_targets;
  target_map m_dir_inode_targets;  // a row of its own beside an inode row of the same number
  target_map m_ext_targets;
  target_map m_partial_targets;
  target_map m_dir_targets;
  target_map m_path_targets;
  target_map m_fullname_targets;
  target_map m_sig_targets;
  std::vector<target_row> m_rows;
  FX::FXVerticalFrame* m_right_column;
  FX::FXGroupBox* m_utc_group;
  FX::FXMatrix* m_utc_matrix;
  FX::FXDataTarget m_start_target;
  FX::FXString m_start_time;
  FX::FXDataTarget m_stop_target;
  FX::FXString m_stop_time;
  FX::FXGroupBox* m_result_group;
  std::vector<FX::FXCheckButton*> m_result_boxes;  // 155, 158, 156
  FX::FXGroupBox* m_copy_group;
  std::vector<FX::FXCheckButton*> m_copy_boxes;  // 159, 160, 162, 161
  FX::FXGroupBox* m_folder_group;
  FX::FXTextField* m_folder_field;
  FX::FXDataTarget m_folder_target;
  FX::FXString m_results_folder;
  byte m_copy_files;     // 159
  byte m_append_bin;     // 160
  byte m_copy_sparse;    // 162
  byte m_raw;            // 161
  byte m_cluster_runs;   // 156
  byte m_md5;            // 157
  byte m_record_offset;  // 158
  FX::FXTable* m_table;
  FX::FXHorizontalFrame* m_bottom_frame;
  FX::FXHorizontalFrame* m_left_buttons;
  FX::FXButton* m_add_files_button;  // 165
  FX::FXButton* m_add_text_button;   // 170
  FX::FXButton* m_edit_button;       // 171
  FX::FXButton* m_remove_button;     // 172
  FX::FXHorizontalFrame* m_right_buttons;
  FX::FXButton* m_script_button;  // 174
  FX::FXButton* m_spawn_button;   // 175

  brimlock_tab();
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
  // Offers "Record volume offset in output" (158) and "Record cluster run"
  // (156) as the chosen output writes them; one it does not write is
  // unchecked and greyed.
  void offer_result_options(bool record_offset, bool cluster_runs);
  void enable_signature_options();
  void disable_signature_options();
  void enable_cluster_scan_modes();
  void disable_cluster_scan_modes();
  void enable_add_files_button();
  void disable_add_files_button();
  void enable_spawn_button();
  void disable_spawn_button();
  void enable_edit_button();
  void disable_edit_button();
  void show_tab();
  void hide_tab();

  // The options 156 to 162 (checked or not), with the copy boxes kept
  // together: 159 off clears the other three, any of them on sets 159.
  void set_option(uint32 id, bool checked);

  // --- search targets ------------------------------------------------------
  // Rebuilds m_rows from the maps (map order, then key order) and, with a
  // table, the table's rows.
  void refresh_table();
  // The entry a row shows, taken out of its map / looked up; false when the
  // row is unknown or its entry is gone.
  bool take_row_entry(FX::FXint row, target_item& item, std::wstring& key, target_map** from = nullptr);
  bool find_row_entry(FX::FXint row, target_item& item, std::wstring& key) const;
  // Drops the inode and directory-inode targets (the source is closed).
  void clear_filters();
  // The "Add Search String" dialog; kind is the option's code 0 to 5.
  bool ask_search_string(const std::string& prefill, FX::FXint option, std::string& text, uint32& kind);

  // A typed target (option 0 to 5 of the dialog; an extension without its
  // dots). False, with the message to show in refused when given, when its
  // key exists ("Duplicate entry: '*.txt' exists", naming the row there as
  // the table shows it) or when the row could not
  // become words the walker takes (an inode text that is not one record
  // number, an empty extension, name, path or folder, a character no
  // script line carries: the walker's own check of words says why).
  bool add_typed_target(const std::string& text, uint32 option, std::string* refused = nullptr);
  // Edits a row through ask (prefill, preselected option -> accepted, text,
  // option). said gets the message that names the row holding a refused
  // key (duplicate: "Duplicate entry: '...' exists") or why the new row was
  // refused (refused); the old row then stays.
  typedef std::function<bool(const std::string&, FX::FXint, std::string&, uint32&)> ask_function;
  target_edit edit_row(FX::FXint row, const ask_function& ask, std::string& said);
  // Removes the rows first..last as the table showed them; true when any
  // entry went. Refreshes the table.
  bool remove_rows(FX::FXint first, FX::FXint last);
  // A file or directory picked in the tree, by its path (command 165 to 169
  // chooses the directory's recursion suffix); a directory's row already
  // there takes the new suffix, a file's row is kept.
  // False, with why in refused when given, when the row could not become
  // words the walker takes (a name holding a line break, say).
  bool add_tree_target(const std::wstring& path, bool directory, uint32 command, std::string* refused = nullptr);

  // --- categories (131 to 142, 143 to 149) ------------------------------------
  void set_file_category(uint32 id, bool checked);
  bool file_category_checked(uint32 id) const;
  void set_signature_category(uint32 id, bool checked);
  bool signature_category_checked(uint32 id) const;

  // The map a kind code (without the user bit) belongs to.
  target_map& map_for_kind(uint32 kind);
};

// The path of a tree item from the names of the item and its ancestors, root
// first: each name followed by "/", the root's "." left out, the last "/"
// dropped; "\" when nothing is left.
std::wstring tree_target_path(const std::vector<std::wstring>& names_from_root);
