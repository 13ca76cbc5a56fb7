// Word loads and stores shared by the digest implementations (explicit byte
// order, no casts of the caller's bytes to words).
#pragma once

#include <cstring>

#include "util/jx_types.h"

namespace digest_words {

inline uint32 load_le32(const byte* p) {
  return uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24);
}

inline uint32 load_be32(const byte* p) {
  return (uint32(p[0]) << 24) | (uint32(p[1]) << 16) | (uint32(p[2]) << 8) | uint32(p[3]);
}

inline void store_le32(byte* p, uint32 v) {
  p[0] = byte(v);
  p[1] = byte(v >> 8);
  p[2] = byte(v >> 16);
  p[3] = byte(v >> 24);
}

inline void store_be32(byte* p, uint32 v) {
  p[0] = byte(v >> 24);
  p[1] = byte(v >> 16);
  p[2] = byte(v >> 8);
  p[3] = byte(v);
}

inline uint32 rol(uint32 v, unsigned n) { return (v << n) | (v >> (32 - n)); }
inline uint32 ror(uint32 v, unsigned n) { return (v >> n) | (v << (32 - n)); }

}  // namespace digest_words
