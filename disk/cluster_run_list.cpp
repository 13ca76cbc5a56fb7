/*
 * Keeps an ordered list of cluster spans and translates between positions in the content, cluster
 * numbers and byte offsets. A span is a start and a count that shares its word with flags; a
 * sparse span takes up content positions but has no place in the source. Geometry has to be set
 * before spans are appended, because setting it clears the list and appending is refused while the
 * cluster size is 0. The builders for allocation tables and FAT32 chains feed cluster numbers
 * through the append methods, which join neighbours into runs. Lookups, vectors and printing then
 * read the same span list.
 */
#include "disk/cluster_run_list.h"

#include <cinttypes>
#include <cstdio>
#include <ostream>

#include "disk/boot_records.h"
#include "util/le_bytes.h"

cluster_run_list::cluster_run_list() { reset(); }
cluster_run_list::~cluster_run_list() = default;

void cluster_run_list::reset() {
  m_volume_offset = 0;
  m_sector_size = 0;
  m_cluster_size = 0;
  m_spans.clear();
  m_unbacked = false;
}

void cluster_run_list::set_geometry(ulong64 volume_offset, uint32 cluster_size, uint32 sector_size) {
  reset();
  m_volume_offset = volume_offset;
  m_cluster_size = cluster_size;
  m_sector_size = sector_size;
}

// count may carry flag bits, which are stored as given. A plain run that starts where the last
// plain span ends extends it: after 100/5, appending 105/3 leaves one span 100/8. A merge that
// would reach 2^32 clusters is not made, and the run becomes a span of its own.
bool cluster_run_list::append_run(ulong64 start, ulong64 count) {
  if (m_cluster_size == 0) return false;
  // The unknown-length marker is a whole-word value, so it is stored untouched and kept out of the
  // merge arithmetic.
  if (count == CLUSTER_SPAN_UNKNOWN_LENGTH) {
    m_spans.push_back({start, count});
    return true;
  }
  // Only plain runs merge: never into or out of a sparse or flagged span.
  if (!m_spans.empty() && start != 0 && (count & CLUSTER_SPAN_FLAG_MASK) == 0) {
    cluster_span& last = m_spans.back();
    if (last.flags() == 0 && start == last.start + last.count()) {
      ulong64 sum = last.count() + count;
      if (sum < (ulong64(1) << 32)) {
        last.count_flags = sum;
        return true;
      }
    }
  }
  m_spans.push_back({start, count});
  return true;
}

bool cluster_run_list::append_sparse_run(ulong64 count) {
  if (m_cluster_size == 0 || count == 0) return false;
  // The mask keeps an oversized count from spilling into the flag bits.
  m_spans.push_back({0, (count & CLUSTER_SPAN_COUNT_MASK) | CLUSTER_SPAN_SPARSE});
  return true;
}

namespace {
// Turns cluster numbers into runs in the order given, without sorting: 5, 6, 7, 9 becomes 5/3 and
// 9/1. Since append_run also joins onto the last span, a long sequence may be fed in several
// calls.
template <typename T>
bool append_grouped(cluster_run_list& list, const std::vector<T>& clusters) {
  if (list.m_cluster_size == 0 || clusters.empty()) return false;
  ulong64 start = clusters[0], count = 1;
  for (size_t i = 1; i < clusters.size(); ++i) {
    ulong64 c = clusters[i];
    // start + count can only equal 0 by wrapping past 64 bits, so the test for 0 stops a group
    // from running over the end of the number range.
    if (c == start + count && c != 0) {
      ++count;
      continue;
    }
    list.append_run(start, count);
    start = c;
    count = 1;
  }
  // The last group has no successor to close it, so it is appended here.
  list.append_run(start, count);
  return true;
}
}  // namespace

bool cluster_run_list::append_clusters(const std::vector<ulong64>& clusters) { return append_grouped(*this, clusters); }
bool cluster_run_list::append_clusters32(const std::vector<uint32>& clusters) {
  return append_grouped(*this, clusters);
}
bool cluster_run_list::append_cluster(ulong64 cluster) { return append_run(cluster, 1); }

bool cluster_run_list::is_valid() const { return !m_spans.empty() && m_cluster_size != 0; }

// Needs at least one span as well as a cluster size; an empty list gives 0 even when its geometry
// is set.
ulong64 cluster_run_list::cluster_to_offset(ulong64 cluster) const {
  if (!is_valid()) return 0;
  return m_volume_offset + cluster * m_cluster_size;
}

// Sparse spans count too, so this is the length of the content and not the space it occupies in
// the source.
ulong64 cluster_run_list::total_clusters() const {
  if (!is_valid()) return 0;
  ulong64 total = 0;
  for (const cluster_span& s : m_spans) total += s.count();
  return total;
}

ulong64 cluster_run_list::total_bytes() const { return total_clusters() * m_cluster_size; }

