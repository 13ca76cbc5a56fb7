// The per-path CSV of the walking engine: one row per path of an entry.
#pragma once

#include <ostream>
#include <string>

#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

// Writes the entry's per-path rows (not written yet: nothing is output).
void write_csv_per_path(const mft_entry_info& entry, std::ostream& out, mft_entries_ctx& ctx,
                        const std::wstring* stream = nullptr);
