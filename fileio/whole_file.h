// Operations on whole files: reading the head of a file by path into a byte
// array or a text.
#pragma once

#include <string>

#include "util/byte_array.h"
#include "util/jx_types.h"

// Empties out, then reads the first min(maximum, size) bytes of the file at
// path (opened read-only). False for an empty path, a maximum of 0, a file
// that does not open, an empty file or a failed read.
bool read_file_bytes(byte_array& out, const std::string& path, uint32 maximum);
// The same into a text (the bytes as they are, NUL bytes included).
bool read_file_text(std::string& out, const std::string& path, uint32 maximum);
