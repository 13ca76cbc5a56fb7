// Small writers of lists, tables and diagnostics into text streams.
#pragma once

#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "util/jx_types.h"

// Flags of the converted-list writers.
enum list_flags : uint32 {
  // Number of values, 1 to 15. With 0 the list runs to its first zero entry, except in
  // join_text_list, where it means no texts.
  LIST_COUNT_MASK = 0x0000000F,
  // The separator bits are alternatives; with none set the texts are joined directly.
  LIST_SEP_BAR = 0x00200000,
  // Has an effect in write_converted_list only: the fixed-count forms drop it, and the join
  // functions build a new string.
  LIST_APPEND = 0x00400000,
  LIST_LOWER = 0x00800000,
  LIST_SEP_DOT = 0x01000000,
  LIST_SEP_SLASH = 0x02000000,
  LIST_SEP_BACKSLASH = 0x04000000,
  LIST_UPPER = 0x08000000,
  LIST_SEP_UNDERSCORE = 0x10000000,
  // Raises the first letter of each text and takes precedence over LIST_UPPER and LIST_LOWER.
  LIST_CAPITALISE = 0x20000000,
  // Acts on the first text only; later ones follow LIST_UPPER or LIST_LOWER if set.
  LIST_CAPITALISE_FIRST = 0x40000000,
  // Uses the top bit, which is why the enum has an unsigned 32-bit base.
  LIST_SEP_BLANK = 0x80000000,
};

// Turns one value into text valid until the next call.
typedef const char* (*value_text_fn)(const void* value);
typedef const char* (*int_text_fn)(int value);

// Replaces the stream's text unless LIST_APPEND is set, and returns the same stream so that calls
// can be chained.
std::ostringstream& write_converted_list(std::ostringstream& out, uint32 flags, value_text_fn fn,
                                         const void* const* values);
// This form and the longer ones set the count themselves; a null among the values leaves the
// stream empty.
std::ostringstream& write_converted_list2(std::ostringstream& out, uint32 flags, value_text_fn fn, const void* v1,
                                          const void* v2);
std::ostringstream& write_converted_list3(std::ostringstream& out, uint32 flags, value_text_fn fn, const void* v1,
                                          const void* v2, const void* v3);
std::ostringstream& write_converted_list4(std::ostringstream& out, uint32 flags, value_text_fn fn, const void* v1,
                                          const void* v2, const void* v3, const void* v4);
std::ostringstream& write_converted_list5(std::ostringstream& out, uint32 flags, value_text_fn fn, const void* v1,
                                          const void* v2, const void* v3, const void* v4, const void* v5);
std::ostringstream& write_converted_list6(std::ostringstream& out, uint32 flags, value_text_fn fn, const void* v1,
                                          const void* v2, const void* v3, const void* v4, const void* v5,
                                          const void* v6);
std::ostringstream& write_converted_list7(std::ostringstream& out, uint32 flags, value_text_fn fn, const void* v1,
                                          const void* v2, const void* v3, const void* v4, const void* v5,
                                          const void* v6, const void* v7);
std::string join_converted_list(uint32 flags, int_text_fn fn, const int* values);
// The count bits give how many zero-terminated texts follow.
std::string join_text_list(uint32 flags, ...);

// Moves the write position back n characters (to the start at most); with
// truncate the text then ends at that position.
bool ostream_unwrite(std::ostringstream& out, uint32 n, bool truncate);
bool ostream_unwrite_w(std::wostringstream& out, uint32 n, bool truncate);
bool ostream_rewind_w(std::wostream& out, uint32 n);

// Widths count bytes, not displayed characters; false when no row has a cell.
bool table_column_widths(std::vector<uint32>& widths, const std::vector<std::vector<std::string>>& table);
// widths is input and output, so one call per row builds up the widths of a table.
bool row_column_widths(std::vector<uint32>& widths, const std::vector<std::string>& row, uint32 cap);
// widths goes in as minimum widths, used only when there are as many as names, and comes back as
// the widths applied.
bool print_column_header(std::ostream& out, std::vector<uint32>& positions, std::map<std::string, uint32>& name_widths,
                         std::vector<uint32>& widths, const std::vector<std::string>& names,
                         const std::string& separator, bool line_end);
// Writes UTF-8 to a narrow stream and always ends the line.
bool print_column_header_w(std::ostream& out, std::vector<uint32>& positions,
                           std::map<std::wstring, uint32>& name_widths, std::vector<uint32>& widths,
                           const std::vector<std::wstring>& names, const std::wstring& separator);
void print_quoted_pairs(std::ostream& out, const std::vector<std::string>& keys, const std::vector<std::string>& values,
                        char separator);
void print_quoted_map(std::ostream& out, const std::map<std::string, std::string>& pairs, char separator);
// The pointers borrow the strings' storage, so they hold only while list stays alive and
// unchanged.
bool string_list_views(std::vector<const char*>& pointers, std::vector<uint32>& lengths,
                       const std::vector<std::string>& list);

// A null label writes nothing.
std::ostream& print_hex_label(std::ostream& out, const char* label, ulong64 value);
