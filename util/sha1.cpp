// SHA-1 (FIPS 180-4). A message goes to libcrypto when it provides SHA-1;
// otherwise whole blocks are compressed here straight from the caller's data
// and the remainder waits in the context's buffer.
#include <cstring>

#include "util/digest_words.h"
#include "util/digests.h"

using namespace digest_words;

// Resets the byte count, the buffer and the five chaining words, then asks m_evp to take SHA-1.
// Whether that worked is not reported here: sha1_update and sha1_final each test m_evp.active()
// and choose their path by it.
bool sha1_init(sha1_ctx* ctx) {
  if (!ctx) return false;
  ctx->m_count[0] = ctx->m_count[1] = 0;
  std::memset(ctx->m_buffer, 0, sizeof ctx->m_buffer);
  ctx->m_state[0] = 0x67452301;
  ctx->m_state[1] = 0xefcdab89;
  ctx->m_state[2] = 0x98badcfe;
  ctx->m_state[3] = 0x10325476;
  ctx->m_state[4] = 0xc3d2e1f0;
  ctx->m_evp.start(evp_digest::SHA1);
  return true;
}

// Folds one 64-byte block into m_state and leaves m_count alone, so counting bytes is the caller's
// job. A null argument makes it a silent no-op.
void sha1_transform(sha1_ctx* ctx, const byte block[64]) {
  if (!ctx || !block) return;
  uint32 w[80];
  for (int i = 0; i < 16; ++i) w[i] = be32_at(block + 4 * i);
#pragma GCC unroll 64
  for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32 a = ctx->m_state[0], b = ctx->m_state[1], c = ctx->m_state[2], d = ctx->m_state[3], e = ctx->m_state[4];
  // Five rounds at a time with the roles of the variables rotated by name
  // instead of by moves.
#define SHA1_ROUND(f, k, a, b, c, d, e, wi)   \
  do {                                        \
    e += rol(a, 5) + f(b, c, d) + (k) + (wi); \
    b = rol(b, 30);                           \
  } while (0)
// Five rounds shift the roles of a to e full circle, so every name is back in its own role at the
// end. That is why the loops below can step i by 5 and pass the same names each time.
#define SHA1_FIVE(f, k, i)                       \
  do {                                           \
    SHA1_ROUND(f, k, a, b, c, d, e, w[(i)]);     \
    SHA1_ROUND(f, k, e, a, b, c, d, w[(i) + 1]); \
    SHA1_ROUND(f, k, d, e, a, b, c, w[(i) + 2]); \
    SHA1_ROUND(f, k, c, d, e, a, b, w[(i) + 3]); \
    SHA1_ROUND(f, k, b, c, d, e, a, w[(i) + 4]); \
  } while (0)
// Picks bits of y where x is 1 and bits of z where x is 0, without needing a NOT.
#define SHA1_CH(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define SHA1_PARITY(x, y, z) ((x) ^ (y) ^ (z))
#define SHA1_MAJ(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))
#pragma GCC unroll 4
  for (int i = 0; i < 20; i += 5) SHA1_FIVE(SHA1_CH, 0x5a827999u, i);
#pragma GCC unroll 4
  for (int i = 20; i < 40; i += 5) SHA1_FIVE(SHA1_PARITY, 0x6ed9eba1u, i);
#pragma GCC unroll 4
  for (int i = 40; i < 60; i += 5) SHA1_FIVE(SHA1_MAJ, 0x8f1bbcdcu, i);
#pragma GCC unroll 4
  for (int i = 60; i < 80; i += 5) SHA1_FIVE(SHA1_PARITY, 0xca62c1d6u, i);
#undef SHA1_ROUND
#undef SHA1_FIVE
#undef SHA1_CH
#undef SHA1_PARITY
#undef SHA1_MAJ
  ctx->m_state[0] += a;
  ctx->m_state[1] += b;
  ctx->m_state[2] += c;
  ctx->m_state[3] += d;
  ctx->m_state[4] += e;
}

namespace {

// The message through the compression function here.
void sha1_update_words(sha1_ctx* ctx, const void* data, uint32 len) {
  const byte* in = static_cast<const byte*>(data);
  // m_count is in bytes, low word first, so its low six bits are also the fill level of m_buffer.
  uint32 pos = ctx->m_count[0] & 63;
  uint32 low = ctx->m_count[0] + len;
  // An unsigned sum smaller than what it started from has wrapped, which is the carry into the
  // high word.
  if (low < ctx->m_count[0]) ctx->m_count[1]++;
  ctx->m_count[0] = low;

  uint32 i = 0;
  // With pos 60 and len 70, 4 bytes complete the buffered block, one block is compressed from the
  // input at offset 4, and the last 2 bytes go to the buffer's start.
  if (pos + len >= 64) {
    i = 64 - pos;
    std::memcpy(ctx->m_buffer + pos, in, i);
    sha1_transform(ctx, ctx->m_buffer);
    for (; i + 63 < len; i += 64) sha1_transform(ctx, in + i);
    pos = 0;
  }
  std::memcpy(ctx->m_buffer + pos, in + i, len - i);
}

void sha1_final_words(byte digest[20], sha1_ctx* ctx) {
  byte bits[8];
  // The length must be taken before padding, because sha1_update_words also counts the padding
  // bytes. Multiplying by 8 moves the low word's top three bits into the high word.
  put_be32(bits, (ctx->m_count[1] << 3) | (ctx->m_count[0] >> 29));
  put_be32(bits + 4, ctx->m_count[0] << 3);
  uint32 pos = ctx->m_count[0] & 63;
  static const byte padding[64] = {0x80};
  // Pads to 56 bytes modulo 64, so the 8 length bytes complete a block: pos 55 takes 1 byte, pos
  // 56 takes 64.
  sha1_update_words(ctx, padding, pos < 56 ? 56 - pos : 120 - pos);
  sha1_update_words(ctx, bits, 8);
  for (int i = 0; i < 5; ++i) put_be32(digest + 4 * i, ctx->m_state[i]);
}

}  // namespace

bool sha1_update(sha1_ctx* ctx, const void* data, uint32 len) {
  if (!ctx || !data || len == 0) return false;
  if (ctx->m_evp.active()) return ctx->m_evp.update(data, len);
  sha1_update_words(ctx, data, len);
  return true;
}

bool sha1_final(byte digest[20], sha1_ctx* ctx) {
  if (!ctx) return false;
  byte out[20];
  if (ctx->m_evp.active()) {
    if (!ctx->m_evp.finish(out)) return false;
  } else {
    sha1_final_words(out, ctx);
  }
  if (digest) std::memcpy(digest, out, sizeof out);
  return true;
}

// An empty message gives false, not a digest; null data is turned away by sha1_update.
bool sha1_buffer(const void* data, int32 len, byte digest[20]) {
  if (len <= 0) return false;
  sha1_ctx ctx;
  return sha1_init(&ctx) && sha1_update(&ctx, data, uint32(len)) && sha1_final(digest, &ctx);
}
