// The ext reader: superblock and inode records, and the walk of an inode's
// block map or extent tree into a run list.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <set>
#include <vector>

#include "disk/boot_records.h"
#include "disk/ext_records.h"
#include "disk/raw_disk_io.h"
#include "time/jx_time.h"

ext_superblock::ext_superblock() { std::memset(m_bytes, 0, sizeof m_bytes); }

bool ext_superblock::load(const byte* data, ulong64 length) {
  if (!data || length < EXT_SUPERBLOCK_SIZE) return false;
  std::memcpy(m_bytes, data, EXT_SUPERBLOCK_SIZE);
  return true;
}

uint32 ext_superblock::block_size() const {
  const uint32 log = log_block_size();
  return log <= 6 ? 1024u << log : 0;
}

ext_inode::ext_inode() { std::memset(m_bytes, 0, sizeof m_bytes); }

bool ext_inode::load(const byte* data, ulong64 length) {
  if (!data || length < EXT_INODE_SIZE) return false;
  std::memcpy(m_bytes, data, EXT_INODE_SIZE);
  return true;
}

ext_inode_record::ext_inode_record() { std::memset(m_bytes, 0, sizeof m_bytes); }

ext_inode ext_inode_record::inode() const {
  ext_inode out;
  out.load(m_bytes, EXT_INODE_SIZE);
  return out;
}

bool ext_inode_from_bytes(ext_inode_record& record, const ext_superblock& sb, const byte* bytes, uint32 length,
                          ulong64 number) {
  if (sb.magic() != EXT_MAGIC || !bytes || length < EXT_INODE_SIZE) return false;
  const uint32 inode_size = sb.inode_size() ? sb.inode_size() : uint32(EXT_INODE_SIZE);
  if (inode_size > EXT_INODE_RECORD_MAX || inode_size > length) return false;
  record = ext_inode_record();
  record.m_number = number;
  record.m_ext4 = ext_uses_ext4_features(sb);
  record.m_inode_size = inode_size;
  record.m_block_size = sb.block_size();
  std::memcpy(record.m_bytes, bytes, inode_size);
  return true;
}

bool ext_extent_header::load(const byte_span& node) {
  *this = ext_extent_header();
  if (!node.has(0, EXT_EXTENT_SIZE)) return false;
  m_magic = node.u16(EEH_MAGIC);
  m_entries = node.u16(EEH_ENTRIES);
  m_max = node.u16(EEH_MAX);
  m_depth = node.u16(EEH_DEPTH);
  m_generation = node.u32(EEH_GENERATION);
  return true;
}

void ext_inode_init(ext_inode& inode) { std::memset(inode.m_bytes, 0, sizeof inode.m_bytes); }
void ext_superblock_clear_dynamic(ext_superblock& sb) {
  std::memset(sb.m_bytes + ESB_DYNAMIC_START, 0, EXT_SUPERBLOCK_SIZE - ESB_DYNAMIC_START);
}
void ext_block_area_clear(byte area[EXT_BLOCK_AREA_SIZE]) {
  if (area) std::memset(area, 0, EXT_BLOCK_AREA_SIZE);
}

bool ext_inode_plausible(const ext_inode& inode) {
  if (inode.mode() == 0 || inode.links() == 0 || inode.block(0) == 0) return false;
  return jx::time(uint32(inode.ctime())).m_valid;
}

bool ext_uses_ext4_features(const ext_superblock& sb) {
  return (sb.feature_incompat() & (0x8 | 0x40 | 0x80 | 0x200 | 0x8000)) != 0;
}

const byte* ext_extent_slot(const byte* area, ushort16 index) {
  if (!area || index > 4) return nullptr;
  return area + EXT_EXTENT_SIZE * index;
}

const byte* ext_inode_extent_slot(const ext_inode& inode, uint32 index) {
  if (index > 4) return nullptr;
  return ext_extent_slot(inode.m_bytes + EI_BLOCK, ushort16(index));
}

