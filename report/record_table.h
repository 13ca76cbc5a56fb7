// The detailed record table: a whole-MFT record map as fixed-layout text,
// one line per data-bearing attribute of every record, with optional
// $STANDARD_INFORMATION and $FILE_NAME time columns and a time-stamp
// warning column.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "report/record_store.h"

// Four FILETIMEs in the order modified, created, accessed, MFT changed.
struct entry_times {
  ulong64 m_modified = 0;
  ulong64 m_created = 0;
  ulong64 m_accessed = 0;
  ulong64 m_mft_changed = 0;
};

// The first $STANDARD_INFORMATION's times; false when the list has none.
bool get_si_times_from_list(const std::vector<attrib_info>& list, entry_times& times);
// The first $FILE_NAME's times with a non-zero creation time; false when
// there is none.
bool get_fn_times_from_list(const std::vector<attrib_info>& list, entry_times& times);
// The record-header entry's base-record reference; true when it is not zero.
bool get_base_record_ref(const std::vector<attrib_info>& list, ulong64& ref);

// The records in the table's order: 1 by modified time, 3 by extension
// (equal keys keep entry order), anything else by entry number.
void order_records(const dir_rec_map& records, int order, std::vector<const dir_rec*>& out);

// Every record in order with write_record_lines (header before the first);
// false when out has failed or records is empty.
bool write_record_table(std::ostream& out, int order, const dir_rec_map& records, const std::string& separator);
void write_record_lines(const dir_rec& rec, std::ostream& out, bool header, const std::string& separator, bool sample,
                        bool si_times, bool fn_times);
// One attribute's line without its end of line (and without a sample).
void write_dir_data_attrs(const dir_rec& rec, const attrib_info& attr, std::ostream& out, const std::string& separator,
                          bool si_times, bool fn_times);
// The columns every line starts with; suffix (may be null) follows the name.
void write_dir_table_entry(const dir_rec& rec, const char* suffix, ulong64 size, std::ostream& out,
                           const std::string& separator, bool si_times, bool fn_times);
