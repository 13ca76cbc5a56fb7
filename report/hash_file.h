// The hash file of the walking engine: a column table of the digests of an
// entry's unnamed data stream with its number, size, $STANDARD_INFORMATION
// and $FILE_NAME times, name, path, host, state, accepting filter and a
// comment; one row per long name.
#pragma once

#include <ostream>

#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

// Writes the rows of entry for its data attribute (the size comes from the
// attribute, the digests from the entry's digest slots). Nothing unless the
// entry has $STANDARD_INFORMATION, attribute is given and at least one
// digest is asked for. The header is built and written by the first call
// that finds it owed (ctx.m_header_pending). A name whose parent has no
// parent-path record gives no row; an entry without any $FILE_NAME gives
// one row without name and path.
void write_hashfile_record(const mft_entry_info& entry, std::ostream& out, mft_entries_ctx& ctx,
                           const data_attr_rec* attribute);
// The header, when it is still owed, as the first row would write it: for
// a run that gives no row.
void write_hashfile_header(std::ostream& out, mft_entries_ctx& ctx);
