// LZNT1 decompression of NTFS compression units: one chunk, one unit, a whole
// file of concatenated units, and a trace of the chunk headers of a file.
//
// Every decoder takes hostile bytes: lengths and back-references are checked
// against the chunk and the output, and a failure is a false result.
#pragma once

#include <iosfwd>
#include <string>

#include "util/jx_types.h"

// Bits of the 64-bit flag word shared with the attribute reads and exports
// that the unit decoders look at.
enum lznt1_flag : ulong64 {
  LZNT1_READ_SPARSE = 0x2,        // the unit's read met sparse clusters
  LZNT1_PROBE_TAIL = 0x4,         // decide stored/compressed by the unit's tail
  LZNT1_READ_STATUS = 0x8,        // the reader's status bits are present
  LZNT1_SINK_OSTREAM = 0x1000,    // sink is a std::ostream
  LZNT1_SINK_FILEIO = 0x2000,     // sink is a uni::fileio (appended)
  LZNT1_SINK_BYTE_ARRAY = 0x4000  // sink is a byte_array (inserted at its end)
};

const uint32 LZNT1_CHUNK_SIZE = 4096;      // decoded bytes of one chunk
const uint32 LZNT1_CHUNK_BUFFER = 0x4000;  // the chunk decoder's own buffer
const uint32 LZNT1_FILE_UNIT = 0x10000;    // unit size of the file decoder

// count := number of significant bits of value (0 for 0).
void significant_bits(ulong64 value, int& count);

// Splits a copy token met after position bytes of a chunk's output into its
// back-reference offset and copy length; true when offset <= position.
bool lznt1_split_copy_token(ushort16 token, ulong64 position, uint32& offset, uint32& length);

// Decodes the data of one compressed chunk (src_len bytes after its header).
// out_len is the capacity of out on entry; on success out_len = expected_len
// and the bytes the chunk did not produce, up to expected_len, are zero.
// With allocate, a zeroed 0x4000-byte buffer is made into out (free with
// delete[]). An invalid copy token, a copy token cut by the end of the data or
// an expected length above the capacity fails.
bool lznt1_decode_chunk(const byte* src, int src_len, byte*& out, uint32& out_len, int expected_len, bool allocate);

// Decodes one compression unit into the sink named by the flags (0x1000
// std::ostream, 0x2000 uni::fileio, 0x4000 byte_array); at most limit bytes
// are delivered and written counts them. A unit is delivered whole or not at
// all: nothing reaches the sink when the call fails.
bool lznt1_decode_unit(void* sink, uint32& written, const byte* data, uint32 data_len, ulong64 limit, ulong64 flags);

// The same into a stream; the flags only steer the stored-unit test.
bool lznt1_decode_unit_to_stream(const byte* data, uint32 data_len, std::ostream& out, ulong64 limit, ulong64& written,
                                 ulong64 flags);

// Decompresses the bytes of in_path from start on (at most max_len of them),
// unit by unit of 0x10000 bytes, into a new file out_path (create_new_file,
// fileio/output_file.h: an existing file, the input among them, is refused
// unwritten). False with why.
bool lznt1_decode_file(const char* in_path, const char* out_path, uint32 start, uint32 max_len, std::string& why);

// Writes one text line per chunk header of in_path into a new file out_path
// (made as by lznt1_decode_file); false, with why, when a header is not a
// valid chunk header (the trace is kept) or a file cannot be opened or made.
bool lznt1_trace_file(const char* in_path, const char* out_path, std::string& why);
