// Index allocation blocks of a directory and its child sets: the reader of
// fixed-up 4096-byte INDX blocks, CNtfs::read_directory and the walks under
// it, and the names of records not in use.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "fileio/text_conversions.h"
#include "ntfs/attr_file_name.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/attribute_walk.h"
#include "ntfs/folder_index.h"
#include "ntfs/index_entries.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "util/cmd_params.h"
#include "util/le_bytes.h"
#include "util/thread_spare.h"

namespace {

const ulong64 ENTRY_MASK = 0xFFFFFFFFFFFFull;
// Largest read of contiguous clusters in one call.
const uint32 READ_CHUNK = 1u << 20;

// The room of index walks and cluster reads, kept on each thread (see
// util/thread_spare.h): a lookup reading folder after folder takes none
// afresh for their blocks.
thread_local byte_array t_spare_blocks;
thread_local raw_room t_spare_clusters;

}  // namespace

bool index_bitmap_bit(const byte_array& bitmap, ulong64 index) {
  if (index / 8 >= bitmap.size()) return false;
  return (bitmap[size_t(index / 8)] >> (index % 8)) & 1;
}

bool apply_indx_fixups(byte* block, uint32 length) {
  if (!block || length < INDX_BLOCK_SIZE || std::memcmp(block, "INDX", 4) != 0) return false;
  const uint32 usa = le16_at(block + INDX_USA_OFFSET), count = le16_at(block + INDX_USA_COUNT);
  if (count == 0 || usa + 2ull * count > INDX_BLOCK_SIZE) return false;
  for (uint32 i = 1; i < count && i <= INDX_BLOCK_SIZE / INDX_FIXUP_STRIDE; ++i) {
    std::memcpy(block + i * INDX_FIXUP_STRIDE - 2, block + usa + 2 * i, 2);
  }
  return true;
}

bool CNtfs::read_index_buffers(byte_array& buffer, uint32& count, const std::vector<cluster_run>& runs, ulong64 start) {
  // The buffer keeps its room from call to call (a walk's batches reuse
  // it), and no byte is zeroed that a read then fills: those no read reaches
  // are zeroed at the end.
  if (runs.empty() || m_cluster_size <= 0 || count == 0) {
    buffer.clear();
    return false;
  }
  const ulong64 cluster = ulong64(m_cluster_size);
  std::vector<unit_range> inside;
  ulong64 blocks = 0;
  index_blocks_inside(runs, uint32(cluster), source_clusters(), inside, blocks);
  // From start up to the first block that lies outside the source.
  auto held = std::find_if(inside.begin(), inside.end(), [&](const unit_range& r) { return r.end > start; });
  if (start >= blocks || held == inside.end() || held->first > start) {
    buffer.clear();
    return false;
  }
  count = uint32(std::min<ulong64>(count, held->end - start));
  try {
    buffer.resize(size_t(count) * INDX_BLOCK_SIZE);
  } catch (...) {
    buffer.clear();
    return false;
  }
  // The blocks are the bytes [want_begin, want_end) of the data clusters
  // laid end to end (sparse runs contribute none); good_end ends the bytes
  // read when a cluster cannot be. The bytes before filled hold what a read
  // gave them, or zeros.
  const ulong64 want_begin = start * INDX_BLOCK_SIZE, want_end = want_begin + buffer.size();
  ulong64 good_end = want_end, filled = want_begin;
  borrowed_room<raw_room> chunk(t_spare_clusters);
  ulong64 run_begin = 0;
  for (const cluster_run& r : runs) {
    if (r.m_sparse) continue;
    const ulong64 run_end = run_begin + ulong64(r.m_count) * cluster;
    if (run_end > want_begin && run_begin < good_end) {
      // First and last cluster of the run that hold wanted bytes.
      ulong64 c = (std::max(run_begin, want_begin) - run_begin) / cluster;
      const ulong64 c_end = (std::min(run_end, want_end) - run_begin + cluster - 1) / cluster;
      while (c < c_end && good_end == want_end) {
        const ulong64 n = std::min<ulong64>(c_end - c, std::max<ulong64>(1, READ_CHUNK / cluster));
        const size_t size = size_t(n * cluster);
        const ulong64 from = run_begin + c * cluster;
        byte* const bytes = chunk.room().at_least(size);
        if (!bytes) {
          good_end = std::max(from, want_begin);
          break;
        }
        uint32 got = uint32(size);
        if (!read_clusters(r.m_lcn + c, bytes, got) || got != size) {
          // Cluster by cluster, to find the first one that does not read.
          for (got = 0; got < size; got += uint32(cluster)) {
            uint32 one = uint32(cluster);
            if (!read_clusters(r.m_lcn + c + got / cluster, bytes + got, one) || one != cluster) break;
          }
          if (got < size) good_end = std::max(from + got, want_begin);
        }
        const ulong64 lo = std::max(from, want_begin), hi = std::min({from + got, want_end, good_end});
        if (hi > lo) {
          if (lo > filled) std::memset(buffer.data() + (filled - want_begin), 0, size_t(lo - filled));
          std::memcpy(buffer.data() + (lo - want_begin), bytes + (lo - from), size_t(hi - lo));
          filled = std::max(filled, hi);
        }
        c += n;
      }
    }
    run_begin = run_end;
  }
  count = uint32((good_end - want_begin) / INDX_BLOCK_SIZE);
  if (count == 0) {
    buffer.clear();
    return false;
  }
  const ulong64 kept_end = want_begin + ulong64(count) * INDX_BLOCK_SIZE;
  if (filled < kept_end) std::memset(buffer.data() + (filled - want_begin), 0, size_t(kept_end - filled));
  buffer.resize(size_t(count) * INDX_BLOCK_SIZE);
  for (uint32 b = 0; b < count; ++b) apply_indx_fixups(buffer.data() + size_t(b) * INDX_BLOCK_SIZE, INDX_BLOCK_SIZE);
  return true;
}

