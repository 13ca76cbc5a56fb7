// The filter marks of a walk's rows: the "filter" cell of the hash file
// and the marks in the "other info" cell of the default CSV. Each mark
// names a word that took the entry and the item of its list that took it,
// as the list gave it (the first item in the order given that takes the
// entry): "-filter_name(llo)", "-filter_fullname(a.txt)",
// "-filter_ext(txt)", "-filter_wildcard(*.t?t)", "-filter_dir(\Windows)",
// "-filter_dir_recurse(\Windows)", "-filter_dir_inode(66)",
// "-filter_file(\X\a.txt)", "-filter_inode(67)", "-filter_inode(118:big)",
// "-filter_sig(mz)", "-filter_pattern(4d 5a)". A record number is given as
// the decimal number, and its stream as the list named it.
#pragma once

#include <string>

#include "walk/mft_entry_info.h"

// The entry's marks after what out holds, each after separator when out is
// not empty: all of them (first_only false) or the first. The order: a
// wildcard, a folder, a record number or file, an extension, a name, a
// signature or byte pattern.
void append_filter_marks(std::string& out, const mft_entry_info& entry, const char* separator, bool first_only);
