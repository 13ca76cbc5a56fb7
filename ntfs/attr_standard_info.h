// The value of a $STANDARD_INFORMATION attribute: 48 bytes in the NTFS 1.2
// form (four times, attributes, versions, class id), 72 bytes from NTFS 3.0
// on (also owner id, security id, quota charged and update sequence number).
#pragma once

#include "util/byte_span.h"
#include "util/jx_types.h"

// Value fields. On disk the third time is the MFT-change time and the fourth
// the access time.
enum : uint32 {
  SI_CREATE_TIME = 0,
  SI_MODIFY_TIME = 8,
  SI_MFT_CHANGE_TIME = 16,
  SI_ACCESS_TIME = 24,
  SI_ATTRIBUTES = 32,
  SI_MAX_VERSIONS = 36,
  SI_VERSION = 40,
  SI_CLASS_ID = 44,
  SI_OWNER_ID = 48,
  SI_SECURITY_ID = 52,
  SI_QUOTA_CHARGED = 56,
  SI_USN = 64,
  SI_SHORT_SIZE = 48,    // NTFS 1.2
  SI_SECURITY_END = 56,  // a value this long carries the owner and security ids
  SI_FULL_SIZE = 72,
};

struct standard_info {
  ulong64 m_create_time = 0;
  ulong64 m_modify_time = 0;
  ulong64 m_mft_change_time = 0;
  ulong64 m_access_time = 0;
  uint32 m_attributes = 0;
  uint32 m_max_versions = 0;
  uint32 m_version = 0;
  uint32 m_class_id = 0;
  // From NTFS 3.0 on (m_has_ids); 0 in the 48-byte form.
  bool m_has_ids = false;
  uint32 m_owner_id = 0;
  uint32 m_security_id = 0;
  bool m_has_usn = false;
  ulong64 m_quota_charged = 0;
  ulong64 m_usn = 0;
};

// False when the value holds fewer than the 48 bytes of the NTFS 1.2 form.
bool parse_standard_info(byte_span value, standard_info& out);

// The copy of a value an entry keeps: its first SI_FULL_SIZE bytes, zeros
// past a shorter value. Its fields are read here, at the offsets above.
struct standard_info_copy {
  byte m_raw[SI_FULL_SIZE] = {};

  byte_span bytes() const { return byte_span(m_raw, SI_FULL_SIZE); }
  ulong64 create_time() const { return bytes().u64(SI_CREATE_TIME); }
  ulong64 modify_time() const { return bytes().u64(SI_MODIFY_TIME); }
  ulong64 mft_change_time() const { return bytes().u64(SI_MFT_CHANGE_TIME); }
  ulong64 access_time() const { return bytes().u64(SI_ACCESS_TIME); }
  uint32 attributes() const { return bytes().u32(SI_ATTRIBUTES); }
  uint32 security_id() const { return bytes().u32(SI_SECURITY_ID); }
  ulong64 quota_charged() const { return bytes().u64(SI_QUOTA_CHARGED); }
  ulong64 usn() const { return bytes().u64(SI_USN); }
};
