// Reading an exported $MFT's records in tests, without the engine: the
// little-endian fields of a record and whether it is a base record in use
// or once used, so models of the walker's rows are computed independently.
#pragma once

#include <string>

namespace nesk_test {

// The n-byte little-endian number at `at` of bytes (the caller keeps it in
// range).
inline unsigned long long raw_le(const std::string& bytes, size_t at, int n) {
  unsigned long long v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + size_t(i)]);
  return v;
}

// Whether rec (one record of record bytes) is a base record with at least
// one attribute: not never used, not an extension record.
inline bool raw_base_record(const std::string& rec, unsigned long long record) {
  if (rec.size() < 0x30 || rec.compare(0, 4, "FILE") != 0 || raw_le(rec, 0x20, 8) != 0) return false;
  const unsigned long long first = raw_le(rec, 0x14, 2);
  return first + 4 <= record && first + 4 <= rec.size() && raw_le(rec, size_t(first), 4) != 0xFFFFFFFFull;
}

// Whether the record's in-use flag is set.
inline bool raw_in_use(const std::string& rec) { return (raw_le(rec, 0x16, 2) & 1) != 0; }

}  // namespace nesk_test
