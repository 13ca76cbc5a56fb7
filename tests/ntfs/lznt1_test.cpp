#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "ntfs/lznt1.h"
#include "util/byte_array.h"
#include "tests/support/test_guard.h"
#include "tests/support/test_support.h"

namespace {

typedef std::vector<byte> bytes;

// A compressed chunk made of literals only (plain at most 3600 bytes).
bytes literal_chunk(const bytes& plain) {
  bytes data;
  for (size_t k = 0; k < plain.size(); k += 8) {
    data.push_back(0x00);
    for (size_t j = k; j < k + 8 && j < plain.size(); ++j) data.push_back(plain[j]);
  }
  uint32 hdr = 0xB000 | static_cast<uint32>(data.size() + 2 - 3);
  bytes chunk = {static_cast<byte>(hdr), static_cast<byte>(hdr >> 8)};
  chunk.insert(chunk.end(), data.begin(), data.end());
  return chunk;
}

// 4096 zero bytes: a literal 0 and one copy of 4095 bytes from offset 1.
const bytes zero_chunk = {0x03, 0xB0, 0x02, 0x00, 0xFC, 0x0F};

bytes text_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

bytes concat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

bytes stored_chunk(byte fill) {
  bytes c = {0xFF, 0x3F};
  c.resize(0x1002, fill);
  return c;
}

// Decodes a unit into a string through the stream sink.
bool unit(const bytes& data, std::string& out, ulong64 limit = 0x100000, ulong64 flags = 0) {
  std::ostringstream s;
  uint32 written = 0;
  bool ok =
      lznt1_decode_unit(&s, written, data.data(), static_cast<uint32>(data.size()), limit, flags | LZNT1_SINK_OSTREAM);
  out = s.str();
  EXPECT_EQ(written, out.size());
  return ok;
}

}  // namespace

TEST(Lznt1Token, SplitAndSignificantBits) {
  int n = -1;
  struct {
    ulong64 v;
    int bits;
  } sb[] = {{0, 0}, {1, 1}, {2, 2}, {255, 8}, {(1ull << 60) - 1, 60}};
  for (const auto& c : sb) {
    significant_bits(c.v, n);
    EXPECT_EQ(n, c.bits);
  }
  struct {
    ushort16 token;
    ulong64 pos;
    uint32 offset, length;
    bool ok;
  } cases[] = {
      {0x0FFC, 1, 1, 4095, true},                                   // 4 offset bits up to position 16
      {0xF000, 16, 16, 3, true},       {0xF000, 15, 16, 3, false},  // offset beyond the output
      {0x0800, 17, 2, 3, true},                                     // 5 offset bits from 17
      {0xFFFF, 2049, 4096, 18, false}, {0x0003, 2049, 1, 6, true},  // 12 offset bits from 2049
      {0x0000, 0, 1, 3, false},                                     // position 0 always fails
  };
  for (const auto& c : cases) {
    uint32 off = 0, len = 0;
    EXPECT_EQ(lznt1_split_copy_token(c.token, c.pos, off, len), c.ok) << c.token << "@" << c.pos;
    EXPECT_EQ(off, c.offset) << c.token << "@" << c.pos;
    EXPECT_EQ(len, c.length) << c.token << "@" << c.pos;
  }
}

