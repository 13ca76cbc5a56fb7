// Hostile bytes as a memory file through the line scan (byte-order marks on,
// UTF-16 text included), the chunk walk and the byte-order-mark testers: no
// crash, no overrun, every byte handed over once in order by the chunk walk,
// and never more lines than asked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "fileio/whole_file.h"

namespace {

ulong64 g_lines = 0;
ulong64 g_next_offset = 0;
std::string g_seen;

int count_lines(uni::fileio&, int, std::vector<std::string>* lines, size_t count, ulong64) {
  if (!lines || count > lines->size()) abort();
  g_lines += count;
  return 0;
}

int check_chunk(uni::fileio& file, int, const byte* data, uint32 count, uint32 overlap, ulong64 offset) {
  if (count == 0 || overlap >= count || offset + count > file.cached_size()) abort();
  // No gap: a chunk starts at or before the end of the last one, and the
  // overlap it names is what it shares with it (the first chunk has nothing
  // before it; the cut last one may lie wholly inside the one before).
  if (offset > g_next_offset || offset + count < g_next_offset) abort();
  if (offset != 0 && overlap != 0 && offset + overlap != g_next_offset) abort();
  const ulong64 fresh = g_next_offset - offset;
  g_seen.append(reinterpret_cast<const char*>(data) + fresh, count - fresh);
  g_next_offset = offset + count;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x40000) return 0;
  const byte_array bytes(data, data + size);

  uni::fileio file(bytes, false, true);
  for (ulong64 max : {~0ull, 3ull}) {
    g_lines = 0;
    if (!file.scan_text_lines(count_lines, 0, size & 1, size & 2, false, max, true)) abort();
    if (g_lines > max) abort();
  }

  const uint32 chunk = size ? 1 + data[0] % 64 : 1;
  const uint32 overlap = size > 1 ? data[1] % 70 : 0;
  g_next_offset = 0;
  g_seen.clear();
  if (!file.for_each_chunk(check_chunk, 0, chunk, overlap, 0)) abort();
  if (g_seen != std::string(reinterpret_cast<const char*>(data), size)) abort();

  // The testers read exactly the mark's length: give them the input in a
  // buffer of its own size.
  typedef bool (*tester)(const byte*);
  const struct {
    tester is;
    size_t len;
  } testers[] = {{is_bom_utf_ebcdic, 4}, {is_bom_utf7, 3},      {is_bom_bocu1, 3},
                 {is_bom_scsu, 3},       {is_bom_ucs4_2143, 4}, {is_bom_utf32be, 4},
                 {is_bom_utf16le, 2},    {is_bom_utf16be, 2},   {is_bom_utf8, 3}};
  for (const auto& t : testers) {
    if (size < t.len) continue;
    std::unique_ptr<byte[]> exact(new byte[t.len]);
    std::memcpy(exact.get(), data, t.len);
    t.is(exact.get());
  }
  return 0;
}
