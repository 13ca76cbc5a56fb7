// The value of an $OBJECT_ID attribute: the object id, optionally followed
// by the birth volume id, birth object id and domain id (16 bytes each).
#pragma once

#include "util/byte_span.h"
#include "util/jx_types.h"

enum : uint32 {
  OBJID_OBJECT_ID = 0,
  OBJID_BIRTH_VOLUME_ID = 16,
  OBJID_BIRTH_OBJECT_ID = 32,
  OBJID_DOMAIN_ID = 48,
  OBJID_GUID_SIZE = 16,
  OBJID_FULL_SIZE = 64,
};

struct object_id_value {
  byte m_object_id[16] = {};
  bool m_has_birth_ids = false;  // the 64-byte form
  byte m_birth_volume_id[16] = {};
  byte m_birth_object_id[16] = {};
  byte m_domain_id[16] = {};
};

// False when the value holds fewer than 16 bytes.
bool parse_object_id(byte_span value, object_id_value& out);
