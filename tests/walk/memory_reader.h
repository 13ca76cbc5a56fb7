// A reader over bytes in memory: serves read_at from a buffer, so carving
// code can read the extension records a crafted record names.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "disk/raw_disk_io.h"

class memory_reader : public RAW_DISK_IO {
 public:
  explicit memory_reader(std::vector<byte> bytes) : RAW_DISK_IO(std::string()), m_bytes(std::move(bytes)) {
    m_opened = true;
    m_size = m_bytes.size();
  }
  bool read_at(void* buf, uint32& len, ulong64 offset, bool) override {
    if (!buf || len == 0 || offset >= m_bytes.size()) return false;
    len = uint32(std::min<ulong64>(len, m_bytes.size() - offset));
    std::memcpy(buf, m_bytes.data() + offset, len);
    ++m_reads;
    return true;
  }
  std::vector<byte> m_bytes;
  size_t m_reads = 0;
};
