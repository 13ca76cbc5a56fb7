// Small operations of the disk-structure module that the volume engine and
// the walking engine call: MFT file references, the raw-bytes hooks of the
// structure printers, byte-string hashes, and two record helpers.
#pragma once

#include <iosfwd>
#include <string>

#include "util/jx_types.h"

// Packs an MFT file reference: low 32 bits of the record number at 0, the
// low 16 bits of high at 4, the low 16 bits of third at 6, little-endian.
void make_file_reference(byte out[8], uint32 low, uint32 high, uint32 third);

// Hooks at the points of the structure printers where a raw view of the
// structure's bytes would go. They write nothing.
#define NESK_RAW_BYTES_HOOK(name)                                                                            \
  void name(std::ostream& out, const byte* data, ulong64 length, ulong64 offset, long64 a = 0, long64 b = 0, \
            long64 c = 0);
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

// h = 314159; h = h * 37 + (signed byte) per byte, in 32 bits.
ulong64 hash_bytes37(const byte* data, int length);
// The same value, computed eight bytes a step.
uint32 hash_text37(const char* data, int length);
// h = h * 37 + (signed byte) from 0; ((h * 314159269) mod 2^32) mod 1000000007.
ulong64 hash_mod_prime(const char* data, int length);

// Orders two packed records (at least 36 bytes each) by the unsigned 64-bit
// value at byte 1, then by the signed 64-bit value at byte 28.
bool partition_less(const byte* a, const byte* b);

// A record holding one string.
struct string_record {
  std::string m_text;
};
void string_record_copy(string_record& rec, const std::string& text);
