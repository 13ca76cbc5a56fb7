// MD5 (RFC 1321). A message goes to libcrypto when it provides MD5;
// otherwise whole 64-byte blocks are compressed here straight from the
// caller's data and only partial blocks pass through the context's buffer.
#include <cstring>

#include "util/digest_words.h"
#include "util/digests.h"

using namespace digest_words;

// Null is ignored. md5_final runs this too, so a finished context is at once ready for the next
// message.
void md5_set_initial_state(md5_ctx* ctx) {
  if (!ctx) return;
  ctx->m_state[0] = 0x67452301;
  ctx->m_state[1] = 0xefcdab89;
  ctx->m_state[2] = 0x98badcfe;
  ctx->m_state[3] = 0x10325476;
  // The count of message bits, low word first. The fill of m_buffer is worked out from it, so it
  // has to restart together with the state.
  ctx->m_bits[0] = ctx->m_bits[1] = 0;
  std::memset(ctx->m_buffer, 0, sizeof ctx->m_buffer);
  // md5_update and md5_final each ask m_evp.active() which way to go, so this must run before the
  // first byte is fed.
  ctx->m_evp.start(evp_digest::MD5);
}

bool md5_init(md5_ctx* ctx) {
  if (!ctx) return false;
  md5_set_initial_state(ctx);
  return true;
}

void md5_words_from_bytes(uint32* words, const byte* bytes, uint32 len) {
  for (uint32 i = 0; i + 4 <= len; i += 4) words[i / 4] = le32_at(bytes + i);
}

// Rounds up to whole words: for a len of 10 it writes 12 bytes, and the target must have room for
// them.
void md5_bytes_from_words(byte* bytes, const uint32* words, uint32 len) {
  for (uint32 i = 0; i < (len + 3) / 4; ++i) put_le32(bytes + 4 * i, words[i]);
}

// Picks bit by bit: y where x has a 1, z where it has a 0. MD5_G does the same with z choosing
// between x and y.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Changes only a. The calls below shift the four names by one place each time instead of moving
// values. The arguments are used more than once, so pass plain variables and constants.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
  do {                                   \
    (a) += f((b), (c), (d)) + (x) + (t); \
    (a) = rol((a), (s)) + (b);           \
  } while (0)

void md5_transform(uint32 state[4], const byte block[64]) {
  uint32 x[16];
  md5_words_from_bytes(x, block, 64);
  uint32 a = state[0], b = state[1], c = state[2], d = state[3];

  MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7);
  MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12);
  MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17);
  MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22);
  MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7);
  MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12);
  MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17);
  MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22);
  MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7);
  MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12);
  MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17);
  MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22);
  MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7);
  MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12);
  MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17);
  MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22);

  // The word index now goes up by 5 modulo 16, starting from 1; in the next group by 3 from 5, and
  // in the last by 7 from 0.
  MD5_STEP(MD5_G, a, b, c, d, x[1], 0xf61e2562, 5);
  MD5_STEP(MD5_G, d, a, b, c, x[6], 0xc040b340, 9);
  MD5_STEP(MD5_G, c, d, a, b, x[11], 0x265e5a51, 14);
  MD5_STEP(MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
  MD5_STEP(MD5_G, a, b, c, d, x[5], 0xd62f105d, 5);
  MD5_STEP(MD5_G, d, a, b, c, x[10], 0x02441453, 9);
  MD5_STEP(MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14);
  MD5_STEP(MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
  MD5_STEP(MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5);
  MD5_STEP(MD5_G, d, a, b, c, x[14], 0xc33707d6, 9);
  MD5_STEP(MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14);
  MD5_STEP(MD5_G, b, c, d, a, x[8], 0x455a14ed, 20);
  MD5_STEP(MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5);
  MD5_STEP(MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9);
  MD5_STEP(MD5_G, c, d, a, b, x[7], 0x676f02d9, 14);
  MD5_STEP(MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

  MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4);
  MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11);
  MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16);
  MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23);
  MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4);
  MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11);
  MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16);
  MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23);
  MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4);
  MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11);
  MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16);
  MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23);
  MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4);
  MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11);
  MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16);
  MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23);

  MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6);
  MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10);
  MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15);
  MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21);
  MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6);
  MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10);
  MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15);
  MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21);
  MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6);
  MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
  MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15);
  MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21);
  MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6);
  MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10);
  MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
  MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21);

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

namespace {

// The message through the compression function here.
void md5_update_words(md5_ctx* ctx, const void* data, uint32 len) {
  const byte* in = static_cast<const byte*>(data);
  // Bytes already waiting in the buffer, taken before the count below moves on.
  uint32 pos = (ctx->m_bits[0] >> 3) & 63;
  uint32 low = ctx->m_bits[0] + (len << 3);
  // An unsigned sum smaller than one of its parts has wrapped: 0xFFFFFFF8 bits plus one byte gives
  // 0 and a carry.
  if (low < ctx->m_bits[0]) ctx->m_bits[1]++;
  ctx->m_bits[0] = low;
  // The three top bits that len << 3 pushed out: a len of 0x20000000 adds 0 to the low word and 1
  // here.
  ctx->m_bits[1] += len >> 29;

  uint32 i = 0;
  uint32 room = 64 - pos;
  // With 60 bytes waiting and a len of 100, 4 bytes complete the buffer, one block is read from in
  // + 4, and the 32 bytes from in + 68 are kept.
  if (len >= room) {
    std::memcpy(ctx->m_buffer + pos, in, room);
    md5_transform(ctx->m_state, ctx->m_buffer);
    for (i = room; i + 63 < len; i += 64) md5_transform(ctx->m_state, in + i);
    pos = 0;
  }
  std::memcpy(ctx->m_buffer + pos, in + i, len - i);
}

void md5_final_words(byte digest[16], md5_ctx* ctx) {
  byte count[8];
  // Taken before the padding, as md5_update_words counts the padding bytes too.
  md5_bytes_from_words(count, ctx->m_bits, 8);
  uint32 pos = (ctx->m_bits[0] >> 3) & 63;
  static const byte padding[64] = {0x80};
  // Brings the fill to 56, leaving 8 bytes for the count. A fill of 55 takes 1 byte and 56 takes
  // 64, so the 0x80 is always written and the array is never overrun.
  md5_update_words(ctx, padding, pos < 56 ? 56 - pos : 120 - pos);
  md5_update_words(ctx, count, 8);
  md5_bytes_from_words(digest, ctx->m_state, 16);
}

}  // namespace

bool md5_update(md5_ctx* ctx, const void* data, uint32 len) {
  if (!ctx || !data || len == 0) return false;
  if (ctx->m_evp.active()) return ctx->m_evp.update(data, len);
  md5_update_words(ctx, data, len);
  return true;
}

bool md5_final(byte digest[16], md5_ctx* ctx) {
  if (!ctx) return false;
  // The result is held here so that digest stays untouched when the library fails. A null digest
  // just ends the message.
  byte out[16];
  bool ok = true;
  if (ctx->m_evp.active())
    ok = ctx->m_evp.finish(out);
  else
    md5_final_words(out, ctx);
  if (ok && digest) std::memcpy(digest, out, sizeof out);
  md5_set_initial_state(ctx);
  return ok;
}

// Because md5_update refuses a length of 0, an empty message gives false here and digest is not
// written.
bool md5_buffer(const void* data, uint32 len, byte digest[16]) {
  md5_ctx ctx;
  md5_init(&ctx);
  if (!md5_update(&ctx, data, len)) return false;
  return md5_final(digest, &ctx);
}
