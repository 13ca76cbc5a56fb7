/*
 * Checks and decodes a single $ATTRIBUTE_LIST entry, keeping a view of its bytes from which the
 * name is read on request.
 */
#include "ntfs/attr_list_entry.h"

#include "ntfs/attribute_walk.h"

bool parse_attr_list_entry(byte_span e, attr_list_view& out) {
  out = attr_list_view();
  if (e.size() < LIST_ENTRY_FIXED) return false;
  out.m_type = e.u32(LIST_ENTRY_TYPE);
  if (out.m_type == ATTR_END) return false;
  out.m_length = e.u16(LIST_ENTRY_LENGTH);
  out.m_name_length = e.u8(LIST_ENTRY_NAME_LENGTH);
  out.m_name_offset = e.u8(LIST_ENTRY_NAME_OFFSET);
  // m_bytes is cut to the entry's own length, so the name check below cannot reach into the next
  // entry: 4 units at offset 26 need a length of at least 34.
  if (out.m_length < LIST_ENTRY_FIXED || !e.sub(0, out.m_length, out.m_bytes)) return false;
  if (out.m_name_length && !out.m_bytes.has(out.m_name_offset, 2ull * out.m_name_length)) return false;
  out.m_start_vcn = e.u64(LIST_ENTRY_START_VCN);
  out.m_reference = e.u64(LIST_ENTRY_REFERENCE);
  out.m_instance = e.u16(LIST_ENTRY_INSTANCE);
  return true;
}

byte_span attr_list_view::name_span() const {
  byte_span s;
  m_bytes.sub(m_name_offset, 2ull * m_name_length, s);
  return s;
}

std::wstring attr_list_view::wide_name() const { return wide_from_units(name_span(), m_name_length); }
