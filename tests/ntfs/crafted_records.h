// Crafted MFT records for the unit tests: a FILE record with attributes
// appended at its end marker, resident and non-resident attributes, a
// $FILE_NAME value, a volume with geometry but no source, and a diagnostic
// log whose lines the tests read back.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ntfs/ntfs.h"
#include "tests/support/memory_volume.h"
#include "tests/support/test_guard.h"
#include "tests/support/test_support.h"
#include "util/cmd_params.h"
#include "util/le_bytes.h"

namespace crafted {

inline void put16(std::vector<byte>& b, size_t o, uint32 v) { put_le16(&b[o], v); }
inline void put32(std::vector<byte>& b, size_t o, uint32 v) { put_le32(&b[o], v); }

// A FILE record of size bytes with update-sequence count size/512 + 1, the
// number 0x0102 in the tails and distinct saved bytes in the array.
inline std::vector<byte> file_record(uint32 size = 1024, uint32 first_attr = 56) {
  std::vector<byte> r(size, 0);
  std::memcpy(r.data(), "FILE", 4);
  uint32 count = size / 512 + 1;
  put16(r, 4, 48);
  put16(r, 6, count);
  put16(r, 0x10, 3);
  put16(r, 0x12, 1);
  put16(r, 0x14, first_attr);
  put16(r, 0x16, 1);
  put32(r, 0x18, first_attr + 8);
  put32(r, 0x1C, size);
  put16(r, 48, 0x0102);
  for (uint32 i = 1; i < count; ++i) {
    put16(r, 48 + 2 * i, 0xA000 + i);
    put16(r, i * 512 - 2, 0x0102);
  }
  put32(r, first_attr, 0xFFFFFFFF);
  return r;
}

// Appends an attribute at the record's end marker and moves the marker.
inline size_t add_attribute(std::vector<byte>& r, const std::vector<byte>& attr) {
  size_t at = le32_at(&r[0x18]) - 8;
  std::memcpy(&r[at], attr.data(), attr.size());
  put32(r, at + attr.size(), 0xFFFFFFFF);
  put32(r, 0x18, uint32(at + attr.size() + 8));
  return at;
}

inline std::vector<byte> resident(uint32 type, const std::vector<byte>& value, uint32 name_units = 0) {
  uint32 value_off = 24 + ((name_units * 2 + 7) & ~7u);
  std::vector<byte> a((value_off + value.size() + 7) & ~size_t(7), 0);
  put32(a, 0, type);
  put32(a, 4, uint32(a.size()));
  a[9] = byte(name_units);
  put16(a, 10, 24);
  for (uint32 i = 0; i < name_units; ++i) put16(a, 24 + 2 * i, 'a' + i);
  put32(a, 16, uint32(value.size()));
  put16(a, 20, value_off);
  if (!value.empty()) std::memcpy(&a[value_off], value.data(), value.size());
  return a;
}

inline std::vector<byte> non_resident(uint32 type, ulong64 data_size, const std::vector<byte>& pairs) {
  std::vector<byte> a((64 + pairs.size() + 1 + 7) & ~size_t(7), 0);
  put32(a, 0, type);
  put32(a, 4, uint32(a.size()));
  a[8] = 1;
  put16(a, 32, 64);
  put_le32(&a[40], uint32(data_size + 4095) & ~4095u);
  put_le32(&a[48], uint32(data_size));
  put_le32(&a[56], uint32(data_size));
  std::memcpy(&a[64], pairs.data(), pairs.size());
  return a;
}

// name_space: 0 POSIX, 1 Win32, 2 DOS, 3 Win32 & DOS.
inline std::vector<byte> file_name_bytes(const char* name, ulong64 size, uint32 name_space = 0) {
  std::vector<byte> v(66 + 2 * std::strlen(name), 0);
  put_le32(&v[48], uint32(size));
  v[64] = byte(std::strlen(name));
  v[65] = byte(name_space);
  for (size_t i = 0; name[i]; ++i) put16(v, 66 + 2 * i, byte(name[i]));
  return v;
}

using ::memory_volume;

// Collects the "err: " and "info: " lines a volume writes; the log and its
// folder go with the record.
struct captured_log {
  std::string m_dir;
  cmd_params m_params{0, false};
  captured_log() {
    m_dir = nesk_test::make_temp_dir("nesk_diag");
    m_params.m_debug = true;
    nesk_test::open_log(m_params, m_dir + "/diag.txt");
  }
  ~captured_log() {
    m_params.close_debug_log();
    std::filesystem::remove_all(m_dir);
  }
  std::string text() {
    if (m_params.m_debug_log) m_params.m_debug_log->flush();
    std::ifstream f(m_dir + "/diag.txt");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

// A record of exactly 56 + attr.size() bytes holding attr and no end marker:
// its used size is the whole buffer, so a field of attr that points past attr
// points past the buffer.
inline std::vector<byte> tail_record(const std::vector<byte>& attr) {
  std::vector<byte> r(56 + attr.size(), 0);
  std::memcpy(r.data(), "FILE", 4);
  put16(r, 4, 48);
  put16(r, 6, 3);
  put16(r, 0x10, 1);
  put16(r, 0x14, 56);
  put16(r, 0x16, 1);
  put32(r, 0x18, uint32(r.size()));
  put32(r, 0x1C, uint32(r.size()));
  std::memcpy(&r[56], attr.data(), attr.size());
  return r;
}

// An exact-size heap copy, so that a read past the bytes leaves the
// allocation (where the address sanitizer sees it).
struct heap_copy {
  std::unique_ptr<byte[]> m_bytes;
  uint32 m_size;
  explicit heap_copy(const std::vector<byte>& b) : m_bytes(new byte[b.size()]), m_size(uint32(b.size())) {
    std::memcpy(m_bytes.get(), b.data(), b.size());
  }
  const byte* data() const { return m_bytes.get(); }
  uint32 size() const { return m_size; }
};

}  // namespace crafted
