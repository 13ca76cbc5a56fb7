#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/time/time_test_util.h"
#include "time/ntp_stamp.h"
#include "time/time_scanner.h"
#include "util/le_bytes.h"

namespace {

using time_test::ft_of;

const ulong64 k_lo = ft_of(1986, 1, 1);
const ulong64 k_hi = ft_of(2100, 1, 1);
const ulong64 k_ft_2020 = 0x01d5c3c489a97c50ULL;  // 2020-01-05 12:34:56.789 UTC
const uint32 k_unix_2020 = 1578227696;            // 2020-01-05 12:34:56 UTC

// An exact-size heap copy: a read past the end lands outside the allocation.
std::unique_ptr<byte[]> exact_copy(const std::vector<byte>& bytes) {
  std::unique_ptr<byte[]> p(new byte[bytes.empty() ? 1 : bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), p.get());
  return p;
}

std::vector<byte> filetime_words(size_t bytes) {
  std::vector<byte> v(bytes, 0);
  for (size_t i = 0; i + 8 <= bytes; i += 8) put_le64(v.data() + i, k_ft_2020 + i);
  for (size_t i = bytes - bytes % 8; i < bytes; ++i) v[i] = 0x01;  // a partial word
  return v;
}

}  // namespace

TEST(FindFiletimes, RefusesBadArguments) {
  const std::vector<byte> eight = filetime_words(8);
  auto p = exact_copy(eight);
  struct refusal {
    const char* what;
    const byte* buffer;
    uint32 length;
    uint32 step;
  };
  const refusal cases[] = {
      {"7 bytes", p.get(), 7, 8},  {"null", nullptr, 8, 8},   {"step 0", p.get(), 8, 0},
      {"step 12", p.get(), 8, 12}, {"step 4", p.get(), 8, 4}, {"0 bytes", p.get(), 0, 8},
  };
  for (const refusal& r : cases) {
    SCOPED_TRACE(r.what);
    std::vector<ulong64> out = {1, 2, 3};
    EXPECT_FALSE(find_filetimes_in_buffer(out, r.buffer, r.length, 0, k_lo, k_hi, r.step));
    EXPECT_TRUE(out.empty());
  }
}

// Lengths 0 to 16 and 8k + 5, every word in the window: the offsets follow
// the step rule and no read leaves the buffer.
TEST(FindFiletimes, LengthsAndStepsTable) {
  std::vector<uint32> lengths;
  for (uint32 n = 0; n <= 16; ++n) lengths.push_back(n);
  for (uint32 k = 0; k <= 9; ++k) lengths.push_back(8 * k + 5);
  for (uint32 step : {8u, 16u, 32u, 64u}) {
    for (uint32 n : lengths) {
      SCOPED_TRACE(std::to_string(n) + " bytes, step " + std::to_string(step));
      const std::vector<byte> bytes = filetime_words(n);
      auto p = exact_copy(bytes);
      std::vector<ulong64> out;
      const bool found = find_filetimes_in_buffer(out, p.get(), n, 0x1000, k_lo, k_hi, step);
      std::vector<ulong64> want;
      if (n >= 8)
        for (uint32 i = 0; i < n / 8; i += step / 8) want.push_back(0x1000 + 8 * i);
      EXPECT_EQ(found, !want.empty());
      EXPECT_EQ(out, want);
    }
  }
}

TEST(FindFiletimes, WindowAndSkipRule) {
  std::vector<byte> bytes(128, 0);
  // In-window words at 0 and 8 (8 apart), then at 64 and 96 (32 apart).
  put_le64(bytes.data() + 0, k_lo);  // the minimum itself
  put_le64(bytes.data() + 8, k_hi);  // the maximum itself
  put_le64(bytes.data() + 64, k_ft_2020);
  put_le64(bytes.data() + 96, k_ft_2020);
  put_le64(bytes.data() + 40, k_hi + 1);  // outside
  put_le64(bytes.data() + 48, k_lo - 1);  // outside
  auto p = exact_copy(bytes);
  std::vector<ulong64> out;
  EXPECT_TRUE(find_filetimes_in_buffer(out, p.get(), 128, 0, k_lo, k_hi, 32));
  EXPECT_EQ(out, (std::vector<ulong64>{0, 64, 96}));
  EXPECT_TRUE(find_filetimes_in_buffer(out, p.get(), 128, 0, k_lo, k_hi, 8));
  EXPECT_EQ(out, (std::vector<ulong64>{0, 8, 64, 96}));
  EXPECT_FALSE(find_filetimes_in_buffer(out, p.get(), 128, 0, k_hi + 5, k_hi + 6, 8));
  EXPECT_TRUE(out.empty());
}