TEST(Lznt1Chunk, ZeroChunkOverlapAndInvalidTokens) {
  byte* out = nullptr;
  uint32 out_len = 0;
  ASSERT_TRUE(lznt1_decode_chunk(zero_chunk.data() + 2, 4, out, out_len, 4096, true));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out_len, 4096u);
  EXPECT_EQ(bytes(out, out + 4096), bytes(4096, 0));
  delete[] out;

  // "abc" then a copy of 9 from offset 3 repeats the pattern.
  const byte pattern[] = {0x08, 'a', 'b', 'c', 0x06, 0x20};
  byte buf[32];
  std::memset(buf, 0xEE, sizeof(buf));
  byte* p = buf;
  out_len = sizeof(buf);
  ASSERT_TRUE(lznt1_decode_chunk(pattern, sizeof(pattern), p, out_len, 16, false));
  EXPECT_EQ(out_len, 16u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 16), std::string("abcabcabcabc\0\0\0\0", 16));
  EXPECT_EQ(buf[16], 0xEE);  // nothing past the expected length

  const struct {
    bytes src;
    const char* why;
  } bad[] = {
      {{0x01, 0x00, 0x00}, "copy token at position 0"},
      {{0x02, 'a', 0x00, 0x10}, "offset 2 after one byte"},
      {{0x02, 'a', 0x00}, "token's second byte past the chunk"},
  };
  for (const auto& b : bad) {
    byte* q = nullptr;
    uint32 ql = 77;
    EXPECT_FALSE(lznt1_decode_chunk(b.src.data(), static_cast<int>(b.src.size()), q, ql, 4096, true)) << b.why;
    EXPECT_EQ(q, nullptr) << b.why;
    EXPECT_EQ(ql, 0u) << b.why;
  }
  // Expected length above the capacity, null buffers, oversized source.
  out_len = 8;
  p = buf;
  EXPECT_FALSE(lznt1_decode_chunk(pattern, sizeof(pattern), p, out_len, 16, false));
  byte* none = nullptr;
  out_len = 16;
  EXPECT_FALSE(lznt1_decode_chunk(pattern, sizeof(pattern), none, out_len, 16, false));
  EXPECT_FALSE(lznt1_decode_chunk(nullptr, 4, p, out_len, 16, false));
  bytes big(4097, 0);
  EXPECT_FALSE(lznt1_decode_chunk(big.data(), 4097, none, out_len, 4096, true));
  EXPECT_FALSE(lznt1_decode_chunk(pattern, sizeof(pattern), none, out_len, 0x4001, true));
}

// Literal runs and copies decoded several bytes at a time: the output is cut
// exactly at the capacity, and nothing is written past what the chunk
// produces beyond the expected length (the buffers are exact-size).
TEST(Lznt1Chunk, WideMovesKeepToTheCapacityAndTheExpectedLength) {
  // 16 literals, a copy of 40 from offset 16, 10 literals, a copy of 20
  // from offset 10 (4 offset bits below position 17, 7 from 65 on): 86 bytes.
  bytes src = {0x00};
  for (char c = 'a'; c <= 'h'; ++c) src.push_back(byte(c));
  src.push_back(0x00);
  for (char c = 'i'; c <= 'p'; ++c) src.push_back(byte(c));
  src.insert(src.end(), {0x01, 0x25, 0xF0});
  for (char c = '0'; c <= '6'; ++c) src.push_back(byte(c));
  src.insert(src.end(), {0x08, '7', '8', '9', 0x11, 0x12});
  std::string plain = "abcdefghijklmnop";
  for (int k = 0; k < 40; ++k) plain += plain[plain.size() - 16];
  plain += "0123456789";
  for (int k = 0; k < 20; ++k) plain += plain[plain.size() - 10];
  ASSERT_EQ(plain.size(), 86u);

  const struct {
    uint32 capacity;
    int expected;
    size_t produced;  // bytes of plain in the buffer
  } cases[] = {{86, 86, 86}, {60, 60, 60}, {57, 57, 57}, {4096, 4096, 86}, {120, 80, 86}, {120, 100, 86}};
  for (const auto& c : cases) {
    bytes buf(c.capacity, 0xEE);
    byte* p = buf.data();
    uint32 len = c.capacity;
    ASSERT_TRUE(lznt1_decode_chunk(src.data(), int(src.size()), p, len, c.expected, false)) << c.capacity;
    EXPECT_EQ(len, uint32(c.expected));
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + c.produced), plain.substr(0, c.produced)) << c.capacity;
    for (size_t k = c.produced; k < c.capacity; ++k)
      ASSERT_EQ(buf[k], k < size_t(c.expected) ? 0 : 0xEE) << c.capacity << " at " << k;
  }
}

TEST(Lznt1Unit, ChunksAreZeroFilledNotStale) {
  bytes first(3000, 'A'), second = text_bytes("short");
  bytes data = concat({literal_chunk(first), literal_chunk(second)});
  std::string out;
  ASSERT_TRUE(unit(data, out));
  ASSERT_EQ(out.size(), 8192u);
  EXPECT_EQ(out.substr(0, 3000), std::string(3000, 'A'));
  EXPECT_EQ(out.substr(3000, 1096), std::string(1096, '\0'));
  EXPECT_EQ(out.substr(4096, 5), "short");
  EXPECT_EQ(out.substr(4101), std::string(4091, '\0'));  // not the first chunk's 'A's
}

