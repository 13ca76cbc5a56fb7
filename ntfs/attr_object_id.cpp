/*
 * Copies the ids of an $OBJECT_ID value into fixed arrays that start as zeros.
 */
#include "ntfs/attr_object_id.h"

#include <cstring>

namespace {

void copy_guid(byte_span v, uint32 off, byte* out) {
  byte_span g;
  if (v.sub(off, OBJID_GUID_SIZE, g)) std::memcpy(out, g.data(), OBJID_GUID_SIZE);
}

}  // namespace

bool parse_object_id(byte_span v, object_id_value& out) {
  out = object_id_value();
  if (v.size() < OBJID_GUID_SIZE) return false;
  copy_guid(v, OBJID_OBJECT_ID, out.m_object_id);
  // The three further ids are taken together or not at all: a value of 16 to 63 bytes yields the
  // object id alone.
  if (v.size() >= OBJID_FULL_SIZE) {
    out.m_has_birth_ids = true;
    copy_guid(v, OBJID_BIRTH_VOLUME_ID, out.m_birth_volume_id);
    copy_guid(v, OBJID_BIRTH_OBJECT_ID, out.m_birth_object_id);
    copy_guid(v, OBJID_DOMAIN_ID, out.m_domain_id);
  }
  return true;
}
