// CRC-32 (reflected polynomial 0xEDB88320), Adler-32 and the fast 32-bit
// hash of byte strings, with the combine operations of CRC-32 and Adler-32.
#include <cstdio>
#include <new>

#include "util/digest_words.h"
#include "util/digests.h"

namespace {

const uint32 k_crc_poly = 0xEDB88320u;
const uint32 k_adler_base = 65521;
// Largest byte count whose sums cannot overflow 32 bits before reduction.
const uint32 k_adler_block = 5552;

// Eight tables for slicing eight bytes at a time; table 0 is the classic one.
struct crc32_slices {
  // t[s][i] is the register left by byte i followed by s zero bytes. In table 0, i = 128 shifts
  // down to 1 in seven steps and the eighth yields the polynomial, so t[0][128] = 0xEDB88320.
  uint32 t[8][256];
  crc32_slices() {
    for (uint32 i = 0; i < 256; ++i) {
      uint32 c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ k_crc_poly : c >> 1;
      t[0][i] = c;
    }
    // Table 0 must be complete first, since a higher slice pushes one more zero byte through the
    // entry of the slice below it.
    for (uint32 i = 0; i < 256; ++i)
      for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  }
};

const crc32_slices& slices() {
  static const crc32_slices s;
  return s;
}

std::string hex8_text(uint32 v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

// Running (uncomplemented) CRC register over n bytes.
uint32 crc32_raw(uint32 c, const byte* p, size_t n) {
  const crc32_slices& s = slices();
  while (n >= 8) {
    // The register is folded into the first four bytes. Byte 0 still has seven bytes after it in
    // the group and takes t[7]; the eighth has none and takes t[0].
    uint32 lo = c ^ le32_at(p);
    uint32 hi = le32_at(p + 4);
    c = s.t[7][lo & 0xFF] ^ s.t[6][(lo >> 8) & 0xFF] ^ s.t[5][(lo >> 16) & 0xFF] ^ s.t[4][lo >> 24] ^
        s.t[3][hi & 0xFF] ^ s.t[2][(hi >> 8) & 0xFF] ^ s.t[1][(hi >> 16) & 0xFF] ^ s.t[0][hi >> 24];
    p += 8;
    n -= 8;
  }
  while (n--) c = s.t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  return c;
}

uint32 adler32_raw(uint32 value, const byte* p, ulong64 n) {
  uint32 a = value & 0xFFFF, b = value >> 16;
  while (n > 0) {
    // Reducing after a block keeps both sums within 32 bits. From value 1, the single byte 0x61
    // gives a = 98 and b = 98, returned as 0x00620062.
    uint32 block = n < k_adler_block ? uint32(n) : k_adler_block;
    n -= block;
    while (block--) {
      a += *p++;
      b += a;
    }
    a %= k_adler_base;
    b %= k_adler_base;
  }
  return (b << 16) | a;
}

}  // namespace

// ---- CRC-32

void crc32_ctx::reset() {
  m_table.clear();
  m_tablep = nullptr;
  m_value = 0;
  m_text.clear();
}

bool crc32_table(crc32_ctx* ctx) {
  if (!ctx) return false;
  try {
    ctx->m_table.assign(256, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  ctx->m_tablep = ctx->m_table.data();
  for (uint32 i = 0; i < 256; ++i) ctx->m_table[i] = slices().t[0][i];
  return true;
}

bool crc32_update(crc32_ctx* ctx, const void* data, int32 len) {
  if (!ctx) return false;
  if (!data || len <= 0) return true;
  // Between calls m_value is the complemented CRC; undoing that here (0 becomes 0xFFFFFFFF) lets a
  // later call continue where this one stopped.
  ctx->m_value = ~crc32_raw(~ctx->m_value, static_cast<const byte*>(data), size_t(len));
  return true;
}

uint32 crc32_result(crc32_ctx* ctx) {
  if (!ctx) return 0;
  ctx->m_text = hex8_text(ctx->m_value);
  return ctx->m_value;
}

uint32 crc32_buffer(const void* data, int32 len) {
  crc32_ctx ctx;
  if (!crc32_table(&ctx) || !crc32_update(&ctx, data, len)) return 0;
  return crc32_result(&ctx);
}

uint32 crc32_matrix_apply(const uint32* matrix, uint32 vec) {
  uint32 sum = 0;
  for (int row = 0; vec; ++row, vec >>= 1)
    if (vec & 1) sum ^= matrix[row];
  return sum;
}

// The two arrays must not overlap: matrix is still read in full after the first entries of square
// are written.
void crc32_matrix_square(uint32* square, const uint32* matrix) {
  for (int n = 0; n < 32; ++n) square[n] = crc32_matrix_apply(matrix, matrix[n]);
}

// Advances crc1 over len2 zero bytes by repeated squaring, then folds in crc2. For len2 = 5 the
// one-byte operator is applied, the two-byte one is skipped and the four-byte one is applied.
uint32 crc32_combine(uint32 crc1, uint32 crc2, long64 len2) {
  if (len2 <= 0) return crc1;
  uint32 even[32], odd[32];
  odd[0] = k_crc_poly;  // operator for one zero bit
  uint32 row = 1;
  for (int n = 1; n < 32; ++n, row <<= 1) odd[n] = row;
  crc32_matrix_square(even, odd);  // two zero bits
  crc32_matrix_square(odd, even);  // four zero bits
  ulong64 len = ulong64(len2);
  do {
    crc32_matrix_square(even, odd);  // first pass: one zero byte
    if (len & 1) crc1 = crc32_matrix_apply(even, crc1);
    len >>= 1;
    if (!len) break;
    crc32_matrix_square(odd, even);
    if (len & 1) crc1 = crc32_matrix_apply(odd, crc1);
    len >>= 1;
  } while (len);
  return crc1 ^ crc2;
}

// ---- Adler-32

void adler32_ctx::reset() {
  m_value = 0;
  m_text.clear();
}

// Must run before the first update: the low sum starts at 1, while reset() leaves 0.
bool adler32_init(adler32_ctx* ctx) {
  if (!ctx) return false;
  ctx->m_value = 1;
  return true;
}

bool adler32_update(adler32_ctx* ctx, const void* data, int32 len) {
  if (!ctx || !data || len <= 0) return false;
  ctx->m_value = adler32_raw(ctx->m_value, static_cast<const byte*>(data), ulong64(len));
  return true;
}

uint32 adler32_result(adler32_ctx* ctx) {
  if (!ctx) return 0;
  ctx->m_text = hex8_text(ctx->m_value);
  return ctx->m_value;
}

uint32 adler32_buffer(const void* data, ulong64 len) {
  if (!data) return 1;
  return adler32_raw(1, static_cast<const byte*>(data), len);
}

uint32 adler32_combine(uint32 adler1, uint32 adler2, long64 len2) {
  if (len2 < 0) return 0xFFFFFFFFu;
  const ulong64 base = k_adler_base;
  ulong64 rem = ulong64(len2) % base;
  // Both operands began at 1, so one 1 is taken off sum1 and rem off sum2; adding base keeps the
  // differences from going below zero. For 0x00620062 and 0x00630063 with len2 = 1, sum1 is 65717
  // - 65521 = 196 and sum2 is 65815 - 65521 = 294.
  ulong64 sum1 = (adler1 & 0xFFFF) + (adler2 & 0xFFFF) + base - 1;
  ulong64 sum2 = ((rem * (adler1 & 0xFFFF)) % base) + (adler1 >> 16) + (adler2 >> 16) + base - rem;
  if (sum1 >= base) sum1 -= base;
  if (sum1 >= base) sum1 -= base;
  if (sum2 >= 2 * base) sum2 -= 2 * base;
  if (sum2 >= base) sum2 -= base;
  return uint32((sum2 << 16) | sum1);
}

// ---- Other operations

uint32 rotate_left32(uint32 value, int count) {
  // The mask brings count into 0..31, so -1 rotates left by 31 and 32 returns value unchanged.
  unsigned n = unsigned(count) & 31;
  return n ? digest_words::rol(value, n) : value;
}

// The length seeds the hash, so a string cannot be hashed in pieces. Ten bytes take two four-byte
// rounds and then case 2; null data gives len itself.
uint32 hash32_bytes(const void* data, uint32 len) {
  if (!data || len == 0) return len;
  const byte* p = static_cast<const byte*>(data);
  uint32 h = len;
  auto half = [](const byte* q) { return uint32(q[0]) | (uint32(q[1]) << 8); };
  for (uint32 n = len / 4; n > 0; --n, p += 4) {
    h += half(p);
    uint32 t = (half(p + 2) << 11) ^ h;
    h = (h << 16) ^ t;
    h += h >> 11;
  }
  switch (len & 3) {
    case 3:
      h += half(p);
      h ^= h << 16;
      h ^= uint32(p[2]) << 18;
      h += h >> 11;
      break;
    case 2:
      h += half(p);
      h ^= h << 11;
      h += h >> 17;
      break;
    case 1:
      h += p[0];
      h ^= h << 10;
      h += h >> 1;
      break;
  }
  h ^= h << 3;
  h += h >> 5;
  h ^= h << 4;
  h += h >> 17;
  h ^= h << 25;
  h += h >> 6;
  return h;
}
