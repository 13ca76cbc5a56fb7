/*
 * Converts between integers and byte sequences one byte at a time, so results do not depend on
 * host byte order or alignment. Both variable-length decoders share one helper that strips the
 * continuation bits, and differ only in how they join the groups.
 */
#include "util/byte_integers.h"

#include <algorithm>

ulong64 byte_array_to_u64_le(const byte_array& buf) {
  return buf.empty() ? 0 : bytes_to_u64_le(buf.data(), static_cast<int>(std::min<size_t>(buf.size(), 8)));
}

ulong64 bytes_to_u64_le(const byte* p, int n) {
  if (p == nullptr || n <= 0) return 0;
  n = std::min(n, 8);
  ulong64 v = 0;
  // Starting at the highest index leaves p[0] lowest: 34 12 gives 0x12, then 0x1234.
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

bool store_u32_be(uint32 value, byte* p) {
  if (p == nullptr) return false;
  p[0] = static_cast<byte>(value >> 24);
  p[1] = static_cast<byte>(value >> 16);
  p[2] = static_cast<byte>(value >> 8);
  p[3] = static_cast<byte>(value);
  return true;
}

namespace {

// Collects up to nine groups; returns their number.
int collect_varint_groups(const byte* p, size_t available, byte groups[9]) {
  int n = 0;
  for (size_t i = 0; i < available && i < 9; ++i) {
    if (i == 8) {
      groups[n++] = p[i];  // the ninth byte gives all 8 bits
      break;
    }
    groups[n++] = p[i] & 0x7F;
    if ((p[i] & 0x80) == 0) break;
  }
  return n;
}

}  // namespace

bool decode_varint_be(ulong64& value, const byte* p, size_t available) {
  value = 0;
  if (p == nullptr || available == 0) return false;
  byte g[9];
  int n = collect_varint_groups(p, available, g);
  for (int j = 0; j < n; ++j) {
    value += g[j];
    if (j == n - 1) break;
    // Bytes 81 00 give the groups 1 and 0, so 1 << 7 = 128; before a ninth group the shift is 8 to
    // make room for its full byte.
    value <<= (n == 9 && j == 7) ? 8 : 7;
  }
  return n > 0;
}

bool decode_varint_le(ulong64& value, const byte* p, size_t available) {
  value = 0;
  if (p == nullptr || available == 0) return false;
  byte g[9];
  int n = collect_varint_groups(p, available, g);
  // Group j sits at bit 7*j; a ninth group of 8 bits fills bits 56..63.
  for (int j = 0; j < n; ++j) value |= static_cast<ulong64>(g[j]) << (7 * j);
  return n > 0;
}
