// Little-endian field readers for on-disk records. Callers check the bounds
// before reading.
#pragma once

#include "util/jx_types.h"

inline ushort16 le16_at(const byte* p) { return (ushort16)(p[0] | (p[1] << 8)); }
inline uint32 le32_at(const byte* p) {
  return (uint32)p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24);
}
inline ulong64 le64_at(const byte* p) { return (ulong64)le32_at(p) | ((ulong64)le32_at(p + 4) << 32); }
