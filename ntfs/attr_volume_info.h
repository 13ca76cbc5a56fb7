// The value of a $VOLUME_INFORMATION attribute: NTFS version and volume
// flags (8 reserved bytes first).
#pragma once

#include "util/byte_span.h"
#include "util/jx_types.h"

enum : uint32 {
  VOLINFO_MAJOR = 8,
  VOLINFO_MINOR = 9,
  VOLINFO_FLAGS = 10,  // u16
  VOLINFO_SIZE = 12,
};

struct volume_info_value {
  uint32 m_major = 0;
  uint32 m_minor = 0;
  uint32 m_flags = 0;
};

// False when the value holds fewer than 12 bytes.
bool parse_volume_info(byte_span value, volume_info_value& out);
