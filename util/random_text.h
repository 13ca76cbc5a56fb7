// Pseudo-random values and strings from the C library's generator, seeded once
// per process from the clock's microseconds.
//
// Not for cryptographic use, and not unpredictable: another process can guess
// the seed. A random name alone does not make a file name safe; callers that
// make files under such names make them only as new files, never opening one
// that exists, and pick another name when the file exists. random_printable_string may give
// '/', '\\' and quotes: it is no file name at all.
#pragma once

#include <string>

#include "util/jx_types.h"

// A value within [lo, hi] (only the low 8 bits of each bound count; bounds
// in the wrong order are swapped).
byte random_byte(uint32 lo, uint32 hi);
// Four draws of random_byte(0, 255), the first one most significant.
uint32 random_u32();

// Strings of count characters; empty for count <= 0 (random_digits excepted).
// '!' to '~'.
std::string random_printable_string(int count);
// '0'-'9' and 'a'-'f'.
std::string random_hex_string(int count);
// '0'-'9', 'A'-'Z' and 'a'-'z'.
std::string random_alnum_string(int count);
// 'A'-'Z'.
std::string random_letters(int count);
// A first digit '1'-'9', then count - 1 digits '0'-'9'; at least one digit.
std::string random_digits(int count);
