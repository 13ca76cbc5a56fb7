// Records of MFT carving: a node naming an entry with its parents, the
// carved record built on it, the inode store that collects carved records,
// and the store's fixed-size entry. The store is filled by a scan of raw
// volume bytes (or of a file of records) for FILE records; from it the
// directories get path texts and a contiguous $MFT image can be rebuilt.
#pragma once

#include <atomic>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "disk/cluster_run_list.h"
#include "time/macb_rows.h"
#include "util/byte_array.h"
#include "util/jx_types.h"

class RAW_DISK_IO;
class cmd_params;

struct carved_node {
  ulong64 m_number = 0;
  unsigned short m_sequence = 0;
  std::set<ulong64> m_parents;
  std::string m_name;
  std::wstring m_wname;
  bool m_is_dir = false;
  uint32 m_flags = 0;
  std::set<ulong64> m_children;
  std::string m_alt_name;
  // The entry's long names, each with the parent reference it is held
  // under, when it has more than one (an exported $MFT's tree keeps them for
  // its path steps); empty: m_wname is its one name in each of its folders.
  std::vector<std::pair<ulong64, std::wstring>> m_folder_names;

  carved_node() = default;
  carved_node(ulong64 number, unsigned short sequence, const std::set<ulong64>& parents, const std::wstring& name,
              uint32 flags);
  carved_node(ulong64 number, unsigned short sequence, const std::set<ulong64>& parents, const std::string& name,
              uint32 flags);
  // Resets, then stores the values; an empty parent set receives 0.
  bool set(ulong64 number, unsigned short sequence, const std::set<ulong64>& parents, const std::wstring& name,
           uint32 flags);
};

// Parse-mode flags of carved_record::parse.
enum : uint32 {
  CARVE_INDEX_RUNS = 0x01,       // decode $INDEX_ALLOCATION runs
  CARVE_RESIDENT_DATA = 0x02,    // look at resident $DATA
  CARVE_NAMED_STREAMS = 0x04,    // look at named resident $DATA
  CARVE_COPY_DATA = 0x08,        // copy the resident unnamed value
  CARVE_ZONE_IDENTIFIER = 0x10,  // copy the "zone.identifier" stream
  CARVE_WANTED_STREAM = 0x20,    // copy the stream named m_wanted_stream
  CARVE_DATA_RUNS = 0x40,        // decode non-resident unnamed $DATA runs
  CARVE_REBUILD_MODE = 0x51,
};

// Where extension records live: the $MFT's runs on the volume. Without it
// (or with no runs) a record number n is read at n x record size from the
// volume's start.
struct carve_mft_map {
  std::vector<run_extent> m_runs;
  uint32 m_cluster_size = 0;
};

struct carved_record : carved_node {
  std::string m_path;
  bool m_path_known = false;
  bool m_path_rooted = false;
  bool m_in_use = false;
  bool m_is_base = true;
  std::set<ulong64> m_related;
  ulong64 m_lsn = 0;
  ulong64 m_usn = 0;
  uint32 m_attributes = 0;
  macb_times m_si_times;
  ulong64 m_alloc_size = 0;
  ulong64 m_data_size = 0;
  macb_times m_fn_times;
  uint32 m_parse_mode = 0;
  std::vector<run_extent> m_index_runs;
  std::vector<run_extent> m_data_runs;
  byte_array m_data;
  byte_array m_zone_identifier;
  byte_array m_stream_value;
  ulong64 m_disk_offset = 0;
  std::string m_wanted_name;
  std::string m_wanted_stream;

  // Clears the part after the node.
  void reset();
  // Resets the node part, then the rest.
  void clear();
  // Parses one FILE record (update sequence applied in place). With
  // extension set the record is an extension record merged into this one.
  // Extension records that an attribute list names are read through the
  // reader, located by mft (when given) and merged once each.
  bool parse(byte* record, uint32 length, RAW_DISK_IO* reader, ulong64 volume_offset, uint32 record_size,
             bool extension, const carve_mft_map* mft = nullptr);
};

// Decodes the mapping pairs of a non-resident attribute (length bytes
// readable) and appends its runs.
bool decode_carved_runs(const byte* attribute, uint32 length, std::vector<run_extent>& runs);

// One entry of the inode store's scan: numeric fields, then one text.
struct inode_store_entry {
  ulong64 m_record_number = 0;
  ulong64 m_reference = 0;
  ulong64 m_disk_offset = 0;
  ulong64 m_parent_reference = 0;
  ulong64 m_index = 0;
  uint32 m_flags = 0;
  uint32 m_reserved = 0;
  std::string m_text;
};

