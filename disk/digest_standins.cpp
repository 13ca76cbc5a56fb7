/*
 * Computes MD5, SHA-1 and SHA-256 piece by piece over one shared buffering scheme. Each begin
 * loads the standard's starting words and clears the counters, each add sends bytes through feed,
 * which runs the digest's block function on every full 64 bytes, and each end pads through finish
 * and writes the words of h out as bytes. The states differ only in how many words h has, so feed
 * and finish are templates over the state and the block function. A state needs begin before its
 * first add, and again after end, because end leaves the padding mixed into h and total.
 */
#include "disk/digest_standins.h"

#include <cstring>

namespace disk_local {
namespace {

// n must be 1 to 31 here and in ror: with 0 the opposite shift would be by 32, which is undefined
// for a 32-bit value.
inline uint32 rol(uint32 x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32 ror(uint32 x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint32 be32(const byte* p) { return (uint32(p[0]) << 24) | (uint32(p[1]) << 16) | (uint32(p[2]) << 8) | p[3]; }
inline uint32 le32(const byte* p) { return uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24); }

// Between calls used is 0 to 63 and block holds that many pending bytes. With used = 60 and n =
// 10, the first turn takes 4 bytes and compresses, and the second stores the other 6, leaving used
// = 6.
template <typename S, typename F>
void feed(S& s, const byte* p, size_t n, F compress) {
  s.total += n;
  while (n) {
    size_t take = 64 - s.used;
    if (take > n) take = n;
    std::memcpy(s.block + s.used, p, take);
    s.used += take;
    p += take;
    n -= take;
    // A full block is compressed at once. If used stayed at 64, the next take would be 0 and the
    // loop would never end.
    if (s.used == 64) {
      compress(s.h, s.block);
      s.used = 0;
    }
  }
}

// Pads the last block; the bit length goes big- or little-endian.
template <typename S, typename F>
void finish(S& s, bool big_endian_length, F compress) {
  // Taken before any padding, because feed counts the padding bytes in total as well.
  ulong64 bits = s.total * 8;
  byte pad = 0x80;
  feed(s, &pad, 1, compress);
  // Zeros run up to offset 56 so that the 8 length bytes exactly complete a block. A 55-byte
  // message needs none after the 0x80; a 60-byte one stands at 61, so three zeros finish that
  // block and 56 more go into an extra one.
  byte zero = 0;
  while (s.used != 56) feed(s, &zero, 1, compress);
  byte len[8];
  // For a 3-byte message bits is 24, and the byte 0x18 lands in len[7] for the SHA digests but in
  // len[0] for MD5.
  for (int i = 0; i < 8; ++i) len[i] = byte(bits >> (big_endian_length ? 56 - 8 * i : 8 * i));
  feed(s, len, 8, compress);
}

// Runs the 64 MD5 steps in four groups of 16. Each group has its own mixing function f, its own
// order g of reading the message words and its own row of four rotations in R.
void md5_block(uint32* h, const byte* b) {
  static const uint32 K[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static const int R[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
  uint32 m[16];
  for (int i = 0; i < 16; ++i) m[i] = le32(b + 4 * i);
  uint32 a = h[0], bb = h[1], c = h[2], d = h[3];
  for (int i = 0; i < 64; ++i) {
    uint32 f;
    int g;
    if (i < 16) {
      f = (bb & c) | (~bb & d);
      g = i;
    } else if (i < 32) {
      f = (d & bb) | (~d & c);
      // Each group visits all 16 words once in a different order; this one starts 1, 6, 11 for i =
      // 16, 17, 18.
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = bb ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (bb | ~d);
      g = (7 * i) % 16;
    }
    // The old d is saved because it becomes the next a, while the old a is still needed in the sum
    // below. Likewise bb must reach c before it is replaced.
    uint32 t = d;
    d = c;
    c = bb;
    // The rotation index is group times 4 plus the step modulo 4: i = 21 gives 1 * 4 + 1 = 5, a
    // rotation by 9.
    bb = bb + rol(a + f + K[i] + m[g], R[(i / 16) * 4 + i % 4]);
    a = t;
  }
  // Adding to the previous words, instead of replacing them, chains this block to all earlier ones
  // and keeps the steps from simply being run backwards.
  h[0] += a;
  h[1] += bb;
  h[2] += c;
  h[3] += d;
}

void sha1_block(uint32* h, const byte* b) {
  uint32 w[80];
  for (int i = 0; i < 16; ++i) w[i] = be32(b + 4 * i);
  // Stretches the 16 message words to 80. The rotation by 1 is what sets SHA-1 apart from the
  // older SHA-0.
  for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32 a = h[0], bb = h[1], c = h[2], d = h[3], e = h[4];
  for (int i = 0; i < 80; ++i) {
    uint32 f, k;
    if (i < 20) {
      f = (bb & c) | (~bb & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = bb ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (bb & c) | (bb & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = bb ^ c ^ d;
      k = 0xCA62C1D6;
    }
    // Uses all five old words, so it has to be computed before they move down one place.
    uint32 t = rol(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rol(bb, 30);
    bb = a;
    a = t;
  }
  h[0] += a;
  h[1] += bb;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

void sha256_block(uint32* h, const byte* b) {
  static const uint32 K[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  uint32 w[64];
  for (int i = 0; i < 16; ++i) w[i] = be32(b + 4 * i);
  // Each new word depends only on words 2, 7, 15 and 16 places back, so the schedule can be filled
  // in a single forward pass.
  for (int i = 16; i < 64; ++i) {
    uint32 s0 = ror(w[i - 15], 7) ^ ror(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32 s1 = ror(w[i - 2], 17) ^ ror(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  // v[0] to v[7] are the standard's working variables a to h.
  uint32 v[8];
  for (int i = 0; i < 8; ++i) v[i] = h[i];
  for (int i = 0; i < 64; ++i) {
    uint32 S1 = ror(v[4], 6) ^ ror(v[4], 11) ^ ror(v[4], 25);
    uint32 ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
    uint32 t1 = v[7] + S1 + ch + K[i] + w[i];
    uint32 S0 = ror(v[0], 2) ^ ror(v[0], 13) ^ ror(v[0], 22);
    uint32 mj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
    uint32 t2 = S0 + mj;
    // Moves from the top down so that each word is copied before it is overwritten. Afterwards
    // v[4] holds the old v[3], which is why t1 is added to it, while v[0] is replaced outright.
    for (int k = 7; k > 0; --k) v[k] = v[k - 1];
    v[4] += t1;
    v[0] = t1 + t2;
  }
  for (int i = 0; i < 8; ++i) h[i] += v[i];
}

}  // namespace

void md5_begin(md5_state& s) {
  const uint32 init[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  std::memcpy(s.h, init, sizeof init);
  s.total = 0;
  s.used = 0;
}
void md5_add(md5_state& s, const byte* p, size_t n) { feed(s, p, n, md5_block); }
void md5_end(md5_state& s, byte out[16]) {
  finish(s, false, md5_block);
  // MD5 writes each word low byte first: output byte 5 is bits 8 to 15 of h[1].
  for (int i = 0; i < 16; ++i) out[i] = byte(s.h[i / 4] >> (8 * (i % 4)));
}

void sha1_begin(sha1_state& s) {
  const uint32 init[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::memcpy(s.h, init, sizeof init);
  s.total = 0;
  s.used = 0;
}
void sha1_add(sha1_state& s, const byte* p, size_t n) { feed(s, p, n, sha1_block); }
void sha1_end(sha1_state& s, byte out[20]) {
  finish(s, true, sha1_block);
  // The SHA digests write the high byte first: output byte 5 is bits 16 to 23 of h[1].
  for (int i = 0; i < 20; ++i) out[i] = byte(s.h[i / 4] >> (24 - 8 * (i % 4)));
}

void sha256_begin(sha256_state& s) {
  const uint32 init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(s.h, init, sizeof init);
  s.total = 0;
  s.used = 0;
}
void sha256_add(sha256_state& s, const byte* p, size_t n) { feed(s, p, n, sha256_block); }
void sha256_end(sha256_state& s, byte out[32]) {
  finish(s, true, sha256_block);
  for (int i = 0; i < 32; ++i) out[i] = byte(s.h[i / 4] >> (24 - 8 * (i % 4)));
}

}  // namespace disk_local
