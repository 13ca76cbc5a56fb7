// Deterministic test bytes (xorshift64*), the same for every run.
#pragma once

#include <cstddef>

#include "util/byte_array.h"
#include "util/jx_types.h"

namespace nesk_test {

// n bytes from seed; with values below 256, from an alphabet of the first
// `values` byte values.
inline byte_array make_bytes(size_t n, ulong64 seed, unsigned values = 256) {
  byte_array out(n);
  ulong64 x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    const ulong64 r = x * 0x2545F4914F6CDD1Dull;
    out[i] = values >= 256 ? byte(r >> 56) : byte((r >> 32) % values);
  }
  return out;
}

}  // namespace nesk_test
