// Walking the attributes of a fixed-up MFT record and the entries of an
// $ATTRIBUTE_LIST value. Every step is bounded: an attribute must lie whole
// inside the record's used bytes (and the caller's bound), its header must
// fit its own length and its name and resident value must lie inside it.
// A walk stops (false) at the end marker or at the first unsound attribute.
#pragma once

#include <string>
#include <vector>

#include "util/jx_types.h"

enum : uint32 {
  ATTR_END = 0xFFFFFFFFu,
  ATTR_STANDARD_INFORMATION = 0x10,
  ATTR_ATTRIBUTE_LIST = 0x20,
  ATTR_FILE_NAME = 0x30,
  ATTR_OBJECT_ID = 0x40,
  ATTR_SECURITY_DESCRIPTOR = 0x50,
  ATTR_VOLUME_NAME = 0x60,
  ATTR_VOLUME_INFORMATION = 0x70,
  ATTR_DATA = 0x80,
  ATTR_INDEX_ROOT = 0x90,
  ATTR_INDEX_ALLOCATION = 0xA0,
  ATTR_BITMAP = 0xB0,
  ATTR_REPARSE_POINT = 0xC0,
  ATTR_LOGGED_UTILITY_STREAM = 0x100,
  ATTR_RESIDENT_HEADER = 24,
  ATTR_NONRESIDENT_HEADER = 64,
  ATTR_LIST_ENTRY_HEADER = 26,
};

// The fields of one attribute header, read after its bounds were checked.
struct attribute_view {
  const byte* m_ptr = nullptr;
  uint32 m_type = 0;
  uint32 m_length = 0;
  bool m_non_resident = false;
  uint32 m_name_length = 0;  // UTF-16 units
  uint32 m_name_offset = 0;
  uint32 m_flags = 0;
  uint32 m_instance = 0;
  // resident
  uint32 m_value_length = 0;
  uint32 m_value_offset = 0;
  uint32 m_indexed = 0;
  // non-resident
  ulong64 m_lowest_vcn = 0;
  ulong64 m_highest_vcn = 0;
  uint32 m_pairs_offset = 0;
  uint32 m_unit_exponent = 0;
  ulong64 m_allocated_size = 0;
  ulong64 m_data_size = 0;
  ulong64 m_initialized_size = 0;
  ulong64 m_compressed_size = 0;

  const byte* value() const { return m_ptr + m_value_offset; }
  const byte* pairs() const { return m_ptr + m_pairs_offset; }
  uint32 pairs_length() const { return m_length - m_pairs_offset; }
  std::wstring wide_name() const;
  std::string name() const;  // UTF-8
  bool named() const { return m_name_length != 0; }
};

// Reads and checks the attribute at attr, of which avail bytes are readable.
// False for an end marker, a length of 0 or beyond avail, a header that does
// not fit, or a name, value or mapping-pairs offset outside the attribute.
bool read_attribute_view(const byte* attr, uint32 avail, attribute_view& out);

// The bytes of a record an attribute walk may touch: its used size (header
// field at 0x18) cut to bound; 0 when the header is not readable.
uint32 record_walk_limit(const byte* record, uint32 bound);

// Positions the cursor on the first attribute of a type. bound is the size
// of the record buffer (the MFT record size).
bool find_attribute(const byte* record, uint32 type, const byte*& cursor, uint32 bound);
// From the cursor (tested first) on; record and bound delimit the walk.
bool find_attribute_from(const byte* record, const byte*& cursor, uint32 type, uint32 bound);
// The next attribute after the cursor.
bool next_attribute(const byte* record, const byte*& cursor, uint32 bound);
// Type and name must both match (name compared whole, length included); an
// empty name matches unnamed attributes only.
bool find_named_attribute(const byte* record, uint32 type, const byte*& cursor, const std::vector<ushort16>& name,
                          uint32 bound);
bool find_named_attribute_next(const byte* record, const byte*& cursor, uint32 type, const std::vector<ushort16>& name,
                               uint32 bound);

// count little-endian UTF-16 units at p as wide text.
std::wstring wide_from_le_units(const byte* p, uint32 count);

// Attribute-list entries: cursor on an entry, remaining the bytes left.
struct attr_list_view {
  uint32 m_type = 0;
  uint32 m_length = 0;
  uint32 m_name_length = 0;
  uint32 m_name_offset = 0;
  ulong64 m_start_vcn = 0;
  ulong64 m_reference = 0;  // 48-bit entry | sequence << 48
  uint32 m_instance = 0;
  ulong64 entry() const { return m_reference & 0xFFFFFFFFFFFFull; }
  uint32 sequence() const { return uint32(m_reference >> 48); }
};
bool read_attr_list_entry(const byte* entry, long64 remaining, attr_list_view& out);
bool find_named_list_entry(const byte*& cursor, long64& remaining, uint32 type, const std::vector<ushort16>& name);
