/*
 * Hex-dumps at most the first 512 bytes of a sector; an empty span prints nothing.
 */
#include <ostream>

#include "ntfs/ntfs.h"
#include "widgets/jx_hex_view.h"

void dump_sector(byte_span sector, std::ostream& out) {
  const byte_span head = sector.first(512);
  if (head.empty()) return;
  hex_dump_buffer(head.data(), uint32(head.size()), out, 0, 0);
}
