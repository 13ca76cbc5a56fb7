// Small local forms of text and checksum helpers that the utility and file
// layers provide elsewhere; the disk code uses these until it can call the
// shared ones. Kept inline and in their own namespace so they are easy to fold.
#pragma once

#include <string>

#include "util/jx_types.h"

namespace disk_local {

// UTF-8 to wide text (one code point per character); malformed bytes give
// false and stop the conversion.
bool utf8_to_wide(const std::string& in, std::wstring& out);

// Wide text to UTF-8 (code points above 0x10FFFF and surrogates give false).
bool wide_to_utf8(const std::wstring& in, std::string& out);

// UTF-16LE code units (count units at p) to UTF-8, up to the first zero unit.
// Unpaired surrogates become U+FFFD.
std::string utf16le_to_utf8(const byte* p, size_t units);

// The CRC-32 of IEEE 802.3 (reflected, polynomial 0xEDB88320).
uint32 crc32_ieee(const byte* p, size_t n, uint32 crc = 0);

// Opens a file read-only or read-write with O_NONBLOCK, refusing FIFOs and
// sockets; -1 on failure (errno set).
int open_file_descriptor(const std::string& path, bool writable);

}  // namespace disk_local
