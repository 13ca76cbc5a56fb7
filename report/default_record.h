// The record writer of the walk's default CSV output: gathers what the
// default CSV shows about one MFT entry, turns its times into time rows,
// groups them by parent directory and by the record holding each name, and
// writes every group with write_csv_default.
#pragma once

#include <ostream>
#include <string>

#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

// Routes "-csvperpath" and "-filepath_only" entries to their writers;
// extension records and entries without $STANDARD_INFORMATION give nothing.
// The header is owed through ctx.m_header_pending.
void write_default_record(const mft_entry_info& entry, std::ostream& out, mft_entries_ctx& ctx,
                          const std::wstring* stream = nullptr);
// The header, when it is still owed, as the first row would write it: for
// a run that gives no row (the path-only lines have none).
void write_default_record_header(std::ostream& out, mft_entries_ctx& ctx);