// All ones stands for no cluster, because 0 is a usable cluster number.
ulong64 cluster_run_list::first_cluster() const { return is_valid() ? m_spans[0].start : ~ulong64(0); }

ulong64 cluster_run_list::first_offset() const {
  return is_valid() ? cluster_to_offset(m_spans[0].start) : ~ulong64(0);
}

ulong64 cluster_run_list::first_sector() const {
  if (!is_valid() || m_sector_size == 0) return ~ulong64(0);
  // The volume offset is added before dividing, so the sector counts from the start of the source.
  // Cluster 10 of 4096 bytes in a volume at 1048576 with 512-byte sectors gives 1089536 / 512 =
  // 2128.
  return (m_spans[0].start * m_cluster_size + m_volume_offset) / m_sector_size;
}

bool cluster_run_list::get_run(size_t index, ulong64& offset, ulong64& start, ulong64& count) const {
  bool sparse;
  return get_run(index, offset, start, count, sparse);
}

// The outputs are zeroed before the checks, so a failed call leaves no old values in them. A
// sparse span reports CLUSTER_NO_OFFSET, which callers must not use as a read position.
bool cluster_run_list::get_run(size_t index, ulong64& offset, ulong64& start, ulong64& count, bool& sparse) const {
  offset = start = count = 0;
  sparse = false;
  if (!is_valid() || index >= m_spans.size()) return false;
  const cluster_span& s = m_spans[index];
  sparse = s.sparse();
  start = s.start;
  count = s.count();
  offset = sparse ? CLUSTER_NO_OFFSET : cluster_to_offset(s.start);
  return true;
}

// Subtracting the start before comparing avoids computing start + count, which could wrap.
bool cluster_run_list::contains_cluster(ulong64 cluster) const {
  if (m_cluster_size == 0) return false;
  for (const cluster_span& s : m_spans)
    if (!s.sparse() && s.start <= cluster && cluster - s.start < s.count()) return true;
  return false;
}

bool cluster_run_list::map_vcn(ulong64 vcn, ulong64& offset, ulong64& cluster, bool* sparse) const {
  offset = cluster = 0;
  if (sparse) *sparse = false;
  if (!is_valid()) return false;
  const cluster_span* hit = nullptr;
  // Position 0 takes the first span without looking at its count, so it resolves even if that
  // count is 0.
  if (vcn == 0) {
    hit = &m_spans[0];
    cluster = hit->start;
  } else {
    // t is the content position at which the current span begins. With spans 100/4, sparse 2 and
    // 200/3, position 7 falls in the third span, where t is 6, and maps to cluster 201.
    ulong64 t = 0;
    for (const cluster_span& s : m_spans) {
      if (vcn >= t && vcn - t < s.count()) {
        hit = &s;
        cluster = s.sparse() ? 0 : s.start + (vcn - t);
        break;
      }
      t += s.count();
    }
    if (!hit) return false;
  }
  if (hit->sparse()) {
    if (sparse) *sparse = true;
    offset = CLUSTER_NO_OFFSET;
  } else {
    offset = cluster_to_offset(cluster);
  }
  return true;
}

bool cluster_run_list::to_vectors(std::vector<ulong64>& offsets, std::vector<ulong64>& starts,
                                  std::vector<ulong64>& counts, ulong64 first_vcn) const {
  std::vector<bool> sparse;
  return to_vectors(offsets, starts, counts, sparse, first_vcn);
}

// Fills four parallel vectors, one entry per span, beginning at first_vcn. A position past the end
// fails and leaves them empty.
bool cluster_run_list::to_vectors(std::vector<ulong64>& offsets, std::vector<ulong64>& starts,
                                  std::vector<ulong64>& counts, std::vector<bool>& sparse, ulong64 first_vcn) const {
  offsets.clear();
  starts.clear();
  counts.clear();
  sparse.clear();
  if (!is_valid()) return false;
  const cluster_run_list* src = this;
  // Holds the trimmed spans when the start is not 0, so that get_run can serve both cases and this
  // list stays unchanged.
  cluster_run_list tail;
  if (first_vcn != 0) {
    tail.m_volume_offset = m_volume_offset;
    tail.m_cluster_size = m_cluster_size;
    tail.m_sector_size = m_sector_size;
    ulong64 t = 0;
    bool found = false;
    for (const cluster_span& s : m_spans) {
      if (found) {
        tail.append_run(s.start, s.count_flags);
      } else if (first_vcn >= t && first_vcn - t < s.count()) {
        ulong64 d = first_vcn - t;
        // The span that holds first_vcn loses its first d clusters but keeps its flags: position 3
        // of a leading 100/8 gives 103/5. A sparse span keeps start 0.
        tail.append_run(s.sparse() ? 0 : s.start + d, (s.count() - d) | s.flags());
        found = true;
      }
      t += s.count();
    }
    if (!found) return false;
    src = &tail;
  }
  size_t n = src->m_spans.size();
  offsets.resize(n);
  starts.resize(n);
  counts.resize(n);
  sparse.resize(n);
  for (size_t i = 0; i < n; ++i) {
    // A vector of bool has no real bool elements to bind a reference to, so the flag goes through
    // a local.
    bool sp;
    if (!src->get_run(i, offsets[i], starts[i], counts[i], sp)) return false;
    sparse[i] = sp;
  }
  return true;
}