// Resets the node part of a carved record.
void carved_node_reset(carved_node& node);
// Zeroes the numeric fields of an inode-store entry and empties its text.
void inode_store_entry_init(inode_store_entry& entry);
// Builds a fresh entry: empty text, numeric fields zero.
void inode_store_entry_ctor(inode_store_entry& entry);

// A parsed change-journal entry as the store takes it.
struct journal_entry {
  byte m_valid = 0;
  ulong64 m_reference = 0;
  ulong64 m_parent_reference = 0;
  ulong64 m_usn = 0;
  ulong64 m_timestamp = 0;
  uint32 m_reason = 0;
  uint32 m_attributes = 0;
  std::wstring m_name;
};

class _inode_collection;

// The record callback of a scan: -1 drops the new entry.
typedef int (*carve_record_callback)(void* user, carved_record* record, ulong64 index, ulong64 number,
                                     ulong64 disk_offset);
// What a scan's progress callback receives.
struct carve_progress {
  RAW_DISK_IO* m_reader = nullptr;
  void* m_user = nullptr;
  const byte* m_slot = nullptr;
  uint32 m_step = 0;
  ulong64 m_offset = 0;
  ulong64 m_step_index = 0;
  std::string m_text;
};
typedef void (*carve_progress_callback)(const carve_progress* progress);

class _inode_collection {
 public:
  _inode_collection();
  virtual ~_inode_collection();
  _inode_collection(const _inode_collection&) = delete;
  _inode_collection& operator=(const _inode_collection&) = delete;

  // Back to the constructed state; an owned reader is deleted.
  void clear();

  // Front ends: open_only skips the scan.
  bool open_and_scan_image(const std::string& path, bool open_only, carve_record_callback callback,
                           carve_progress_callback progress, void* user);
  bool open_and_scan_mft_file(const std::string& path, bool open_only, carve_record_callback callback, void* user);
  bool scan_mft_on_reader(RAW_DISK_IO* reader, bool open_only, carve_record_callback callback, void* user, ulong64 size,
                          ulong64 volume_offset);

  // Lookups and other ways of filling the store.
  bool get_by_number(carved_record& out, ulong64 number);
  bool get_by_reference(carved_record& out, ulong64 reference);
  ulong64 add_record(const carved_record& record, bool& existed);
  ulong64 add_journal_entry(const journal_entry& entry, bool& skipped);

  std::vector<carved_record> m_records;
  std::map<ulong64, ulong64> m_dirs;
  std::multimap<ulong64, ulong64> m_by_number;
  std::map<ulong64, ulong64> m_by_ref;
  ulong64 m_scan_start = 0;
  ulong64 m_scan_end = 0;
  ulong64 m_volume_offset = 0;
  unsigned short m_record_size = 1024;
  bool m_all_records = false;
  std::string m_wanted_name;
  std::string m_wanted_stream;
  cmd_params* m_options = nullptr;
  // The run's stop (null: the options' stop, or never): once it turns
  // false a scan ends before its next chunk, and says false.
  const std::atomic<bool>* m_running = nullptr;
  RAW_DISK_IO* m_reader = nullptr;
  bool m_owns_reader = false;
  uint32 m_progress_step = 0;
  uint32 m_parse_mode = 0;
  // Where extension records are read (filled by the volume scan from
  // record 0 when the range starts with an NTFS boot sector).
  carve_mft_map m_mft_map;

 private:
  void release_reader();
  bool read_from_source(carved_record& out, ulong64 number);
};

// File reference of a carved record: number with the sequence in the top 16 bits.
inline ulong64 carved_reference(const carved_node& n) {
  return (n.m_number & 0xFFFFFFFFFFFFull) | (ulong64(n.m_sequence) << 48);
}

// The scans of a source's bytes, chunk by chunk, for FILE records: false
// when they give no folder, or once the run's stop came (store.m_running).
bool scan_volume_records(_inode_collection& store, carve_record_callback callback, carve_progress_callback progress,
                         void* user);
bool scan_mft_file_records(_inode_collection& store, carve_record_callback callback, void* user);
bool build_carved_paths(_inode_collection& store);
bool rebuild_mft_image(byte_array& out, RAW_DISK_IO* reader, ulong64 volume_offset, cmd_params* options);
// The rebuilt image into a new file at path (an existing one, the reader's
// source among them, is refused unwritten, an "err: " line to the log).
// False, with why ("<path> exists, ...") when the file was refused or could
// not be written; why empty when no image was rebuilt.
bool save_mft_image(const std::string& path, RAW_DISK_IO* reader, ulong64 volume_offset, cmd_params* options,
                    std::string& why);
