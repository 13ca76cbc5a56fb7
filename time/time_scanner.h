// Looking for timestamps in raw bytes. find_filetimes_in_buffer picks
// candidate FILETIMEs out of index-record slack; the general scanner tries
// every byte offset of a buffer against a set of encodings in both byte
// orders and prints the hits inside a FILETIME window; guess_time_encoding
// names the likely encoding of one 64-bit value.
#pragma once

#include <map>
#include <ostream>
#include <vector>

#include "time/jx_time.h"
#include "util/byte_array.h"

// One candidate timestamp.
struct time_hit {
  byte_array m_bytes;  // the value's bytes in buffer order
  ulong64 m_filetime = 0;
  ulong64 m_offset = 0;  // base offset + position in the buffer
  jx::type_time m_type = jx::tt_none;
  bool m_little_endian = true;
  uint32 m_byte_count = 0;  // 4, 8 or 16

  time_hit() = default;
  // image holds count bytes: the value's memory image, least significant
  // byte first. They are stored as they are when little_endian is set, in
  // reverse order otherwise, so that they read as in the buffer.
  time_hit(const byte* image, uint32 count, ulong64 filetime, ulong64 offset, jx::type_time type, bool little_endian);
};

// Hits by offset; hits at one offset keep the order they were added in.
typedef std::multimap<ulong64, time_hit> time_hit_map;

// Stream, FILETIME window and encoding mask of the chunk front end, and the
// running hit total.
struct scan_context {
  std::ostream* m_out = nullptr;
  ulong64 m_min = 0;
  ulong64 m_max = 0;
  jx::type_time m_mask = jx::tt_none;
  int m_total = 0;
};

// The label a hit of the encoding prints ("filetime", "unix time", ...);
// empty for encodings without one.
const char* time_type_label(jx::type_time type);

// The buffer as length / 8 little-endian 64-bit words (a trailing partial
// word is ignored). Word i within [min, max] (unsigned, inclusive) appends
// base + 8 x i and skips the words inside the next step bytes. Clears
// offsets first; false for a null buffer, a length below 8, or a step that
// is 0 or not a multiple of 8; else true when an offset was found.
bool find_filetimes_in_buffer(std::vector<ulong64>& offsets, const byte* buffer, uint32 length, ulong64 base,
                              ulong64 min, ulong64 max, uint32 step);

// Tries the encodings of the mask on one value (64-bit encodings when its
// high word is not 0, else the 32-bit ones) and adds each valid time whose
// FILETIME lies in [min, max] (signed) as a hit at the offset. True when a
// hit was added.
bool scan_value(time_hit_map& hits, ulong64 value, ulong64 min, ulong64 max, ulong64 offset, bool little_endian,
                bool clear_first, jx::type_time mask);

// Every byte position of the buffer in both byte orders, as 32-bit,
// 64-bit and 16-byte values as the mask asks; prints every hit with
// print_time_hit in offset order. Returns the number of (position, reading)
// pairs that gave hits; 0 for a null buffer or a length shorter than a
// value.
int scan_buffer(std::ostream& out, const byte* buffer, int length, ulong64 min, ulong64 max, ulong64 base,
                jx::type_time mask);
// scan_buffer, then the buffer's leading variable-length integer (big-endian
// groups, then little-endian) scanned as an eight-byte value; its hits print
// under "Variable int BE" or "Variable int LE".
int scan_buffer_varint(std::ostream& out, const byte* buffer, int length, ulong64 min, ulong64 max, ulong64 base,
                       jx::type_time mask);
// 0 for an empty array (or one longer than an int can count).
int scan_byte_array(std::ostream& out, const byte_array& bytes, ulong64 min, ulong64 max, ulong64 base,
                    jx::type_time mask);
int scan_byte_array_varint(std::ostream& out, const byte_array& bytes, ulong64 min, ulong64 max, ulong64 base,
                           jx::type_time mask);
// A chunk callback: -1 for a null context, stream or buffer or a length of
// 0; else adds scan_buffer's count at the chunk offset to the context's
// total and returns 0. The first and fifth arguments are not used.
int scan_chunk(void* unused, scan_context* context, const byte* buffer, uint32 length, uint32 unused_overlap,
               ulong64 chunk_offset);

// The encoding of a value: FILETIME, browser times, Unix and Apple seconds,
// NTP, HFS+, read as it is, then byte-swapped, inside 1 January of the
// first year to 1 January of the last (local wall-clock time). False for a
// value below 2^24.
bool guess_time_encoding(ulong64& filetime, jx::type_time& type, ulong64 value, int first_year, int last_year);
bool guess_time_encoding(ulong64& filetime, ulong64 value, int first_year, int last_year);

// "offset, LE|BE, label, yyyy-mm-dd hh:mm:ss.nnnnnnnnn UTC|LOC, bytes" and a
// line end; the offset in at least six lowercase hexadecimal digits, the
// label padded to ten characters, each byte as two digits and a blank.
void print_time_hit(const time_hit& hit, std::ostream& out);
