// The whole-MFT record store of the listing engine: one compact record per
// MFT entry (dir_rec) keyed by entry number, optionally screened by the
// walking engine's filters, a map of parent references from which paths are
// rebuilt without reading any index, and the loader of entry-table files.
#pragma once

#include <istream>
#include <map>
#include <string>
#include <vector>

#include "ntfs/inode_stats.h"
#include "util/jx_types.h"

class CNtfs;
class dict_store;
struct filter_entry;

// Bits of dir_rec::m_time_kind above the 60-bit modified time.
const ulong64 DIR_REC_TIME_MASK = (1ull << 60) - 1;
const ulong64 DIR_REC_KIND_DELETED = 1ull << 60;
const ulong64 DIR_REC_KIND_DIRECTORY = 1ull << 61;

// dir_rec::m_flags.
enum : byte {
  DIR_REC_DELETED = 0x01,
  DIR_REC_DIRECTORY = 0x02,
  DIR_REC_HAS_RUNS = 0x04,  // some attribute other than $DATA carries data runs
  DIR_REC_ALWAYS = 0x08,
  DIR_REC_LINKS_SHIFT = 4,  // bits 4-7: the low four bits of the link count
};

// dir_rec::m_flags2.
enum : byte {
  DIR_REC2_RESET = 0x11,
  DIR_REC2_EXTENSION = 0x20,  // the record has a base-record reference
};

// The plain byte layout of a dir_rec's leading fields (little-endian), as
// record filters see it: the first 24 bytes are also those of an
// entry-table record; the rest up to DIR_REC_PACKED_SIZE is zero.
enum : uint32 {
  DIR_REC_P_TIME = 0,         // u64: m_time_kind
  DIR_REC_P_HASH_FIRST = 8,   // 8 bytes
  DIR_REC_P_EXTENSION = 16,   // 4 bytes
  DIR_REC_P_HASH_LAST = 20,   // 4 bytes
  DIR_REC_P_ENTRY = 24,       // u32 low part, u16 high part at 28
  DIR_REC_P_SEQUENCE = 30,    // u16
  DIR_REC_P_PARENT = 32,      // u32 low part, u16 high part at 36
  DIR_REC_P_FLAGS = 38,       // u8
  DIR_REC_P_FLAGS2 = 39,      // u8
  DIR_REC_PACKED_SIZE = 104,  // what a record filter is handed
};

struct dir_rec {
  ulong64 m_time_kind = 0;  // low 60 bits modified FILETIME; deleted and directory bits above
  byte m_hash_first[8] = {};
  byte m_extension[4] = {};  // the first four bytes of the name's extension (util/name_extension)
  byte m_hash_last[4] = {};
  uint32 m_entry_low = 0;
  ushort16 m_entry_high = 0;
  ushort16 m_sequence = 0;
  uint32 m_parent_low = 0;
  ushort16 m_parent_high = 0;
  byte m_flags = 0;
  byte m_flags2 = DIR_REC2_RESET;
  std::string m_name;                     // lower-cased
  std::vector<std::string> m_components;  // nearest parent first, "[root]" last
  std::string m_digest;                   // hexadecimal, when one was computed
  std::vector<attrib_info> m_attributes;

  void reset();
  ulong64 entry() const { return m_entry_low | ulong64(m_entry_high) << 32; }
  ulong64 parent() const { return m_parent_low | ulong64(m_parent_high) << 32; }
  void set_entry(ulong64 entry);
  void set_parent(ulong64 parent);
  ulong64 modified_time() const { return m_time_kind & DIR_REC_TIME_MASK; }
  bool deleted() const { return (m_flags & DIR_REC_DELETED) != 0; }
  bool directory() const { return (m_flags & DIR_REC_DIRECTORY) != 0; }
  bool extension_record() const { return (m_flags2 & DIR_REC2_EXTENSION) != 0; }
  uint32 link_count() const { return m_flags >> DIR_REC_LINKS_SHIFT; }
  // The extension bytes up to the first zero.
  std::string extension_text() const;
  // The extension field read as a little-endian number (the table's order 3).
  uint32 extension_key() const;
  // Fills out (DIR_REC_PACKED_SIZE bytes) with the layout above.
  void pack_leading(byte* out) const;
};