int merge_duplicate_record(void* user, carved_record* record, ulong64 index, ulong64 number, ulong64 disk_offset);

// Store-scan chunk size in bytes (a multiple of every record size).
const uint32 CARVE_CHUNK_BYTES = 2 * 1024 * 1024;

// Adds a carved record unless its MFT reference (or, for sequence 0, its
// record number) is stored already. Returns (index, flags) packed as index
// in the low 32 bits and flags in the high 32 bits: the new index with
// flags 0, or the earlier copy's index, where duplicate tells whether the
// record brought nothing new (no new parent reference) and flag bit 31 marks
// a third distinct name. A record not in use is refused with all ones
// unless force is set. A directory replaces the directory map's entry for
// its number when it is in use.
ulong64 add_carved_record(_inode_collection& store, const carved_record& record, bool& duplicate, bool force);

// Orders MFT references by record number, then sequence number (then value),
// so that the copies of one record number stand together.
struct reference_value_order {
  bool operator()(const std::pair<ulong64, uint32>& a, const std::pair<ulong64, uint32>& b) const {
    const ulong64 an = a.first & 0xFFFFFFFFFFFFull, bn = b.first & 0xFFFFFFFFFFFFull;
    if (an != bn) return an < bn;
    if ((a.first >> 48) != (b.first >> 48)) return (a.first >> 48) < (b.first >> 48);
    return a.second < b.second;
  }
};
// MFT references with a value each.
typedef std::set<std::pair<ulong64, uint32>, reference_value_order> reference_value_set;
// The values stored under one reference (low and high 32-bit words): when
// the first element at or after the reference's record number (sequence 0)
// is that exact reference, the values of the elements from it up to the
// first at or after (record number, sequence 0xFFFF). Output emptied first;
// true when it is not empty.
bool collect_reference_values(std::vector<uint32>& out, uint32 reference_low, uint32 reference_high,
                              const reference_value_set& set);
// The same values as an ordered set (emptied first).
bool collect_reference_set(std::set<uint32>& out, uint32 reference_low, uint32 reference_high,
                           const reference_value_set& set);

// The NTFS volume check over a VMDK snapshot chain given as narrow paths:
// found is cleared; an empty list is false; otherwise the result of
// select_ntfs_volume_in_snapshots over the wide paths.
bool select_volume_in_snapshot_list(std::ostream& out, const std::vector<std::string>& paths, ulong64& offset,
                                    bool& found, bool ignore_image_size);

void carved_record_from_journal(carved_record& out, const journal_entry& entry);
bool carved_node_lookup(carved_node& out, ulong64 reference, const std::map<ulong64, carved_node>& nodes);
bool record_quick_info(std::string& name, ulong64& parent, const byte*& data, uint32& data_length, byte si_copy[72],
                       byte* record, uint32 length, bool need_data);

struct fat_dir_entry;
struct FAT32_BOOT;
struct fat_file_entry;
// Appends the 32-byte slots of a buffer that pass check_fat_dir_entry
// (with the volume's cluster count as bound) and their offsets (base + 32 x
// slot); unless append is set the outputs are emptied first. Returns the
// number of entries added.
uint32 carve_fat_dir_entries(std::vector<fat_dir_entry>& entries, std::vector<ulong64>& offsets, const FAT32_BOOT& boot,
                             const byte* buffer, uint32 length, bool allow_no_cluster, ulong64 earliest, ulong64 latest,
                             bool append, ulong64 base_offset);
// Folder and name of a FAT file entry's path; a directory gives its path
// without a final '/' and the name "." unless its parent is asked for.
void file_entry_split_path(const fat_file_entry& entry, std::string& folder, std::string& name, bool parent_of_dir);
bool file_entry_clusters(const fat_file_entry& entry, std::vector<uint32>& clusters);
bool file_entry_runs(const fat_file_entry& entry, std::vector<uint32>& starts, std::vector<uint32>& counts);

// Sets a store up over a reader for the byte range [start, end) of it (all
// records kept, 1024-byte records, progress step and parse mode from the
// two values) and, unless only_setup, scans it. False for a missing or
// closed reader, a null user object or end below start.
bool start_inode_store_scan(_inode_collection& store, RAW_DISK_IO* reader, bool only_setup, ulong64 start, ulong64 end,
                            uint32 progress_step, carve_record_callback callback, carve_progress_callback progress,
                            void* user, uint32 parse_mode);
