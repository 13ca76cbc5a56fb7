// Offsets of a word inside the printable strings of a byte buffer, as a
// strings listing would show them: runs of bytes 0x20..0x7E (ASCII) or of
// such bytes each followed by a zero byte (UTF-16LE), leading blanks left out.
#pragma once

#include <string>
#include <vector>

#include "util/jx_types.h"

// Every occurrence of word (ASCII case ignored, occurrences not overlapping)
// inside the printable runs of the n bytes at p appends base plus its byte
// offset. offsets is emptied first unless append. An empty word finds
// nothing. False for a null pointer or n <= 0; otherwise true when offsets
// is not empty.
bool find_word_in_strings(const std::string& word, const char* p, int n, std::vector<uint32>& offsets, uint32 base,
                          bool append);
// The same over UTF-16LE characters (a byte 0x20..0x7E then a zero byte);
// offsets are byte offsets. True whenever p is not null and count not 0.
bool find_word_in_strings_utf16(const std::string& word, const char* p, unsigned count, std::vector<uint32>& offsets,
                                uint32 base, bool append);