TEST(TimeScanner, ValueEncodingsByWidth) {
  time_hit_map hits;
  // A zero high word tries only the 32-bit encodings, even with FILETIME in
  // the mask.
  EXPECT_TRUE(scan_value(hits, k_unix_2020, k_lo, k_hi, 4, true, true, jx::tt_unix | jx::tt_filetime));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits.begin()->second.m_type, jx::tt_unix);
  EXPECT_EQ(hits.begin()->second.m_byte_count, 4u);
  EXPECT_EQ(hits.begin()->second.m_offset, 4u);
  EXPECT_FALSE(scan_value(hits, k_unix_2020, k_lo, k_hi, 4, true, true, jx::tt_filetime));
  EXPECT_TRUE(hits.empty());

  EXPECT_TRUE(scan_value(hits, k_ft_2020, k_lo, k_hi, 0, true, false, jx::tt_filetime | jx::tt_unix));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits.begin()->second.m_type, jx::tt_filetime);
  EXPECT_EQ(hits.begin()->second.m_filetime, k_ft_2020);
  EXPECT_EQ(hits.begin()->second.m_bytes, (byte_array{0x50, 0x7c, 0xa9, 0x89, 0xc4, 0xc3, 0xd5, 0x01}));

  // Read big-endian: the stored bytes are as in the buffer.
  EXPECT_TRUE(scan_value(hits, k_ft_2020, k_lo, k_hi, 0, false, true, jx::tt_filetime));
  EXPECT_EQ(hits.begin()->second.m_bytes, (byte_array{0x01, 0xd5, 0xc3, 0xc4, 0x89, 0xa9, 0x7c, 0x50}));

  // Window edges are inclusive.
  EXPECT_TRUE(scan_value(hits, k_lo, k_lo, k_hi, 0, true, true, jx::tt_filetime));
  EXPECT_TRUE(scan_value(hits, k_hi, k_lo, k_hi, 0, true, true, jx::tt_filetime));
  EXPECT_FALSE(scan_value(hits, k_hi + 1, k_lo, k_hi, 0, true, true, jx::tt_filetime));
}

TEST(TimeScanner, NtpStampInBuffer) {
  profile_stamp s;
  ASSERT_TRUE(filetime_to_ntp(ft_of(2009, 2, 13, 23, 31, 30, 250), s));
  ASSERT_NE(s.fraction(), 0u);
  time_hit_map hits;
  const ulong64 v = le64_at(s.m_bytes);  // the stamp's bytes read little-endian
  EXPECT_TRUE(scan_value(hits, v, k_lo, k_hi, 0, true, true, jx::tt_ntp));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits.begin()->second.m_type, jx::tt_ntp);
  EXPECT_EQ(hits.begin()->second.m_filetime, ft_of(2009, 2, 13, 23, 31, 30, 250));
  EXPECT_EQ(hits.begin()->second.m_bytes, byte_array(s.m_bytes, 8));

  // A zero fraction leaves the high word 0: only the 32-bit encodings.
  s.set_fraction(0);
  EXPECT_FALSE(scan_value(hits, le64_at(s.m_bytes), k_lo, k_hi, 0, true, true, jx::tt_ntp));
  // Without 0x40 in the mask, no NTP hit.
  s.set_fraction(0x40000000);
  EXPECT_FALSE(scan_value(hits, le64_at(s.m_bytes), k_lo, k_hi, 0, true, true, jx::tt_filetime));
}

