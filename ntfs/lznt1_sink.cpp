// The file and byte-buffer sinks of the LZNT1 unit decoder.
#include "ntfs/lznt1_sink.h"

#include "ntfs/lznt1.h"

bool lznt1_sink_supported(ulong64 flags) {
  if (flags & LZNT1_SINK_OSTREAM) return true;
  return false;
}

void lznt1_sink_append_fileio(void*, const byte*, ulong64) {}

void lznt1_sink_append_byte_array(void*, const byte*, ulong64) {}
