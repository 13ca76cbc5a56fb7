// mft_entries_ctx: the walking engine's context. It holds the engine's
// options (on cmd_params), the source of MFT records (an exported $MFT file
// or an open volume), the record geometry, the filter lists and the state of
// a walk, and reads one MFT record by entry number with its fix-ups.
#pragma once

#include <any>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "fileio/output_file.h"
#include "util/byte_array.h"
#include "util/byte_span.h"
#include "util/cmd_params.h"
#include "util/file_signature.h"
#include "util/jx_types.h"
#include "util/name_case.h"
#include "util/text_list.h"
#include "walk/carved_record.h"
#include "walk/filter_entry.h"
#include "walk/folder_target.h"
#include "walk/read_ahead.h"
#include "walk/read_shortfall.h"
#include "walk/stream_progress.h"
#include "walk/inode_targets.h"
#include "walk/name_targets.h"
#include "walk/target_item.h"
#include "walk/walker_word_table.h"

class CNtfs;
struct volume_holder;
namespace uni {
class fileio;
}

// Source kinds the options choose.
enum : uint32 {
  WALK_SOURCE_DRIVE_LETTER = 0x20,
  WALK_SOURCE_DEVICE = 0x23,
  WALK_SOURCE_MFT_FILE = 0x24,
  WALK_SOURCE_NONE = 255,
};

// The input source an option list names, checked by check_input_source.
enum : uint32 {
  INPUT_SOURCE_NONE,
  INPUT_SOURCE_IMAGE,
  INPUT_SOURCE_MOUNTED_VMDK,
  INPUT_SOURCE_DRIVE,
  INPUT_SOURCE_VMDK,
  INPUT_SOURCE_INDX_FILE,
};

class mount_table;

class mft_entries_ctx : public cmd_params {
 public:
  // ---- source and geometry ----
  ulong64 m_record_count;
  ulong64 m_mft_start;
  ulong64 m_mft_range;
  std::wstring m_mft_file;
  uni::fileio* m_mft_fileio;  // deleted by the destructor whoever put it there
  // The bytes of the exported $MFT open as m_mft_fileio, as the input rule
  // (fileio/input_kind) says of it; 0 without one, or when it is neither a
  // file nor a device.
  ulong64 mft_file_size() const;
  ulong64 m_mft_position;
  CNtfs* m_ntfs;
  bool m_owns_ntfs;
  uint32 m_source_kind;
  ulong64 m_source_offset;
  std::wstring m_image_path;
  std::wstring m_volume_image_path;
  std::wstring m_partition;
  // The run's mount table, where a mount point of m_partition is looked up;
  // null: a table read for the question.
  mount_table* m_mounts = nullptr;
  int32 m_drive_number;
  std::wstring m_mounted_vmdk;
  // The input source taken from the options, with what its check reads
  // ("-ignore_image_size", the "-vmdk" words); set m_defer_source_check and
  // parse_options leaves the check to check_input_source.
  uint32 m_input_source;
  bool m_ignore_image_size;
  std::vector<std::wstring> m_vmdk_words;
  bool m_defer_source_check;
  uint32 m_record_size;
  uint32 m_sector_size;
  bool m_record_size_known;
  bool m_source_attached;
  std::wstring m_source_text;

  // ---- output choices ----
  bool m_out_hashfile;
  bool m_out_csv_per_path;
  bool m_out_path_only;
  bool m_out_default;
  bool m_include_owner_sid;
  // The per-path CSV's "comment" column; no option sets it.
  bool m_comment_column;
  std::wstring m_out_path;
  bool m_hexdump;
  bool m_hide_dos_fn_times;
  bool m_entry_rows_only;
  bool m_include_cluster_info;
  bool m_include_zone_info;
  std::wstring m_separator_text;
  std::wstring m_run_text;

