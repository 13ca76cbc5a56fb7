// Little-endian field access on fixed byte images of the disk layer.
// Callers check that offset + width lies inside their buffer first.
#pragma once

#include "util/jx_types.h"

inline uint32 disk_le16(const byte* p) { return uint32(p[0]) | (uint32(p[1]) << 8); }
inline uint32 disk_le32(const byte* p) {
  return uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24);
}
inline ulong64 disk_le64(const byte* p) { return ulong64(disk_le32(p)) | (ulong64(disk_le32(p + 4)) << 32); }
inline void disk_put_le16(byte* p, uint32 v) {
  p[0] = byte(v);
  p[1] = byte(v >> 8);
}
inline void disk_put_le32(byte* p, uint32 v) {
  for (int i = 0; i < 4; ++i) p[i] = byte(v >> (8 * i));
}
