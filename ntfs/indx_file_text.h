// The text of a file of INDX blocks (an $I30 allocation saved as a file, or
// any file that starts with "INDX"): each block that starts with "INDX" and
// lies wholly in the file, after a separator line, in the text of the block
// dumper. The block size follows each block's update-sequence count. Files
// are read a window at a time, never whole.
#pragma once

#include <ostream>
#include <string>

#include "util/byte_span.h"
#include "util/jx_types.h"

// Writes the text of one INDX block (name, block, length, sector size, out,
// the block's offset in the file).
typedef bool (*indx_block_dumper)(const char* name, const byte* block, uint32 length, uint32 sector_size,
                                  std::ostream& out, int32 base_offset);

// Largest file the walk takes.
const ulong64 INDX_FILE_MAX = 0x3FFFFFFF;
// Separator written before each block.
extern const char* const indx_block_separator;

// The walk over bytes held in memory.
void indx_blocks_text(byte_span data, std::ostream& out, indx_block_dumper dump);
// The walk over a file: false (nothing written) when it cannot be opened,
// does not start with "INDX" or is larger than INDX_FILE_MAX.
bool indx_file_text(const std::wstring& path, std::ostream& out, indx_block_dumper dump);
