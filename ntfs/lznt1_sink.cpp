// The file sink of the LZNT1 unit decoder.
#include "ntfs/lznt1_sink.h"

#include "fileio/fileio.h"
#include "ntfs/lznt1.h"

bool lznt1_sink_supported(ulong64 flags) {
  return (flags & (LZNT1_SINK_OSTREAM | LZNT1_SINK_FILEIO | LZNT1_SINK_BYTE_ARRAY)) != 0;
}

void lznt1_sink_append_fileio(void* sink, const byte* p, ulong64 n) {
  uni::fileio* file = static_cast<uni::fileio*>(sink);
  while (n > 0) {  // appends take 32-bit lengths
    uint32 piece = n > 0x40000000u ? 0x40000000u : static_cast<uint32>(n);
    file->append(p, piece);
    p += piece;
    n -= piece;
  }
}
