// The main window: the open source, the directory tree, the tab book with all
// tabs, the menus and the state the commands share.
#pragma once

#include <fx.h>

#include <atomic>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "gui/command_ids.h"
#include "gui/data_view_panel.h"
#include "gui/main_menubar.h"
#include "gui/ProgressDialogCallback.h"
#include "gui/metadata_tab.h"
#include "gui/plix_tab.h"
#include "gui/records_by_folder.h"
#include "gui/tree_items.h"
#include "gui/vol_data_tab.h"
#include "ntfs/index_entries.h"
#include "script/brimlock_tab.h"
#include "util/byte_array.h"
#include "util/jx_types.h"
#include "walk/mft_entries_ctx.h"

class CNtfs;
class ProgressDialogCallback;
struct file_entry_info;
struct tree_item_data;
class mft_entry_info;

class CVormFX : public FX::FXMainWindow, public vorm_command_ids {
  FXDECLARE(CVormFX)
 protected:
  CVormFX();

 public:
  CVormFX(FX::FXApp* app, FX::FXIcon* icon, FX::FXIcon* mini_icon, char** argv, int argc);
  virtual ~CVormFX();
  virtual void create();

  // Start-up, settings and teardown.
  void init_main_state();
  void init_display_settings();
  void reset_source_state();
  void reset_view_state();
  void destroy_main_widgets();
  void destroy_source_widgets();
  // ---- data sources ----
  // Source type codes of open_data_source (and m_source_type).
  enum : int {
    SOURCE_MOUNTED_VOLUME = 1,
    SOURCE_DRIVE = 2,
    SOURCE_IMAGE = 3,
    SOURCE_EXPORTED_MFT = 4,
    SOURCE_VMDK_CHAIN = 5,
    SOURCE_IMAGE_OTHER = 6,
  };
  // Opens and validates a volume on the listed paths (type 5 uses them all,
  // the others the first) and only then replaces the open source with it;
  // false when nothing was opened (the open source then stays). With
  // explain, a failure not shown yet gets an information box with the
  // engine's reason (the commands that open a source ask for it; a drop,
  // which tries one kind of source after another, does not).
  bool open_data_source(const std::vector<std::wstring>& paths, ulong64 offset, int type, bool explain = false);
  // Empties the tree and deletes the volume.
  void close_source();
  // The walker tab for a source without a volume (an exported $MFT, a
  // dropped INDX file): no copies, no cluster scans, no signatures.
  void disable_walker_volume_options();
  // Reads record 5 and builds the root item, then shows $MFT.
  void load_root_directory();

  // ---- directory tree ----
  void expand_directory(FX::FXTreeItem* item);
  bool add_parsed_entries(FX::FXTreeItem* item, const indx_valid_map& entries, mft_entries_ctx& walk, ulong64& current,
                          ulong64& total);
  void add_directory_children(FX::FXTreeItem* parent, const file_entry_info& record, bool notify);
  // Fills the tabs for entry; false (the tabs as they were) when its record
  // cannot be read or parsed.
  bool show_selected_record(ulong64 entry, const std::wstring& path);
  void remove_tree_children(FX::FXTreeItem* item);
  void collapse_tree_item(FX::FXTreeItem* item);
  void end_operation();
  // The record an item carries (null for none); a gathered entry's item
  // gets one made from its fields when first asked.
  static file_entry_info* item_record(FX::FXTreeItem* item);
  // An item's path in the tree's form ("[root]/Users/bob").
  static std::wstring item_path(FX::FXTreeItem* item);
  // When the folder item's index cannot be read whole (its blocks lie past
  // the source's end, or its record cannot be read), a last child says so,
  // and so does the status line. A folder whose index is read whole and
  // omits children its records place there (m_listed_omitted, listed
  // all the same) has the status line name them instead.
  void note_unread_index(FX::FXTreeItem* item);
  // Reads which live entries each folder of the open volume holds by their
  // records into m_records, then runs then: here for a volume of up to
  // m_records_at_once records, else on the job once it has finished (a
  // read the user stopped leaves m_records empty, and the status line says
  // so; one stopped by the source's closing runs nothing).
  void read_folder_records(std::function<void()> then);
  // The live entries each folder holds by their records, beside what its
  // index lists; empty for an exported $MFT, whose folders are listed from
  // its records anyway.
  records_by_folder m_records;
  // The most records a volume has for them to be read at opening on this
  // thread.
  ulong64 m_records_at_once;
  // The children of the folder being listed (m_pending_item) that its
  // records place in it and its index omits, gathered after the index's
  // entries; m_listed_omitted, those that got items.
  std::vector<ulong64> m_index_omitted;
  std::vector<ulong64> m_listed_omitted;
  // What the window calls its source in messages: "image" or "source".
  std::string source_noun() const;

