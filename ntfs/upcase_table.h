// The volume's $UpCase table: the upper-case unit of every UTF-16 unit, by
// which NTFS compares names without regard to case (CNtfs::name_fold reads
// it once and keeps it).
#pragma once

#include <string>

#include "util/byte_array.h"
#include "util/byte_span.h"

class CNtfs;
class name_case_fold;

// The table's bytes (65536 little-endian units) from the unnamed stream of
// record 10. False, table empty and why saying what is wrong, when the
// record does not read or is not in use, or its stream is not exactly one
// table whose every byte reads.
bool read_upcase_table(CNtfs& volume, byte_array& table, std::string& why);
// Takes table (as read_upcase_table gives it) into fold when it is sound:
// every unit below 0x80 maps to its ASCII capital (so '*', '?', '\' and '/'
// to themselves), and no other unit maps to '*', '?', '\' or '/', which
// patterns and paths give a meaning of their own and no name holds. False,
// fold left as it was and why saying what is wrong, when it is not.
bool fold_by_upcase_table(byte_span table, name_case_fold& fold, std::string& why);