struct parent_entry {
  ulong64 m_entry = 0;
  uint32 m_parent_low = 0;
  ushort16 m_parent_high = 0;
  std::string m_name;
  // Filled by build_record_path and build_record_path_from_node, nearest
  // parent first.
  std::vector<std::string> m_components;

  ulong64 parent() const { return m_parent_low | ulong64(m_parent_high) << 32; }
};

typedef std::map<ulong64, dir_rec> dir_rec_map;
typedef std::map<ulong64, parent_entry> parent_entry_map;
typedef std::multimap<std::string, dir_rec> dir_rec_by_extension;

// Fills rec from an entry's attribute list (as CNtfs::get_attributes gives
// it): identity and kind from the record-header entry, the chosen name (a
// Win32 name over any other) and its parent, the modified time, the name
// hash and extension. data_index becomes the index of the last $DATA
// attribute, or -1. False when the list has no record-header entry.
bool fill_dir_rec(dir_rec& rec, std::vector<attrib_info>& list, int& data_index);

// Reads every MFT entry of volume into records (filtered by the record
// filters, ids 1-4, and content filters, ids 30-39, of filters) and every
// readable entry into parents. With progress, a status line every 99
// entries. True when records is not empty.
bool scan_all_entries(CNtfs* volume, dir_rec_map& records, parent_entry_map& parents,
                      std::vector<filter_entry>& filters, bool progress);
// The same without filters, parent map or progress.
bool collect_records(CNtfs* volume, dir_rec_map& records);

// rec's path components from its parent up, looked up in records, ending
// with "[root]"; a parent that is missing, its own parent or met before in
// the walk ends it with "<path corrupted>" (false then).
bool build_parent_path(dir_rec& rec, const dir_rec_map& records);
// build_parent_path for every record of other, looked up in records; false
// when either map is empty.
bool build_all_parent_paths(const dir_rec_map& records, dir_rec_map& other);
// The components of every parent-map entry, its parents looked up in
// records (false when either map is empty) or in the parent map itself.
bool build_record_path(const dir_rec_map& records, parent_entry_map& parents);
bool build_record_path_from_node(parent_entry_map& parents);

// Copies every record into out keyed by its extension text.
bool group_records_by_extension(const dir_rec_map& records, dir_rec_by_extension& out);

// The filters of one record: record filters (ids 1-4) on its packed bytes,
// then content filters (ids 30-39) on the data window of the attribute at
// data_index (-1: none). all_must_pass picks all-must-pass over any-passes.
bool check_dir_entry_filters(CNtfs* volume, dir_rec& rec, int data_index, std::vector<filter_entry>& filters,
                             bool all_must_pass);

// Entry-table files: records of ENTRY_TABLE_RECORD bytes, record i at byte
// ENTRY_TABLE_RECORD * i.
const uint32 ENTRY_TABLE_RECORD = 28;
enum : uint32 {
  ENTRY_TABLE_TIME_LOW = 0,
  ENTRY_TABLE_TIME_HIGH = 4,  // bits 0-27 time, bit 28 deleted, bit 29 directory
  ENTRY_TABLE_HASH_FIRST = 8,
  ENTRY_TABLE_EXTENSION = 16,
  ENTRY_TABLE_HASH_LAST = 20,  // record 0: the table's size in bytes
};
// Loads the table into store as four 64-bit-key dictionaries: 0 the
// modified time, 1 the name-hash first part, 2 the extension, 3 the deleted
// bit; the value of each is the record's index (its byte offset is
// ENTRY_TABLE_RECORD times that). Stops after the count record 0 gives or
// at the first short read. The result is whether the store was created.
bool load_entry_table(dict_store& store, std::istream& in);
