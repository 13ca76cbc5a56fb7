// Stand-ins for the disk layer's cluster run table element and run list
// until the disk layer provides them; only the members the data-run code
// uses. Remove this file when the disk headers are there.
#pragma once

#include <vector>

#include "util/jx_types.h"

struct cluster_run {
  ulong64 lcn = 0;
  ulong64 vcn = 0;
  byte sparse = 0;
  uint32 count = 0;

  void set(ulong64 l, ulong64 v, bool s) {
    lcn = l;
    vcn = v;
    sparse = s ? 1 : 0;
  }
  void set_with_count(ulong64 l, ulong64 v, uint32 c, bool s) {
    set(l, v, s);
    count = c;
  }
};

struct cluster_span {
  ulong64 start = 0;
  ulong64 count_flags = 0;  // bits 0-59 count, bit 60 sparse
};

class cluster_run_list {
 public:
  static constexpr ulong64 COUNT_MASK = (1ull << 60) - 1;
  static constexpr ulong64 SPARSE_FLAG = 1ull << 60;

  ulong64 m_volume_offset = 0;
  uint32 m_sector_size = 0;
  uint32 m_cluster_size = 0;
  std::vector<cluster_span> m_spans;
  bool m_unbacked = false;

  void reset() {
    m_volume_offset = 0;
    m_sector_size = 0;
    m_cluster_size = 0;
    m_spans.clear();
    m_unbacked = false;
  }
  void set_geometry(ulong64 volume_offset, uint32 cluster_size, uint32 sector_size) {
    reset();
    m_volume_offset = volume_offset;
    m_cluster_size = cluster_size;
    m_sector_size = sector_size;
  }
  bool append_run(ulong64 start, ulong64 count) {
    if (m_cluster_size == 0) return false;
    if (!m_spans.empty() && start != 0 && !(m_spans.back().count_flags & SPARSE_FLAG)) {
      cluster_span& last = m_spans.back();
      ulong64 last_count = last.count_flags & COUNT_MASK;
      if (start == last.start + last_count && last_count + count < (1ull << 32)) {
        last.count_flags = (last.count_flags & ~COUNT_MASK) | (last_count + count);
        return true;
      }
    }
    m_spans.push_back(cluster_span{start, count});
    return true;
  }
  bool append_sparse_run(ulong64 count) {
    if (m_cluster_size == 0 || count == 0) return false;
    m_spans.push_back(cluster_span{0, (count & COUNT_MASK) | SPARSE_FLAG});
    return true;
  }
};
