/*
 * Returns false for every stream, leaving output, entry and context untouched.
 */
#include "report/stream_data_standin.h"

bool read_stream_data(std::ostream&, mft_entry_info&, mft_entries_ctx&, const data_attr_rec*) { return false; }
