// The entry builders of the timeline outputs: write_l2t_record turns one
// parsed MFT entry into timeline CSV rows (the $STANDARD_INFORMATION and
// $FILE_NAME times of each name, one row per distinct instant) and
// write_bodyfile_record into bodyfile lines (one or two per name: the
// $STANDARD_INFORMATION and $FILE_NAME times, or one line when they agree).
// The rows themselves are written by result_writer.h.
#pragma once

#include <ostream>
#include <string>

#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

// Name and path of the records put into an entry that has no file name.
extern const wchar_t* const k_no_filename_text;  // "<no filename attribute>"
extern const wchar_t* const k_no_path_text;      // "<no path>"

// When the entry has neither a $FILE_NAME nor a parent-path record, puts the
// no-name records into it (parent reference all ones, key "stub") and
// returns true: the entry is then written in no-name mode.
bool insert_no_name_stub(mft_entry_info& entry);

// The Zone.Identifier pairs as "'key':'value[ label]'" joined by ";" (the
// label names the zone of a "ZoneId" value 0 to 4).
std::string zone_info_pairs(const mft_entry_info& entry);

// Timeline CSV rows of the entry's names; nothing for an extension record or
// an entry without $STANDARD_INFORMATION. The header is owed through
// ctx.m_header_pending.
void write_l2t_record(mft_entry_info& entry, std::ostream& out, mft_entries_ctx& ctx);

// Bodyfile lines of the entry's names for one stream (its name, size and,
// under "-md5", digest), or for none when stream is null; nothing for an
// extension record or an entry without $STANDARD_INFORMATION.
void write_bodyfile_record(mft_entry_info& entry, std::ostream& out, mft_entries_ctx& ctx, const data_attr_rec* stream);

// The header of each, when it is still owed (ctx.m_header_pending), as the
// first row would write it: for a run that gives no row.
void write_l2t_record_header(std::ostream& out, mft_entries_ctx& ctx);
void write_bodyfile_record_header(std::ostream& out, mft_entries_ctx& ctx);
