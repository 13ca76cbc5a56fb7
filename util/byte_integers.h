// Integer reads and writes on bytes, and the two variable-length integer
// decoders (7-bit groups with a continuation bit, a ninth byte of 8 bits).
#pragma once

#include <cstddef>

#include "util/byte_array.h"
#include "util/jx_types.h"

// The first min(size, 8) bytes read little-endian; 0 for an empty buffer.
ulong64 byte_array_to_u64_le(const byte_array& buf);
// n (capped at 8) bytes at p read little-endian; 0 for null or n <= 0.
ulong64 bytes_to_u64_le(const byte* p, int n);
// Writes value most significant byte first into p[0..3]; false for null.
bool store_u32_be(uint32 value, byte* p);

// Decoders of at most nine groups (eight of 7 bits, then one of 8 bits).
// The big-endian form takes the first group as the most significant, the
// little-endian form as the least significant. value is 0 on false (null
// pointer or nothing available). Never reads past available bytes.
bool decode_varint_be(ulong64& value, const byte* p, size_t available);
bool decode_varint_le(ulong64& value, const byte* p, size_t available);