// Writes one entry per content position, with CLUSTER_NO_OFFSET for sparse ones, so an index into
// the result equals the position in the content.
bool cluster_run_list::expand_clusters(std::vector<ulong64>& clusters) const {
  clusters.clear();
  if (!is_valid()) return false;
  ulong64 total = 0;
  for (const cluster_span& s : m_spans) {
    // The sum is checked before anything is reserved. total never exceeds the maximum, so the
    // subtraction cannot wrap.
    if (s.count() > EXPAND_CLUSTERS_MAX - total) return false;
    total += s.count();
  }
  clusters.reserve(total);
  for (const cluster_span& s : m_spans)
    for (ulong64 i = 0; i < s.count(); ++i) clusters.push_back(s.sparse() ? CLUSTER_NO_OFFSET : s.start + i);
  return !clusters.empty();
}

// Cuts one range out of every span it overlaps, which may shorten, split or drop a span. Cutting
// 105/3 from 100/10 leaves 100/5 and 108/2. Sparse spans and spans of unknown length pass through
// unchanged. The result tells whether anything was cut, except that an empty cut returns true.
bool cluster_run_list::remove_run(cluster_run_list& list, const cluster_span& cut) {
  ulong64 n = cut.count();
  if (n == 0) return true;
  ulong64 lo = cut.start, hi = cut.start + n;  // [lo, hi)
  // A range that wraps is taken to reach the end of the number space.
  if (hi < lo) hi = ~ulong64(0);
  bool changed = false;
  std::vector<cluster_span> out;
  out.reserve(list.m_spans.size() + 1);
  for (const cluster_span& s : list.m_spans) {
    ulong64 a = s.start, b = s.start + s.count();
    if (s.sparse() || s.count_flags == CLUSTER_SPAN_UNKNOWN_LENGTH || b <= lo || a >= hi) {
      out.push_back(s);
      continue;
    }
    changed = true;
    if (a < lo) out.push_back({a, (lo - a) | s.flags()});
    if (b > hi) out.push_back({hi, (b - hi) | s.flags()});
  }
  list.m_spans.swap(out);
  return changed;
}

// Sparse spans of other are skipped: their start is no real cluster, and cutting there would
// remove clusters that are in use. list and other must be different objects, since remove_run
// replaces the spans of list while this loop walks those of other.
bool cluster_run_list::subtract(cluster_run_list& list, const cluster_run_list& other) {
  for (const cluster_span& s : other.m_spans)
    if (!s.sparse()) remove_run(list, s);
  return true;
}

// Writes start/count per span, with the byte offset in front on request. Run 16/4 with 4096-byte
// clusters and volume offset 0 prints as 65536-16/4, or 0x10000-0x10/0x04 in hex.
void cluster_run_list::print_runs(std::ostream& out, const std::string& separator, bool with_offsets, bool hex) const {
  if (m_cluster_size == 0) return;
  if (m_spans.empty()) {
    out << "no clusters";
    return;
  }
  auto num = [hex](ulong64 v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, hex ? "0x%02" PRIx64 : "%" PRIu64, v);
    return std::string(buf);
  };
  for (size_t i = 0; i < m_spans.size(); ++i) {
    const cluster_span& s = m_spans[i];
    if (i) out << separator;
    if (with_offsets) out << (s.sparse() ? std::string("sparse") : num(cluster_to_offset(s.start))) << "-";
    out << num(s.start) << "/" << num(s.count());
  }
  if (m_unbacked) out << " [total clusters not backed by size of content (guess)]";
}

