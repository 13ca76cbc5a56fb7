// What the walks do with one entry: the attribute walk over its record, the
// selection by the context's filters, and the climb that gives each name its
// directory path. Also the entry count of a source's $MFT, and a path
// resolved to an entry on a volume or through the directory tree of an
// exported $MFT.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "util/jx_types.h"
#include "walk/carved_record.h"
#include "walk/folder_target.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

// The text that marks where a climb to the root broke.
extern const wchar_t* const PATH_CORRUPTED;

// Orders references by entry number (high 16 bits, then low 32), then by
// sequence number.
bool compare_entry_key(ulong64 a, ulong64 b);

struct entry_key_less {
  bool operator()(ulong64 a, ulong64 b) const { return compare_entry_key(a, b); }
};
// Nodes of an exported $MFT's tree under (entry, the record's own sequence);
// a directory's m_children holds the keys of the entries naming it as parent.
typedef std::map<ulong64, carved_node, entry_key_less> entry_node_map;

// Walks the attributes of record (length bytes) from its first-attribute
// offset first; with all_lists every attribute list found is followed, else
// only while the context keeps unkept or index attributes; strict stops
// where an attribute's length runs past the record. The number of
// attributes parsed.
uint32 walk_record_attributes(mft_entry_info& info, mft_entries_ctx& ctx, ulong64 entry, const byte* record,
                              uint32 length, uint32 first, bool all_lists, bool strict);

// Adds a directory node for the parsed entry to ctx.m_dir_cache (when it is
// a directory not cached yet), then gives every parent name its path text:
// by the entry number alone when by_entry_only, else by the whole reference.
void cache_and_resolve_paths(mft_entry_info& info, mft_entries_ctx& ctx, bool by_entry_only);

// The directory path of a name whose parent reference is ref_high:ref_low:
// "[root]\" and every directory down to the parent, each followed by "\";
// "<path corrupted>" where the climb broke. first_sequence receives the
// sequence number of the first directory read from disk, flags the header
// flags of the starting reference's record. True when the root was reached.
bool resolve_entry_path(std::wstring& path, ushort16& first_sequence, uint32& flags, uint32 ref_low, uint32 ref_high,
                        mft_entries_ctx& ctx, std::map<ulong64, carved_node>& cache);

// resolve_entry_path's climb from a parent reference through cache, the
// folders it passes into climb. True when the root was reached.
bool climb_parent_reference(parent_climb& climb, ulong64 reference, mft_entries_ctx& ctx,
                            std::map<ulong64, carved_node>& cache);

// The head bytes of each of the entry's streams, from m_header_offset over
// m_header_length, as the signature and pattern filters and the header
// columns read them.
void read_stream_heads(mft_entry_info& info, const mft_entries_ctx& ctx);

// Parses record (length bytes) as entry and applies the context's
// selection; true when the entry is to be written, with its paths filled.
bool process_entry(mft_entry_info& info, const byte* record, long64 length, ulong64 entry, mft_entries_ctx& ctx);

// Entries of the source's $MFT by its data size; 0 when the source does not
// open, entry 0 does not parse or has no data.
ulong64 count_mft_entries(mft_entries_ctx& ctx);

// The size of the $MFT's data from its parsed entry 0: the first $DATA
// stream with stored bytes (allocated size when non-resident, value length
// when resident); 0 when there is none.
ulong64 mft_data_size(const mft_entry_info& mft);

// The bytes of that stream the source must give: its data size (the value
// length when resident); 0 when there is none.
ulong64 mft_held_size(const mft_entry_info& mft);

// Entries of the source's $MFT by mft_held_size: those a walk counts as
// unread when the source cannot give them whole; 0 when the source does not
// open or entry 0 does not parse.
ulong64 count_held_entries(mft_entries_ctx& ctx);

// The entry (and, from an exported $MFT, its sequence number) a path names,
// the lowest of several (look_up_paths, links followed): on a volume through
// its indexes, the sequence left alone; on an exported $MFT through the
// records in use that name their folders (record_children); "." gives the
// root there. m_dir_path and m_indx_path receive
// the path. With release the source is released at the end in every case.
bool resolve_path_to_inode(ulong64& entry, ushort16& sequence, const std::wstring& path, mft_entries_ctx& ctx,
                           bool release);

// The records of the source's $MFT by the size its entry 0 gives it, no
// more than the source holds; false when entry 0 gives no size.
bool held_record_count(mft_entries_ctx& ctx, ulong64& count);

// Every entry of the source with a parent: directories into dirs, the others
// into files (unless dirs_only), keyed by (entry, sequence), with its long
// names in their folders when it has several (m_folder_names). Sets a zero
// m_record_count to the entry count. False when entry 0 gives no $MFT size,
// or when the run's stop came during the pass (both maps then empty).
bool collect_entries(entry_node_map& files, entry_node_map& dirs, mft_entries_ctx& ctx, bool dirs_only);

// Links each directory, then each file, into the children of the directory
// its parent references name, sequence number included (an entry whose
// parent record was reused stays unlinked). False when dirs is empty.
bool build_dir_tree(entry_node_map& dirs, entry_node_map& files, mft_entries_ctx& ctx);

// The target of the folder entry with depth: the folder's path as the walk
// prints it (the names its record's climb passes and its own name); when
// that climb does not reach the root, the folder's entry number.
void make_folder_target(folder_target& target, ulong64 entry, uint32 depth, mft_entries_ctx& ctx);

// For each of paths (folded names from the root down; an empty one names
// nothing), whether the source holds a folder (in use or not) whose path,
// as the walk prints it, is that one. One pass over the records of the
// $MFT, parsing the folders', serves them all; once the run's stop came
// (looked at every few thousand records) it ends, finding no more.
std::vector<bool> folders_print_at(const std::vector<std::vector<std::string>>& paths, mft_entries_ctx& ctx);
