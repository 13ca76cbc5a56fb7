#include "util/stream_search.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// One search's reader, pattern and buffer: a chunk and, in front of it, the
// pattern's length - 1 bytes kept from the chunk before.
struct chunk_scan {
  const stream_reader& read;
  const byte_array& pattern;
  uint32 chunk;
  const std::atomic<bool>* running;
  std::unique_ptr<byte[]> buffer;

  chunk_scan(const stream_reader& r, const byte_array& p, uint32 c, const std::atomic<bool>* run)
      : read(r), pattern(p), chunk(c ? c : 1), running(run) {}

  // The buffer for the pattern (at most the stream's size, so its length
  // fits the chunk's 32 bits with it); false when it cannot be had.
  bool allocate() {
    const ulong64 room = ulong64(chunk) + pattern.size() - 1;
    if (room > 0xFFFFFFFFull) return false;
    buffer.reset(new (std::nothrow) byte[size_t(room)]);
    return buffer != nullptr;
  }

  // The first match that starts at or after from and ends by to (from < to
  // and the pattern fits between them). True when the search ended there
  // (found, a read failed, stopped), out saying how.
  bool scan(ulong64 from, ulong64 to, stream_search_result& out) {
    const uint32 m = uint32(pattern.size());
    uint32 kept = 0;
    for (ulong64 at = from; at < to;) {
      if (running && !running->load()) {
        out.end = stream_search_end::stopped;
        return true;
      }
      // Up to the next multiple of the chunk, or to the end.
      const uint32 wanted = uint32(std::min<ulong64>(chunk - at % chunk, to - at));
      uint32 length = wanted;
      if (!read(buffer.get() + kept, at, length) || length == 0 || length > wanted) {
        out.end = stream_search_end::read_failed;
        out.failed_at = at;
        return true;
      }
      const uint32 held = kept + length;
      if (const void* match = held >= m ? memmem(buffer.get(), held, pattern.data(), m) : nullptr) {
        out.end = stream_search_end::found;
        out.hit = at - kept + ulong64(static_cast<const byte*>(match) - buffer.get());
        return true;
      }
      at += length;
      // The bytes that may begin a match across the boundary go in front.
      kept = std::min(m - 1, held);
      std::memmove(buffer.get(), buffer.get() + held - kept, kept);
    }
    return false;
  }
};

// The searches' common start: out not found; false when nothing can match
// or nothing can be read (out says which).
bool search_can_start(chunk_scan& scan, ulong64 size, stream_search_result& out) {
  out = stream_search_result();
  if (scan.pattern.empty() || scan.pattern.size() > size) return false;
  if (scan.allocate()) return true;
  out.end = stream_search_end::read_failed;
  return false;
}

}  // namespace

bool stream_search_forward(const stream_reader& read, ulong64 size, const byte_array& pattern, ulong64 start,
                           uint32 chunk, const std::atomic<bool>* running, stream_search_result& out) {
  chunk_scan scan(read, pattern, chunk, running);
  if (!search_can_start(scan, size, out) || start >= size || size - start < pattern.size()) return false;
  scan.scan(start, size, out);
  return out.end == stream_search_end::found;
}

bool stream_search_around(const stream_reader& read, ulong64 size, const byte_array& pattern, ulong64 start,
                          uint32 chunk, const std::atomic<bool>* running, stream_search_result& out) {
  chunk_scan scan(read, pattern, chunk, running);
  if (!search_can_start(scan, size, out)) return false;
  start = std::min(start, size);
  const ulong64 m = pattern.size();
  if (size - start >= m && scan.scan(start, size, out)) return out.end == stream_search_end::found;
  if (start == 0) return false;
  // From the start up to the matches that begin just before start: they
  // end by start + m - 1.
  const ulong64 to = start > size - (m - 1) ? size : start + (m - 1);
  if (to < m || !scan.scan(0, to, out)) return false;
  out.wrapped = out.end == stream_search_end::found;
  return out.wrapped;
}
