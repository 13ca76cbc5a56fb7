#include "util/random_text.h"

#include <sys/time.h>

#include <cstdlib>
#include <utility>

namespace {

bool g_seeded = false;

void seed_once() {
  if (g_seeded) return;
  struct timeval tv {};
  gettimeofday(&tv, nullptr);
  srand(static_cast<unsigned>(tv.tv_usec));
  g_seeded = true;
}

bool is_alnum_char(byte c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

byte random_byte(uint32 lo, uint32 hi) {
  seed_once();
  unsigned low = lo & 0xFF, high = hi & 0xFF;
  if (high < low) std::swap(low, high);
  unsigned span = high - low + 1;
  return static_cast<byte>(low + static_cast<unsigned>(rand()) % span);
}

uint32 random_u32() {
  uint32 v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | random_byte(0, 255);
  return v;
}

std::string random_alnum_string(int count) {
  std::string out;
  if (count <= 0) return out;
  out.reserve(count);
  while (static_cast<int>(out.size()) < count) {
    byte c = random_byte('0', 'z');
    if (is_alnum_char(c)) out.push_back(static_cast<char>(c));
  }
  return out;
}
