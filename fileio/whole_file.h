// Operations on whole files: reading the head of a file by path into a byte
// array or a text, and the byte-order marks with their testers and writers.
// The range copy, dump, chunk and line walks are members of uni::fileio
// (fileio/fileio.h) and live in whole_file.cpp too.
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

// Byte-order marks. A tester compares the first bytes of data (at least as
// many as the mark has; null gives false) with the mark; a writer appends
// the mark.
bool is_bom_utf_ebcdic(const byte* data);  // DD 73 66 73
bool is_bom_utf7(const byte* data);        // 2B 2F 76
bool is_bom_bocu1(const byte* data);       // FB EE 28
bool is_bom_scsu(const byte* data);        // 0E FE FF
bool is_bom_ucs4_2143(const byte* data);   // 00 00 FF FE
bool is_bom_utf32be(const byte* data);     // 00 00 FE FF
bool is_bom_utf16le(const byte* data);     // FF FE
bool is_bom_utf16be(const byte* data);     // FE FF
bool is_bom_utf8(const byte* data);        // EF BB BF
void append_bom_utf_ebcdic(byte_array& out);
void append_bom_utf7(byte_array& out);
void append_bom_bocu1(byte_array& out);
void append_bom_scsu(byte_array& out);
void append_bom_ucs4_2143(byte_array& out);
void append_bom_utf32be(byte_array& out);
void append_bom_utf16le(byte_array& out);
void append_bom_utf16be(byte_array& out);
void append_bom_utf8(byte_array& out);
