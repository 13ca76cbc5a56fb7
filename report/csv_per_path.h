// The per-path CSV of the walking engine: one column-table row per long name
// of an entry (one per hard link), with the entry's $STANDARD_INFORMATION
// times, the name's $FILE_NAME times, the parent's path and note columns.
#pragma once

#include <ostream>
#include <string>

#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

// Where each column of the per-path table sits in the row; -1 for a column
// the current header does not have (the row setters refuse -1, so a cell of
// an absent column is never set). Assigned when the header is built and
// kept in the walking context (m_table_columns) for the rows of its run.
struct csv_per_path_column_set {
  int entry, sequence, parent, parent_sequence;
  int si_modified, si_accessed, si_changed, si_created;
  int fn_modified, fn_accessed, fn_changed, fn_created;
  int type, ext, size, mft_offset, name, path, sym_link, object_id, ads, zone_info, time_warning, hostname;
  int dos_modified, dos_accessed, dos_changed, dos_created;
  int comment, extracted_path, summary, header_data;

  csv_per_path_column_set() { reset(); }
  // Every column to -1.
  void reset();
};

// Writes the entry's per-path rows when "-csvperpath" is on (path-only
// output wins; with neither the entry goes to the default writer). The
// header is built and written by the first call that finds it owed
// (ctx.m_header_pending). The "extracted file path" cell holds
// ctx.m_current_name: on every row, or, when ctx.m_current_name_row is set,
// on one row only, the first of that name (else the first row written).
// stream, when given and not empty, makes the row of that stream instead:
// that one row alone, its name followed by ":" and stream. Extension
// records and entries without $STANDARD_INFORMATION give nothing; an entry
// without a long name gives one placeholder row; a name held in a record
// that cannot be read is skipped.
void write_csv_per_path(const mft_entry_info& entry, std::ostream& out, mft_entries_ctx& ctx,
                        const std::wstring* stream = nullptr);
// The header, when it is still owed, as the first row would write it: for
// a run that gives no row.
void write_csv_per_path_header(std::ostream& out, mft_entries_ctx& ctx);
