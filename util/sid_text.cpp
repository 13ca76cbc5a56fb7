/*
 * Formats a binary security identifier as text, checking the size against the sub-authority count
 * before reading any sub-authority. The exact variant adds a stricter size test and then
 * delegates, and the string variant reports failure only as empty text.
 */
#include "util/sid_text.h"

#include <cstdio>

#include "util/byte_integers.h"

bool sid_to_text(std::string& out, const byte* sid, uint32 size) {
  out.clear();
  if (!sid || size <= 11) return false;
  const ulong64 count = sid[1];
  // Computed in 64 bits; a count of 5 needs 28 bytes, and extra bytes are ignored.
  if (ulong64(size) < 8 + 4 * count) return false;
  ulong64 authority = 0;
  for (int i = 2; i < 8; ++i) authority = (authority << 8) | sid[i];
  char buf[32];
  if (authority <= 0xFFFFFFFFull)
    std::snprintf(buf, sizeof buf, "S-%u-%llu", unsigned(sid[0]), static_cast<unsigned long long>(authority));
  else
    std::snprintf(buf, sizeof buf, "S-%u-0x%012llx", unsigned(sid[0]), static_cast<unsigned long long>(authority));
  out = buf;
  for (ulong64 i = 0; i < count; ++i) {
    const byte* p = sid + 8 + 4 * i;
    std::snprintf(buf, sizeof buf, "-%u", uint32(bytes_to_u64_le(p, 4)));
    out += buf;
  }
  return true;
}

bool sid_to_text_exact(std::string& out, const byte* sid, uint32 size) {
  out.clear();
  if (!sid || size <= 11 || ulong64(size) != 8 + 4 * ulong64(sid[1])) return false;
  return sid_to_text(out, sid, size);
}

std::string sid_to_string(const byte* sid, uint32 size) {
  std::string out;
  sid_to_text(out, sid, size);
  return out;
}
