/*
 * Clears the result first, so a value too short for the flags leaves all zeros.
 */
#include "ntfs/attr_volume_info.h"

bool parse_volume_info(byte_span v, volume_info_value& out) {
  out = volume_info_value();
  if (v.size() < VOLINFO_SIZE) return false;
  out.m_major = v.u8(VOLINFO_MAJOR);
  out.m_minor = v.u8(VOLINFO_MINOR);
  out.m_flags = v.u16(VOLINFO_FLAGS);
  return true;
}
