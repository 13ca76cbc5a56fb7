// The writers of the directory-listing engine: one directory's listing set as
// XML items, CSV rows, a path list or the default text listing. Each also
// puts the subdirectories to list next into subdirs (paths extended by "\"
// and the name), unless the options mark the last level.
#pragma once

#include <ostream>
#include <string>

#include "report/dir_listing.h"

void write_dir_xml(std::ostream& out, listing_set& subdirs, dolvern_opts& opts, const std::wstring& dir_path,
                   ulong64 dir_entry);
void write_dir_csv(std::ostream& out, listing_set& subdirs, dolvern_opts& opts, const std::wstring& dir_path,
                   ulong64 dir_entry);
void write_dir_paths(std::ostream& out, listing_set& subdirs, dolvern_opts& opts, const std::wstring& dir_path,
                     ulong64 dir_entry);
void write_dir_default(std::ostream& out, listing_set& subdirs, dolvern_opts& opts, const std::wstring& dir_path,
                       ulong64 dir_entry, bool show_object_id);

// "Standard Info Times:" and the item's four $STANDARD_INFORMATION times;
// "Filename Attrib Times:" and those of its long name (else its DOS name).
void print_si_times(const listing_item& item, std::ostream& out);
void print_fn_times(const listing_item& item, std::ostream& out);

// Text as XML character data or attribute value, in UTF-8: '&', '<', '>',
// '"' and '\'' as entities; tab, LF and CR as character references (so they
// read back unchanged, also inside attributes); every character XML 1.0
// does not allow (other control characters, unpaired surrogates, U+FFFE,
// U+FFFF, values above U+10FFFF) as U+FFFD.
std::string xml_text(const std::wstring& text);
