// Searches in raw byte buffers: byte patterns (Boyer-Moore-Horspool or a
// plain compare at every position), fixed-width values at aligned positions,
// the printable ASCII and UTF-16 strings of a buffer, and small text probes.
//
// Pattern searches never report overlapping hits: after a hit the next
// candidate starts right after it. Each returns true when a hit was found.
#pragma once

#include <string>
#include <vector>

#include "util/byte_array.h"
#include "util/jx_types.h"

// Hits are base + offset. The list is cleared first. use_table selects
// Horspool, otherwise every position is compared.
bool bmh_search(const byte* buf, uint32 n, const byte* pattern, uint32 m, std::vector<ulong64>& hits, ulong64 base,
                bool use_table, bool first_only);
bool bmh_search_offsets(const byte* buf, uint32 n, const byte* pattern, uint32 m, std::vector<uint32>& hits,
                        bool use_table, bool first_only);
// offset is 0 when there is no hit.
bool find_bytes_first_raw(const byte* buf, uint32 n, const byte* pattern, uint32 m, ulong64& offset, bool use_table);
// offset (base + hit) is written only when there is a hit.
bool find_bytes_first(const byte* buf, uint32 n, const byte_array& pattern, ulong64& offset, ulong64 base,
                      bool use_table);
bool find_bytes_all(const byte* buf, uint32 n, const byte_array& pattern, std::vector<ulong64>& hits, ulong64 base,
                    bool use_table);
// Horspool over a 64-bit length; offset 0 when there is no hit.
bool bmh_find_first64(ulong64& offset, const byte* buf, ulong64 length, const byte* pattern, uint32 m);
// The highest match among the positions n - m down to max(0, n - window).
bool find_bytes_last(const byte* buf, uint32 n, const byte* pattern, uint32 m, uint32 window, ulong64& offset);
// Positions tried: with run 0 the start of every step-aligned block; with run
// r the first r positions of every block. Appends to hits.
bool find_bytes_aligned(std::vector<ulong64>& hits, const byte* buf, uint32 n, const byte* pattern, uint32 m,
                        uint32 run, uint32 step, bool first_only);
// At each chosen position the first pattern (in list order) that fits and
// matches records the offset and its index. Both lists are cleared first.
bool find_any_bytes_aligned(std::vector<ulong64>& offsets, std::vector<uint32>& indexes, const byte* buf, uint32 n,
                            const std::vector<byte_array>& patterns, uint32 run, uint32 step, bool first_only);

// Values (little-endian) at positions 0, step, 2*step, ... in whole words.
// Offsets are appended.
bool find_u64_aligned(std::vector<ulong64>& hits, const byte* buf, uint32 size, uint32 low, uint32 high, uint32 step,
                      bool first_only);
bool find_u32_aligned(std::vector<ulong64>& hits, const byte* buf, uint32 size, uint32 value, uint32 step,
                      bool first_only);
bool find_u16_aligned(std::vector<ulong64>& hits, const byte* buf, uint32 size, uint16_t value, uint32 step);
// A 64-bit value at every 4-byte offset whose 8 bytes lie in the buffer.
bool find_u64_pair(std::vector<ulong64>& hits, const byte* buf, uint32 size, uint32 low, uint32 high, bool first_only);
// base + byte offset of the first non-zero 64-bit word of each whole block
// (block size at least 512). The list is cleared first.
bool find_nonzero_u64_blocks(std::vector<ulong64>& hits, const byte* buf, uint32 size, uint32 block_size,
                             bool first_only, ulong64 base);
// One hit list per key. With stop set the search ends as soon as every key
// has been found at least once. True when any hit was recorded.
bool find_u32_values(std::vector<std::vector<ulong64>>& hits, const byte* buf, uint32 size,
                     const std::vector<uint32>& keys, uint32 step, bool stop);
bool find_u64_values(std::vector<std::vector<ulong64>>& hits, const byte* buf, uint32 size,
                     const std::vector<ulong64>& keys, uint32 step, bool stop);

// Printable strings (0x20..0x7E; with whitespace also tab, CR and LF) of at
// least min_length characters, with the byte offset of each. With
// skip_punctuation a string cannot start with a punctuation character other
// than '/', '[' or '{'. Both lists are cleared first. False for a null
// buffer or n <= 0.
bool extract_strings_ascii(const byte* buf, int n, int min_length, std::vector<std::string>& strings,
                           std::vector<ulong64>& offsets, bool whitespace, bool skip_punctuation);
// The same for UTF-16LE text of such characters, at even and odd offsets.
bool extract_strings_utf16(const byte* buf, int n, int min_length, std::vector<std::string>& strings,
                           std::vector<ulong64>& offsets, bool whitespace, bool skip_punctuation);
// The buffer starts with an XML declaration, perhaps after comments.
bool looks_like_xml(const byte* buf, uint32 n);
// The text from one character after the opening delimiter's first character
// up to the closing pattern; searched after the key when one is given.
bool extract_between(const char* text, const char* key, const char* open, const char* close, std::string& out);
// What follows the key up to the first terminator character. With
// ignore_case, terminators is lower-cased in place.
std::string value_after_key(const std::string& text, const char* key, std::string& terminators, bool ignore_case);
