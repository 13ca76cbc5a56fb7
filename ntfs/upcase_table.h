// The volume's $UpCase table: the upper-case unit of every UTF-16 unit, by
// which NTFS compares names without regard to case (CNtfs::name_fold reads
// it once and keeps it).
#pragma once

#include <string>

#include "util/byte_array.h"

class CNtfs;

// The table's bytes (65536 little-endian units) from the unnamed stream of
// record 10. False, table empty and why saying what is wrong, when the
// record does not read or is not in use, or its stream is not exactly one
// table whose every byte reads.
bool read_upcase_table(CNtfs& volume, byte_array& table, std::string& why);
