// Counted strings: a string packed into a byte buffer behind a 1-byte length
// (below 128) or a 2-byte length (0x80 | high byte, then the low byte; at
// most 0x7FFF), without terminator. A counted string list is a counted item
// count followed by that many counted strings.
#pragma once

#include <string>
#include <vector>

#include "util/byte_array.h"

// Largest length (and item count) a prefix can hold.
constexpr size_t counted_string_max = 0x7FFF;

// Writes the counted form of s at the end of buf (buf is cleared first
// unless append). False, nothing written, for a string over 0x7FFF bytes.
bool append_counted_string(byte_array& buf, const std::string& s, bool append);
// Writes the item count and each item. False, nothing written, for more
// than 0x7FFF items or when any item is over 0x7FFF bytes.
bool append_counted_string_list(byte_array& buf, const std::vector<std::string>& list, bool append);

// Readers return the number of bytes consumed. A string whose declared
// length runs past the available bytes stays empty and only its prefix is
// consumed; a 2-byte prefix cut off by the end consumes nothing.
size_t byte_array_read_counted_string(std::string& out, const byte_array& buf);
unsigned read_counted_string(std::string& out, const byte* p, unsigned size);
unsigned read_counted_string_list(std::vector<std::string>& list, const byte* p, unsigned size);
