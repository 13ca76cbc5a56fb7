// Fuzzes the LZNT1 chunk and unit decoders. The first input byte picks the
// unit flags; the rest is the unit.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <vector>

#include "ntfs/lznt1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x20000) return 0;
  const ulong64 flags = (data[0] & 0x0E) | LZNT1_SINK_OSTREAM;
  const ulong64 limit = 0x10000 + (data[0] >> 4) * 0x1000;
  std::vector<byte> unit(data + 1, data + size);
  if (unit.empty()) return 0;
  const uint32 n = static_cast<uint32>(unit.size());

  std::ostringstream out;
  uint32 written = 0;
  lznt1_decode_unit(&out, written, unit.data(), n, limit, flags);
  std::ostringstream out2;
  ulong64 written2 = 0;
  lznt1_decode_unit_to_stream(unit.data(), n, out2, limit, written2, flags);

  // The bytes as the data of one chunk, with its own buffer and a caller's.
  if (n <= 4096) {
    byte* own = nullptr;
    uint32 own_len = 0;
    if (lznt1_decode_chunk(unit.data(), static_cast<int>(n), own, own_len, 4096, true)) delete[] own;
    std::vector<byte> buf(4096);
    byte* p = buf.data();
    uint32 cap = static_cast<uint32>(buf.size());
    lznt1_decode_chunk(unit.data(), static_cast<int>(n), p, cap, 4096, false);
  }
  return 0;
}
