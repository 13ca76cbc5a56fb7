// Fuzzes the $I30 index parsers: the input is one 4096-byte INDX block
// (shorter inputs are zero-padded) and carved with and without the slack
// search under a directory reference taken from its last 8 bytes, read as
// an $INDEX_ROOT value, walked for children with and without keep-going,
// and read as one index entry for its name. Buffers are exactly the input's size so ASan sees overruns.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>

#include "ntfs/index_entries.h"
#include "util/le_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > INDX_BLOCK_SIZE + 8) return 0;
  ulong64 dir_ref = 0;
  if (size > INDX_BLOCK_SIZE) {
    byte ref[8] = {};
    std::memcpy(ref, data + INDX_BLOCK_SIZE, size - INDX_BLOCK_SIZE);
    dir_ref = le64_at(ref);
  }
  const size_t n = size > INDX_BLOCK_SIZE ? INDX_BLOCK_SIZE : size;
  std::unique_ptr<byte[]> block(new byte[n]);
  std::memcpy(block.get(), data, n);
  const uint32 length = uint32(n);
  for (bool slack_on : {false, true}) {
    indx_valid_map valid;
    indx_slack_map slack;
    carve_index_entries_in_buffer(valid, slack, dir_ref, block.get(), length, 0, slack_on);
    carve_index_root(valid, slack, dir_ref, block.get(), length, 0, slack_on);
    carve_index_entries(valid, slack, dir_ref, block.get(), length, 0, slack_on);
  }
  indx_slack_map freed;
  carve_free_index_block(freed, dir_ref, block.get(), length, 0);
  for (bool keep_going : {false, true}) {
    std::set<ulong64> children;
    parse_index_block_children(children, byte_span(block.get(), n), keep_going);
    collect_index_children(children, byte_span(block.get(), n), keep_going);
  }
  std::set<ulong64> root_children;
  parse_index_root_entries(root_children, byte_span(block.get(), n));
  // The input read as one index entry: its name lies within it, or none.
  byte_span units;
  if (index_entry_name(byte_span(block.get(), n), units) &&
      (units.data() < block.get() || units.data() + units.size() > block.get() + n))
    __builtin_trap();
  if (n == INDX_BLOCK_SIZE) apply_indx_fixups(block.get(), length);
  return 0;
}
