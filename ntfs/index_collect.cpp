// CNtfs::collect_index_entries and find_index_entry: a directory's $I30
// index (root value and allocation blocks, gathered whole by
// read_folder_index) carved into valid and slack entries.
#include "ntfs/folder_index.h"
#include "ntfs/index_entries.h"
#include "ntfs/ntfs.h"

namespace {

const ulong64 ENTRY_MASK = 0xFFFFFFFFFFFFull;

}  // namespace

bool CNtfs::collect_index_entries(indx_valid_map& valid, indx_slack_map& slack, ulong64 dir_ref, bool carve_slack) {
  valid.clear();
  slack.clear();
  folder_index index;
  if (!read_folder_index(*this, dir_ref & ENTRY_MASK, index)) return false;
  if (index.m_has_root) {
    const byte_array& value = index.m_root;
    if (value.size() < 32) return false;
    carve_index_entries(valid, slack, dir_ref, value.data() + ROOT_NODE_HEADER, uint32(value.size() - ROOT_NODE_HEADER),
                        0, carve_slack);
  }
  if (index.m_has_allocation && m_cluster_size > 0) {
    // A block's position is its number's whether or not the blocks before it read.
    walk_index_blocks(index.m_allocation, m_log, [&](ulong64 b, byte_span block) {
      const ulong64 at = b * INDX_BLOCK_SIZE;
      if (index.block_in_use(b))
        carve_index_entries_in_buffer(valid, slack, dir_ref, block.data(), INDX_BLOCK_SIZE, at, carve_slack);
      else if (carve_slack)
        carve_free_index_block(slack, dir_ref, block.data(), INDX_BLOCK_SIZE, at);
      return true;
    });
  }
  return !valid.empty() || !slack.empty();
}

bool CNtfs::find_index_entry(indx_entry& out, ulong64 entry, ulong64 dir_ref, bool carve_slack) {
  indx_valid_map valid;
  indx_slack_map slack;
  collect_index_entries(valid, slack, dir_ref, carve_slack);
  for (const auto& kv : valid) {
    if (kv.second.entry() != (entry & ENTRY_MASK)) continue;
    out = kv.second;
    return true;
  }
  return false;
}
