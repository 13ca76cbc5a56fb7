// path_filter: one entry of the engines' "-filter" and "-filter_skip" lists.
#pragma once

#include <string>

#include "util/byte_array.h"
#include "util/jx_types.h"

struct path_filter {
  uint32 m_path_len = 0;   // 0: not restricted to a directory
  std::wstring m_path;     // lower-cased directory text
  std::wstring m_item;     // the item as written, lower-cased
  std::wstring m_name;     // name pattern, '*' removed
  std::wstring m_stream;   // stream pattern, '*' removed
  byte_array m_signature;  // content bytes at m_signature_offset
  ulong64 m_signature_offset = 0;
  bool m_anchored = false;
  bool m_any_name = false;
  bool m_name_lead_star = false;
  bool m_name_trail_star = false;
  bool m_has_stream = false;
  bool m_any_stream = false;
  bool m_stream_lead_star = false;
  bool m_stream_trail_star = false;

  void reset();
};
