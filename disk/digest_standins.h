// Local MD5, SHA-1 and SHA-256 for the disk layer's extraction with digests,
// until it can call the utility library's digest contexts. Kept in their own
// namespace so they are easy to fold.
#pragma once

#include <cstddef>

#include "util/jx_types.h"

namespace disk_local {

struct md5_state {
  uint32 h[4];
  ulong64 total;
  byte block[64];
  size_t used;
};
void md5_begin(md5_state& s);
void md5_add(md5_state& s, const byte* p, size_t n);
void md5_end(md5_state& s, byte out[16]);

struct sha1_state {
  uint32 h[5];
  ulong64 total;
  byte block[64];
  size_t used;
};
void sha1_begin(sha1_state& s);
void sha1_add(sha1_state& s, const byte* p, size_t n);
void sha1_end(sha1_state& s, byte out[20]);

struct sha256_state {
  uint32 h[8];
  ulong64 total;
  byte block[64];
  size_t used;
};
void sha256_begin(sha256_state& s);
void sha256_add(sha256_state& s, const byte* p, size_t n);
void sha256_end(sha256_state& s, byte out[32]);

}  // namespace disk_local
