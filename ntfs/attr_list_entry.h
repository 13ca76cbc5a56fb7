// One entry of an $ATTRIBUTE_LIST value: which attribute (type, name,
// instance) of which record holds the piece that starts at a VCN.
#pragma once

#include <string>

#include "util/byte_span.h"
#include "util/jx_types.h"

// $ATTRIBUTE_LIST entry fields.
enum : uint32 {
  LIST_ENTRY_TYPE = 0,
  LIST_ENTRY_LENGTH = 4,  // u16
  LIST_ENTRY_NAME_LENGTH = 6,
  LIST_ENTRY_NAME_OFFSET = 7,
  LIST_ENTRY_START_VCN = 8,
  LIST_ENTRY_REFERENCE = 16,
  LIST_ENTRY_INSTANCE = 24,
  LIST_ENTRY_FIXED = 26,
};

struct attr_list_view {
  uint32 m_type = 0;
  uint32 m_length = 0;
  uint32 m_name_length = 0;  // UTF-16 units
  uint32 m_name_offset = 0;
  ulong64 m_start_vcn = 0;
  ulong64 m_reference = 0;  // 48-bit entry | sequence << 48
  uint32 m_instance = 0;
  byte_span m_bytes;  // the entry's m_length bytes
  ulong64 entry() const { return m_reference & 0xFFFFFFFFFFFFull; }
  uint32 sequence() const { return uint32(m_reference >> 48); }
  byte_span name_span() const;
  std::wstring wide_name() const;
};

// Reads the entry at the start of list. False for an end marker, fewer than
// the fixed 26 bytes, a length below that or beyond the view, or a name
// outside the entry.
bool parse_attr_list_entry(byte_span list, attr_list_view& out);
