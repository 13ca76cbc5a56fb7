// CNtfs::collect_index_entries and find_index_entry: a directory's $I30
// index (root value and allocation blocks) carved into valid and slack
// entries. (CNtfs members defined here, in the walking engine's library,
// because they list the directory's attributes through the walker.)
#include "fileio/text_conversions.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/index_entries.h"
#include "ntfs/ntfs.h"
#include "util/le_bytes.h"

namespace {

const ulong64 ENTRY_MASK = 0xFFFFFFFFFFFFull;
// Largest $I30 bitmap read (a bit per block).
const uint32 INDEX_BITMAP_MAX = 1u << 20;

// The $I30 $BITMAP value of the listed attributes; empty when absent or
// unreadable (every block then counts as in use).
void read_index_bitmap(CNtfs& volume, const std::vector<attrib_info>& list, byte_array& bitmap) {
  bitmap.clear();
  for (const attrib_info& a : list) {
    if (a.m_type != ATTR_BITMAP || a.m_name != "$I30") continue;
    if (!a.m_non_resident) {
      bitmap = a.m_resident_value;
      return;
    }
    const ulong64 size = le64_at(a.m_value + AI_NR_INITIALIZED);
    if (size == 0 || size > INDEX_BITMAP_MAX) return;
    bitmap.assign(size_t(size), 0);
    uint32 length = uint32(size);
    if (!volume.read_data_range(a.m_runs, 0, bitmap.data(), length, false)) bitmap.clear();
    return;
  }
}

}  // namespace

bool CNtfs::collect_index_entries(indx_valid_map& valid, indx_slack_map& slack, ulong64 dir_ref, bool carve_slack) {
  valid.clear();
  slack.clear();
  std::vector<attrib_info> list;
  // The whole list: the $I30 $BITMAP says which allocation blocks are live.
  if (!get_attributes_ex(dir_ref & ENTRY_MASK, list, false)) return false;
  byte_array bitmap;
  read_index_bitmap(*this, list, bitmap);
  for (const attrib_info& a : list) {
    if (a.m_type == ATTR_INDEX_ALLOCATION) {
      if (m_cluster_size <= 0 || (!a.m_name.empty() && a.m_name != "$I30")) continue;
      // A block's position is its number's whether or not the blocks before it read.
      walk_index_blocks(a.m_runs, m_log, [&](ulong64 b, byte_span block) {
        const ulong64 at = b * INDX_BLOCK_SIZE;
        if (bitmap.empty() || index_bitmap_bit(bitmap, b))
          carve_index_entries_in_buffer(valid, slack, dir_ref, block.data(), INDX_BLOCK_SIZE, at, carve_slack);
        else if (carve_slack)
          carve_free_index_block(slack, dir_ref, block.data(), INDX_BLOCK_SIZE, at);
        return true;
      });
    } else if (a.m_type == ATTR_INDEX_ROOT) {
      const byte_array& value = a.m_resident_value;
      if (value.size() < 32) break;
      const byte_array node(value.begin() + ROOT_NODE_HEADER, value.end());
      if (node.size() < value.size() - ROOT_NODE_HEADER) break;
      carve_index_entries(valid, slack, dir_ref, node.data(), uint32(node.size()), 0, carve_slack);
    }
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