  // ---- header bytes and signatures ----
  bool m_read_header;
  bool m_find_strings_in_header;
  ulong64 m_header_offset;
  uint32 m_header_length;
  // The head bytes are read for the signature filters alone: no header
  // column was asked for, and the rows show none.
  bool m_heads_for_filters;
  // The bytes a header column shows (-action_include_header 32,
  // -action_find_strings_in_hdr 256; 0: all read), never the longer head a
  // signature filter reads.
  uint32 m_header_column_length;
  bool m_signature_filter;
  uint32 m_signature_id;
  ulong64 m_scan_start;
  ulong64 m_scan_size;
  byte_array m_pattern;
  std::vector<filter_entry> m_filter_entries;

  // ---- filters ----
  bool m_has_filters;
  std::vector<std::wstring> m_filter_dir;
  std::vector<std::wstring> m_filter_dir_recurse;
  text_list m_filter_file;  // rows name their items by place: kept as read until the next reset
  // Inode and directory-inode targets by entry number: a target's whole-path
  // flag selects the entry itself, else its stream flag with its set of
  // (lower-case) names selects those streams.
  inode_targets m_filter_inodes;
  std::map<ulong64, target_item> m_filter_dir_inodes;
  // Folders with a depth: the entries whose paths, as the walk climbs them,
  // lie under one of them within its depth.
  std::vector<folder_target> m_folder_targets;
  // The folder and file items the last opening could not resolve, each as
  // its option, the item in double quotes and why ("-filter_dir "\x": no
  // such folder").
  std::vector<std::wstring> m_unresolved_targets;
  // The folder and file items were resolved (on the first opening; the
  // items then hold what they resolved to).
  bool m_path_filters_resolved;
  ulong64 m_filter_max_size;
  ulong64 m_filter_min_size;
  ulong64 m_filter_min_ads_size;
  std::vector<std::wstring> m_filter_wildcards;  // the patterns as given
  // The names, extensions and wildcards above folded and compiled for the
  // walk (compile_name_targets).
  name_targets m_name_targets;
  // How the name, extension, wildcard, file and folder filters compare
  // names without regard to case: as the volume a walk opened compares them
  // (CNtfs::name_fold: its $UpCase table when it reads whole and sound),
  // else by the built-in folding (an exported $MFT's walks included).
  name_case_fold m_name_fold;
  const CNtfs* m_name_fold_volume;  // the volume whose table was looked for
  ulong64 m_filter_start_time;
  ulong64 m_filter_stop_time;
  // A time window was given (-filter_start_time, or a -filter_stop_time
  // that reads): it selects the entries with a time inside it, 0 (the
  // first instant of 1601) a time like any other at either end.
  bool m_time_window;
  // Its start was given: the timeline rows outside it are left out.
  bool m_time_window_start;
  bool m_filter_deleted;
  bool m_filter_unalloc_clusters;
  bool m_filter_deleted_all;
  bool m_filter_all_clusters;
  bool m_time_checks;
  ulong64 m_future_time;  // FILETIME; 0: no $FILE_NAME time is "future"
  bool m_opt_jp;
  bool m_opt_lnk;
  bool m_find_mft;
  bool m_find_objid;
  byte m_objid[16];
  bool m_and_logic;

  // ---- copying and hashing ----
  bool m_copy_files;
  std::wstring m_copy_folder;
  // The copy folder held open for the copies (-1: not yet opened), and the
  // folders below it opened so far, by their path below it ("valid",
  // "valid/inodes"): every copy is made through these descriptors, never
  // through the path text. The context closes them (close_copy_folder, a
  // reset, its end).
  int m_copy_folder_fd = -1;
  std::map<std::string, int> m_copy_subfolders;
  // The write guard of the run (disk/write_guard.h), asked of every file the
  // walk writes (copies and the folders they go in, INDX dumps) before it
  // is made: unset, the walk writes nothing. Not owned; kept through a
  // reset.
  const output_guard* m_output_guard = nullptr;
  bool m_copy_raw;
  bool m_skip_sparse;
  bool m_copy_enabled;
  bool m_use_orig_ext;
  bool m_regen_mft;
  bool m_copy_all_streams;
  bool m_copy_normal_data;
  bool m_copy_named_data;
  bool m_hash_md5;
  bool m_hash_sha1;
  bool m_hash_sha256;
  bool m_filerecord_offset;

