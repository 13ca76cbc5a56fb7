// The chunked search of a stream over an in-memory byte source: every start
// of small streams against a plain scan, the matches at the ends, before
// and after the start and across chunk boundaries, the reads it makes (each
// byte once, chunks at their multiples), and a failed read or a stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "tests/support/test_bytes.h"
#include "util/stream_search.h"

namespace {

// A stream in memory that records its reads; reads from fail_at on fail,
// and each gives at most most bytes.
struct memory_stream {
  byte_array bytes;
  ulong64 fail_at = ~0ull;
  uint32 most = ~0u;
  std::vector<std::pair<ulong64, uint32>> reads;

  stream_reader reader() {
    return [this](byte* buffer, ulong64 offset, uint32& length) {
      if (offset >= bytes.size() || offset >= fail_at) return false;
      length = uint32(std::min<ulong64>({length, bytes.size() - offset, most}));
      std::copy(bytes.begin() + offset, bytes.begin() + offset + length, buffer);
      reads.push_back({offset, length});
      return true;
    };
  }
  ulong64 bytes_read() const {
    ulong64 n = 0;
    for (const auto& r : reads) n += r.second;
    return n;
  }
};

byte_array bytes_of(const std::string& text) { return byte_array(text.begin(), text.end()); }

// The first match at or after from, by a plain scan; npos for none.
size_t plain_find(const byte_array& bytes, const byte_array& pattern, size_t from) {
  if (pattern.empty() || pattern.size() > bytes.size()) return std::string::npos;
  for (size_t p = from; p + pattern.size() <= bytes.size(); ++p)
    if (std::equal(pattern.begin(), pattern.end(), bytes.begin() + p)) return p;
  return std::string::npos;
}

TEST(StreamSearch, EveryStartAgreesWithAPlainScan) {
  // Small alphabets, so that matches overlap, straddle chunks and starts.
  struct round {
    size_t size;
    unsigned values;
    size_t pattern_length;
    uint32 chunk;
  } rounds[] = {{97, 2, 3, 8}, {120, 3, 2, 16}, {64, 2, 9, 4}, {50, 4, 1, 7}, {200, 3, 4, 1}, {40, 2, 20, 16}};
  for (const round& r : rounds) {
    for (ulong64 seed = 1; seed <= 4; ++seed) {
      memory_stream s;
      s.bytes = nesk_test::make_bytes(r.size, seed, r.values);
      byte_array pattern = nesk_test::make_bytes(r.pattern_length, seed + 100, r.values);
      for (ulong64 start = 0; start <= r.size + 1; ++start) {
        SCOPED_TRACE("size " + std::to_string(r.size) + " chunk " + std::to_string(r.chunk) + " seed " +
                     std::to_string(seed) + " start " + std::to_string(start));
        const size_t after = plain_find(s.bytes, pattern, std::min<size_t>(start, r.size));
        const size_t first = plain_find(s.bytes, pattern, 0);
        s.reads.clear();
        stream_search_result around;
        EXPECT_EQ(stream_search_around(s.reader(), r.size, pattern, start, r.chunk, nullptr, around),
                  first != std::string::npos);
        if (first == std::string::npos) {
          EXPECT_EQ(around.end, stream_search_end::not_found);
          // The whole stream, and the pattern's length - 1 bytes again.
          EXPECT_LE(s.bytes_read(), r.size + r.pattern_length - 1);
        } else {
          ASSERT_EQ(around.end, stream_search_end::found);
          EXPECT_EQ(around.hit, after != std::string::npos ? after : first);
          EXPECT_EQ(around.wrapped, after == std::string::npos);
        }
        s.reads.clear();
        stream_search_result forward;
        EXPECT_EQ(stream_search_forward(s.reader(), r.size, pattern, start, r.chunk, nullptr, forward),
                  after != std::string::npos);
        EXPECT_EQ(forward.end, after == std::string::npos ? stream_search_end::not_found : stream_search_end::found);
        if (after != std::string::npos) {
          EXPECT_EQ(forward.hit, after);
          EXPECT_FALSE(forward.wrapped);
        }
        // Reads past the first of a pass start at multiples of the chunk.
        for (size_t i = 1; i < s.reads.size(); ++i) EXPECT_EQ(s.reads[i].first % r.chunk, 0u) << i;
      }
    }
  }
}

TEST(StreamSearch, MatchesAtTheEndsAroundTheStartAndAcrossChunks) {
  const uint32 chunk = 0x10000;
  byte_array bytes(3 * chunk, 0);
  auto put = [&bytes](ulong64 at, const std::string& text) { std::copy(text.begin(), text.end(), bytes.begin() + at); };
  put(0, "HEAD");                 // the first bytes
  put(bytes.size() - 4, "TAIL");  // the last bytes
  put(chunk - 2, "SEAM");         // across the first chunk boundary
  put(2 * chunk - 1, "EDGE");     // one byte before the second
  put(0x1000, "TWICE");           // before and after an offset
  put(0x20000 + 0x100, "TWICE");
  struct find_case {
    const char* what;
    std::string pattern;
    ulong64 start;
    stream_search_end end;
    ulong64 hit;
    bool wrapped;
  } cases[] = {
      {"first bytes from 0", "HEAD", 0, stream_search_end::found, 0, false},
      {"first bytes from past them", "HEAD", 1, stream_search_end::found, 0, true},
      {"first bytes from the end", "HEAD", 3 * chunk, stream_search_end::found, 0, true},
      {"last bytes from 0", "TAIL", 0, stream_search_end::found, 3 * chunk - 4, false},
      {"last bytes from their first", "TAIL", 3 * chunk - 4, stream_search_end::found, 3 * chunk - 4, false},
      {"last bytes from inside them", "TAIL", 3 * chunk - 3, stream_search_end::found, 3 * chunk - 4, true},
      {"across a boundary forward", "SEAM", 0x123, stream_search_end::found, chunk - 2, false},
      {"across a boundary wrapped", "SEAM", chunk + 5, stream_search_end::found, chunk - 2, true},
      {"across a boundary from its middle", "SEAM", chunk, stream_search_end::found, chunk - 2, true},
      {"a byte before a boundary", "EDGE", 0, stream_search_end::found, 2 * chunk - 1, false},
      {"after the start first", "TWICE", 0x2000, stream_search_end::found, 0x20100, false},
      {"before the start only", "TWICE", 0x20101, stream_search_end::found, 0x1000, true},
      {"at the start", "TWICE", 0x1000, stream_search_end::found, 0x1000, false},
      {"across the start", "TWICE", 0x1002, stream_search_end::found, 0x20100, false},
      {"start past the end", "TWICE", ~0ull, stream_search_end::found, 0x1000, true},
      {"nowhere", "ABSENT", 0x8000, stream_search_end::not_found, 0, false},
      {"case sensitive", "head", 0, stream_search_end::not_found, 0, false},
      {"empty pattern", "", 0, stream_search_end::not_found, 0, false},
  };
  for (const find_case& c : cases) {
    SCOPED_TRACE(c.what);
    memory_stream s;
    s.bytes = bytes;
    stream_search_result result;
    stream_search_around(s.reader(), bytes.size(), bytes_of(c.pattern), c.start, chunk, nullptr, result);
    EXPECT_EQ(result.end, c.end);
    EXPECT_EQ(result.hit, c.hit);
    EXPECT_EQ(result.wrapped, c.wrapped);
    // Each byte once, the pattern's length - 1 after the start twice.
    EXPECT_LE(s.bytes_read(), bytes.size() + (c.pattern.empty() ? 0 : c.pattern.size() - 1));
  }
  // A match across the start alone: found from the start's other side.
  memory_stream s;
  s.bytes = bytes_of("....ACROSS....");
  stream_search_result result;
  stream_search_around(s.reader(), s.bytes.size(), bytes_of("ACROSS"), 6, 4, nullptr, result);
  EXPECT_EQ(result.end, stream_search_end::found);
  EXPECT_EQ(result.hit, 4u);
  EXPECT_TRUE(result.wrapped);
  // A pattern longer than a chunk, or than the stream.
  stream_search_around(s.reader(), s.bytes.size(), bytes_of(".ACROSS...."), 9, 2, nullptr, result);
  EXPECT_EQ(result.end, stream_search_end::found);
  EXPECT_EQ(result.hit, 3u);
  stream_search_around(s.reader(), s.bytes.size(), bytes_of("....ACROSS....."), 0, 4, nullptr, result);
  EXPECT_EQ(result.end, stream_search_end::not_found);
}

TEST(StreamSearch, ShortReadsFailedReadsAndAStop) {
  memory_stream s;
  s.bytes = bytes_of("0123456789abcdefghijklmnopqrstuvwxyz");
  // A reader that gives less than asked: the search goes on from there.
  s.most = 3;
  stream_search_result result;
  stream_search_around(s.reader(), s.bytes.size(), bytes_of("9abc"), 20, 8, nullptr, result);
  EXPECT_EQ(result.end, stream_search_end::found);
  EXPECT_EQ(result.hit, 9u);
  EXPECT_TRUE(result.wrapped);
  s.most = ~0u;
  // A read that fails ends the search there: nothing is said to be absent.
  s.fail_at = 16;
  stream_search_around(s.reader(), s.bytes.size(), bytes_of("xyz"), 4, 8, nullptr, result);
  EXPECT_EQ(result.end, stream_search_end::read_failed);
  EXPECT_EQ(result.failed_at, 16u);
  stream_search_around(s.reader(), s.bytes.size(), bytes_of("5678"), 20, 8, nullptr, result);
  EXPECT_EQ(result.end, stream_search_end::read_failed);
  EXPECT_EQ(result.failed_at, 20u);
  // Before the failed bytes, from after them: found once wrapped.
  s.fail_at = 30;
  stream_search_around(s.reader(), 30, bytes_of("5678"), 30, 8, nullptr, result);
  EXPECT_EQ(result.end, stream_search_end::found);
  EXPECT_EQ(result.hit, 5u);
  // A size that claims more than the reader gives.
  s.fail_at = ~0ull;
  stream_search_forward(s.reader(), 1000, bytes_of("zz"), 0, 8, nullptr, result);
  EXPECT_EQ(result.end, stream_search_end::read_failed);
  EXPECT_EQ(result.failed_at, s.bytes.size());
  // Stopped before the first read.
  std::atomic<bool> running(false);
  s.reads.clear();
  stream_search_around(s.reader(), s.bytes.size(), bytes_of("xyz"), 0, 8, &running, result);
  EXPECT_EQ(result.end, stream_search_end::stopped);
  EXPECT_TRUE(s.reads.empty());
}

}  // namespace
