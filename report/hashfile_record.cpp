/*
 * Accepts an entry and a stream, and returns without writing anything.
 */
#include "report/hashfile_record.h"

void write_hashfile_record(const mft_entry_info&, std::ostream&, mft_entries_ctx&, const data_attr_rec*) {}