bool ext_inode_check_report(const ext_inode& inode, std::ostream& out) {
  if (ext_inode_plausible(inode)) return true;
  out << "invalid data" << std::endl;
  return false;
}

namespace {

// Appends blocks at their logical places: the gap before a block becomes a
// sparse run; nothing goes at or past the file's last block.
class block_placer {
 public:
  block_placer(cluster_run_list& runs, ulong64 blocks) : m_runs(runs), m_blocks(blocks) {}

  void place(ulong64 logical, ulong64 start, ulong64 count, bool sparse) {
    if (logical < m_next) {  // overlaps what is placed already
      const ulong64 skip = m_next - logical;
      if (count <= skip) return;
      logical += skip;
      count -= skip;
      if (!sparse) start += skip;
    }
    if (logical >= m_blocks || count == 0) return;
    if (count > m_blocks - logical) count = m_blocks - logical;
    if (logical > m_next) m_runs.append_sparse_run(logical - m_next);
    if (sparse)
      m_runs.append_sparse_run(count);
    else
      m_runs.append_run(start, count);
    m_next = logical + count;
  }
  // The hole after the last block, up to the file's size.
  void finish() {
    if (m_next < m_blocks) m_runs.append_sparse_run(m_blocks - m_next);
    m_next = m_blocks;
  }

 private:
  cluster_run_list& m_runs;
  ulong64 m_blocks;
  ulong64 m_next = 0;
};

struct ext_walk {
  RAW_DISK_IO* disk;
  ulong64 partition_offset;
  uint32 block_size;
  ulong64 blocks;  // the file's block count
  std::set<ulong64> visited;
  std::vector<std::vector<byte>> buffers;  // one per tree level

  // Reads block number b into the level's buffer; message and false on a
  // failed read or a block beyond 64-bit offsets.
  // block_map: the message of the block map's reads, else the extent
  // tree's.
  bool read_block(ulong64 b, uint32 level, bool block_map) {
    if (buffers.size() <= level) buffers.resize(level + 1);
    std::vector<byte>& buf = buffers[level];
    buf.resize(block_size);
    const ulong64 room = ~ulong64(0) - partition_offset;
    const ulong64 offset = partition_offset + b * block_size;
    uint32 len = block_size;
    if (b > room / block_size || !disk || !disk->read(buf.data(), len, offset) || len != block_size) {
      if (block_map)
        std::fprintf(stderr, "prob reading disk at offset 0x%08llx\n", (unsigned long long)offset);
      else
        std::fprintf(stderr, "prob reading blk at offset 0x%08llx\n", (unsigned long long)offset);
      return false;
    }
    return true;
  }
};

// ---- block map ----

// The blocks named by an indirect block of the given level (1 single,
// 2 double, 3 triple) whose first logical block is first. false stops the
// walk (a failed read).
bool map_indirect(ext_walk& w, block_placer& placer, uint32 level, ulong64 block, ulong64 first) {
  if (level == 0) {
    placer.place(first, block, 1, false);
    return true;
  }
  // An indirect block named twice would be walked twice: refused.
  if (!w.visited.insert(block).second) return true;
  if (!w.read_block(block, level, true)) return false;
  const ulong64 per = w.block_size / 4;
  ulong64 span = 1;
  for (uint32 i = 1; i < level; ++i) span *= per;
  const byte_span entries(w.buffers[level]);
  for (ulong64 i = 0; i < per; ++i) {
    const ulong64 logical = first + i * span;
    if (logical >= w.blocks) break;
    const uint32 child = entries.u32(4 * i);
    if (child != 0 && !map_indirect(w, placer, level - 1, child, logical)) return false;
  }
  return true;
}

bool walk_block_map(ext_walk& w, block_placer& placer, const ext_inode& inode) {
  for (uint32 i = 0; i < 12 && i < w.blocks; ++i)
    if (inode.block(i)) placer.place(i, inode.block(i), 1, false);
  const ulong64 per = w.block_size / 4;
  ulong64 first = 12, span = per;
  for (uint32 level = 1; level <= 3; ++level) {
    const uint32 b = inode.block(11 + level);
    if (first >= w.blocks) break;
    if (b != 0 && !map_indirect(w, placer, level, b, first)) return false;
    first += span;
    span *= per;
  }
  return true;
}

// ---- extent tree ----

struct leaf_extent {
  ulong64 logical;
  ulong64 start;
  ulong64 count;
  bool unwritten;
};

// Collects the leaf extents of a node (level: its place in the walk, 0 the
// root). Nodes whose depth is not one less than their parent's, deeper than
// EXT_MAX_DEPTH, or already visited are passed over.
void collect_extents(ext_walk& w, std::vector<leaf_extent>& leaves, const byte_span& node, uint32 level,
                     uint32 expected_depth) {
  ext_extent_header h;
  if (!h.load(node) || !h.valid() || h.m_entries == 0) return;
  if (h.m_depth > EXT_MAX_DEPTH || (level > 0 && h.m_depth != expected_depth)) return;
  const ulong64 room = (node.size() - EXT_EXTENT_SIZE) / EXT_EXTENT_SIZE;
  const ulong64 count = h.m_entries < room ? h.m_entries : room;
  for (ulong64 i = 0; i < count; ++i) {
    const ulong64 at = EXT_EXTENT_SIZE * (i + 1);
    if (h.m_depth == 0) {
      ulong64 len = node.u16(at + EEL_LEN);
      const bool unwritten = len > EXT_INIT_MAX_LEN;
      if (unwritten) len -= EXT_INIT_MAX_LEN;
      if (len == 0) continue;
      const ulong64 start = (ulong64(node.u16(at + EEL_START_HIGH)) << 32) | node.u32(at + EEL_START_LOW);
      leaves.push_back({node.u32(at + EEL_BLOCK), start, len, unwritten});
      continue;
    }
    const ulong64 child = (ulong64(node.u16(at + EEI_LEAF_HIGH)) << 32) | node.u32(at + EEI_LEAF_LOW);
    // A child named before (itself, an ancestor or a sibling) is refused.
    if (!w.visited.insert(child).second) continue;
    if (!w.read_block(child, level + 1, false)) continue;
    // The buffer of the next level is reused by every child of this node.
    collect_extents(w, leaves, byte_span(w.buffers[level + 1]), level + 1, h.m_depth - 1);
  }
}

}  // namespace