  // Handlers of this window's own commands.
  long on_about(FX::FXObject*, FX::FXSelector, void*);
  long on_readme(FX::FXObject*, FX::FXSelector, void*);
  long on_close(FX::FXObject*, FX::FXSelector, void*);
  long on_output_format(FX::FXObject*, FX::FXSelector, void*);
  long on_update_output_format(FX::FXObject*, FX::FXSelector, void*);
  long on_date_format(FX::FXObject*, FX::FXSelector, void*);
  long on_update_date_format(FX::FXObject*, FX::FXSelector, void*);
  long on_time_resolution(FX::FXObject*, FX::FXSelector, void*);
  long on_update_time_resolution(FX::FXObject*, FX::FXSelector, void*);
  long on_drop_file(FX::FXObject*, FX::FXSelector, void*);

  // Handlers of the sources, the tree, the tabs and the walker.
  long on_open_mounted_drive(FX::FXObject*, FX::FXSelector, void*);
  long on_open_image(FX::FXObject*, FX::FXSelector, void*);
  long on_open_vmware_volume(FX::FXObject*, FX::FXSelector, void*);
  long on_windows_only_option(FX::FXObject*, FX::FXSelector, void*);
  long on_open_exported_mft(FX::FXObject*, FX::FXSelector, void*);
  long on_scan_mounted_drives(FX::FXObject*, FX::FXSelector, void*);
  long on_show_boot_record(FX::FXObject*, FX::FXSelector, void*);
  long on_reload(FX::FXObject*, FX::FXSelector, void*);
  long on_tree_select(FX::FXObject*, FX::FXSelector, void*);
  long on_tree_expanded(FX::FXObject*, FX::FXSelector, void*);
  long on_tree_collapsed(FX::FXObject*, FX::FXSelector, void*);
  long on_tree_right_click(FX::FXObject*, FX::FXSelector, void*);
  long on_metadata_right_click(FX::FXObject*, FX::FXSelector, void*);
  long on_show_inode(FX::FXObject*, FX::FXSelector, void*);
  long on_display_basis(FX::FXObject*, FX::FXSelector, void*);
  long on_update_display_basis(FX::FXObject*, FX::FXSelector, void*);
  long on_offset_unit(FX::FXObject*, FX::FXSelector, void*);
  long on_update_offset_unit(FX::FXObject*, FX::FXSelector, void*);
  long on_vol_data_display(FX::FXObject*, FX::FXSelector, void*);
  long on_dump_attribute_data(FX::FXObject*, FX::FXSelector, void*);
  long on_save_cluster_data(FX::FXObject*, FX::FXSelector, void*);
  long on_vol_data_step(FX::FXObject*, FX::FXSelector, void*);
  long on_vol_data_key(FX::FXObject*, FX::FXSelector, void*);
  long on_data_view_key(FX::FXObject*, FX::FXSelector, void*);
  long on_data_view_wheel(FX::FXObject*, FX::FXSelector, void*);
  long on_data_view_resize(FX::FXObject*, FX::FXSelector, void*);
  long on_data_view_laid_out(FX::FXObject*, FX::FXSelector, void*);
  long on_data_view_right_click(FX::FXObject*, FX::FXSelector, void*);
  long on_data_view_refresh(FX::FXObject*, FX::FXSelector, void*);
  long on_data_view_mode(FX::FXObject*, FX::FXSelector, void*);
  long on_update_data_view_mode(FX::FXObject*, FX::FXSelector, void*);
  long on_data_view_command(FX::FXObject*, FX::FXSelector, void*);
  long on_data_view_bar_release(FX::FXObject*, FX::FXSelector, void*);
  long on_plix_select_entries(FX::FXObject*, FX::FXSelector, void*);
  long on_update_plix_entries(FX::FXObject*, FX::FXSelector, void*);
  long on_plix_option(FX::FXObject*, FX::FXSelector, void*);
  long on_plix_export(FX::FXObject*, FX::FXSelector, void*);
  long on_data_view_navigate(FX::FXObject*, FX::FXSelector, void*);
  long on_file_category(FX::FXObject*, FX::FXSelector, void*);
  long on_update_file_category(FX::FXObject*, FX::FXSelector, void*);
  long on_signature_category(FX::FXObject*, FX::FXSelector, void*);
  long on_update_signature_category(FX::FXObject*, FX::FXSelector, void*);
  long on_scan_mode(FX::FXObject*, FX::FXSelector, void*);
  long on_update_scan_mode(FX::FXObject*, FX::FXSelector, void*);
  long on_brimlock_option(FX::FXObject*, FX::FXSelector, void*);
  long on_brimlock_add_selected(FX::FXObject*, FX::FXSelector, void*);
  long on_brimlock_add_text_search(FX::FXObject*, FX::FXSelector, void*);
  long on_brimlock_edit_item(FX::FXObject*, FX::FXSelector, void*);
  long on_brimlock_remove_items(FX::FXObject*, FX::FXSelector, void*);
  long on_brimlock_save_script(FX::FXObject*, FX::FXSelector, void*);
  long on_brimlock_spawn(FX::FXObject*, FX::FXSelector, void*);
  long on_parse_timer(FX::FXObject*, FX::FXSelector, void*);

