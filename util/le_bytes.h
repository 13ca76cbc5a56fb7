// Little- and big-endian field readers and writers over bytes: the one set
// every layer uses (on-disk records, digests, time encodings). They read and
// write exactly the bytes named; bounds are the caller's (or byte_span's).
#pragma once

#include "util/jx_types.h"

inline ushort16 le16_at(const byte* p) { return ushort16(p[0] | (p[1] << 8)); }
inline uint32 le32_at(const byte* p) {
  return uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24);
}
inline ulong64 le64_at(const byte* p) { return ulong64(le32_at(p)) | (ulong64(le32_at(p + 4)) << 32); }
inline uint32 be32_at(const byte* p) {
  return (uint32(p[0]) << 24) | (uint32(p[1]) << 16) | (uint32(p[2]) << 8) | uint32(p[3]);
}

inline void put_le16(byte* p, uint32 v) {
  p[0] = byte(v);
  p[1] = byte(v >> 8);
}
inline void put_le32(byte* p, uint32 v) {
  for (int i = 0; i < 4; ++i) p[i] = byte(v >> (8 * i));
}
inline void put_le64(byte* p, ulong64 v) {
  for (int i = 0; i < 8; ++i) p[i] = byte(v >> (8 * i));
}
inline void put_be32(byte* p, uint32 v) {
  p[0] = byte(v >> 24);
  p[1] = byte(v >> 16);
  p[2] = byte(v >> 8);
  p[3] = byte(v);
}
