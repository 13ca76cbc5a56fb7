// The hash-file writer of the walking engine ("-hashfile"): the digests of
// an entry's unnamed data stream with its number, size, times and names.
#pragma once

#include <ostream>

#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

// Writes the hash-file rows of the entry for the stream (not written yet:
// nothing is output).
void write_hashfile_record(const mft_entry_info& entry, std::ostream& out, mft_entries_ctx& ctx,
                           const data_attr_rec* stream);
