// The kept line buffer of the table writers and the builder that pads each
// piece of a line to its field width.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "util/jx_types.h"

// A width above this is taken as this many characters: a definition cannot
// make one row allocate without bound.
const size_t k_max_cell_width = 0xFFFF;

inline size_t clamp_cell_width(ulong64 width) { return width > k_max_cell_width ? k_max_cell_width : size_t(width); }

// Most pieces of a line are a few characters long: they are copied and
// filled by a few word moves instead of a call.
inline void copy_short(char* to, const char* from, size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else if (n) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

inline void fill_short(char* to, char c, size_t n) {
  if (n > 16) {
    std::memset(to, c, n);
  } else if (n >= 8) {
    const uint64_t a = 0x0101010101010101ull * uint8_t(c);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &a, 8);
  } else if (n >= 4) {
    const uint32_t a = 0x01010101u * uint8_t(c);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &a, 4);
  } else if (n) {
    to[0] = to[n / 2] = to[n - 1] = c;
  }
}

// Hex digits of v into the buffer that ends at end; returns the first digit.
inline char* hex_digits_before(char* end, ulong64 v) {
  static const char k_digits[] = "0123456789abcdef";
  char* p = end;
  do {
    *--p = k_digits[v & 0xF];
    v >>= 4;
  } while (v);
  return p;
}

// Decimal digits of v, as hex_digits_before, two at a time.
inline char* dec_digits_before(char* end, ulong64 v) {
  static const char k_pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char* p = end;
  while (v >= 100) {
    const size_t pair = size_t(v % 100) * 2;
    v /= 100;
    *--p = k_pairs[pair + 1];
    *--p = k_pairs[pair];
  }
  if (v >= 10) {
    *--p = k_pairs[v * 2 + 1];
    *--p = k_pairs[v * 2];
  } else {
    *--p = char('0' + v);
  }
  return p;
}

// The characters of a line, in a buffer kept from row to row: it grows to
// the longest line met and is not given back, so that a walk's rows
// allocate nothing once the first few have been written.
class line_text {
 public:
  void clear() { m_size = 0; }
  const char* data() const { return m_data.get(); }
  size_t size() const { return m_size; }
  // Room for n more characters after the line; added(n) takes them in.
  char* room(size_t n) {
    if (m_capacity - m_size < n) grow(n);
    return m_data.get() + m_size;
  }
  void added(size_t n) { m_size += n; }
  // Takes back the last n characters (all of them when there are fewer).
  void drop(size_t n) { m_size = n < m_size ? m_size - n : 0; }

 private:
  void grow(size_t n) {
    size_t capacity = m_capacity ? m_capacity : 1024;
    while (capacity - m_size < n) capacity *= 2;
    std::unique_ptr<char[]> data(new char[capacity]);
    if (m_size) std::memcpy(data.get(), m_data.get(), m_size);
    m_data.swap(data);
    m_capacity = capacity;
  }

  std::unique_ptr<char[]> m_data;
  size_t m_size = 0;
  size_t m_capacity = 0;
};

// Builds one line: each item is padded to the field width set before it
// (set_width does nothing under no-whitespace), as a stream would.
class line_builder {
 public:
  line_builder(line_text& line, bool no_whitespace) : m_line(line), m_no_whitespace(no_whitespace) {}

  void set_width(size_t width) {
    if (!m_no_whitespace) m_width = clamp_cell_width(width);
  }
  void put(const char* p, size_t n, bool right, char fill = ' ') {
    const size_t pad = m_width > n ? m_width - n : 0;
    m_width = 0;
    char* out = m_line.room(n + pad);
    if (right) {
      fill_short(out, fill, pad);
      copy_short(out + pad, p, n);
    } else {
      copy_short(out, p, n);
      fill_short(out + n, fill, pad);
    }
    m_line.added(n + pad);
  }
  void put(const std::string& text, bool right) { put(text.data(), text.size(), right); }
  // A fixed text, never padded.
  template <size_t N>
  void put(const char (&text)[N]) {
    put(text, N - 1, false);
  }
  // n copies of c, with no width.
  void repeat(char c, size_t n) {
    fill_short(m_line.room(n), c, n);
    m_line.added(n);
  }
  void blanks(size_t n) {
    repeat(' ', clamp_cell_width(n));
    m_width = 0;
  }
  void hex(ulong64 v, bool right, char fill) {
    char buf[20];
    char* p = hex_digits_before(buf + sizeof buf, v);
    put(p, size_t(buf + sizeof buf - p), right, fill);
  }
  void dec(ulong64 v, bool right) {
    char buf[24];
    char* p = dec_digits_before(buf + sizeof buf, v);
    put(p, size_t(buf + sizeof buf - p), right);
  }

 private:
  line_text& m_line;
  bool m_no_whitespace;
  size_t m_width = 0;
};
