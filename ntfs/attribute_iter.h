// The attribute header of an MFT record and the walk over a record's
// attributes. Every header is read through a byte_span that ends where the
// attribute (or the record's used bytes) ends: an attribute must lie whole
// inside the record's used size and the buffer, its header must fit its own
// length, and its name, resident value and mapping pairs must lie inside it.
#pragma once

#include <string>

#include "util/byte_span.h"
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

// Attribute header fields (offsets from the attribute's first byte).
enum : uint32 {
  ATTR_H_TYPE = 0x00,
  ATTR_H_LENGTH = 0x04,
  ATTR_H_NON_RESIDENT = 0x08,
  ATTR_H_NAME_LENGTH = 0x09,  // UTF-16 units
  ATTR_H_NAME_OFFSET = 0x0A,
  ATTR_H_FLAGS = 0x0C,
  ATTR_H_INSTANCE = 0x0E,
  // resident
  ATTR_H_VALUE_LENGTH = 0x10,
  ATTR_H_VALUE_OFFSET = 0x14,
  ATTR_H_INDEXED = 0x16,
  // non-resident
  ATTR_H_LOWEST_VCN = 0x10,
  ATTR_H_HIGHEST_VCN = 0x18,
  ATTR_H_PAIRS_OFFSET = 0x20,
  ATTR_H_UNIT_EXPONENT = 0x22,
  ATTR_H_ALLOCATED_SIZE = 0x28,
  ATTR_H_DATA_SIZE = 0x30,
  ATTR_H_INITIALIZED_SIZE = 0x38,
  ATTR_H_COMPRESSED_SIZE = 0x40,
  ATTR_H_COMPRESSED_HEADER = 72,  // non-resident header with a compressed size
};

// The fields of one attribute header, read after its bounds were checked.
// Every field is set by clear(), which the constructor calls: a view is
// made for each attribute of every record a walk reads, and field-by-field
// stores cost far less there than the block fill default member values
// compile to.
struct attribute_view {
  const byte* m_ptr;
  byte_span m_bytes;  // the attribute's m_length bytes
  uint32 m_type;
  uint32 m_length;
  bool m_non_resident;
  uint32 m_name_length;  // UTF-16 units
  uint32 m_name_offset;
  uint32 m_flags;
  uint32 m_instance;
  // resident
  uint32 m_value_length;
  uint32 m_value_offset;
  uint32 m_indexed;
  // non-resident
  ulong64 m_lowest_vcn;
  ulong64 m_highest_vcn;
  uint32 m_pairs_offset;
  uint32 m_unit_exponent;
  ulong64 m_allocated_size;
  ulong64 m_data_size;
  ulong64 m_initialized_size;
  ulong64 m_compressed_size;
  // false for a non-resident attribute whose mapping-pairs offset lies past
  // its length (the header's sizes are still sound).
  bool m_pairs_sound;

  attribute_view() { clear(); }
  // Every field back to nothing (0, empty, false; m_pairs_sound true).
  void clear() {
    m_ptr = nullptr;
    m_bytes = byte_span();
    m_type = m_length = 0;
    m_non_resident = false;
    m_name_length = m_name_offset = m_flags = m_instance = 0;
    m_value_length = m_value_offset = m_indexed = 0;
    m_lowest_vcn = m_highest_vcn = 0;
    m_pairs_offset = m_unit_exponent = 0;
    m_allocated_size = m_data_size = m_initialized_size = m_compressed_size = 0;
    m_pairs_sound = true;
  }

  const byte* value() const { return m_ptr + m_value_offset; }
  const byte* pairs() const { return m_ptr + m_pairs_offset; }
  uint32 pairs_length() const { return m_pairs_sound ? m_length - m_pairs_offset : 0; }
  // The resident value, the mapping pairs and the name as views inside the
  // attribute (empty when absent or unsound).
  byte_span value_span() const;
  byte_span pairs_span() const;
  byte_span name_span() const;
  std::wstring wide_name() const;
  std::string name() const;  // UTF-8
  bool named() const { return m_name_length != 0; }
  // The stream's logical size: a resident value's length; for a
  // non-resident one the larger of the data size and the initialized size.
  ulong64 logical_size() const {
    if (!m_non_resident) return m_value_length;
    return m_data_size > m_initialized_size ? m_data_size : m_initialized_size;
  }
};

// Reads the attribute header at the start of attr (a view that ends where the
// attribute may end). False for an end marker, a length below the resident
// header or beyond the view, a non-resident header that does not fit, or a
// name or resident value outside the attribute. A mapping-pairs offset past
// the attribute is kept as m_pairs_sound = false.
bool read_attribute_header(byte_span attr, attribute_view& out);
// The same, and also false for a mapping-pairs offset past the attribute.
bool read_attribute_view(byte_span attr, attribute_view& out);
// The logical size of an attribute kept whole (a copy taken from a record):
// its view's logical_size(); of a copy whose header does not read, the size
// fields it holds (0 for those it does not).
ulong64 attribute_copy_size(byte_span attr);

// The bytes of a record an attribute walk may touch: its used size (header
// field at 0x18) cut to bound; 0 when the header is not readable.
uint32 record_walk_limit(const byte* record, uint32 bound);

// Walks the attributes of a fixed-up record buffer of bound readable bytes,
// inside the record's used size. The walk ends at the end marker, at the
// used size or at the first unsound attribute.
class attribute_iter {
 public:
  // From the record's first attribute.
  attribute_iter(const byte* record, uint32 bound);
  // From the attribute at cursor (a pointer into the record).
  attribute_iter(const byte* record, uint32 bound, const byte* cursor);

  bool valid() const { return m_valid; }
  const attribute_view& view() const { return m_view; }
  const attribute_view* operator->() const { return &m_view; }
  const byte* cursor() const { return m_walk.data() + m_offset; }
  uint32 offset() const { return m_offset; }
  void next();
  // After the walk: true when it stopped at an attribute that is neither the
  // end marker nor cut off by the used size (a corrupt header).
  bool stopped_unsound() const { return m_unsound; }

 private:
  void load();
  byte_span m_walk;  // the record's first record_walk_limit bytes
  uint32 m_offset = 0;
  attribute_view m_view;
  bool m_valid = false;
  bool m_unsound = false;
};
