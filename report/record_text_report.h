// The multi-line text report of one parsed MFT entry: the record header, the
// first $STANDARD_INFORMATION, the $FILE_NAME attributes by parent directory
// and every other attribute with its sizes, resident value or cluster runs.
#pragma once

#include <ostream>

#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

// Appends the report of entry to out. Reads the context's hexadecimal flag
// (m_hex_numbers), its compiled date and time patterns and, for the owner
// SID, its volume's loaded security map (never loads it). Clears the
// context's current names first. Leaves out's fill, base and adjustment as
// the report last set them.
void dump_file_record_text(const mft_entry_info& entry, std::ostream& out, mft_entries_ctx& ctx);