bool CNtfs::walk_index_blocks(const std::vector<cluster_run>& runs, cmd_params* log,
                              const std::function<bool(ulong64, byte_span)>& fn) {
  if (m_cluster_size <= 0) return true;
  std::vector<unit_range> inside;
  ulong64 blocks = 0;
  const ulong64 limit = source_clusters();
  index_blocks_inside(runs, uint32(m_cluster_size), limit, inside, blocks);
  const auto outside = [&](ulong64 first, ulong64 end) {
    debug_printf(log, "err: index allocation: blocks %llu to %llu of %llu lie beyond the source's %llu clusters\n",
                 (unsigned long long)first, (unsigned long long)(end - 1), (unsigned long long)blocks,
                 (unsigned long long)limit);
  };
  borrowed_room<byte_array> block_room(t_spare_blocks);
  byte_array& buffer = block_room.room();
  ulong64 at = 0;
  for (const unit_range& r : inside) {
    if (r.first > at) outside(at, r.first);
    for (ulong64 b = r.first; b < r.end;) {
      uint32 count = uint32(std::min<ulong64>(INDEX_BATCH_BLOCKS, r.end - b));
      if (!read_index_buffers(buffer, count, runs, b)) {
        debug_printf(log, "err: index allocation: block %llu cannot be read\n", (unsigned long long)b);
        ++b;
        continue;
      }
      for (uint32 i = 0; i < count; ++i)
        if (!fn(b + i, byte_span(buffer.data() + size_t(i) * INDX_BLOCK_SIZE, INDX_BLOCK_SIZE))) return false;
      b += count;
    }
    at = r.end;
  }
  if (blocks > at) outside(at, blocks);
  return true;
}

bool CNtfs::read_index_buffers_simple(byte_array& buffer, const std::vector<cluster_run>& runs, uint32 count) {
  return read_index_buffers(buffer, count, runs, 0);
}

namespace {

// A child into a set, or onto a list that is sorted and made unique once
// the folder is read (a folder of a hundred thousand children costs 8
// bytes each so, not a set's node); onto a list when a visitor shown its
// entry's bytes takes it.
struct visited_children {
  std::vector<ulong64>& m_children;
  const index_entry_visitor& m_visit;
};

void add_child(std::set<ulong64>& children, ulong64 child, byte_span) { children.insert(child); }
void add_child(std::vector<ulong64>& children, ulong64 child, byte_span) { children.push_back(child); }
void add_child(visited_children& children, ulong64 child, byte_span entry) {
  if (children.m_visit(child, entry)) children.m_children.push_back(child);
}

template <class C>
bool collect_children(C& children, byte_span header, bool keep_going) {
  const long64 total = header.u32(NODE_TOTAL_SIZE);
  if (!header.has(0, 16) || total < 1 || total > 4096) return false;
  long64 remaining = total;
  uint32 o = header.u32(NODE_FIRST_ENTRY);
  while (remaining >= 1 && remaining <= 4095 && header.has(o, IE_HEADER_SIZE)) {
    const byte_span e = header.from(o);
    const uint32 length = e.u16(IE_LENGTH), key_length = e.u16(IE_KEY_LENGTH), flags = e.u16(IE_FLAGS);
    if (length > total || key_length > total || (!keep_going && key_length > length)) break;
    const ulong64 ref = e.u64(IE_REFERENCE);
    if (ref != 0 && flags != 2 && flags != 3)
      add_child(children, ref & ENTRY_MASK, e.first(length));
    else if (!keep_going)
      break;
    remaining -= length;
    o += length;
    const uint32 next = header.u16(o + IE_LENGTH);
    if (remaining < 0 || next == 0 || next > 768) break;
  }
  return true;
}

template <class C>
bool root_children(C& children, byte_span root) {
  if (!root.has(0, ROOT_NODE_HEADER + 16) || root.u32(ROOT_TYPE) != 0x30 || root.u32(ROOT_BLOCK_SIZE) == 0)
    return false;
  return collect_children(children, root.from(ROOT_NODE_HEADER), false);
}

template <class C>
bool block_children(C& children, byte_span block, bool keep_going) {
  if (block.size() < INDX_NODE_HEADER + 16) return false;
  byte_span header;
  if (!block.sub(INDX_NODE_HEADER, block.size() - INDX_NODE_HEADER, header)) return false;
  return collect_children(children, header, keep_going);
}

template <class C>
bool allocation_children(C& children, CNtfs& volume, const std::vector<cluster_run>& table, bool keep_going,
                         const byte_array* bitmap) {
  const bool use_bitmap = bitmap && !bitmap->empty();
  volume.walk_index_blocks(table, volume.m_log, [&](ulong64 b, byte_span block) {
    if ((!use_bitmap || index_bitmap_bit(*bitmap, b)) && block.matches(0, "INDX", 4))
      block_children(children, block, keep_going);
    return true;
  });
  // Blocks that could not be read are told by the walk, not by the result.
  return volume.m_cluster_size > 0 &&
         run_list_total_bytes(table, uint32(volume.m_cluster_size), true) >= INDX_BLOCK_SIZE;
}

template <class C>
bool folder_children(CNtfs& volume, ulong64 entry, C& children, bool keep_going) {
  folder_index index;
  if (!read_folder_index(volume, entry, index)) return false;
  // An extension record is read as its base record, without keep_going.
  if (index.m_entry != (entry & ENTRY_MASK)) keep_going = false;
  bool result = false;
  if (index.m_has_root) result = root_children(children, byte_span(index.m_root));
  if (index.m_has_allocation && index.m_allocation_initialized != 0)
    result = allocation_children(children, volume, index.m_allocation, keep_going, &index.m_bitmap);
  return result;
}

}  // namespace