  // ---- INDX output ----
  std::wstring m_dir_path;
  std::string m_indx_path;
  bool m_write_indx_files;
  bool m_indx_slack_only;
  bool m_indx_dedup;
  bool m_indx_valid_only;
  std::string m_indx_file;
  bool m_indx_hexdump;
  // Set by the stream reader when a stop cut a read short: the entry being
  // written lacks a digest or a copy, and the walks leave its rows out.
  bool m_read_stopped = false;
  // The entries whose rows the walks since the last reset wrote.
  ulong64 m_entries_written = 0;
  // The copies of "-action_copy_files" the walks since the last reset
  // wrote (a partial one of a stream the source ended early included, and
  // one whose name was there already), and those that could not be written
  // whole (a partial one a failed write left included).
  ulong64 m_copies_written = 0;
  ulong64 m_copies_failed = 0;
  // The copies those walks left as new files (not one that was there
  // already, nor one a stop removed again), and, while the debug log is
  // on, the path of each.
  ulong64 m_copies_made = 0;
  std::vector<std::string> m_copy_paths;
  // Told the "err: " line of each copy that could not be written whole, as
  // it happens (the walker puts it on standard error); the debug log gets
  // it too. Kept through a reset.
  std::function<void(const std::string&)> m_copy_failure_said;

  // ---- per-record and per-walk state ----
  std::wstring m_current_name;
  // When not empty: the name of the one row of the entry that gets
  // m_current_name as the copy it names (the first row of that name, else
  // the entry's first row); its other rows name no copy.
  std::wstring m_current_name_row;
  bool m_current_match;
  // The entry being written is not in use or the deleted-files filter took it.
  bool m_current_deleted = false;
  std::wstring m_current_path;
  std::wstring m_current_comment;
  std::map<ulong64, carved_node> m_dir_cache;
  // A parent path climbed through m_dir_cache alone, and whether it lies
  // under a folder target.
  struct climbed_path {
    std::wstring m_path;
    bool m_under_folder = false;
    uint32 m_folder = 0;
  };
  // Those paths by parent reference; emptied with the cache.
  std::unordered_map<ulong64, climbed_path> m_cached_paths;
  // The climb of the walk's last parent reference (its lists' room kept).
  parent_climb m_parent_climb;
  bool m_cache_dir_names;
  bool m_resume_unalloc;
  ulong64 m_resume_entry;
  bool m_skip_unkept_attrs;
  bool m_skip_index_attrs;
  bool m_parents_by_entry_only;