TEST(TimeScanner, PrintedHitLines) {
  const byte image[8] = {0x50, 0x7c, 0xa9, 0x89, 0xc4, 0xc3, 0xd5, 0x01};
  std::ostringstream s;
  print_time_hit(time_hit(image, 8, k_ft_2020, 0x10, jx::tt_filetime, true), s);
  EXPECT_EQ(s.str(), "000010, LE, filetime  , 2020-01-05 12:34:56.789000000 UTC, 50 7c a9 89 c4 c3 d5 01 \n");

  // Several hits at one position, in the order tested: unix time, then
  // hfs+ time, little-endian pass before the big-endian one.
  std::vector<byte> bytes(4);
  const uint32 v = 2840140800u;  // 2060 as Unix seconds, 1993 as HFS+
  put_le32(bytes.data(), v);
  auto p = exact_copy(bytes);
  std::ostringstream out;
  EXPECT_EQ(scan_buffer(out, p.get(), 4, k_lo, k_hi, 0x1234567, jx::tt_unix | jx::tt_hfsplus), 1);
  EXPECT_EQ(out.str(),
            "1234567, LE, unix time , 2060-01-01 00:00:00.000000000 UTC, 00 1c 49 a9 \n"
            "1234567, LE, hfs+ time , 1993-12-31 00:00:00.000000000 UTC, 00 1c 49 a9 \n");

  // DOS words print as local wall-clock time.
  time_test::scoped_tz utc("UTC");
  std::ostringstream dos;
  put_le32(bytes.data(), (0x4C25u << 16) | 0x6439u);  // 2018-01-05 12:33:50 (date high, time low)
  p = exact_copy(bytes);
  EXPECT_GE(scan_buffer(dos, p.get(), 4, k_lo, k_hi, 0, jx::tt_dos), 1);
  EXPECT_NE(dos.str().find("000000, LE, dos time  , 2018-01-05 12:33:50.000000000 LOC, 39 64 25 4c \n"),
            std::string::npos)
      << dos.str();
}

// Lengths 0 to 16, 8k + 5 and negative: whatever the mask, every read stays
// inside the buffer and a buffer shorter than a value gives no position.
TEST(TimeScanner, ScanBufferLengthsTable) {
  std::vector<int> lengths = {-1, -8, -100000};
  for (int n = 0; n <= 16; ++n) lengths.push_back(n);
  for (int k = 0; k <= 5; ++k) lengths.push_back(8 * k + 5);
  for (int n : lengths) {
    SCOPED_TRACE(n);
    std::vector<byte> bytes(n > 0 ? size_t(n) : 0);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = byte(0x01 + i * 37);
    if (n >= 8) put_le64(bytes.data() + (n - 8), k_ft_2020);
    auto p = exact_copy(bytes);
    std::ostringstream out;
    const int hits = scan_buffer(out, p.get(), n, k_lo, k_hi, 0, jx::tt_all);
    if (n < 4) {
      EXPECT_EQ(hits, 0);
      EXPECT_EQ(out.str(), "");
    }
    if (n >= 8) {
      EXPECT_GE(hits, 1);
    }
    // The leading variable-length integer is read within the length too (its
    // eight-byte value is scanned apart, so even a short buffer can print).
    std::ostringstream varint;
    EXPECT_GE(scan_buffer_varint(varint, p.get(), n, k_lo, k_hi, 0, jx::tt_all), hits);
  }
  std::ostringstream out;
  EXPECT_EQ(scan_buffer(out, nullptr, 100, k_lo, k_hi, 0, jx::tt_all), 0);
  EXPECT_EQ(scan_byte_array(out, byte_array(), k_lo, k_hi, 0, jx::tt_all), 0);
  EXPECT_EQ(scan_byte_array_varint(out, byte_array(), k_lo, k_hi, 0, jx::tt_all), 0);
  EXPECT_EQ(out.str(), "");
}

TEST(TimeScanner, SixteenByteWindows) {
  std::ostringstream out;
  // A version-1 UUID: timestamp 0x1e..., version 1 in bits 60 to 63.
  std::vector<byte> guid(16, 0);
  const ulong64 uuid_ts = k_ft_2020 + jx::k_guid_epoch_offset;
  put_le64(guid.data(), uuid_ts | (1ULL << 60));
  auto g = exact_copy(guid);
  EXPECT_EQ(scan_buffer(out, g.get(), 16, k_lo, k_hi, 0, jx::tt_guid), 1);
  EXPECT_NE(out.str().find("000000, LE, guid      , 2020-01-05 12:34:56.789000000 UTC, "), std::string::npos);

  // A SYSTEMTIME: eight 16-bit fields; only its first 8 bytes print.
  std::vector<byte> st(16, 0);
  const ushort16 fields[8] = {2020, 1, 0, 5, 12, 34, 56, 789};
  for (int i = 0; i < 8; ++i) put_le16(st.data() + 2 * i, fields[i]);
  auto s = exact_copy(st);
  std::ostringstream sys;
  EXPECT_EQ(scan_buffer(sys, s.get(), 16, k_lo, k_hi, 0, jx::tt_systemtime), 1);
  EXPECT_EQ(sys.str(), "000000, LE, system time, 2020-01-05 12:34:56.789000000 UTC, e4 07 01 00 00 00 05 00 \n");
}

