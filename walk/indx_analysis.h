// INDX entry analysis: the $I30 index of one directory (its root value and
// its allocation blocks) carved into valid and slack entries, every slack
// entry labelled against the valid ones ("deleted", "modified [m.c.] [size]",
// "dup slack entry", "exists [...]"), and all entries kept in two orders:
// by modification time with every duplicate, and once per name and times.
// The index data can also be saved to dump files in the run's output folder.
#pragma once

#include <map>
#include <string>

#include "ntfs/attr_file_name.h"
#include "ntfs/index_entries.h"
#include "util/byte_array.h"
#include "util/jx_types.h"
#include "util/le_bytes.h"
#include "walk/carved_record.h"

class CNtfs;
class mft_entries_ctx;
struct data_attr_rec;

// Every valid and slack entry, duplicates included, by modification time
// (equal times in insertion order).
typedef std::multimap<ulong64, indx_entry> indx_time_map;
// One entry per duplicate key (the first one inserted stays).
typedef std::map<std::string, indx_entry> indx_unique_map;
// Valid and slack entries of a directory walk by their file reference.
typedef std::multimap<ulong64, indx_entry> indx_ref_map;

// Kind words of the per-file callback's record (file_info::m_info_flags).
enum : ulong64 {
  INDX_KIND_VALID = 0x0D,
  INDX_KIND_SLACK = 0x4D,
  INDX_KIND_ALLOC = 0x10,
  INDX_KIND_ROOT = 0x20,
};

// Longest dump file name (bytes).
const size_t INDX_DUMP_NAME_MAX = 255;

// name, M, A, C and B joined by "_" (times as 10 digits at least), lower case.
std::string indx_duplicate_key(const indx_entry& e);

// The file name of a dump: the path with '\' and ',' and ':' as '.', ' ' as
// '_', '/' and control characters as '_', then suffix, cut to 255 bytes (at
// a character boundary). False for a path of "." or "..".
bool indx_dump_name(std::string& out, const std::string& path, const std::string& suffix);

// The rules of the labelling, asked by compare_indx_entry and by the report
// of a file of INDX blocks (indx_file_entries) alike.
//
// Of the valid entries [first, last) of a slack entry's folder whose names
// fold like its name (in key order), the one it is compared with: the first
// for which same_name holds, else the first whose entry_of is entry, else
// the first. first != last.
template <class Iter, class SameName, class EntryOf>
Iter indx_live_choice(Iter first, Iter last, ulong64 entry, SameName same_name, EntryOf entry_of) {
  Iter same_entry = last;
  for (Iter it = first; it != last; ++it) {
    if (same_name(it)) return it;
    if (same_entry == last && entry_of(it) == entry) same_entry = it;
  }
  return same_entry != last ? same_entry : first;
}
// The label of slack entry s against live, the valid entry it is compared
// with (null: none): "deleted", "modified" with the times that differ
// ("[m.c.]"), "[size]" and "[name]" as they differ, or "dup slack entry".
std::string indx_slack_label(const indx_entry* live, const indx_entry& s);
// The label of a slack entry whose name and times a valid entry has.
std::string indx_exists_label(const std::string& label);
// Whether slack entry s, of the name and times of the slack entry kept for
// them, gives kept its header and position: s has an entry and a sequence
// number, and lies in directory where kept does not (directory 0: kept
// lacks a number or a sequence).
bool indx_takes_place_of(const indx_entry& kept, const indx_entry& s, ulong64 directory);
// A slack entry's number past record_count without a sequence number is
// no entry's: it is set to 0.
void indx_drop_stray_number(indx_entry& s, ulong64 record_count);

// Labels the slack entries against the valid ones and merges both into
// times and unique. A slack entry is compared with the valid entry of its
// folder and name: where names that differ by case only stand side by side,
// the one of exactly its name, else the one of its entry number, else the
// one of the lowest entry number. False when valid and slack are both empty.
bool compare_indx_entry(indx_time_map& times, indx_unique_map& unique, indx_valid_map& valid, indx_slack_map& slack,
                        uint32 source_type, ulong64 record_count);

// One index attribute (0x90 root or 0xA0 allocation) of a directory: read,
// dumped when the context asks for it, carved and compared into times and
// unique. out receives the root's node, or the whole allocation when the
// context wants hex dumps. bitmap: the allocation's $BITMAP (null or empty:
// every block in use); the entries of a block it marks free are slack
// entries, never valid ones. An entry found where times already holds one
// of the same attribute type (the same data analysed again) is not added.
// True when times holds any entry.
bool dump_and_parse_indx(byte_array& out, indx_time_map& times, indx_unique_map& unique, ulong64 dir_ref,
                         mft_entries_ctx& ctx, const data_attr_rec& attr, uint32 type, uint32 record_flags,
                         bool carve_slack, const byte_array* bitmap = nullptr);

// The $I30 allocation of the folder dir_ref as the analysis takes it:
// listed (the parsed entry's stream) with the run table of every piece
// (read_folder_index, ntfs/folder_index.h), and the allocation's bitmap.
// False, with stream as listed and no bitmap, when the folder's index cannot
// be gathered.
bool whole_folder_allocation(CNtfs& volume, ulong64 dir_ref, const data_attr_rec& listed, data_attr_rec& stream,
                             byte_array& bitmap);

// Both index attributes of the directory dir_ref into one pair of maps.
bool collect_dir_index_entries(byte_array& alloc, byte_array& root, indx_time_map& times, indx_unique_map& unique,
                               mft_entries_ctx& ctx, ulong64 dir_ref, uint32 record_flags, bool carve_slack);

// The same, each entry handed to the context's per-file callback with the
// path "dir_path/name".
bool collect_dir_indx(void* caller, mft_entries_ctx& ctx, const std::string& dir_path, ulong64 dir_ref,
                      uint32 record_flags, bool carve_slack);

// A directory of a walk: registered in dirs (key: entry with the sequence in
// the top 16 bits) and its entries sorted into valid and slack by reference.
// sequence: 0 takes the entry's; otherwise a differing one is refused.
bool parse_dir_indx(indx_ref_map& valid, indx_ref_map& slack, std::map<ulong64, carved_node>& dirs,
                    uint32& record_flags, mft_entries_ctx& ctx, ulong64 dir_ref, ushort16& sequence, bool want_valid,
                    bool want_slack);

// The context's current-file record for one entry.
void label_slack_entry(mft_entries_ctx& ctx, const indx_entry& e, const std::string& dir_path);

// Accessors of the key fields.
inline ulong64 indx_key_u64(const indx_entry& e, uint32 at) { return le64_at(e.m_key + at); }
inline ushort16 indx_sequence(const indx_entry& e) { return ushort16(le16_at(e.m_header + 6)); }
inline ulong64 indx_parent_entry(const indx_entry& e) { return le64_at(e.m_key + FN_PARENT) & 0xFFFFFFFFFFFFull; }
inline ushort16 indx_parent_sequence(const indx_entry& e) { return ushort16(le16_at(e.m_key + 6)); }