  // Records read in order come out of one large read of the source: the
  // buffer (its first m_chunk_length bytes read; it only grows), where they
  // start, and the entry expected next. During a walk over a source that
  // allows it, the read after is under way meanwhile (set_read_ahead),
  // also of the next run of the $MFT when the chunk ends its run.
  byte_array m_chunk;
  ulong64 m_chunk_length = 0;
  ulong64 m_chunk_at = 0;
  ulong64 m_chunk_next = ~0ull;
  bool m_chunk_read_ahead = false;
  // A record of the chunk is lent out (read_record_view): other reads then
  // leave the chunk as it is.
  bool m_chunk_lent = false;
  // During a walk (set_read_ahead): where the last entry placed in the
  // volume's $MFT runs starts and how many bytes its run holds from there,
  // so that the entry after it in the same run is placed without a search
  // of the runs.
  const CNtfs* m_placed_volume = nullptr;
  ulong64 m_placed_entry = 0;
  ulong64 m_placed_at = 0;
  ulong64 m_placed_left = 0;
  read_ahead m_chunk_ahead;
  // The last resident security descriptor put into text, and the text:
  // records made alike carry the same descriptor, rendered once.
  byte_array m_sd_bytes;
  std::string m_sd_text;
  // Set while a walk whose writers never show a descriptor's text runs:
  // the parser then leaves the streams' sd_text empty.
  bool m_sd_text_unused = false;
  // Set while a walk with no filter entry runs: the parser then leaves the
  // entries' lower-case names (m_names_lower, which only filter entries
  // read) out.
  bool m_lower_names_unused = false;
  // Set by read_record and read_record_view: the source did not give the
  // record's bytes whole (a failed or short read, past its end, or an entry
  // the $MFT's runs do not map; a record cut short is still given as far as
  // it goes); m_unread_offset is where they lie in the source
  // (UNKNOWN_SOURCE_OFFSET when the runs do not place them).
  bool m_record_unread = false;
  ulong64 m_unread_offset = 0;
  // What the walks since the last reset could not read.
  read_shortfall m_shortfall;
  // Entry n's slot gave bytes that hold no record (read_record false, not
  // m_record_unread): counted (m_shortfall, said when the run ends) when the
  // $MFT's bitmap marks its slot in use; a slot never used is no record
  // missing. True when counted. (A slot an index entry names is counted by
  // the lookup of paths, m_shortfall.add_empty_slot.)
  bool note_empty_slot(ulong64 n);
  // Whether entry n is one note_empty_slot would count: within the $MFT,
  // read whole, no record in its slot, the volume saying it exists.
  bool empty_slot_of_record(ulong64 n);
  // The stream being read for a digest or a copy, for the walk's progress
  // line.
  stream_progress m_stream_progress;
  // Why the source did not open or a walk could not start.
  std::string m_walk_refusal;
  // Why check_input_source refused what an input word names, in the one
  // form of such a refusal (input_refusal: "-image PATH: reason"): written
  // by the engine, or left to the caller that deferred the check to say.
  // The walk's own open of what the word names, refused, puts its reason
  // here too (and in m_walk_refusal): the walk did not fail, its input was
  // refused.
  std::string m_input_refusal;
  int refuse_input(const std::string& refusal);
  // The lists the word check read, handed over (run_from_command_line):
  // parse_options takes each in place of its option, whose words the list
  // then lacks, and lets them go.
  std::vector<handed_value> m_handed_values;
  // Where the cells of the table writer that built the header (the hash
  // file's or the per-path CSV's columns) sit in its rows: kept with the
  // run, so every run of a process writes the same.
  std::any m_table_columns;

  mft_entries_ctx();
  // Attached to volume; owned: the context deletes it.
  mft_entries_ctx(CNtfs* volume, bool owned);
  ~mft_entries_ctx() override;
  mft_entries_ctx(const mft_entries_ctx&) = delete;
  mft_entries_ctx& operator=(const mft_entries_ctx&) = delete;

  // Every member to its default except the record and sector sizes; the
  // source pointers are forgotten, not deleted.
  void reset();
  void reset_geometry(uint32 record_size, uint32 sector_size);
  void clear_current_names();
  // Closes the copy folder and the folders below it held open.
  void close_copy_folder();

  // Resets, then takes the volume (when it has a source) with its record
  // count and geometry.
  void attach_volume(CNtfs* volume, bool owned);
  bool is_source_open();
  // Deletes what the context owns of its source (only after an attach).
  void release_source();

