#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/byte_array.h"
#include "util/digests.h"
#include "util/hex_text.h"
#include "walk/digest_pipe.h"

namespace {

std::string md5_hex(md5_ctx& m) {
  byte d[16];
  md5_final(d, &m);
  std::string hex;
  bytes_to_hex_joined(hex, d, 16, "", false);
  return hex;
}

}  // namespace

// Bytes and runs of zeros fed in pieces of every size, short streams (on
// the caller's thread) and long ones (on the pipe's), digest as the same
// bytes fed at once in order.
TEST(DigestPipe, DigestsInTheOrderFed) {
  struct pipe_case {
    const char* name;
    std::vector<long long> pieces;  // > 0: pattern bytes; < 0: zeros
  } cases[] = {
      {"empty", {}},
      {"short", {100, -50, 7}},
      {"exactly one buffer inline", {1 << 20}},
      {"long in odd pieces", {65536, 12345, -3000000, 1 << 20, 777, -1, 5000000, 3}},
      {"zeros first", {-(5ll << 20), 10}},
      {"many small", std::vector<long long>(3000, 999)},
      {"more pieces than the queue holds", {}},
  };
  // Runs of zeros between partly filled buffers: every run is a piece.
  for (int k = 0; k < 3 * digest_pipe::k_queue; ++k) cases[6].pieces.insert(cases[6].pieces.end(), {300000, -1000});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    md5_ctx piped, direct;
    md5_init(&piped);
    md5_init(&direct);
    byte_array all;
    uint32 x = 1;
    {
      digest_pipe pipe([&piped](const byte* p, size_t n) { md5_update(&piped, p, uint32(n)); });
      for (long long piece : c.pieces) {
        byte_array bytes(size_t(piece > 0 ? piece : -piece));
        if (piece > 0)
          for (byte& b : bytes) b = byte((x = x * 1664525u + 1013904223u) >> 24);
        if (piece > 0)
          pipe.feed(bytes.data(), bytes.size());
        else
          pipe.feed_zeros(ulong64(-piece));
        all.insert(all.end(), bytes.begin(), bytes.end());
      }
      pipe.finish();
    }
    md5_update(&direct, all.data(), uint32(all.size()));
    EXPECT_EQ(md5_hex(piped), md5_hex(direct));
  }
}
