// Crafted disk bytes for the disk tests: boot sectors, MBR entries, GPT
// headers, written to temporary image files.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "util/digests.h"
#include "tests/support/test_support.h"
#include "util/jx_types.h"

namespace disk_test {

inline void put16(std::vector<byte>& b, size_t at, uint32 v) {
  b[at] = byte(v);
  b[at + 1] = byte(v >> 8);
}
inline void put32(std::vector<byte>& b, size_t at, uint32 v) {
  for (int i = 0; i < 4; ++i) b[at + i] = byte(v >> (8 * i));
}
inline void put64(std::vector<byte>& b, size_t at, ulong64 v) {
  put32(b, at, uint32(v));
  put32(b, at + 4, uint32(v >> 32));
}

// An NTFS boot sector at offset at of b.
inline void put_ntfs_boot(std::vector<byte>& b, size_t at, uint32 bytes_per_sector, ulong64 total_sectors,
                          uint32 serial = 0x12345678) {
  memcpy(&b[at + 3], "NTFS    ", 8);
  put16(b, at + 11, bytes_per_sector);
  b[at + 13] = 8;
  put64(b, at + 40, total_sectors);
  put64(b, at + 72, serial);
  put16(b, at + 510, 0xAA55);
}

// MBR-layout entry number i of the table sector at offset sector_at.
inline void put_entry(std::vector<byte>& b, size_t sector_at, int i, byte type, uint32 start, uint32 count) {
  size_t e = sector_at + 446 + 16 * i;
  b[e + 4] = type;
  put32(b, e + 8, start);
  put32(b, e + 12, count);
  put16(b, sector_at + 510, 0xAA55);
}

inline std::string write_image(const std::vector<byte>& bytes, const std::string& name) {
  static std::string dir = nesk_test::make_temp_dir("nesk_disk");
  std::string path = dir + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (f) {
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  return path;
}

}  // namespace disk_test
