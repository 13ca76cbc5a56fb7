// Network addresses as text: IPv4 dotted decimal, MAC and EUI-64 as
// colon-separated lower-case hex; IPv6 and IPv4 address texts read back.
#pragma once

#include <string>

#include "util/byte_array.h"
#include "util/jx_types.h"

// 4 bytes: "192.168.0.1"; 6 or 8 bytes: "00:1a:2b:..."; any other length
// (or a null pointer) empties the text and gives false.
bool address_bytes_to_text(const byte* bytes, int len, std::string& out);
// The four bytes most significant first: 0xC0A80001 is "192.168.0.1".
bool ipv4_to_text(uint32 value, std::string& out);

// An IPv6 text ("fe80::1", "2001:db8:0:0:0:0:0:1") into its 16 bytes, most
// significant first. A "::" in a text of at most 6 colons stands for the
// missing groups; an empty or non-hexadecimal group reads as 0 and bits above
// 16 of a group are ignored. A text of more than 7 colons is refused (16 zero
// bytes, false); an empty text gives 16 zero bytes. A text with fewer groups
// and no "::" gives two bytes per group.
bool parse_ipv6_text(const std::string& text, byte_array& out);
// An IPv4 text of four parts separated by '.' (else ':', else '-'), each
// read by parse_uint, into *out as part1 << 24 | ... | part4; with reverse the
// bytes are swapped (the first part lowest). False, *out 0, for a null
// argument, no separator, not four non-empty parts or a part above 255; a
// part that does not parse gives false with *out holding the parts before.
bool parse_ipv4_text(const char* text, uint32* out, bool reverse);
