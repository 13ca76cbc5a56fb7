// GUIDs (16 bytes: three little-endian fields, then 8 bytes in stored order)
// as dashed lower-case text and back; tests, copies and clears.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "util/byte_array.h"
#include "util/hex_text.h"
#include "util/jx_types.h"

bool guid_is_zero(const byte* guid);
void guid_clear(byte* guid);
void guid_clear_wrap(byte* guid);
void guid_clear_wrap2(byte* guid);
// Copies 16 bytes, or zeroes the target for a null source.
void guid_copy_or_zero(byte* target, const byte* source);
// The same; the target after a copy, null after zeroing.
byte* guid_copy_or_zero_ex(byte* target, const byte* source);
// The array's first 16 bytes when it holds at least 16; else unchanged.
void guid_from_bytes(guid_struct& target, const byte_array& bytes);

// "33221100-5544-7766-8899-aabbccddeeff"
std::string guid_struct_to_text(const guid_struct& guid);
bool guid_to_text(std::string& out, const byte* guid);
// Style 0: the dashed form above; 1: a C initialiser; 2: sixteen
// blank-separated hex bytes; 3: sixteen bytes with "0x". Empty for a null
// pointer.
std::string guid_format(const byte* guid, int style);
// plain: the 16 bytes as 32 hex digits in stored order.
std::string guid_to_string(const byte* guid, bool plain);
// size 37 to 41: the text and its terminator; 42 and more: the text, a blank
// and the first four bytes as characters ('.' outside '0' to 'z').
bool guid_to_cbuffer(char* buffer, size_t size, const byte* guid);
// Reads the dashed form into 16 bytes; lenient (unparsed parts stay zero).
bool guid_from_text(const std::string& text, byte_array& out);
// "{ " + the GUID's text + " }" (object ids in the text dumps).
std::ostream& print_guid_braced(std::ostream& out, const byte* guid);