bool ext_inode_runs(const ext_inode& inode, cluster_run_list& runs, RAW_DISK_IO* disk, ulong64 partition_offset,
                    const ext_superblock* sb) {
  runs.m_spans.clear();
  if (!sb || sb->magic() != EXT_MAGIC) return false;
  // The plausibility test without its first-block word: a file whose first
  // block is a hole has 0 there, and its later blocks still decode.
  if (inode.mode() == 0 || inode.links() == 0 || !jx::time(uint32(inode.ctime())).m_valid) return false;
  const uint32 type = inode.file_type();
  if (type != EXT_MODE_REGULAR && type != EXT_MODE_DIRECTORY) return false;
  const uint32 block_size = sb->block_size();
  if (block_size == 0) return false;
  runs.set_geometry(partition_offset, block_size, 512);

  ext_walk w{disk, partition_offset, block_size, div_round_up64(inode.size(), block_size), {}, {}};
  w.buffers.resize(EXT_MAX_DEPTH + 2);
  block_placer placer(runs, w.blocks);
  const byte_span area = inode.block_area();
  if (area.u16(EEH_MAGIC) == EXT_EXTENT_MAGIC) {
    std::vector<leaf_extent> leaves;
    collect_extents(w, leaves, area, 0, 0);
    std::stable_sort(leaves.begin(), leaves.end(),
                     [](const leaf_extent& a, const leaf_extent& b) { return a.logical < b.logical; });
    for (const leaf_extent& e : leaves) placer.place(e.logical, e.start, e.count, e.unwritten);
    placer.finish();
  } else if (walk_block_map(w, placer, inode)) {
    placer.finish();
  }
  return true;
}
