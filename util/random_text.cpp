/*
 * Draws bytes from rand() and builds numbers and strings out of them. Each draw goes through
 * random_byte, which seeds the generator on first use. draw_string repeats it over a character
 * range and can discard unwanted characters.
 */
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

bool is_hex_char(byte c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// count characters, each a draw within [lo, hi] kept only when keep accepts it.
std::string draw_string(int count, byte lo, byte hi, bool (*keep)(byte)) {
  std::string out;
  if (count <= 0) return out;
  out.reserve(count);
  // keep must accept at least one value in the range, or this loop never ends.
  while (static_cast<int>(out.size()) < count) {
    byte c = random_byte(lo, hi);
    if (!keep || keep(c)) out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace

byte random_byte(uint32 lo, uint32 hi) {
  seed_once();
  unsigned low = lo & 0xFF, high = hi & 0xFF;
  if (high < low) std::swap(low, high);
  // span is 1 to 256, so the modulo never divides by zero. For '0' to '9' a rand() of 123 gives 48
  // + 3, the character '3'.
  unsigned span = high - low + 1;
  return static_cast<byte>(low + static_cast<unsigned>(rand()) % span);
}

uint32 random_u32() {
  uint32 v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | random_byte(0, 255);
  return v;
}

std::string random_printable_string(int count) { return draw_string(count, '!', '~', nullptr); }

// The range '0' to 'f' also covers upper-case letters and punctuation, which is_hex_char discards.
std::string random_hex_string(int count) { return draw_string(count, '0', 'f', is_hex_char); }

std::string random_alnum_string(int count) { return draw_string(count, '0', 'z', is_alnum_char); }

std::string random_letters(int count) { return draw_string(count, 'A', 'Z', nullptr); }

std::string random_digits(int count) {
  std::string out(1, static_cast<char>(random_byte('1', '9')));
  if (count > 1) out += draw_string(count - 1, '0', '9', nullptr);
  return out;
}
