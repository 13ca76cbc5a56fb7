// SHA-256 (FIPS 180-4). A message goes to libcrypto when it provides
// SHA-256; otherwise it is compressed here, whole blocks straight from the
// caller's data, with the context's own copy of the round constants.
#include <cstring>
#include <new>

#include "util/digest_words.h"
#include "util/digests.h"

using namespace digest_words;

namespace {

// The round constants that reset() copies into each context; sha256_transform reads them through
// m_kp, not from here.
const uint32 k_sha256_k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Adds n bits to the 64-bit bit count held as two words.
void add_bits(uint32 bits[2], uint32 n) {
  // bits[0] is the low word; a sum below its old value has wrapped and carries into bits[1].
  uint32 low = bits[0] + n;
  if (low < bits[0]) bits[1]++;
  bits[0] = low;
}

}  // namespace

sha256_ctx::sha256_ctx() : m_fill(0), m_kp(nullptr) { reset(); }

sha256_ctx::~sha256_ctx() = default;

// Makes the context ready for a new message, whatever it held before; the constructor and
// sha256_init both rely on it.
void sha256_ctx::reset() {
  std::memset(m_buffer, 0, sizeof m_buffer);
  m_fill = 0;
  m_bits[0] = m_bits[1] = 0;
  static const uint32 initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(m_state, initial, sizeof m_state);
  // m_kp is non-null only once the constants are copied. After a failed allocation it stays null,
  // and the local path of update and final returns false instead of reading through it.
  m_kp = nullptr;
  try {
    m_k.assign(k_sha256_k, k_sha256_k + 64);
    m_kp = m_k.data();
  } catch (const std::bad_alloc&) {
    m_kp = nullptr;
  }
  // Started even when the copy failed, since the m_evp path does not use m_kp.
  m_evp.start(evp_digest::SHA256);
}

void sha256_init(sha256_ctx* ctx) {
  if (ctx) ctx->reset();
}

void sha256_transform(sha256_ctx* ctx, const byte block[64]) {
  if (!ctx || !ctx->m_kp || !block) return;
  const uint32* k = ctx->m_kp;
  uint32 w[64];
  for (int i = 0; i < 16; ++i) w[i] = be32_at(block + 4 * i);
#pragma GCC unroll 48
  // Extends the 16 message words to 64, each from words 2, 7, 15 and 16 places back, so the order
  // must be ascending.
  for (int i = 16; i < 64; ++i) {
    uint32 s0 = ror(w[i - 15], 7) ^ ror(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32 s1 = ror(w[i - 2], 17) ^ ror(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32 a = ctx->m_state[0], b = ctx->m_state[1], c = ctx->m_state[2], d = ctx->m_state[3];
  uint32 e = ctx->m_state[4], f = ctx->m_state[5], g = ctx->m_state[6], h = ctx->m_state[7];
#pragma GCC unroll 64
  for (int i = 0; i < 64; ++i) {
    // t1 and t2 need all eight old values, so both are computed before the shift down from h to a,
    // which must also run in this order to avoid overwriting a value still to be moved.
    uint32 t1 = h + (ror(e, 6) ^ ror(e, 11) ^ ror(e, 25)) + (g ^ (e & (f ^ g))) + k[i] + w[i];
    uint32 t2 = (ror(a, 2) ^ ror(a, 13) ^ ror(a, 22)) + ((a & b) | (c & (a | b)));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  ctx->m_state[0] += a;
  ctx->m_state[1] += b;
  ctx->m_state[2] += c;
  ctx->m_state[3] += d;
  ctx->m_state[4] += e;
  ctx->m_state[5] += f;
  ctx->m_state[6] += g;
  ctx->m_state[7] += h;
}

// On the local path m_bits counts compressed blocks only, and the m_fill bytes waiting in the
// buffer are counted by sha256_final. Zero or negative lengths give false and change nothing.
bool sha256_update(sha256_ctx* ctx, const void* data, int32 len) {
  if (!ctx || !data || len <= 0) return false;
  if (ctx->m_evp.active()) return ctx->m_evp.update(data, size_t(len));
  if (!ctx->m_kp) return false;
  const byte* in = static_cast<const byte*>(data);
  uint32 n = uint32(len);
  uint32 i = 0;
  // With m_fill 60 and 100 new bytes, 4 finish the buffered block, 64 are compressed in place and
  // 32 are left in the buffer.
  if (ctx->m_fill) {
    uint32 take = 64 - ctx->m_fill;
    if (take > n) take = n;
    std::memcpy(ctx->m_buffer + ctx->m_fill, in, take);
    ctx->m_fill += take;
    i = take;
    // The input ran out before the block was full, so there is nothing to compress yet.
    if (ctx->m_fill < 64) return true;
    sha256_transform(ctx, ctx->m_buffer);
    add_bits(ctx->m_bits, 512);
    ctx->m_fill = 0;
  }
  for (; i + 63 < n; i += 64) {
    sha256_transform(ctx, in + i);
    add_bits(ctx->m_bits, 512);
  }
  // The buffer is empty at this point, so the tail of at most 63 bytes goes to its start.
  std::memcpy(ctx->m_buffer, in + i, n - i);
  ctx->m_fill = n - i;
  return true;
}

bool sha256_final(sha256_ctx* ctx, byte digest[32]) {
  if (!ctx) return false;
  if (ctx->m_evp.active()) {
    byte out[32];
    if (!ctx->m_evp.finish(out)) return false;
    if (digest) std::memcpy(digest, out, sizeof out);
    return true;
  }
  if (!ctx->m_kp) return false;
  uint32 pos = ctx->m_fill;
  // There is room for the 0x80 marker because update compresses a full buffer at once, keeping
  // m_fill below 64.
  ctx->m_buffer[pos] = 0x80;
  // From 56 on, the marker leaves fewer than 8 bytes for the length, so this block is zero-filled
  // and compressed, and the length goes into an extra block. At 55 the marker ends exactly where
  // the length begins.
  if (pos >= 56) {
    std::memset(ctx->m_buffer + pos + 1, 0, 63 - pos);
    sha256_transform(ctx, ctx->m_buffer);
    std::memset(ctx->m_buffer, 0, 56);
  } else {
    std::memset(ctx->m_buffer + pos + 1, 0, 55 - pos);
  }
  // Adds the buffered tail, the part of the message update had not counted; padding is never
  // counted.
  add_bits(ctx->m_bits, pos * 8);
  // The length is stored big-endian, so the high word comes first.
  put_be32(ctx->m_buffer + 56, ctx->m_bits[1]);
  put_be32(ctx->m_buffer + 60, ctx->m_bits[0]);
  sha256_transform(ctx, ctx->m_buffer);
  if (digest)
    for (int i = 0; i < 8; ++i) put_be32(digest + 4 * i, ctx->m_state[i]);
  return true;
}

bool sha256_buffer(const void* data, int32 len, byte digest[32]) {
  if (!data || len <= 0) return false;
  sha256_ctx ctx;
  sha256_init(&ctx);
  if (!sha256_update(&ctx, data, len)) return false;
  return sha256_final(&ctx, digest);
}
