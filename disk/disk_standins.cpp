/*
 * Computes a CRC-32 a byte at a time from a 256-entry table that the first call builds.
 */
#include "disk/disk_standins.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace disk_local {

uint32 crc32_ieee(const byte* p, size_t n, uint32 crc) {
  static uint32 table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32 i = 0; i < 256; ++i) {
      uint32 c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  // Inverting here and again on return lets a caller pass an earlier result as crc to continue
  // over the next piece.
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace disk_local