bool collect_index_children(std::set<ulong64>& children, byte_span header, bool keep_going) {
  return collect_children(children, header, keep_going);
}

bool parse_index_root_entries(std::set<ulong64>& children, byte_span root) { return root_children(children, root); }

bool parse_index_block_children(std::set<ulong64>& children, byte_span block, bool keep_going) {
  return block_children(children, block, keep_going);
}

bool parse_index_allocation(std::set<ulong64>& children, CNtfs* volume, byte_span attr, bool keep_going,
                            const byte_array* bitmap) {
  attribute_view a;
  if (!volume || attr.empty() || !read_attribute_view(attr, a) || !a.m_non_resident || a.m_initialized_size == 0)
    return false;
  data_run_list runs;
  std::vector<cluster_run> table;
  if (!decode_mapping_pairs(attr.data(), uint32(attr.size()), runs) || !run_list_to_cluster_table(runs, table))
    return false;
  return allocation_children(children, *volume, table, keep_going, bitmap);
}

bool index_allocation_children(std::set<ulong64>& children, CNtfs& volume, const std::vector<cluster_run>& table,
                               bool keep_going, const byte_array* bitmap) {
  return allocation_children(children, volume, table, keep_going, bitmap);
}

bool CNtfs::read_directory(ulong64 entry, std::set<ulong64>& children, bool keep_going) {
  return folder_children(*this, entry, children, keep_going);
}

bool CNtfs::read_directory(ulong64 entry, std::vector<ulong64>& children, bool keep_going) {
  const bool read = folder_children(*this, entry, children, keep_going);
  std::sort(children.begin(), children.end());
  children.erase(std::unique(children.begin(), children.end()), children.end());
  return read;
}

bool CNtfs::read_directory(ulong64 entry, std::vector<ulong64>& children, bool keep_going,
                           const index_entry_visitor& visit) {
  visited_children visited{children, visit};
  const bool read = folder_children(*this, entry, visited, keep_going);
  std::sort(children.begin(), children.end());
  children.erase(std::unique(children.begin(), children.end()), children.end());
  return read;
}

bool index_entry_name(byte_span entry, byte_span& units) {
  const uint32 key_length = entry.u16(IE_KEY_LENGTH);
  byte_span key;
  if (!entry.sub(IE_KEY, key_length, key) || key.size() < FN_FIXED_SIZE) return false;
  return key.sub(FN_NAME, 2ull * key.u8(FN_NAME_LENGTH), units);
}

bool CNtfs::list_deleted_names(std::vector<std::pair<ulong64, std::wstring>>& out) {
  const ulong64 count = get_record_count();
  byte_array record;
  for (ulong64 n = 0; n < count; ++n) {
    ulong64 position;
    if (!read_file_record(n, record, position)) continue;
    if (byte_span(record).u16(MFT_REC_FLAGS) & MFT_REC_FLAG_IN_USE) continue;
    std::wstring name;
    for (attribute_iter it(record.data(), uint32(record.size())); it.valid(); it.next()) {
      const attribute_view& a = it.view();
      if (a.m_type != ATTR_FILE_NAME || a.m_non_resident) continue;
      const byte_span v = a.value_span();
      if (v.size() < 66) continue;
      name = wide_from_units(v.from(66), v.u8(64));
      if (v.u8(65) == 1) break;
    }
    out.emplace_back(n, name);
  }
  return true;
}
