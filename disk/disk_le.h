// Little-endian field readers and writers for on-disk records. Callers check
// the bounds before reading.
#pragma once

#include "util/jx_types.h"

inline ushort16 le16_at(const byte* p) { return (ushort16)(p[0] | (p[1] << 8)); }
// Each byte is widened to unsigned before shifting, since a top byte of 0x80 or more would
// overflow a signed int at << 24. Reading by bytes also works at any alignment and on any host
// byte order.
inline uint32 le32_at(const byte* p) {
  return (uint32)p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24);
}
inline ulong64 le64_at(const byte* p) { return (ulong64)le32_at(p) | ((ulong64)le32_at(p + 4) << 32); }

inline uint32 disk_le16(const byte* p) { return le16_at(p); }
inline uint32 disk_le32(const byte* p) { return le32_at(p); }
inline ulong64 disk_le64(const byte* p) { return le64_at(p); }
// Only the low 16 bits of v are stored: 0x12345 becomes the bytes 45 23.
inline void disk_put_le16(byte* p, uint32 v) {
  p[0] = byte(v);
  p[1] = byte(v >> 8);
}
inline void disk_put_le32(byte* p, uint32 v) {
  for (int i = 0; i < 4; ++i) p[i] = byte(v >> (8 * i));
}