  // Entry n with its update-sequence fix-ups, when its slot holds a record
  // by the one rule of a slot's bytes (read_slot_content, ntfs/mft_record.h).
  // False when no source is open, the read fails or the slot holds no
  // record: baad is then set for one marked "BAAD". buffer holds the bytes
  // read, which at the end of a source may be fewer than a record.
  // m_record_unread tells a record the source could not give whole (failed
  // or cut short) from a slot that holds no record.
  bool read_record(byte_array& buffer, bool& baad, ulong64 entry);
  // As read_record, without a copy where it can: record views the bytes in
  // the context's chunk (fixed up there), valid until the next read through
  // the context; else the bytes are read into spare.
  bool read_record_view(byte_span& record, byte_array& spare, bool& baad, ulong64 entry);
  // The record read_record_view lent is no longer used: reads may refill
  // the chunk again.
  void end_record_view() { m_chunk_lent = false; }
  // During a walk (set_read_ahead): entry is read next, as the one after
  // the last read would be, so that a chunk of the records from it on is
  // read, not the record alone (a walk of a list of entries that lie close
  // together says so).
  void expect_record(ulong64 entry) {
    if (m_chunk_read_ahead) m_chunk_next = entry;
  }
  // The record of the 48-bit entry of a file reference: from an exported
  // $MFT as stored, from a volume with its fix-ups.
  bool read_raw_record(byte_array& buffer, ulong64 file_reference);
  // Whether read_raw_record gives entry's record as a FILE record (an
  // exported $MFT's as stored, a volume's only when its fix-ups apply),
  // with its flags; the bytes are read once, as read_record reads them, and
  // m_record_unread is set as it sets it. near: the entries asked next lie
  // close after this one, so a chunk of the records from it on is read
  // when it is not held yet.
  bool file_record_flags(ulong64 entry, bool near, uint32& flags);
  bool get_record_flags(uint32& flags, ulong64 file_reference);
  // Walks turn reading ahead on for their run: records read in order then
  // come from reads made on a second thread where the source allows it.
  // Turning it off waits for a read under way and frees its buffer.
  void set_read_ahead(bool on);
  uint32 get_record_size() const { return m_record_size ? m_record_size : 1024; }
  // Where the record of entry n starts: on a volume its byte offset from
  // the volume's start, through the $MFT's runs (a fragmented $MFT
  // included, and also when the records are read from a copy held in
  // memory), or where -regen_mft found the copy it took for the record
  // (record_copy_offset); in an exported $MFT its offset in that file.
  // False (offset 0) when the runs place no record there or place it
  // outside the volume.
  bool record_offset(ulong64& offset, ulong64 n) const;
  // The record offset the rows of entry n show: record_offset when
  // -filerecord_offset asked for it (0 where the runs place no record), 0
  // otherwise.
  ulong64 shown_record_offset(ulong64 n) const;
  // Where the copy of record n that -regen_mft took from outside its slot
  // lay on the volume; 0 when the record is read from its slot (no copy
  // lies at the volume's start, the boot sector's place). Every row of such
  // a record says so, with this offset ("filerecord copy" in its notes).
  ulong64 record_copy_offset(ulong64 n) const;

  // ---- option lists (walk/engine_options.cpp) ----
  // The engine's options of a wide list: 0, -1 (refused; the message is
  // written) or -3 (no input source). Taken options leave the list;
  // option_text receives the written form of "-scansize".
  int parse_options(std::wstring& option_text, std::vector<std::wstring>& list);
  // The output and source options: 0 or -1.
  int parse_source_options(const std::wstring& option_text, std::vector<std::wstring>& list);
  // The check of the input source the options named (the volume offset on
  // an image, a drive or a virtual disk; a mounted volume), which
  // parse_options leaves to the caller while m_defer_source_check is set:
  // 0, -1 (refused; the message is written) or -3 (no input source).
  int check_input_source();
  // Opens the chosen source once and turns the path filters into entry
  // filters on it; m_source_attached.
  bool open_source();
  // m_has_filters = deleted filter or inode targets; returns it.
  bool update_deleted_or_inode_filter();

