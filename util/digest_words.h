// Word rotations shared by the digest implementations; their word loads and
// stores are the shared little/big-endian readers.
#pragma once

#include "util/jx_types.h"
#include "util/le_bytes.h"

namespace digest_words {

inline uint32 rol(uint32 v, unsigned n) { return (v << n) | (v >> (32 - n)); }
inline uint32 ror(uint32 v, unsigned n) { return (v >> n) | (v << (32 - n)); }

}  // namespace digest_words
