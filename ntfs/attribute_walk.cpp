#include "ntfs/attribute_walk.h"

#include <cstring>

#include "util/le_bytes.h"
#include "fileio/text_conversions.h"
#include "ntfs/mft_record.h"
#include "util/utf16_text.h"

namespace {

bool name_matches(const byte* name, uint32 units, const std::vector<ushort16>& want) {
  const uint32 n = static_cast<uint32>(utf16_vector_length(want));
  if (units != n) return false;
  for (uint32 i = 0; i < n; ++i)
    if (le16_at(name + 2 * i) != want[i]) return false;
  return true;
}

}  // namespace

std::wstring wide_from_le_units(const byte* p, uint32 count) {
  std::vector<ushort16> units(count);
  for (uint32 i = 0; i < count; ++i) units[i] = le16_at(p + 2 * i);
  std::wstring out;
  assign_wide_from_utf16(out, units);
  return out;
}

std::wstring attribute_view::wide_name() const { return wide_from_le_units(m_ptr + m_name_offset, m_name_length); }

std::string attribute_view::name() const { return wide_to_utf8(wide_name()); }

bool read_attribute_view(const byte* a, uint32 avail, attribute_view& v) {
  v = attribute_view();
  if (!a || avail < 8) return false;
  v.m_type = le32_at(a);
  if (v.m_type == ATTR_END) return false;
  v.m_length = le32_at(a + 4);
  if (v.m_length < ATTR_RESIDENT_HEADER || v.m_length > avail || avail < 16) return false;
  v.m_ptr = a;
  v.m_non_resident = a[8] != 0;
  v.m_name_length = a[9];
  v.m_name_offset = le16_at(a + 10);
  v.m_flags = le16_at(a + 12);
  v.m_instance = le16_at(a + 14);
  if (v.m_name_length && ulong64(v.m_name_offset) + 2ull * v.m_name_length > v.m_length) return false;
  if (!v.m_non_resident) {
    v.m_value_length = le32_at(a + 16);
    v.m_value_offset = le16_at(a + 20);
    v.m_indexed = a[22];
    if (ulong64(v.m_value_offset) + v.m_value_length > v.m_length) return false;
    return true;
  }
  if (v.m_length < ATTR_NONRESIDENT_HEADER) return false;
  v.m_lowest_vcn = le64_at(a + 16);
  v.m_highest_vcn = le64_at(a + 24);
  v.m_pairs_offset = le16_at(a + 32);
  v.m_unit_exponent = a[34];
  v.m_allocated_size = le64_at(a + 40);
  v.m_data_size = le64_at(a + 48);
  v.m_initialized_size = le64_at(a + 56);
  if (v.m_length >= 72) v.m_compressed_size = le64_at(a + 64);
  if (v.m_pairs_offset > v.m_length) return false;
  return true;
}

uint32 record_walk_limit(const byte* r, uint32 bound) {
  if (!r || bound < 0x18 + 4) return 0;
  uint32 used = le32_at(r + MFT_REC_USED);
  return used < bound ? used : bound;
}

namespace {

// Checks the attribute at cursor against the record limit.
bool view_at(const byte* record, const byte* cursor, uint32 bound, attribute_view& v) {
  uint32 limit = record_walk_limit(record, bound);
  if (!cursor || cursor < record) return false;
  size_t pos = size_t(cursor - record);
  if (pos + 8 > limit) return false;
  return read_attribute_view(cursor, uint32(limit - pos), v);
}

}  // namespace

bool find_attribute_from(const byte* record, const byte*& cursor, uint32 type, uint32 bound) {
  attribute_view v;
  const byte* c = cursor;
  while (view_at(record, c, bound, v)) {
    if (v.m_type == type) {
      cursor = c;
      return true;
    }
    c += v.m_length;
  }
  return false;
}

bool find_attribute(const byte* record, uint32 type, const byte*& cursor, uint32 bound) {
  if (!record || bound < 0x18 + 4) return false;
  cursor = record + le16_at(record + MFT_REC_FIRST_ATTR);
  return find_attribute_from(record, cursor, type, bound);
}

bool next_attribute(const byte* record, const byte*& cursor, uint32 bound) {
  attribute_view v;
  if (!view_at(record, cursor, bound, v)) return false;
  const byte* c = cursor + v.m_length;
  if (!view_at(record, c, bound, v)) return false;
  cursor = c;
  return true;
}

bool find_named_attribute_next(const byte* record, const byte*& cursor, uint32 type, const std::vector<ushort16>& name,
                               uint32 bound) {
  attribute_view v;
  const byte* c = cursor;
  while (view_at(record, c, bound, v)) {
    if (v.m_type == type && name_matches(v.m_ptr + v.m_name_offset, v.m_name_length, name)) {
      cursor = c;
      return true;
    }
    c += v.m_length;
  }
  return false;
}

bool find_named_attribute(const byte* record, uint32 type, const byte*& cursor, const std::vector<ushort16>& name,
                          uint32 bound) {
  if (!record || bound < 0x18 + 4) return false;
  cursor = record + le16_at(record + MFT_REC_FIRST_ATTR);
  return find_named_attribute_next(record, cursor, type, name, bound);
}

bool read_attr_list_entry(const byte* e, long64 remaining, attr_list_view& out) {
  out = attr_list_view();
  if (!e || remaining < ATTR_LIST_ENTRY_HEADER) return false;
  out.m_type = le32_at(e);
  if (out.m_type == ATTR_END) return false;
  out.m_length = le16_at(e + 4);
  out.m_name_length = e[6];
  out.m_name_offset = e[7];
  if (out.m_length < ATTR_LIST_ENTRY_HEADER || out.m_length > remaining) return false;
  if (out.m_name_length && out.m_name_offset + 2u * out.m_name_length > out.m_length) return false;
  out.m_start_vcn = le64_at(e + 8);
  out.m_reference = le64_at(e + 16);
  out.m_instance = le16_at(e + 24);
  return true;
}

bool find_named_list_entry(const byte*& cursor, long64& remaining, uint32 type, const std::vector<ushort16>& name) {
  attr_list_view le;
  while (remaining > 0) {
    if (!read_attr_list_entry(cursor, remaining, le)) {
      remaining = 0;
      return false;
    }
    if (le.m_type == type && name_matches(cursor + le.m_name_offset, le.m_name_length, name)) return true;
    cursor += le.m_length;
    remaining -= le.m_length;
  }
  return false;
}