TEST(TimeScanner, VarintFrontEnd) {
  // 1578227696 as little-endian 7-bit groups, then filler that decodes to
  // no time.
  std::vector<byte> bytes;
  for (uint32 v = k_unix_2020; v;) {
    byte b = v & 0x7F;
    v >>= 7;
    if (v) b |= 0x80;
    bytes.push_back(b);
  }
  bytes.push_back(0);
  auto p = exact_copy(bytes);
  std::ostringstream out;
  EXPECT_GE(scan_buffer_varint(out, p.get(), int(bytes.size()), k_lo, k_hi, 0x40, jx::tt_unix), 1);
  EXPECT_NE(
      out.str().find("Variable int LE\n000040, LE, unix time , 2020-01-05 12:34:56.000000000 UTC, f0 d7 11 5e \n"),
      std::string::npos)
      << out.str();
}

TEST(TimeScanner, ChunkCallback) {
  std::vector<byte> bytes(8);
  put_le64(bytes.data(), k_ft_2020);
  auto p = exact_copy(bytes);
  std::ostringstream out;
  scan_context ctx;
  ctx.m_out = &out;
  ctx.m_min = k_lo;
  ctx.m_max = k_hi;
  ctx.m_mask = jx::tt_filetime;
  EXPECT_EQ(scan_chunk(nullptr, nullptr, p.get(), 8, 0, 0), -1);
  EXPECT_EQ(scan_chunk(nullptr, &ctx, nullptr, 8, 0, 0), -1);
  EXPECT_EQ(scan_chunk(nullptr, &ctx, p.get(), 0, 0, 0), -1);
  EXPECT_EQ(scan_chunk(nullptr, &ctx, p.get(), 8, 0, 0x2000), 0);
  EXPECT_EQ(scan_chunk(nullptr, &ctx, p.get(), 8, 0, 0x3000), 0);
  EXPECT_EQ(ctx.m_total, 2);
  EXPECT_EQ(out.str().substr(0, 12), "002000, LE, ");
}

TEST(TimeScanner, GuessEncoding) {
  time_test::scoped_tz utc("UTC");
  ulong64 ft = 1;
  jx::type_time type = jx::tt_all;
  EXPECT_FALSE(guess_time_encoding(ft, type, 0xFFFFFF, 2000, 2020));
  EXPECT_EQ(ft, 0u);
  EXPECT_EQ(type, jx::tt_none);
  const ulong64 ft_2012 = ft_of(2012, 6, 1, 10, 0, 0);
  EXPECT_TRUE(guess_time_encoding(ft, type, ft_2012, 2000, 2020));
  EXPECT_EQ(type, jx::tt_filetime);
  EXPECT_EQ(ft, ft_2012);
  // Byte-swapped Unix seconds: nothing on the first pass, found on the
  // second.
  EXPECT_TRUE(guess_time_encoding(ft, type, __builtin_bswap64(k_unix_2020), 2000, 2030));
  EXPECT_EQ(type, jx::tt_unix);
  EXPECT_EQ(ft, jx::k_unix_epoch_filetime + ulong64(k_unix_2020) * 10000000);
  // Unix seconds.
  EXPECT_TRUE(guess_time_encoding(ft, type, k_unix_2020, 2000, 2030));
  EXPECT_EQ(type, jx::tt_unix);
  // The entry point without the type.
  ft = 0;
  EXPECT_TRUE(guess_time_encoding(ft, ft_2012, 2000, 2020));
  EXPECT_EQ(ft, ft_2012);
  EXPECT_FALSE(guess_time_encoding(ft, ft_2012, 2013, 2020));
}

TEST(TimeScanner, TypeLabels) {
  EXPECT_STREQ(time_type_label(jx::tt_firefox), "firefox3");
  EXPECT_STREQ(time_type_label(jx::tt_systemtime_local), "system time");
  EXPECT_STREQ(time_type_label(jx::tt_snowflake), "snowflake time");
  EXPECT_STREQ(time_type_label(jx::tt_qpc_us), "");
  EXPECT_STREQ(time_type_label(jx::tt_all), "");
}