TEST(Lznt1Unit, StoredUnitTests) {
  bytes compressed = literal_chunk(text_bytes("hello"));
  compressed.resize(65536, 0);
  std::string out;
  // Flags 0x8 without 0x2: raw; with 0x2: decoded.
  ASSERT_TRUE(unit(compressed, out, 0x100000, LZNT1_READ_STATUS));
  EXPECT_EQ(out.size(), compressed.size());
  ASSERT_TRUE(unit(compressed, out, 0x100000, LZNT1_READ_STATUS | LZNT1_READ_SPARSE));
  EXPECT_EQ(out.size(), 4096u);
  EXPECT_EQ(out.substr(0, 5), "hello");
  // Tail probe: a zero tail of a 64 KiB unit decodes; a word at 512 of the
  // tail makes it raw; a 4096-byte unit with a zero tail is raw.
  ASSERT_TRUE(unit(compressed, out, 0x100000, LZNT1_PROBE_TAIL));
  EXPECT_EQ(out.size(), 4096u);
  bytes marked = compressed;
  marked[65536 - 4096 + 512] = 1;
  ASSERT_TRUE(unit(marked, out, 0x100000, LZNT1_PROBE_TAIL));
  EXPECT_EQ(out.size(), 65536u);
  marked = compressed;
  marked[65536 - 4096 + 600] = 1;  // not a probed word: still decoded
  ASSERT_TRUE(unit(marked, out, 0x100000, LZNT1_PROBE_TAIL));
  EXPECT_EQ(out.size(), 4096u);
  bytes small(compressed.begin(), compressed.begin() + 4096);
  ASSERT_TRUE(unit(small, out, 0x100000, LZNT1_PROBE_TAIL));
  EXPECT_EQ(out.size(), 4096u);
  EXPECT_EQ(out.substr(2, 1), std::string(1, '\0'));  // raw: the chunk's own bytes
  // A unit that begins FF 3F is walked even when the flags say stored.
  bytes walked = concat({stored_chunk('s'), literal_chunk(text_bytes("xyz"))});
  ASSERT_TRUE(unit(walked, out, 0x100000, LZNT1_READ_STATUS));
  ASSERT_EQ(out.size(), 8192u);
  EXPECT_EQ(out.substr(0, 4096), std::string(4096, 's'));
  EXPECT_EQ(out.substr(4096, 3), "xyz");
}

TEST(Lznt1Unit, LimitPaddingAndFailures) {
  bytes data = concat({literal_chunk(text_bytes("0123456789")), literal_chunk(text_bytes("abc"))});
  std::string out;
  ASSERT_TRUE(unit(data, out, 4100));
  EXPECT_EQ(out.size(), 4100u);
  EXPECT_EQ(out.substr(4096), std::string("abc\0", 4));
  ASSERT_TRUE(unit(data, out, 5));
  EXPECT_EQ(out, "01234");

  // A zero header skips to the next 4096-byte boundary of the unit.
  bytes padded = literal_chunk(text_bytes("one"));
  padded.resize(4096, 0);
  bytes second = literal_chunk(text_bytes("two"));
  padded.insert(padded.end(), second.begin(), second.end());
  ASSERT_TRUE(unit(padded, out));
  ASSERT_EQ(out.size(), 8192u);
  EXPECT_EQ(out.substr(4096, 3), "two");

  // A bad chunk after a good one: nothing is delivered and the unit fails
  // (zero tail), or the unit is delivered raw alone (data in the tail).
  bytes bad = concat({literal_chunk(text_bytes("good")), bytes{0x02, 0xB0, 0x01, 0x00, 0x00}});
  bad.resize(8192, 0);
  EXPECT_FALSE(unit(bad, out));
  EXPECT_EQ(out, "");
  bad[8191] = 'z';
  ASSERT_TRUE(unit(bad, out));
  EXPECT_EQ(out.size(), 8192u);
  EXPECT_EQ(out.substr(0, 2), std::string(reinterpret_cast<char*>(bad.data()), 2));
  // A chunk whose size passes the end of the unit is not read past it (the
  // short unit, whose tail is not zero, comes back raw).
  bytes cut = {0x10, 0xB0, 0x00, 'a'};
  ASSERT_TRUE(unit(cut, out));
  EXPECT_EQ(out, std::string("\x10\xB0\0a", 4));

  // Argument checks.
  std::ostringstream s;
  uint32 w = 9;
  EXPECT_FALSE(lznt1_decode_unit(&s, w, data.data(), static_cast<uint32>(data.size()), 10, 0));
  EXPECT_EQ(w, 0u);
  EXPECT_FALSE(lznt1_decode_unit(&s, w, data.data(), static_cast<uint32>(data.size()), 0, LZNT1_SINK_OSTREAM));
  EXPECT_FALSE(lznt1_decode_unit(nullptr, w, data.data(), static_cast<uint32>(data.size()), 10, LZNT1_SINK_OSTREAM));
  EXPECT_FALSE(lznt1_decode_unit(&s, w, data.data(), 0, 10, LZNT1_SINK_OSTREAM));
}