  // ---- attribute data viewers ----
  // Hides and empties every viewer, then gives each stream of the shown
  // entry that holds data the next viewer, at most nine.
  void fill_data_viewers(const mft_entry_info& parsed, ulong64 entry);
  // Hides and empties every viewer (their sources forget the volume).
  void clear_data_viewers();
  // The viewer one of whose controls is sender; null for none.
  data_view_panel* viewer_of(FX::FXObject* sender);
  // The viewer whose text view has the id of selector; null for none.
  data_view_panel* viewer_of_text(FX::FXSelector selector);
  // Goto, FindString, FindNext and Export of a viewer.
  void view_goto(data_view_panel& panel);
  void view_find(data_view_panel& panel);
  void view_find_next(data_view_panel& panel);
  // Searches the panel's whole stream on the job runner, from start to its
  // end and then from its first byte, and moves to the hit; the box says
  // when the hit lies before start or nothing was found (missing begins
  // that text; view_find_message).
  void run_view_find(data_view_panel& panel, ulong64 start, const char* missing);
  void view_export(data_view_panel& panel);
  // Shows a search hit from its first byte; false (nothing shown) when it
  // lies at or past the data size.
  bool show_view_hit(data_view_panel& panel, ulong64 hit);

  // ---- vol data and plix tabs ----
  // The record's bytes in the vol data tab (basis "inode selected"), its
  // volume offset in the offset field and the dump counted from dump_base
  // (an exported $MFT's offsets are those of its file, and the dump says
  // so).
  void show_vol_data_record(ulong64 entry, const byte_array& record, ulong64 dump_base);
  // Reads entry again and shows it as above.
  void reload_vol_data_record(ulong64 entry);
  // The vol data tab's text: header (when given) and the hex lines of bytes
  // with offsets from dump_base. Nothing for no bytes.
  void show_vol_data_bytes(const byte_array& bytes, ulong64 dump_base, const std::string& header);
  // Where entry's record lies: its volume offset, or the cluster in the
  // volume holding it with cluster_unit; with in_source, its byte offset in
  // the source (the volume's start included). An exported $MFT: entry x
  // record size in that file. False when the volume does not know where the
  // record lies.
  bool vol_data_record_position(ulong64 entry, bool cluster_unit, ulong64& position, bool in_source = false) const;
  // A context for the window's reports: quiet, with the window's date,
  // time and number forms.
  void apply_view_options(mft_entries_ctx& ctx) const;
  // size bytes at offset of the source into bin_name and, when they hold a
  // record's worth, their attribute dump into txt_name. False (with a box
  // for a failed read or write) when nothing was saved.
  static bool save_cluster_data(CVormFX* window, const std::string& bin_name, const std::string& txt_name,
                                ulong64 offset, uint32 size);
  // A report in the text window, whose "Dump to file" writes it under the
  // name chosen as write_whole_file does.
  void show_report_with_save(const std::string& title, const std::string& report);

