// What the walker program does around the walks: it resolves the run's
// targets (folders with their depth, files, inodes) on the opened source
// before the walk is chosen, names the ones that resolve to nothing, notes
// the options that have no effect, and writes the report of a file of
// INDX blocks.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "util/byte_array.h"
#include "walk/mft_entries_ctx.h"

// The targets of a run after resolution.
struct walk_targets {
  size_t m_given = 0;                     // folder, file, inode and folder-inode items named
  size_t m_failed = 0;                    // those of them that name nothing
  std::vector<std::string> m_unresolved;  // one line for each that names nothing, and each stream not found
};

// Installs the listing layer's subdirectory collector, opens the source of
// ctx and resolves its targets there: the engine's folder and file items,
// and each inode item checked against its record (a FILE record; a folder's
// for "-filter_dir_inode"; each stream an "-filter_inode" item names found
// among the record's streams). False when the source does not open.
bool resolve_walk_targets(mft_entries_ctx& ctx, walk_targets& targets);

// Whether the options select entries by something besides targets: names,
// extensions, wildcards, sizes, signatures or byte patterns.
bool selects_beyond_targets(const mft_entries_ctx& ctx);

// What to say about the table the walk writes when the words asked for
// another one too, or one the copy action replaces: which one is written,
// and why; nothing otherwise.
std::vector<std::string> table_notes(const std::vector<std::string>& words, const mft_entries_ctx& ctx);

// The options among words that the engine accepts without any effect
// ("-find_objid", "-jp", "-lnk"), each once, in the order met.
std::vector<std::string> options_without_effect(const std::vector<std::string>& words);

// The file of INDX blocks ctx.m_indx_file, read whole. False, with why, when
// it cannot be read or is larger than 1 GiB.
bool read_indx_file(const mft_entries_ctx& ctx, byte_array& data, std::string& why);
// The report of its blocks: the valid and slack entries in the output form
// the options chose, the blocks fixed up in data. False, with why, when
// they hold no index entry; false without why when the run's stop was
// asked for before the report was written whole (ctx.m_entries_written
// counts the entries written).
bool write_indx_file_report(std::ostream& out, mft_entries_ctx& ctx, byte_array& data, std::string& why);
