// Raw values whose encoding is not known: trying encodings in turn, and
// scans of buffers for 32-bit Unix times and 64-bit times.
#pragma once

#include <vector>

#include "time/jx_time.h"

// Tries every encoding bit of the mask, lowest first; the first valid time
// whose year lies in the window (inclusive) is the result. The type out
// holds the last bit tried.
bool detect_time_encoding(jx::time& out, jx::type_time& type, int max_year, int min_year, ulong64 value,
                          jx::type_time mask);
bool detect_time_encoding_double(jx::time& out, jx::type_time& type, int max_year, int min_year, double value,
                                 jx::type_time mask);

// Every offset o with o + 4 < length read as little-endian 32-bit Unix
// seconds; the valid times and their offsets.
bool scan_unix32_times(const byte* data, uint32 length, std::vector<jx::time>& times, std::vector<uint32>& offsets);
// Every offset o with o + 8 < length read as little-endian 64-bit Unix
// seconds and as a FILETIME; each valid reading with its offset.
bool scan_unix64_filetimes(const byte* data, uint32 length, std::vector<jx::time>& times, std::vector<uint32>& offsets);

// The FILETIME of a value described by an output field's enable byte and
// flag word (jx::time::set_from_field_spec); 0 when it is not valid.
ulong64 filetime_from_field_spec(ulong64 value, byte enable, uint32 spec_flags, bool flag);
// The same for a parsed output field spec (the (value, spec, flag) time).
ulong64 filetime_from_field_spec(ulong64 value, const output_field_spec& spec, bool flag);

// Copies up to count (1 to 4; anything else counts as 1) bytes from the
// offset so that they end at the buffer's last byte (8 or 4 bytes): the
// low end of a big-endian value. Returns the number of bytes copied.
uint32 read_be_tail64(byte* buffer8, const byte_array& bytes, uint32 offset, uint32 count);
uint32 read_be_tail32(byte* buffer4, const byte_array& bytes, uint32 offset, uint32 count);
