// The search of a byte pattern through a stream that is read a chunk at a
// time (a data viewer's attribute stream): forward from an offset, or the
// whole stream from an offset on and then from its start. The reads start
// at multiples of the chunk size (past the first), and the last bytes of
// each chunk stay in front of the next, so a match across a boundary is
// found; each byte is read once.
#pragma once

#include <atomic>
#include <functional>

#include "util/byte_array.h"
#include "util/jx_types.h"

// Reads length bytes (at most) at offset into buffer; length becomes the
// bytes read. False when nothing could be read there.
typedef std::function<bool(byte* buffer, ulong64 offset, uint32& length)> stream_reader;

// How a search ended.
enum class stream_search_end { found, not_found, read_failed, stopped };

struct stream_search_result {
  stream_search_end end = stream_search_end::not_found;
  ulong64 hit = 0;        // found: the match's first byte
  bool wrapped = false;   // found: the match starts before the search's start
  ulong64 failed_at = 0;  // read_failed: the offset the read failed at
};

// The first match of pattern that starts at or after start and ends by
// size, in the stream of size bytes that read gives in chunks of chunk
// bytes (0 is taken as 1). Not found for an empty pattern or a start at or
// past size; stopped as soon as *running turns false. True when found.
bool stream_search_forward(const stream_reader& read, ulong64 size, const byte_array& pattern, ulong64 start,
                           uint32 chunk, const std::atomic<bool>* running, stream_search_result& out);

// The whole stream from start (cut at size): the first match at or after
// start, else the first one before it (wrapped), which may reach past
// start. Not found means no byte of the stream begins a match; the search
// reads size + the pattern's length - 1 bytes at most. True when found.
bool stream_search_around(const stream_reader& read, ulong64 size, const byte_array& pattern, ulong64 start,
                          uint32 chunk, const std::atomic<bool>* running, stream_search_result& out);