TEST(Lznt1Unit, StreamFormStopsAtTheLimit) {
  // The stream form ends at the limit, so a bad chunk after it does not matter.
  bytes data = concat({literal_chunk(text_bytes("first")), bytes{0x02, 0xB0, 0x01, 0x00, 0x00}});
  data.resize(8192, 0);
  std::ostringstream s;
  ulong64 w = 0;
  ASSERT_TRUE(lznt1_decode_unit_to_stream(data.data(), static_cast<uint32>(data.size()), s, 100, w, 0));
  EXPECT_EQ(w, 100u);
  EXPECT_EQ(s.str().substr(0, 5), "first");
  std::ostringstream s2;
  EXPECT_FALSE(lznt1_decode_unit_to_stream(data.data(), static_cast<uint32>(data.size()), s2, 8192, w, 0));
  EXPECT_EQ(w, 0u);
  EXPECT_EQ(s2.str(), "");
}

namespace {

std::string write_temp(const std::string& dir, const char* name, const bytes& data) {
  std::string path = dir + "/" + name;
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return path;
}

std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

TEST(Lznt1File, DecodesUnitsAndRefusesZeros) {
  std::string dir = nesk_test::make_temp_dir("lznt1");
  bytes u1 = literal_chunk(text_bytes("unit one"));
  u1.resize(65536, 0);
  bytes u2 = literal_chunk(text_bytes("unit two"));  // last unit, shorter
  std::string in = write_temp(dir, "in.bin", concat({u1, u2}));
  std::string out = dir + "/out.bin", why;
  ASSERT_TRUE(lznt1_decode_file(in.c_str(), out.c_str(), 0, 0xFFFFFFFF, why)) << why;
  std::string got = read_text(out);
  ASSERT_EQ(got.size(), 8192u);
  EXPECT_EQ(got.substr(0, 8), "unit one");
  EXPECT_EQ(got.substr(4096, 8), "unit two");
  // From the second unit on.
  out = dir + "/second.bin";
  ASSERT_TRUE(lznt1_decode_file(in.c_str(), out.c_str(), 65536, 0xFFFFFFFF, why)) << why;
  EXPECT_EQ(read_text(out).substr(0, 8), "unit two");
  EXPECT_FALSE(lznt1_decode_file(in.c_str(), (dir + "/beyond.bin").c_str(), 0x30000, 0xFFFFFFFF, why));
  // A unit of zeros delivers nothing: failure.
  std::string zeros = write_temp(dir, "zeros.bin", bytes(65536, 0));
  EXPECT_FALSE(lznt1_decode_file(zeros.c_str(), (dir + "/zeros.out").c_str(), 0, 0xFFFFFFFF, why));
  EXPECT_FALSE(lznt1_decode_file((dir + "/missing").c_str(), (dir + "/missing.out").c_str(), 0, 10, why));
}

TEST(Lznt1Trace, NumbersRestartAfterStoredChunks) {
  std::string dir = nesk_test::make_temp_dir("lznt1trace");
  bytes c1 = literal_chunk(text_bytes("a")), c2 = literal_chunk(text_bytes("bc"));
  bytes data = concat({c1, c2, stored_chunk('s'), c1});
  std::string in = write_temp(dir, "in.bin", data);
  std::string out = dir + "/trace.txt", why;
  ASSERT_TRUE(lznt1_trace_file(in.c_str(), out.c_str(), why)) << why;
  EXPECT_EQ(read_text(out),
            "01: offset: 0x00000000, raw: 0xb001, flag: 1, sig: 0x03, chunk-3: 0x0001, chunk: 0x0004 [compressed]\n"
            "02: offset: 0x00000004, raw: 0xb002, flag: 1, sig: 0x03, chunk-3: 0x0002, chunk: 0x0005 [compressed]\n"
            "01: offset: 0x00000009, raw: 0x3fff, flag: 0, sig: 0x03, chunk-3: 0x0fff, chunk: 0x1002 [uncompressed]\n"
            "02: offset: 0x0000100b, raw: 0xb001, flag: 1, sig: 0x03, chunk-3: 0x0001, chunk: 0x0004 [compressed]\n");
  // Zero padding and an invalid header.
  bytes odd = concat({c1, bytes(4092, 0), bytes{0x05, 0x30}});
  in = write_temp(dir, "odd.bin", odd);
  out = dir + "/odd.txt";
  EXPECT_FALSE(lznt1_trace_file(in.c_str(), out.c_str(), why));
  EXPECT_EQ(
      read_text(out),
      "01: offset: 0x00000000, raw: 0xb001, flag: 1, sig: 0x03, chunk-3: 0x0001, chunk: 0x0004 [compressed]\n"
      "jumping to non zero data - skipping\n"
      "01: offset: 0x00000004, raw: 0x0000, flag: 0, sig: 0x00, chunk-3: 0x0000, chunk: 0x0003 [skipping zeros]\n"
      "unknown data [error condition]\n"
      "01: offset: 0x00001000, raw: 0x3005, flag: 0, sig: 0x03, chunk-3: 0x0005, chunk: 0x0008 [error condition]\n");
  EXPECT_FALSE(lznt1_trace_file((dir + "/missing").c_str(), (dir + "/missing.txt").c_str(), why));
}

// The decode and the trace make their output new: an existing file, the
// input itself or a hard link to it is refused with why, and left as it was.
TEST(Lznt1File, OutputsAreNewFilesNeverTheInput) {
  const std::string dir = nesk_test::make_temp_dir("lznt1refuse");
  const std::string in = write_temp(dir, "in.bin", literal_chunk(text_bytes("unit one")));
  const std::string other = dir + "/other.txt", link = dir + "/link.bin";
  ASSERT_EQ(::link(in.c_str(), link.c_str()), 0);
  const std::string in_bytes = read_text(in);
  const std::string is_source = " is the input source " + in + " of this run, refused";
  const std::string exists = " exists, and an existing file is never replaced";
  const struct {
    const char* what;
    bool trace;
    std::string out;
    std::string why;
  } cases[] = {
      {"decode onto an existing file", false, other, other + exists},
      {"decode onto the input", false, in, in + is_source},
      {"decode onto a hard link to the input", false, link, link + is_source},
      {"trace onto an existing file", true, other, other + exists},
      {"trace onto the input", true, in, in + is_source},
      {"trace onto a hard link to the input", true, link, link + is_source},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(other, std::ios::trunc) << "an analyst's notes\n";
    std::string why;
    EXPECT_FALSE(c.trace ? lznt1_trace_file(in.c_str(), c.out.c_str(), why)
                         : lznt1_decode_file(in.c_str(), c.out.c_str(), 0, 0xFFFFFFFF, why));
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(read_text(in), in_bytes);
    EXPECT_EQ(read_text(other), "an analyst's notes\n");
  }
  std::filesystem::remove_all(dir);
}

TEST(Lznt1Unit, FileAndByteArraySinks) {
  bytes data = literal_chunk(text_bytes("sink"));
  byte_array ba = {'x'};
  uint32 w = 0;
  ASSERT_TRUE(lznt1_decode_unit(&ba, w, data.data(), static_cast<uint32>(data.size()), 6, LZNT1_SINK_BYTE_ARRAY));
  EXPECT_EQ(w, 6u);
  EXPECT_EQ(std::string(ba.begin(), ba.end()), std::string("xsink\0\0", 7));
  std::string dir = nesk_test::make_temp_dir("lznt1sink");
  std::string path = dir + "/out.bin";
  {
    uni::fileio f;
    std::string why;
    ASSERT_TRUE(f.create_new(path, nesk_test::any_place(), path, why)) << why;
    // The stream sink wins over the file sink, the file sink over the buffer.
    ASSERT_TRUE(lznt1_decode_unit(&f, w, data.data(), static_cast<uint32>(data.size()), 4,
                                  LZNT1_SINK_FILEIO | LZNT1_SINK_BYTE_ARRAY));
  }
  EXPECT_EQ(read_text(path), "sink");
}