// Splits an allocation table into free and bad runs. One bit per entry is a bitmap in which a
// clear bit means free, and it yields no bad runs; 16 and 32 bits are FAT entries, where 0 means
// free. Any other width gives false, as does a table with neither kind of run.
bool runs_from_bitmap(cluster_run_list& free_runs, cluster_run_list& bad_runs, const std::vector<byte>& table,
                      uint32 bits_per_entry, ulong64 volume_offset, uint32 cluster_size, uint32 sector_size,
                      ulong64 limit) {
  free_runs.m_spans.clear();
  bad_runs.m_spans.clear();
  if (table.empty()) return false;
  std::vector<ulong64> pend_free, pend_bad;
  pend_free.reserve(4096);
  // Where a flush happens does not change the runs, because append_clusters splits at gaps and
  // append_run joins a continued stretch.
  auto flush = [](cluster_run_list& l, std::vector<ulong64>& p) {
    if (!p.empty()) l.append_clusters(p);
    p.clear();
  };
  if (bits_per_entry == 1) {
    free_runs.set_geometry(volume_offset, cluster_size, sector_size);
    bad_runs.set_geometry(volume_offset, cluster_size, sector_size);
    ulong64 c = 0;
    for (size_t i = 0; i < table.size() && c < limit; ++i) {
      for (int k = 0; k < 8 && c < limit; ++k, ++c) {
        // The lowest bit is the first cluster: a first byte of 0xF1 has bits 1 to 3 clear and
        // gives the free run 1/3.
        if ((table[i] >> k) & 1) {
          flush(free_runs, pend_free);
        } else {
          pend_free.push_back(c);
          // Long free stretches go out in pieces; they merge on append.
          if (pend_free.size() >= 4096) flush(free_runs, pend_free);
        }
      }
    }
  } else if (bits_per_entry == 16 || bits_per_entry == 32) {
    // A partial entry at the end of the table is dropped. A limit of 2^32 or more is not applied,
    // and the table size alone bounds the loop.
    ulong64 entries = table.size() / (bits_per_entry / 8);
    if (limit < (ulong64(1) << 32) && entries > limit) entries = limit;
    free_runs.set_geometry(volume_offset, cluster_size, sector_size);
    bad_runs.set_geometry(volume_offset, cluster_size, sector_size);
    const uint32 bad_mark = bits_per_entry == 16 ? 0xFFF7 : 0x0FFFFFF7;
    for (ulong64 i = 0; i < entries; ++i) {
      const byte* p = table.data() + i * (bits_per_entry / 8);
      uint32 v = bits_per_entry == 16 ? uint32(le16_at(p)) : le32_at(p);
      if (v == 0) {
        flush(bad_runs, pend_bad);
        pend_free.push_back(i);
        if (pend_free.size() >= 4096) flush(free_runs, pend_free);
      } else if (v == bad_mark) {
        flush(free_runs, pend_free);
        pend_bad.push_back(i);
      } else {
        flush(free_runs, pend_free);
        flush(bad_runs, pend_bad);
      }
    }
  }
  flush(free_runs, pend_free);
  flush(bad_runs, pend_bad);
  return !free_runs.m_spans.empty() || !bad_runs.m_spans.empty();
}

// FAT32 data begins with cluster 2, so the origin lies two clusters before it and
// cluster_to_offset works without a special case. With data at 1000000 and 4096-byte clusters the
// origin is 991808, and cluster 2 lands on 1000000 again.
ulong64 fat32_cluster_origin(const FAT32_BOOT& boot, ulong64 volume_offset) {
  return volume_offset + boot.data_start() - 2 * ulong64(boot.sectors_per_cluster()) * boot.bytes_per_sector();
}

bool fat32_chain_runs(const FAT32_BOOT& boot, cluster_run_list& list, uint32 first, ulong64 size, const uint32* fat,
                      uint32 fat_bytes, ulong64 volume_offset) {
  list.m_spans.clear();
  // Only geometry that is still 0 is filled in. A volume offset set by the caller is kept, so it
  // must already be the origin of cluster 0. The sector size is left alone.
  if (list.m_cluster_size == 0) list.m_cluster_size = boot.cluster_size();
  if (list.m_volume_offset == 0) list.m_volume_offset = fat32_cluster_origin(boot, volume_offset);
  ulong64 entries = fat_bytes / 4;
  // entries >= 2 comes before the subtraction, which would wrap on a smaller table.
  if (first > 1 && fat && list.m_cluster_size != 0 && fat_bytes >= list.m_cluster_size && entries >= 2 &&
      first <= entries - 2) {
    // The size rounds up to whole clusters, so 10000 bytes at 4096 allow 3. A size of 0 follows
    // the chain to its end.
    ulong64 limit = size ? div_round_up64(size, list.m_cluster_size) : ~ulong64(0);
    std::vector<bool> taken(entries, false);
    ulong64 count = 0;
    uint32 value = first;
    // 0x0FFFFFF7 (bad) to 0x0FFFFFFF end a chain, as do the reserved
    // clusters 0 and 1 and any cluster already taken (a loop).
    while (value >= 2 && value < 0x0FFFFFF7 && value < entries && count < limit && !taken[value]) {
      taken[value] = true;
      // Neighbours merge as the chain is followed: 5, 6, 9 becomes 5/2 and 9/1.
      list.append_cluster(value);
      ++count;
      value = fat[value];
    }
  }
  list.m_unbacked = false;
  // A chain that ends before size is covered still succeeds; a caller that needs it all must
  // compare total_bytes.
  return list.total_clusters() > 0;
}
