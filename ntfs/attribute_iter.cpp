/*
 * Decodes attribute headers into bounded views and steps through a record's attributes.
 * read_attribute_header first narrows its span to the attribute's own length, so the name and a
 * resident value are checked against the attribute and not the whole record. attribute_iter holds
 * one such view at a time and advances by its length, so a header that does not read ends the
 * walk.
 */
#include "ntfs/attribute_iter.h"

#include <algorithm>

#include "fileio/text_conversions.h"
#include "ntfs/attribute_walk.h"
#include "ntfs/mft_record.h"

byte_span attribute_view::value_span() const {
  byte_span s;
  if (!m_non_resident) m_bytes.sub(m_value_offset, m_value_length, s);
  return s;
}

byte_span attribute_view::pairs_span() const {
  // The residency test is needed as well, because m_pairs_sound stays true for resident
  // attributes.
  return m_non_resident && m_pairs_sound ? m_bytes.from(m_pairs_offset) : byte_span();
}

byte_span attribute_view::name_span() const {
  byte_span s;
  m_bytes.sub(m_name_offset, 2ull * m_name_length, s);
  return s;
}

std::wstring attribute_view::wide_name() const { return wide_from_units(name_span(), m_name_length); }

std::string attribute_view::name() const { return wide_to_utf8(wide_name()); }

ulong64 attribute_copy_size(byte_span a) {
  attribute_view v;
  if (read_attribute_header(a, v)) return v.logical_size();
  // The failed read may have left v half filled, so the sizes come straight from the bytes.
  if (a.u8(ATTR_H_NON_RESIDENT) == 0) return a.u32(ATTR_H_VALUE_LENGTH);
  return std::max(a.u64(ATTR_H_DATA_SIZE), a.u64(ATTR_H_INITIALIZED_SIZE));
}

bool read_attribute_header(byte_span a, attribute_view& v) {
  v.clear();
  uint32 type = 0, length = 0;
  if (!a.read_u32(ATTR_H_TYPE, type) || type == ATTR_END || !a.read_u32(ATTR_H_LENGTH, length)) return false;
  // The 24-byte minimum also guarantees that next() moves forward; a length of 0 would keep it on
  // the same attribute.
  if (length < ATTR_RESIDENT_HEADER || !a.sub(0, length, v.m_bytes)) return false;
  const byte_span& h = v.m_bytes;
  v.m_ptr = h.data();
  v.m_type = type;
  v.m_length = length;
  v.m_non_resident = h.u8(ATTR_H_NON_RESIDENT) != 0;
  v.m_name_length = h.u8(ATTR_H_NAME_LENGTH);
  v.m_name_offset = h.u16(ATTR_H_NAME_OFFSET);
  v.m_flags = h.u16(ATTR_H_FLAGS);
  v.m_instance = h.u16(ATTR_H_INSTANCE);
  // Four units at offset 64 need bytes 64 to 71, so a length of at least 72. An unnamed
  // attribute's offset is not checked.
  if (v.m_name_length && !h.has(v.m_name_offset, 2ull * v.m_name_length)) return false;
  if (!v.m_non_resident) {
    v.m_value_length = h.u32(ATTR_H_VALUE_LENGTH);
    v.m_value_offset = h.u16(ATTR_H_VALUE_OFFSET);
    v.m_indexed = h.u8(ATTR_H_INDEXED);
    return h.has(v.m_value_offset, v.m_value_length);
  }
  if (length < ATTR_NONRESIDENT_HEADER) return false;
  v.m_lowest_vcn = h.u64(ATTR_H_LOWEST_VCN);
  v.m_highest_vcn = h.u64(ATTR_H_HIGHEST_VCN);
  v.m_pairs_offset = h.u16(ATTR_H_PAIRS_OFFSET);
  v.m_unit_exponent = h.u8(ATTR_H_UNIT_EXPONENT);
  v.m_allocated_size = h.u64(ATTR_H_ALLOCATED_SIZE);
  v.m_data_size = h.u64(ATTR_H_DATA_SIZE);
  v.m_initialized_size = h.u64(ATTR_H_INITIALIZED_SIZE);
  // The field ends at byte 72; in a shorter header the size stays 0 from clear().
  if (length >= ATTR_H_COMPRESSED_HEADER) v.m_compressed_size = h.u64(ATTR_H_COMPRESSED_SIZE);
  v.m_pairs_sound = v.m_pairs_offset <= length;
  return true;
}

bool read_attribute_view(byte_span a, attribute_view& v) {
  if (!read_attribute_header(a, v)) return false;
  if (!v.m_pairs_sound) {
    v.clear();
    return false;
  }
  return true;
}

uint32 record_walk_limit(const byte* r, uint32 bound) {
  byte_span rec(r, bound);
  uint32 used = 0;
  // A used size of 416 in a 1024-byte buffer gives 416; one of 5000 gives 1024.
  if (!rec.has(0, MFT_REC_USED + 4) || !rec.read_u32(MFT_REC_USED, used)) return 0;
  return used < bound ? used : bound;
}

attribute_iter::attribute_iter(const byte* record, uint32 bound) : m_walk(record, record_walk_limit(record, bound)) {
  m_offset = byte_span(record, bound).u16(MFT_REC_FIRST_ATTR);
  load();
}

attribute_iter::attribute_iter(const byte* record, uint32 bound, const byte* cursor)
    : m_walk(record, record_walk_limit(record, bound)) {
  // The order matters: a cursor before the record would turn into a huge size_t in the
  // subtraction.
  if (!record || !cursor || cursor < record || size_t(cursor - record) > m_walk.size()) {
    m_offset = uint32(m_walk.size());
    m_valid = false;
    return;
  }
  m_offset = uint32(cursor - record);
  load();
}

void attribute_iter::load() {
  m_valid = false;
  m_unsound = false;
  // Fewer than 8 bytes cannot hold type and length; this counts as a plain end, not as unsound.
  if (!m_walk.has(m_offset, 8)) return;
  m_valid = read_attribute_header(m_walk.from(m_offset), m_view);
  m_unsound = !m_valid && m_walk.u32(m_offset) != ATTR_END;
}

void attribute_iter::next() {
  if (!m_valid) return;
  m_offset += m_view.m_length;
  load();
}