  // ---- the status line ----
  // The status line (the menu bar's free end) says what the last command
  // that reports there did (an export, a source or folder that could not
  // be read whole); it keeps the text until the next one.
  void show_status(const std::string& text);
  std::string status_text() const;

  // ---- background jobs ----
  // Shows "Warning" with the busy text and returns true while a job runs;
  // every command that reads the volume or starts a job asks this first.
  bool refuse_when_busy();
  // Runs a long command as a job with the progress window titled `title`.
  // `finish` runs on the main thread once the job's thread has been joined;
  // its argument is false when the job was cancelled. False (and `finish`
  // not called) when a job already runs or the range is empty.
  bool start_job(progress_job job, const FX::FXString& title, ulong64 total,
                 std::function<void(bool completed)> finish);
  // Stops the running job at its next record and waits for it; by_user:
  // the user asked (Escape), so its finish may say what the job left.
  void cancel_job(bool by_user = false);
  // Set while the finish of a job the user stopped runs.
  bool m_stopped_by_user = false;

  // ---- the job runner ----
  // start_job with the counters starting at start (the directory and
  // exported-$MFT jobs start at 1).
  bool launch_job(progress_job job, const FX::FXString& title, ulong64 start, ulong64 total,
                  std::function<void(bool completed)> finish);
  // After the join: clears m_busy and runs the job's finish.
  void complete_job();
  // Escape while a job runs cancels it, whichever part of the window has
  // the focus (the progress window hands its keys on to this one).
  long on_key_press(FX::FXObject*, FX::FXSelector, void*);
  // Reads a folder of more than 4096 entries (m_pending_item) on the job.
  void start_directory_job(FX::FXTreeItem* item, size_t entries);
  // The finish of the running job.
  std::function<void(bool completed)> m_job_finish;
  // The items the directory job prepares; the main thread inserts them
  // under m_pending_item after the join.
  std::vector<tree_item_data> m_job_items;

  // ---- walker script and spawned runs ----
  // The walker script of the open source, the settings and the walker tab
  // (commented or compact) into out, with the run folder and the results
  // file it names; cleans m_source_name. False, with nothing written and
  // refused telling why, when a value cannot be carried by the script.
  bool write_brimlock_script(std::ostream& out, std::string& run_folder, std::string& results_file, bool commented,
                             std::string& refused);

