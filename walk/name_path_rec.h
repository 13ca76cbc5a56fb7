// The value of an entry's parent-path map: the parent reference as two
// 32-bit words, the parent's path (filled by a walk's path resolution, with
// whether it lies under one of the walk's folder targets) and the name held
// under that parent.
#pragma once

#include <string>

#include "util/jx_types.h"

struct name_path_rec {
  uint32 m_ref_low = 0;   // bits 0-31 of the entry number
  uint32 m_ref_high = 0;  // bits 32-47 of the entry number, sequence << 16
  std::wstring m_path;
  std::wstring m_name;
  bool m_under_folder = false;
  uint32 m_folder = 0;  // 1 + the index of the first of those targets

  name_path_rec() = default;
  name_path_rec(ulong64 reference, const std::wstring& path, const std::wstring& name)
      : m_ref_low(uint32(reference)), m_ref_high(uint32(reference >> 32)), m_path(path), m_name(name) {}
  ulong64 reference() const { return ulong64(m_ref_high) << 32 | m_ref_low; }
};

// Both words 0, both texts empty.
inline void name_path_rec_reset(name_path_rec& rec) { rec = name_path_rec(); }
