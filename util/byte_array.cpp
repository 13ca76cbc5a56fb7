/*
 * Fills, compares, searches and edits byte buffers through free functions that take the buffer as
 * an argument. The fixed-size zero and assign forms pass their length to two general routines, one
 * for zeros and one for copies, which also turn a failed resize into an empty buffer. A caller
 * that needs to know whether such a fill worked therefore checks the size afterwards.
 */
#include "util/byte_array.h"

#include <algorithm>
#include <cstring>
#include <exception>

byte_array::byte_array(size_t n) {
  try {
    resize(n);
  } catch (const std::exception&) {
    clear();
    shrink_to_fit();
  }
}

byte_array::byte_array(const void* p, size_t n) { byte_array_assign_bytes(*this, p, n); }

void byte_array_assign_zeros(byte_array& buf, size_t n) {
  // Clearing first matters: resize alone would keep the old bytes and zero only the added ones.
  buf.clear();
  try {
    buf.resize(n);
  } catch (const std::exception&) {
    buf.clear();
  }
}

void byte_array_zero16(byte_array& buf) { byte_array_assign_zeros(buf, 16); }
void byte_array_zero20(byte_array& buf) { byte_array_assign_zeros(buf, 20); }
void byte_array_zero32(byte_array& buf) { byte_array_assign_zeros(buf, 32); }

void byte_array_assign_bytes(byte_array& buf, const void* p, size_t n) {
  // p must not point into buf, since its old contents are given up before the copy.
  buf.clear();
  if (n == 0 || p == nullptr) return;
  try {
    buf.resize(n);
  } catch (const std::exception&) {
    buf.clear();
    return;
  }
  std::memcpy(buf.data(), p, n);
}

void byte_array_assign16(byte_array& buf, const void* p) { byte_array_assign_bytes(buf, p, 16); }
void byte_array_assign20(byte_array& buf, const void* p) { byte_array_assign_bytes(buf, p, 20); }
void byte_array_assign32(byte_array& buf, const void* p) { byte_array_assign_bytes(buf, p, 32); }

byte_array& byte_array_from_string(byte_array& buf, const std::string& s) {
  buf.clear();
  buf.insert(buf.end(), s.begin(), s.end());
  return buf;
}

void byte_array_copy16(void* dest, const byte_array& buf) {
  // A shorter buffer leaves dest untouched, with no signal to the caller.
  if (dest != nullptr && buf.size() >= 16) std::memcpy(dest, buf.data(), 16);
}

bool bytes16_less(const void* a, const void* b) {
  return std::memcmp(a, b, 16) < 0;  // memcmp compares as unsigned bytes
}

bool bytes16_equal(const void* a, const void* b) { return std::memcmp(a, b, 16) == 0; }
bool bytes16_differ(const void* a, const void* b) { return std::memcmp(a, b, 16) != 0; }

void* bytes16_copy(void* dest, const void* src) {
  std::memcpy(dest, src, 16);
  return dest;
}

bool byte_array_equal(const byte_array& a, const byte_array& b) {
  // The empty test keeps memcmp away from data(), which may be null for an empty vector.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

bool byte_array_less(const byte_array& a, const byte_array& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i];
  return false;  // a prefix of the other, or equal, is not less
}

static bool is_text_byte(byte c) { return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7E); }

bool byte_array_is_text(const byte_array& buf) {
  return !buf.empty() && std::all_of(buf.begin(), buf.end(), is_text_byte);
}

size_t byte_array_printable_prefix(const byte_array& buf) {
  size_t i = 0;
  while (i < buf.size() && buf[i] >= 0x20 && buf[i] <= 0x7E) ++i;
  return i;
}

bool byte_array_is_zero(const byte_array& buf) {
  if (buf.empty()) return true;
  const byte* p = buf.data();
  size_t n = buf.size();
  // Sizes that are a multiple of 8 are tested a word at a time; byte order does not matter when
  // comparing with zero.
  if (n % 8 == 0) {
    for (size_t i = 0; i < n; i += 8) {
      ulong64 w;
      std::memcpy(&w, p + i, 8);  // no alignment assumed
      if (w != 0) return false;
    }
    return true;
  }
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

bool byte_array_contains_in_order(const byte_array& buf, const byte_array& first, const byte_array& second) {
  if ((first.empty() && second.empty()) || buf.empty() || buf.size() < first.size() || buf.size() < second.size())
    return false;
  auto pos = buf.begin();
  if (!first.empty()) {
    // The earliest match of first leaves the most room for second, so later ones need no trial.
    // The two may not overlap: in "abab", "ab" then "ba" fails, because the search resumes at
    // offset 2.
    pos = std::search(buf.begin(), buf.end(), first.begin(), first.end());
    if (pos == buf.end()) return false;
    pos += static_cast<std::ptrdiff_t>(first.size());
  }
  if (second.empty()) return true;
  return std::search(pos, buf.end(), second.begin(), second.end()) != buf.end();
}

bool byte_array_trim_zeros(byte_array& buf) {
  // An all-zero buffer ends up empty.
  size_t n = buf.size();
  while (n > 0 && buf[n - 1] == 0) --n;
  buf.resize(n);
  return true;
}

size_t byte_array_remove_byte(byte_array& buf, byte value) {
  size_t before = buf.size();
  // remove moves the kept bytes forward in their order and erase cuts off the leftover tail.
  buf.erase(std::remove(buf.begin(), buf.end(), value), buf.end());
  return before - buf.size();
}

void byte_array_erase_byte(byte_array& buf, byte value) { byte_array_remove_byte(buf, value); }
