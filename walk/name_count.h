// How many names an entry is known under, as the rows' "multinames" notes
// count them: its long names (a DOS 8.3 name is the other form of its long
// name in the same folder and adds none), the names a folder target keeps
// out of the rows included. Two names are one name only when they lie in
// one folder (their whole parent reference: an older folder of one entry
// is another folder, by the one rule of ntfs/name_folder.h) and are one
// name under the walk's name comparison; the same name in two folders is
// two names.
#pragma once

#include <cstddef>

#include "util/name_case.h"
#include "walk/mft_entry_info.h"

size_t entry_name_count(const mft_entry_info& info, const name_case_fold& fold);
