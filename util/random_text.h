// Pseudo-random values and strings from the C library's generator, seeded once
// per process from the clock's microseconds. Not for cryptographic use.
#pragma once

#include <string>

#include "util/jx_types.h"

// A value within [lo, hi] (only the low 8 bits of each bound count; bounds
// in the wrong order are swapped).
byte random_byte(uint32 lo, uint32 hi);
// Four draws of random_byte(0, 255), the first one most significant.
uint32 random_u32();
// count characters from '0'-'9', 'A'-'Z' and 'a'-'z'; empty for count <= 0.
std::string random_alnum_string(int count);
