/*
 * Decodes a $FILE_NAME value field by field and converts its UTF-16 name to a wide string.
 */
#include "ntfs/attr_file_name.h"

#include "fileio/text_conversions.h"

bool parse_file_name(byte_span v, file_name_value& out) {
  // The name's room stays with out, for a caller reading name after name.
  std::vector<ushort16> name;
  // Assigning a fresh value would drop the vector's capacity, so it is swapped out and back.
  name.swap(out.m_name);
  name.clear();
  out = file_name_value();
  out.m_name.swap(name);
  if (v.size() < FN_FIXED_SIZE) return false;
  out.m_parent = v.u64(FN_PARENT);
  out.m_create_time = v.u64(FN_CREATE_TIME);
  out.m_modify_time = v.u64(FN_MODIFY_TIME);
  out.m_mft_change_time = v.u64(FN_MFT_CHANGE_TIME);
  out.m_access_time = v.u64(FN_ACCESS_TIME);
  out.m_allocated_size = v.u64(FN_ALLOCATED_SIZE);
  out.m_data_size = v.u64(FN_DATA_SIZE);
  out.m_flags = v.u32(FN_FLAGS);
  out.m_reparse = v.u32(FN_REPARSE);
  out.m_name_length = v.u8(FN_NAME_LENGTH);
  out.m_namespace = v.u8(FN_NAMESPACE);
  // A 5-unit name needs 10 bytes after the fixed 66. If they are missing, the other fields still
  // stand and the result is true.
  out.m_name_whole = v.utf16_units(FN_NAME, out.m_name_length, out.m_name);
  return true;
}

std::wstring file_name_value::wide_name() const {
  std::wstring out;
  assign_wide_from_utf16(out, m_name);
  return out;
}
