// The text of a file of INDX blocks (an $I30 allocation saved as a file, or
// any file that starts with "INDX"): each block that starts with "INDX" and
// lies wholly in the file, after a separator line, as dump_indx_record
// writes it for "$I30" with 512-byte sectors. The block size follows each block's update-sequence count. Files
// are read a window at a time, never whole.
#pragma once

#include <ostream>
#include <string>

#include "util/byte_span.h"
#include "util/jx_types.h"

// Largest file the walk takes.
const ulong64 INDX_FILE_MAX = 0x3FFFFFFF;
// Separator written before each block.
extern const char* const indx_block_separator;

// The walk over bytes held in memory.
void indx_blocks_text(byte_span data, std::ostream& out);
// The walk over a file: false (nothing written) when it cannot be opened,
// does not start with "INDX" or is larger than INDX_FILE_MAX.
bool indx_file_text(const std::wstring& path, std::ostream& out);
