// INDX entry reports: each analysed index entry as a text block, a CSV row,
// a timeline row or a bodyfile line (the form the options choose), lists of
// entries filtered by kind (valid, slack or both) from the full or the
// de-duplicated list, and the report of a file of raw INDX blocks.
//
// Carved names are arbitrary bytes: control characters are written escaped
// ("\x0d") in every form, and the CSV and timeline rows replace the field
// separator inside the name as the bodyfile line does.
#pragma once

#include <map>
#include <ostream>
#include <string>

#include "ntfs/index_entries.h"
#include "util/byte_array.h"
#include "util/jx_types.h"
#include "walk/indx_analysis.h"

class mft_entries_ctx;

// text with bytes below 0x20, 0x7F and the C1 controls (U+0080..U+009F)
// written as "\xNN".
std::string indx_escaped_text(const std::string& text);

// One entry; data holds the index data its offset points into (hex dumps).
void write_indx_entry(std::ostream& out, const indx_entry& e, const byte_array& data, mft_entries_ctx& ctx);

// The entries of full (or of dedup with m_indx_dedup) that the slack-only
// and valid-only choices keep, root entries dumped from root, the others
// from alloc. Returns the number written.
int write_indx_entries(std::ostream& out, const std::map<std::string, indx_entry>& full,
                       const std::map<std::string, indx_entry>& dedup, const byte_array& root, const byte_array& alloc,
                       mft_entries_ctx& ctx);
// The same over lists by name that may hold one name more than once.
int write_indx_entries(std::ostream& out, const std::multimap<std::string, indx_entry>& full,
                       const std::multimap<std::string, indx_entry>& dedup, const byte_array& root,
                       const byte_array& alloc, mft_entries_ctx& ctx);
void write_indx_report(std::ostream& out, const indx_time_map& times, const indx_unique_map& unique,
                       const byte_array& root, const byte_array& alloc, mft_entries_ctx& ctx);

// data: consecutive 4096-byte INDX blocks (a file of them). Each block is
// fixed up where it lies (a block whose update-sequence array does not fit
// is skipped; the hex dumps show the fixed-up bytes), carved, and the
// entries compared and written as a report, each entry held once
// (walk/indx_file_entries.h) as compare_indx_entry would label and order it.
// dir_ref: the directory's reference, 0 to take it from the first valid
// entry. Each entry written is counted in ctx.m_entries_written. False when
// nothing was found, or when the run's stop (ctx.m_running) was asked for:
// it is looked at between blocks, between the steps of the labelling and
// before each entry written.
bool parse_indx_blocks(std::ostream& out, ulong64 dir_ref, mft_entries_ctx& ctx, byte_array& data, bool carve_slack);
