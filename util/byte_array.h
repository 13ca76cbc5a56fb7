// The byte buffer of nesk (records, clusters, attribute values, digests) and
// the small operations on it and on fixed-size 16/20/32-byte values.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "util/jx_types.h"

// A growable, contiguous vector of bytes with value semantics. Element
// access, size, clear and appending are the vector's own; the operations
// below work on it from outside. Note that brace initialisation lists bytes:
// byte_array{16} is one byte of value 16, byte_array(16) is sixteen zeros.
class byte_array : public std::vector<byte> {
 public:
  using std::vector<byte>::vector;

  byte_array() = default;
  byte_array(const byte_array&) = default;
  byte_array(byte_array&&) = default;
  byte_array& operator=(const byte_array&) = default;
  byte_array& operator=(byte_array&&) = default;

  // n zero bytes; empty when the memory cannot be had.
  explicit byte_array(size_t n);
  // A copy of the n bytes at p (empty for a null pointer).
  byte_array(const void* p, size_t n);
};

// Construction and assignment. Sizing failures leave the buffer empty.
void byte_array_assign_zeros(byte_array& buf, size_t n);
void byte_array_zero16(byte_array& buf);
void byte_array_zero20(byte_array& buf);
void byte_array_zero32(byte_array& buf);
void byte_array_assign_bytes(byte_array& buf, const void* p, size_t n);
void byte_array_assign16(byte_array& buf, const void* p);
void byte_array_assign20(byte_array& buf, const void* p);
void byte_array_assign32(byte_array& buf, const void* p);
byte_array& byte_array_from_string(byte_array& buf, const std::string& s);
void byte_array_copy16(void* dest, const byte_array& buf);

// Fixed 16-byte values (GUIDs and other 128-bit identifiers).
bool bytes16_less(const void* a, const void* b);
bool bytes16_equal(const void* a, const void* b);
bool bytes16_differ(const void* a, const void* b);
void* bytes16_copy(void* dest, const void* src);

// Comparison and content tests.
bool byte_array_equal(const byte_array& a, const byte_array& b);
bool byte_array_less(const byte_array& a, const byte_array& b);
bool byte_array_is_text(const byte_array& buf);
size_t byte_array_printable_prefix(const byte_array& buf);
bool byte_array_is_zero(const byte_array& buf);
bool byte_array_contains_in_order(const byte_array& buf, const byte_array& first, const byte_array& second);

// Editing.
bool byte_array_trim_zeros(byte_array& buf);
size_t byte_array_remove_byte(byte_array& buf, byte value);
void byte_array_erase_byte(byte_array& buf, byte value);
