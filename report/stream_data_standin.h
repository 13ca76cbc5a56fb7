// Reads one stream of a parsed entry into out, feeding the digests the
// options ask for (not read yet: always false).
#pragma once

#include <ostream>

#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

bool read_stream_data(std::ostream& out, mft_entry_info& entry, mft_entries_ctx& ctx, const data_attr_rec* stream);