  // State shared by the commands.
  bool m_admin;
  FX::FXFont* m_font_normal;
  FX::FXFont* m_font_light;
  FX::FXFont* m_font_small_mono;
  FX::FXFont* m_font_mono;
  bool m_hex_display;
  std::string m_date_format;
  std::string m_time_format;
  CNtfs* m_ntfs;
  ulong64 m_shown_record;
  ProgressDialogCallback* m_progress;
  bool m_busy;
  FX::FXTreeItem* m_pending_item;
  indx_valid_map m_index_entries;
  indx_slack_map m_index_extra;
  mft_entries_ctx m_walk;
  bool m_root_pending;
  std::string m_argv0;
  std::string m_program_folder;
  std::string m_current_folder;
  std::string m_last_folder;
  std::string m_title;
  int m_validate_code;
  std::string m_source_text;
  uint32 m_drive_number;
  ulong64 m_volume_offset;
  std::string m_source_name;
  std::string m_host_name;
  std::string m_mft_file;
  std::vector<std::wstring> m_vmdk_files;
  int m_source_type;
  std::vector<std::wstring> m_source_paths;
  main_menubar m_menubar;
  brimlock_tab m_brimlock_tab;
  std::vector<data_view_panel> m_viewers;
  vol_data_tab m_vol_data_tab;
  plix_tab m_plix_tab;
  metadata_tab m_metadata_tab;
  FX::FXStatusLine* m_status_line;
  FX::FXVerticalFrame* m_frame;
  FX::FXSplitter* m_splitter;
  FX::FXVerticalFrame* m_tree_frame;
  FX::FXTreeList* m_tree;
  FX::FXTreeItem* m_root_item;
  FX::FXVerticalFrame* m_tab_frame;
  FX::FXTabBook* m_tabbook;
  FX::FXIcon* m_icon_folder_closed;
  FX::FXIcon* m_icon_folder_open;
  FX::FXIcon* m_icon_file;
  FX::FXIcon* m_icon_deleted;
  FX::FXIcon* m_icon_stream;
  FX::FXIcon* m_icon_link;
  std::vector<FX::FXIcon*> m_spare_icons;  // the seven other icons

 private:
  // Items of one entry gathered without widgets (labels, icons, records).
  void gather_directory_children(std::vector<tree_item_data>& out, const file_entry_info& record);
  void insert_gathered(FX::FXTreeItem* parent, std::vector<tree_item_data>& items, bool notify);
  void delete_item_record(FX::FXTreeItem* item);
  // A dropped file of INDX blocks shown as text in the metadata tab.
  bool drop_open_indx_file(const std::wstring& path);
  void build_icons();
  void build_fonts();
  void build_layout();
};

// Whether the process runs with administrator rights (real or effective
// user id 0).
bool is_running_as_root();

// The tree's sort function: 1 when item a sorts after item b (their records
// in the listing order), else 0.
FX::FXint compare_tree_items(const FX::FXTreeItem* a, const FX::FXTreeItem* b);

// Parses entry of volume for display (the parents' paths filled in); an
// exported $MFT is read through the volume's own file, lent for the parse.
// False when the parse fails or gives no record bytes.
bool parse_shown_entry(CNtfs* volume, ulong64 entry, mft_entry_info& parsed);

// The window's jobs. parse_exported_mft_job builds the exported $MFT's
// directory cache; parse_directory_job gathers the items of the folder
// m_pending_item from m_index_entries (and m_index_omitted) into
// m_job_items; read_folder_records_job reads m_records. They stop at the
// next record once *running turns false and leave current = total.
void parse_exported_mft_job(FX::FXApp* app, CVormFX* window, std::atomic<ulong64>* current, std::atomic<ulong64>* total,
                            std::atomic<bool>* running);
void parse_directory_job(FX::FXApp* app, CVormFX* window, std::atomic<ulong64>* current, std::atomic<ulong64>* total,
                         std::atomic<bool>* running);
void read_folder_records_job(FX::FXApp* app, CVormFX* window, std::atomic<ulong64>* current,
                             std::atomic<ulong64>* total, std::atomic<bool>* running);
