/*
 * Packs file references, hashes byte strings, orders packed records and gives the raw-bytes hooks
 * their empty bodies. The three hashes share the multiplier 37 and the sign extension in sbyte,
 * and their arithmetic wraps at 32 bits by design.
 */
#include "disk/disk_struct_ops.h"

#include <ostream>

#include "util/le_bytes.h"

void make_file_reference(byte out[8], uint32 low, uint32 high, uint32 third) {
  if (!out) return;
  put_le32(out, low);
  put_le16(out + 4, high & 0xFFFF);
  put_le16(out + 6, third & 0xFFFF);
}

// The parameter types must match the header's macro of the same name. The default arguments stay
// there, because repeating them in a definition is an error.
#define NESK_RAW_BYTES_HOOK(name) \
  void name(std::ostream&, const byte*, ulong64, ulong64, long64, long64, long64) {}
NESK_RAW_BYTES_HOOK(raw_bytes_hook_a)
NESK_RAW_BYTES_HOOK(raw_bytes_hook_b)
NESK_RAW_BYTES_HOOK(raw_bytes_hook_c)
NESK_RAW_BYTES_HOOK(raw_bytes_hook_d)
NESK_RAW_BYTES_HOOK(raw_bytes_hook_e)
NESK_RAW_BYTES_HOOK(raw_bytes_hook_f)
NESK_RAW_BYTES_HOOK(raw_bytes_hook_g)
NESK_RAW_BYTES_HOOK(raw_bytes_hook_h)
NESK_RAW_BYTES_HOOK(raw_bytes_hook_i)
NESK_RAW_BYTES_HOOK(raw_bytes_hook_j)
NESK_RAW_BYTES_HOOK(raw_bytes_hook_k)
#undef NESK_RAW_BYTES_HOOK

namespace {
// Byte 0xFF becomes 0xFFFFFFFF, so adding it subtracts 1 modulo 2^32.
uint32 sbyte(char c) { return uint32(int32(static_cast<signed char>(c))); }
}  // namespace

ulong64 hash_bytes37(const byte* data, int length) {
  uint32 h = 314159;
  for (int i = 0; data && i < length; ++i) h = h * 37 + sbyte(char(data[i]));
  return h;
}

uint32 hash_text37(const char* data, int length) {
  uint32 h = 314159;
  if (!data || length <= 0) return h;
  uint32 pw[9];
  pw[0] = 1;
  for (int i = 1; i < 9; ++i) pw[i] = pw[i - 1] * 37;
  int i = 0;
  // One step is eight turns of h * 37 + byte multiplied out: h * 37^8 + b0 * 37^7 down to b7. The
  // strict comparison leaves the last 1 to 8 bytes to the loop below, so 16 bytes take one step
  // and eight single turns.
  while (i + 8 < length) {
    uint32 step = h * pw[8];
    for (int k = 0; k < 8; ++k) step += sbyte(data[i + k]) * pw[7 - k];
    h = step;
    i += 8;
  }
  for (; i < length; ++i) h = h * 37 + sbyte(data[i]);
  return h;
}

ulong64 hash_mod_prime(const char* data, int length) {
  uint32 h = 0;
  for (int i = 0; data && i < length; ++i) h = h * 37 + sbyte(data[i]);
  // The product must wrap at 32 bits before the modulus is taken; widening it earlier would change
  // the hash.
  return ulong64(uint32(h * 314159269u)) % 1000000007ull;
}

bool partition_less(const byte* a, const byte* b) {
  if (!a || !b) return false;
  ulong64 ka = le64_at(a + 1), kb = le64_at(b + 1);
  if (ka != kb) return ka < kb;
  // Compared as signed, so a value with its top bit set sorts before 0.
  return long64(le64_at(a + 28)) < long64(le64_at(b + 28));
}

void string_record_copy(string_record& rec, const std::string& text) {
  rec.m_text.clear();
  rec.m_text = text;
}
