// A small local form of a checksum that the utility layer will provide; the
// disk code uses it until it can call the shared one.
#pragma once

#include <string>

#include "util/jx_types.h"

namespace disk_local {

// The CRC-32 of IEEE 802.3 (reflected, polynomial 0xEDB88320).
uint32 crc32_ieee(const byte* p, size_t n, uint32 crc = 0);

}  // namespace disk_local
