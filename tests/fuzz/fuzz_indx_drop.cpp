// Fuzzes the walk over a dropped file of INDX blocks: the input is the
// file's bytes (at most 64 KiB), walked from offset 0 with the block size
// each block's update-sequence count gives, every whole block dumped as
// "$I30". The bytes sit in a buffer of exactly their size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>

#include "ntfs/indx_file_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 64 * 1024) return 0;
  std::unique_ptr<byte[]> bytes(new byte[size]);
  std::memcpy(bytes.get(), data, size);
  std::ostringstream out;
  indx_blocks_text(byte_span(bytes.get(), size), out);
  return 0;
}
