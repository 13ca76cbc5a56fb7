/*
 * Decodes the value in stages by its length, reading each group of fields only once the span is
 * known to hold it.
 */
#include "ntfs/attr_standard_info.h"

bool parse_standard_info(byte_span v, standard_info& out) {
  out = standard_info();
  if (v.size() < SI_SHORT_SIZE) return false;
  out.m_create_time = v.u64(SI_CREATE_TIME);
  out.m_modify_time = v.u64(SI_MODIFY_TIME);
  out.m_mft_change_time = v.u64(SI_MFT_CHANGE_TIME);
  out.m_access_time = v.u64(SI_ACCESS_TIME);
  out.m_attributes = v.u32(SI_ATTRIBUTES);
  out.m_max_versions = v.u32(SI_MAX_VERSIONS);
  out.m_version = v.u32(SI_VERSION);
  out.m_class_id = v.u32(SI_CLASS_ID);
  // A 60-byte value passes this test but not the next: ids are set, quota and USN stay 0.
  if (v.size() >= SI_SECURITY_END) {
    out.m_has_ids = true;
    out.m_owner_id = v.u32(SI_OWNER_ID);
    out.m_security_id = v.u32(SI_SECURITY_ID);
  }
  if (v.size() >= SI_FULL_SIZE) {
    out.m_has_usn = true;
    out.m_quota_charged = v.u64(SI_QUOTA_CHARGED);
    out.m_usn = v.u64(SI_USN);
  }
  return true;
}