  // ---- filter summaries ----
  bool has_filters() const;
  // m_name_targets from the lists and m_name_fold: after the lists are read
  // and whenever the folding changes.
  void compile_name_targets();
  bool update_has_filters();
  bool has_deleted_or_inode_filter() const { return m_filter_deleted || !m_filter_inodes.empty(); }
  bool has_time_range() const { return m_time_window || m_filter_start_time || m_filter_stop_time; }
  // The start the row writers take (their "window_start"; 0 leaves every
  // row in): a start given as 0 is passed as 1, which leaves out the same
  // rows, as no row has the time 0.
  ulong64 time_rows_start() const { return m_filter_start_time ? m_filter_start_time : m_time_window_start ? 1 : 0; }
  bool has_filter_entries() const { return !m_filter_entries.empty(); }
  // The rows show the head bytes of each entry's data: a header option asked
  // for them, whatever a signature filter reads.
  bool header_column() const { return m_read_header && !m_heads_for_filters; }
  // The head bytes a header column shows of length read.
  uint32 header_shown(size_t length) const {
    const uint32 held = length > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32(length);
    return m_header_column_length && m_header_column_length < held ? m_header_column_length : held;
  }

 private:
  void set_defaults();
  // The input source of an option list: its check's verdict (0, -1, -3);
  // with m_defer_source_check, only the words taken (0 or -1).
  int choose_input_source(std::vector<std::wstring>& list);
  // The words of the first input source the list names, into the members
  // its check reads: 0, or -1 (the message written) for a value that can
  // name none.
  int take_input_source(std::vector<std::wstring>& list);
  // The "-partition" volume, when one is named, validated: 0 or -1.
  int check_partition_source();
  // Whether the "-mftfile" input, open as fd (or -1: as the input rule
  // knows its path), is one its records can be read from at random: a file
  // or a device, its size into size when given. False with the refusal
  // ("-mftfile X: a folder, not a file ...", "-mftfile X: a pipe cannot be
  // read at random; ...", "cannot open X: ..." when fd is open and nothing
  // can be said of it); true when fd is -1 and the rule has no answer (the
  // open that follows says why).
  bool mft_file_readable(int fd, std::string& refusal, ulong64* size = nullptr) const;
  // The directory and file filters as entry and folder filters on the open
  // source (once: the items are rewritten to what they resolved to).
  void resolve_path_filters();
  // m_name_fold from the open volume (once per volume, and only when a
  // filter compares names or paths), the name targets compiled again under
  // it.
  void read_name_fold();
  // Learns the record size of an exported $MFT from its record 0.
  bool learn_exported_record_size();
  // from: the record_size bytes at source position at in the chunk, which
  // is refilled (from the reader) only for the entry expected next; with
  // ahead the bytes after it are read meanwhile. False when the bytes are
  // not held and not read.
  // Without may_refill only the bytes held are used. A refill reads no
  // more than limit bytes (the rest of the $MFT's run; at least the record).
  // next_run, when given, places an entry (where its bytes start and how
  // many its run holds from there): a refill that reaches the end of its
  // run has the next run's first bytes read ahead.
  using run_locator = std::function<bool(ulong64 entry, ulong64& at, ulong64& left)>;
  bool chunk_record(byte*& from, ulong64 entry, ulong64 at, uint32 record_size, ulong64 limit,
                    const read_ahead::reader& read, bool ahead, bool may_refill,
                    const run_locator& next_run = run_locator());
  // Entry's bytes as read (length of them at from): in the chunk when read
  // in order, else in buffer; without may_refill the chunk and the entry
  // expected next stay as they are.
  bool fetch_record(byte_array& buffer, byte*& from, uint32& length, ulong64 entry, bool may_refill);
  // read_record's checks and fix-ups of a record's bytes where they lie.
  bool check_record(byte* record, uint32 length, bool& baad);
  // The copy file_record_flags checks a slot's bytes in, kept for its room.
  byte_array m_slot_copy;
  // Drops the chunk and any read ahead (freeing their buffers with release).
  void drop_chunk(bool release);
};

// The holder's context, made on first use over its volume (not owned) when
// the volume is valid; null when none could be made.
mft_entries_ctx* get_walk_context(volume_holder& holder);
