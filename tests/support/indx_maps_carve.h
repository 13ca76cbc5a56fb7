// A file of INDX blocks carved the way the maps of one directory take it,
// for the tests and the bench that hold the report of such a file to the
// maps: every block fixed up where it lies and carved into one valid and
// one slack map, the directory's reference taken from the lowest valid key
// before each block; carving ends at the first block without the INDX
// signature or whose node cannot be walked, and a block whose fix-ups do
// not fit is skipped.
#pragma once

#include <cstring>

#include "ntfs/index_entries.h"
#include "util/byte_array.h"
#include "walk/indx_analysis.h"

namespace nesk_test {

inline void carve_into_maps(byte_array& data, indx_valid_map& valid, indx_slack_map& slack) {
  ulong64 dir_ref = 0;
  for (size_t at = 0; at + INDX_BLOCK_SIZE <= data.size(); at += INDX_BLOCK_SIZE) {
    byte* block = data.data() + at;
    if (std::memcmp(block, "INDX", 4) != 0) break;
    if (!apply_indx_fixups(block, INDX_BLOCK_SIZE)) continue;
    if (dir_ref == 0 && !valid.empty()) dir_ref = valid.begin()->second.parent_reference();
    if (!carve_index_entries_in_buffer(valid, slack, dir_ref, block, INDX_BLOCK_SIZE, at, true)) break;
  }
}

}  // namespace nesk_test
