// Reading typed values from a fuzz input in turn, for targets that build
// options, tables and cells from one input: past its end every value is 0
// and every text empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class fuzz_input {
 public:
  fuzz_input(const uint8_t* data, size_t size) : m_p(data), m_n(size) {}
  uint8_t u8() { return m_k < m_n ? m_p[m_k++] : 0; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = (v << 8) | u8();
    return v;
  }
  uint64_t u64() { return (uint64_t(u32()) << 32) | u32(); }
  // A text of fewer than below characters, its length read first.
  std::string text(size_t below) {
    const size_t len = u8() % below;
    std::string s;
    for (size_t k = 0; k < len && m_k < m_n; ++k) s += char(m_p[m_k++]);
    return s;
  }
  bool done() const { return m_k >= m_n; }

 private:
  const uint8_t* m_p;
  size_t m_n;
  size_t m_k = 0;
};
