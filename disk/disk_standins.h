// Small local forms of a checksum and the file opener that the utility and
// file layers will provide; the disk code uses these until it can call the
// shared ones. Kept in their own namespace so they are easy to fold.
#pragma once

#include <string>

#include "util/jx_types.h"

namespace disk_local {

// The CRC-32 of IEEE 802.3 (reflected, polynomial 0xEDB88320).
uint32 crc32_ieee(const byte* p, size_t n, uint32 crc = 0);

// Opens a file read-only or read-write with O_NONBLOCK, refusing FIFOs and
// sockets; -1 on failure (errno set).
int open_file_descriptor(const std::string& path, bool writable);

}  // namespace disk_local
