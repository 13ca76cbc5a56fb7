// Network addresses as text: IPv4 dotted decimal, MAC and EUI-64 as
// colon-separated lower-case hex.
#pragma once

#include <string>

#include "util/jx_types.h"

// 4 bytes: "192.168.0.1"; 6 or 8 bytes: "00:1a:2b:..."; any other length
// (or a null pointer) empties the text and gives false.
bool address_bytes_to_text(const byte* bytes, int len, std::string& out);
// The four bytes most significant first: 0xC0A80001 is "192.168.0.1".
bool ipv4_to_text(uint32 value, std::string& out);
