/*
 * Finds attributes by type and name in a record, and entries in an attribute list. The record
 * searches keep no state between calls: each builds an attribute_iter from the record, and where a
 * search resumes, from the caller's cursor, which is written only on success. Since a resumed
 * search tests the cursor's own attribute first, callers step past a match with next_attribute
 * before searching on. The list search instead moves the caller's cursor and remaining count as it
 * goes.
 */
#include "ntfs/attribute_walk.h"

#include "fileio/text_conversions.h"
#include "util/le_bytes.h"
#include "util/utf16_text.h"

namespace {

bool name_matches(byte_span name, uint32 units, const std::vector<ushort16>& want) {
  const uint32 n = static_cast<uint32>(utf16_vector_length(want));
  // Comparing lengths first keeps a prefix from matching: 4 wanted units never match a 5-unit
  // name. The units are then compared exactly, so case counts.
  if (units != n || !name.has(0, 2ull * n)) return false;
  for (uint32 i = 0; i < n; ++i)
    if (name.u16(2 * i) != want[i]) return false;
  return true;
}

// The first attribute at or after the iterator's position that passes test.
// The walkers stop, as read_attribute_view does, at an attribute whose
// mapping-pairs offset lies past its length.
template <typename Test>
bool seek(attribute_iter& it, const byte*& cursor, Test test) {
  for (; it.valid() && it->m_pairs_sound; it.next()) {
    if (test(it.view())) {
      cursor = it.cursor();
      return true;
    }
  }
  return false;
}

}  // namespace

std::wstring wide_from_units(byte_span p, uint32 count) {
  std::wstring out;
  // All units must fit or the text stays empty; a partial name is not returned.
  if (p.has(0, 2ull * count)) assign_wide_from_le_units(out, p.first(2ull * count));
  return out;
}

std::wstring wide_from_le_units(const byte* p, uint32 count) {
  return wide_from_units(byte_span(p, 2ull * count), count);
}

bool read_attribute_view(const byte* a, uint32 avail, attribute_view& v) {
  return read_attribute_view(byte_span(a, avail), v);
}

bool find_attribute_from(const byte* record, const byte*& cursor, uint32 type, uint32 bound) {
  attribute_iter it(record, bound, cursor);
  return seek(it, cursor, [type](const attribute_view& v) { return v.m_type == type; });
}

bool find_attribute(const byte* record, uint32 type, const byte*& cursor, uint32 bound) {
  // The incoming cursor is not read here, so it may be unset.
  attribute_iter it(record, bound);
  return seek(it, cursor, [type](const attribute_view& v) { return v.m_type == type; });
}

bool next_attribute(const byte* record, const byte*& cursor, uint32 bound) {
  attribute_iter it(record, bound, cursor);
  // The step relies on the current attribute's length, so that one must be sound too. At the end
  // the cursor stays on the last attribute, and only the result tells the caller to stop.
  if (!it.valid() || !it->m_pairs_sound) return false;
  it.next();
  if (!it.valid() || !it->m_pairs_sound) return false;
  cursor = it.cursor();
  return true;
}

bool find_named_attribute_next(const byte* record, const byte*& cursor, uint32 type, const std::vector<ushort16>& name,
                               uint32 bound) {
  attribute_iter it(record, bound, cursor);
  return seek(it, cursor, [&](const attribute_view& v) {
    return v.m_type == type && name_matches(v.name_span(), v.m_name_length, name);
  });
}

bool find_named_attribute(const byte* record, uint32 type, const byte*& cursor, const std::vector<ushort16>& name,
                          uint32 bound) {
  attribute_iter it(record, bound);
  return seek(it, cursor, [&](const attribute_view& v) {
    return v.m_type == type && name_matches(v.name_span(), v.m_name_length, name);
  });
}

bool read_attr_list_entry(const byte* e, long64 remaining, attr_list_view& out) {
  // A negative count would become a huge size_t and lift the bound on the entry.
  if (remaining < 0) remaining = 0;
  return parse_attr_list_entry(byte_span(e, size_t(remaining)), out);
}

bool find_named_list_entry(const byte*& cursor, long64& remaining, uint32 type, const std::vector<ushort16>& name) {
  attr_list_view le;
  while (remaining > 0) {
    if (!read_attr_list_entry(cursor, remaining, le)) {
      // Zeroing the count makes a further call return false at once, while the cursor stays on the
      // bad entry.
      remaining = 0;
      return false;
    }
    if (le.m_type == type && name_matches(le.name_span(), le.m_name_length, name)) return true;
    // Both move by the same amount, so cursor plus remaining keeps pointing at the list's end.
    cursor += le.m_length;
    remaining -= le.m_length;
  }
  return false;
}

bool attribute_stored_size(byte_span a, ulong64& size) {
  uint32 length = 0;
  if (!a.has(0, ATTR_RESIDENT_HEADER)) return false;
  // The 24 bytes checked above do not reach this field, which ends at byte 48, so the read's own
  // result decides.
  if (a.u8(ATTR_H_NON_RESIDENT) != 0) return a.read_u64(ATTR_H_ALLOCATED_SIZE, size);
  if (!a.read_u32(ATTR_H_VALUE_LENGTH, length)) return false;
  size = length;
  return true;
}

bool attribute_stored_size(const byte* a, uint32 attr_len, ulong64& size) {
  return attribute_stored_size(byte_span(a, attr_len), size);
}
