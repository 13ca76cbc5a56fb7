// Binary security identifiers (revision, sub-authority count n, 48-bit
// big-endian identifier authority, n little-endian 32-bit sub-authorities;
// 8 + 4n bytes) as "S-1-5-21-..." text.
#pragma once

#include <string>

#include "util/jx_types.h"

// False (text empty) for a null pointer, a size of 11 or less, or a size
// below 8 + 4n. The authority is printed in decimal when below 2^32, else
// as "0x" and twelve hex digits.
bool sid_to_text(std::string& out, const byte* sid, uint32 size);
// The same, but the size must be exactly 8 + 4n.
bool sid_to_text_exact(std::string& out, const byte* sid, uint32 size);
// The text of sid_to_text; empty on failure.
std::string sid_to_string(const byte* sid, uint32 size);
