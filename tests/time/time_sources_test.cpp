/*
 * Converts times from each source form (integers, doubles, DOS words, structs, text, raw bytes,
 * packed lists) and compares the result with a FILETIME in 100 ns units since 1601. Expected
 * values come mostly from ft_of, which builds them from a UTC calendar date. A rejected input must
 * leave m_valid false, so that flag is tested beside the value. Cases that involve local time set
 * the process-wide TZ, and one also the library clock, through scoped objects that restore the old
 * setting when the scope ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/time/time_test_util.h"
#include "time/jx_time.h"

namespace {

using time_test::ft_of;

// Writes v low byte first: le_bytes(86400, 4) gives 80 51 01 00. Bytes from the ninth on are 0;
// the i < 8 test is needed because shifting a 64-bit value by 64 or more is undefined, and some
// tests ask for 16 bytes.
byte_array le_bytes(ulong64 v, size_t n) {
  byte_array b;
  for (size_t i = 0; i < n; ++i) b.push_back(byte(i < 8 ? v >> (8 * i) : 0));
  return b;
}

// Marks a row whose value must be rejected; the table test looks for it before it compares any
// FILETIME.
const ulong64 k_invalid = ~0ULL;

}  // namespace

// One row per encoding: the value and the FILETIME it must give (k_invalid
// for a rejected value or an encoding the constructor does not take).
TEST(TimeSources, UnsignedValueOfEveryEncoding) {
  // Example for the Firefox row: 1500000000123456 microseconds is 2017-07-14 02:40:00.123456.
  // ft_of takes whole milliseconds only, so the last 456 microseconds are added as 4560 units of
  // 100 ns. In the larger snowflake row the milliseconds since 2015 sit above the low 22 bits:
  // 175928847299117063 >> 22 is 41944705796, or 485 days and 11:18:25.796.
  struct row {
    jx::type_time type;
    ulong64 value;
    ulong64 expect;
  } rows[] = {
      {jx::tt_filetime, 116444736010000000ULL, ft_of(1970, 1, 1, 0, 0, 1)},
      {jx::tt_filetime, 0, k_invalid},
      {jx::tt_chrome, 13000000000000000ULL, 130000000000000000ULL},
      {jx::tt_firefox, 1500000000123456ULL, ft_of(2017, 7, 14, 2, 40, 0, 123) + 4560},
      {jx::tt_unix, 1, ft_of(1970, 1, 1, 0, 0, 1)},
      {jx::tt_unix, 0, k_invalid},
      {jx::tt_unix, 0xFFFFFFFFFFFFFFFFULL, k_invalid},  // no wrap into a date
      {jx::tt_unix_ms, 1500, ft_of(1970, 1, 1, 0, 0, 1, 500)},
      {jx::tt_unix_ms, 999, k_invalid},
      {jx::tt_dos, 0x00000021, k_invalid},
      {jx::tt_ntp, 0xE0000000ULL << 32, k_invalid},
      {jx::tt_guid, 0x11ec9414c232ab00ULL, k_invalid},
      {jx::tt_ole, 43831, k_invalid},
      {jx::tt_systemtime, 1, k_invalid},
      {jx::tt_vhd, 0, ft_of(2000, 1, 1)},
      {jx::tt_vhd, 0x100000000ULL, ft_of(2000, 1, 1)},
      {jx::tt_vhd, 86400, ft_of(2000, 1, 2)},
      {jx::tt_qpc, 1, k_invalid},
      {jx::tt_record16, 1, k_invalid},
      {jx::tt_csharp, 621355968010000000ULL, ft_of(1970, 1, 1, 0, 0, 1)},
      {jx::tt_csharp, 5, k_invalid},
      {jx::tt_reserved, 116444736010000000ULL, k_invalid},
      {jx::tt_snowflake, 0, ft_of(2015, 1, 1)},
      {jx::tt_snowflake, 175928847299117063ULL, ft_of(2016, 4, 30, 11, 18, 25, 796)},
      {jx::tt_safari, 0, ft_of(2001, 1, 1)},
      {jx::tt_safari, 5123456789ULL, ft_of(2001, 1, 1, 0, 0, 5) + 1234567},
      {jx::tt_hfsplus, 0, ft_of(1904, 1, 1)},
      {jx::tt_hfsplus, 3786912000ULL, ft_of(2024, 1, 1)},
      {jx::tt_all, 116444736010000000ULL, k_invalid},
  };
  for (const row& r : rows) {
    // std::hex stays in force on the stream, so std::dec must come before the value for it to
    // print as the table writes it.
    SCOPED_TRACE(testing::Message() << std::hex << r.type << " " << std::dec << r.value);
    const jx::time t(r.value, r.type);
    if (r.expect == k_invalid) {
      EXPECT_FALSE(t.m_valid);
    } else {
      EXPECT_TRUE(t.m_valid);
      EXPECT_EQ(t.m_filetime, r.expect);
    }
  }
  // A browser value gives the record of ten times it as a FILETIME.
  const jx::time chrome(ulong64(13300000000123456ULL), jx::tt_chrome);
  const jx::time ft(ulong64(133000000001234560ULL), jx::tt_filetime);
  EXPECT_EQ(chrome.m_filetime, ft.m_filetime);
  // The input counts microseconds, so its last six digits are the part within the second.
  EXPECT_EQ(chrome.microseconds(false), 123456u);
}

// The long64 casts select the signed constructor, whose rules differ from the unsigned one: it
// takes OLE day numbers, and Firefox and Safari values may be negative. Unix seconds and
// milliseconds below zero are still refused.
TEST(TimeSources, SignedValues) {
  EXPECT_FALSE(jx::time(long64(0), jx::tt_unix).m_valid);
  EXPECT_FALSE(jx::time(long64(-5), jx::tt_unix).m_valid);
  EXPECT_EQ(jx::time(long64(1), jx::tt_unix).m_filetime, ft_of(1970, 1, 1, 0, 0, 1));
  EXPECT_EQ(jx::time(long64(1500), jx::tt_unix_ms).m_filetime, ft_of(1970, 1, 1, 0, 0, 1, 500));
  EXPECT_FALSE(jx::time(long64(-1500), jx::tt_unix_ms).m_valid);
  // Microseconds before 1970 divide toward zero.
  EXPECT_EQ(jx::time(long64(-1500000), jx::tt_firefox).m_filetime, ft_of(1969, 12, 31, 23, 59, 58, 500));
  // OLE whole days: day 0 is 1899-12-30, before 1900.
  EXPECT_FALSE(jx::time(long64(0), jx::tt_ole).m_valid);
  EXPECT_EQ(jx::time(long64(43831), jx::tt_ole).m_filetime, ft_of(2020, 1, 1));
  // Apple seconds before 2001.
  EXPECT_EQ(jx::time(long64(-86400), jx::tt_safari).m_filetime, ft_of(2000, 12, 31));
  // The size of a Safari integer decides its unit: 86400 counts as seconds, but 5123456789 as
  // nanoseconds. That is 5.123456789 s, cut to 5 s plus 1234567 units of 100 ns.
  EXPECT_EQ(jx::time(long64(5123456789LL), jx::tt_safari).m_filetime, ft_of(2001, 1, 1, 0, 0, 5) + 1234567);
  // Scaling these extremes to 100 ns units (times 10 for Chrome, times 10000000 for HFS+ seconds)
  // overflows 64 bits, so they must be refused rather than wrap into a plausible date.
  EXPECT_FALSE(jx::time(long64(INT64_MIN), jx::tt_chrome).m_valid);
  EXPECT_FALSE(jx::time(long64(INT64_MAX), jx::tt_hfsplus).m_valid);
}

TEST(TimeSources, DoubleValues) {
  EXPECT_FALSE(jx::time(0.0, jx::tt_ole).m_valid);
  // The fraction of an OLE value is the part of the day, so .5 is 12 hours.
  EXPECT_EQ(jx::time(43831.5, jx::tt_ole).m_filetime, ft_of(2020, 1, 1, 12));
  // As a double, a Safari value is in seconds with a fraction.
  EXPECT_EQ(jx::time(1.5, jx::tt_safari).m_filetime, ft_of(2001, 1, 1, 0, 0, 1, 500));
  EXPECT_EQ(jx::time(1.25, jx::tt_unix).m_filetime, ft_of(1970, 1, 1, 0, 0, 1, 250));
  // Unix milliseconds are milliseconds, also as a double.
  EXPECT_EQ(jx::time(1500.0, jx::tt_unix_ms).m_filetime, ft_of(1970, 1, 1, 0, 0, 1, 500));
  // The half millisecond must survive as 5000 units of 100 ns. A double holds 1689422400123.5
  // exactly, so the comparison needs no tolerance.
  EXPECT_EQ(jx::time(1689422400123.5, jx::tt_unix_ms).m_filetime, ft_of(2023, 7, 15, 12, 0, 0, 123) + 5000);
  // Converting NaN, an infinity or an out-of-range double to an integer is undefined in C++, so
  // the range has to be checked before the conversion.
  const double bad[] = {NAN, INFINITY, -INFINITY, 1e300};
  for (double v : bad) {
    EXPECT_FALSE(jx::time(v, jx::tt_ole).m_valid);
    EXPECT_FALSE(jx::time(v, jx::tt_unix_ms).m_valid);
  }
  EXPECT_FALSE(jx::time(1.0, jx::tt_filetime).m_valid);
}

TEST(TimeSources, DosWords) {
  // With the zone set to UTC, the two values of the flag argument must give the same instant;
  // under another zone the local reading could differ.
  time_test::scoped_tz tz("UTC");
  // The date word comes first, then the time word. The date packs year - 1980 from bit 9, month
  // from bit 5 and day in the low five bits, so 0x0021 is month 1, day 1 of 1980.
  const ushort16 epoch[2] = {0x0021, 0x0000};
  const jx::time utc(epoch, 1);
  ASSERT_TRUE(utc.m_valid);
  EXPECT_EQ(utc.m_filetime, ft_of(1980, 1, 1));
  const jx::time local(epoch, 0);
  ASSERT_TRUE(local.m_valid);
  EXPECT_EQ(local.m_filetime, ft_of(1980, 1, 1));
  // Each pair spoils one field of the valid epoch pair. The time word holds the hour from bit 11,
  // the minute from bit 5 and seconds divided by two, so 0x001E means 60 seconds and 0x0780 is 60
  // << 5.
  const ushort16 bad[][2] = {
      {0x0020, 0x0000},  // day 0
      {0x0021, 0x001E},  // seconds field 30
      {0x0001, 0x0000},  // month 0
      {0x01A1, 0x0000},  // month 13
      {0x0021, 0x0780},  // minute 60
      {0x0021, 0xC000},  // hour 24
  };
  for (const auto& w : bad) EXPECT_FALSE(jx::time(w, 1).m_valid);
  // The cast selects the constructor that takes a pointer to the words; null must give an invalid
  // record instead of being read.
  EXPECT_FALSE(jx::time(static_cast<const ushort16*>(nullptr), 1).m_valid);
}

TEST(TimeSources, SmallerConstructors) {
  EXPECT_FALSE(jx::time(uint32(0)).m_valid);
  EXPECT_EQ(jx::time(uint32(86400)).m_filetime, ft_of(1970, 1, 2));

  jx::_windows_systemtime st;
  st.wYear = 2007;
  st.wMonth = 7;
  st.wDay = 7;
  st.wHour = 12;
  st.wMinute = 34;
  st.wSecond = 56;
  st.wMilliseconds = 123;
  EXPECT_EQ(jx::time(st).m_filetime, ft_of(2007, 7, 7, 12, 34, 56, 123));
  st.wMonth = 13;
  EXPECT_FALSE(jx::time(st).m_valid);

  // The braces zero the struct, so tm_mon stays 0 for January. tm_year counts from 1900, and
  // tm_mday must be set because days start at 1.
  struct tm t {};
  t.tm_year = 120;
  t.tm_mday = 1;
  EXPECT_EQ(jx::time(t, 1).m_filetime, ft_of(2020, 1, 1));

  jx::_windows_filetime w;
  w.dwLowDateTime = uint32(ft_of(2020, 1, 1));
  w.dwHighDateTime = uint32(ft_of(2020, 1, 1) >> 32);
  EXPECT_EQ(jx::time(w).m_filetime, ft_of(2020, 1, 1));
  EXPECT_EQ(jx::_windows_systemtime(w).wYear, 2020);

  // Performance counter: 3 seconds of ticks after the base.
  const ulong64 base = ft_of(2020, 1, 1);
  // The elapsed ticks are divided by the frequency: 30000000 / 10000000 is 3 s, which is 30000000
  // units of 100 ns.
  EXPECT_EQ(jx::time(base, 1000, 1000 + 30000000ULL, 10000000ULL, jx::tt_qpc).m_filetime, base + 30000000ULL);
  // Here the counter is already in microseconds, so 3000000 is 3 s. Dividing by the frequency of
  // 1, as for tt_qpc, would give 3000000 s.
  EXPECT_EQ(jx::time(base, 0, 3000000ULL, 1ULL, jx::tt_qpc_us).m_filetime, base + 30000000ULL);
  EXPECT_FALSE(jx::time(base, 0, 5, 0, jx::tt_qpc).m_valid);  // no frequency

  // Seconds and microseconds.
  EXPECT_EQ(jx::time(uint32(1), uint32(250000), jx::tt_unix).m_filetime, ft_of(1970, 1, 1, 0, 0, 1, 250));
  // 0x80000000 is the first value past a signed 32-bit count of seconds, and this constructor
  // refuses it.
  EXPECT_FALSE(jx::time(uint32(0x80000000u), uint32(0), jx::tt_unix).m_valid);
  EXPECT_FALSE(jx::time(uint32(1), uint32(0), jx::tt_unix_ms).m_valid);
}

// The base of the digits depends on the encoding: FILETIME and VHD text is hexadecimal, in either
// case and with or without the leading zero, while Unix text is decimal. So "15180" as VHD and
// "86400" as Unix seconds both mean one day.
TEST(TimeSources, TextValues) {
  EXPECT_EQ(jx::time(std::string("019db1ded53e8000"), jx::tt_filetime).m_filetime, 116444736000000000ULL);
  EXPECT_EQ(jx::time(std::string("19DB1DED5D71680"), jx::tt_filetime).m_filetime, 116444736010000000ULL);
  EXPECT_EQ(jx::time(std::string("15180"), jx::tt_vhd).m_filetime, ft_of(2000, 1, 2));
  EXPECT_EQ(jx::time(std::string("86400"), jx::tt_unix).m_filetime, ft_of(1970, 1, 2));
  EXPECT_FALSE(jx::time(std::string("-5"), jx::tt_unix).m_valid);
  // 4294967296 is 2^32, one more than 32 bits hold; cut to 32 bits it would become 0.
  EXPECT_FALSE(jx::time(std::string("4294967296"), jx::tt_unix).m_valid);
  EXPECT_FALSE(jx::time(std::string("junk"), jx::tt_unix).m_valid);
  // Encodings without a text form give a cleared record, not an abort.
  const jx::type_time no_text[] = {jx::tt_unix_ms,  jx::tt_dos,    jx::tt_guid, jx::tt_ole,        jx::tt_systemtime,
                                   jx::tt_reserved, jx::tt_safari, jx::tt_all,  jx::type_time(0x3)};
  for (jx::type_time type : no_text) {
    const jx::time t(std::string("86400"), type);
    EXPECT_FALSE(t.m_valid);
    EXPECT_EQ(t.m_filetime, 0u);
  }
}

TEST(TimeSources, BytesByWidth) {
  const ulong64 ft = ft_of(2007, 7, 7, 12, 34, 56) + 1234567;
  EXPECT_EQ(jx::time(le_bytes(ft, 8), jx::tt_filetime).m_filetime, ft);
  // Three filler bytes put the FILETIME at offset 3 of 11 bytes, so offset 3 leaves exactly the
  // eight bytes needed.
  byte_array shifted = le_bytes(0, 3);
  const byte_array tail = le_bytes(ft, 8);
  shifted.insert(shifted.end(), tail.begin(), tail.end());
  EXPECT_EQ(jx::time(shifted, 3, jx::tt_filetime).m_filetime, ft);
  EXPECT_FALSE(jx::time(shifted, 4, jx::tt_filetime).m_valid);  // 7 bytes left
  EXPECT_FALSE(jx::time(shifted, 4000000000u, jx::tt_filetime).m_valid);

  // 4-byte values: Unix seconds (0 rejected), Unix milliseconds, VHD.
  EXPECT_EQ(jx::time(le_bytes(86400, 4), jx::tt_unix).m_filetime, ft_of(1970, 1, 2));
  EXPECT_FALSE(jx::time(le_bytes(0, 4), jx::tt_unix).m_valid);
  jx::time ms;
  EXPECT_TRUE(ms.set_from_bytes(le_bytes(1500, 4), 0, jx::tt_unix_ms));
  EXPECT_EQ(ms.m_filetime, ft_of(1970, 1, 1, 0, 0, 1, 500));
  EXPECT_TRUE(ms.set_from_bytes(le_bytes(1500, 8), 0, jx::tt_unix_ms));
  jx::time vhd;
  EXPECT_TRUE(vhd.set_from_bytes(le_bytes(86400, 4), 0, jx::tt_vhd));
  EXPECT_EQ(vhd.m_filetime, ft_of(2000, 1, 2));
  EXPECT_FALSE(vhd.set_from_bytes(le_bytes(86400, 8), 0, jx::tt_vhd));
  // The same record was valid a moment ago, so a failed call must clear the old result and not
  // only return false.
  EXPECT_FALSE(vhd.m_valid);
  EXPECT_FALSE(vhd.set_from_bytes(le_bytes(86400, 3), 0, jx::tt_unix));

  // OLE double in 8 bytes.
  double d = 43831.5;
  // memcpy takes the double's bit pattern without breaking the aliasing rules; le_bytes then lays
  // it out low byte first.
  ulong64 bits;
  memcpy(&bits, &d, 8);
  EXPECT_EQ(jx::time(le_bytes(bits, 8), jx::tt_ole).m_filetime, ft_of(2020, 1, 1, 12));

  // 16-byte record with a FILETIME in bytes 8 to 15.
  byte_array rec = le_bytes(0x0000000200000001ULL, 8);
  const byte_array hi = le_bytes(ft, 8);
  rec.insert(rec.end(), hi.begin(), hi.end());
  EXPECT_EQ(jx::time(rec, jx::tt_record16).m_filetime, ft);
  ulong64 out_ft;
  uint32 first = 0, second = 0;
  // record16_time gets a bare pointer and no length, so the caller must supply 16 bytes; the
  // jx::time constructor checks the size itself. The first eight bytes hold two little-endian
  // 32-bit numbers, here 1 and 2.
  ASSERT_TRUE(record16_time(out_ft, first, second, rec.data()));
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  EXPECT_FALSE(record16_time(out_ft, first, second, le_bytes(0, 16).data()));
  // The output is written on failure too: out_ft held a real time from the call before and must
  // now be 0.
  EXPECT_EQ(out_ft, 0u);
  EXPECT_FALSE(jx::time(le_bytes(ft, 8), jx::tt_record16).m_valid);  // needs 16 bytes
}

TEST(TimeSources, SystemtimeBytes) {
  // The third field is the day of the week (6, Saturday), so the day of the month is the fourth.
  const ushort16 fields[8] = {2007, 7, 6, 7, 12, 34, 56, 123};
  byte_array b;
  for (ushort16 f : fields) {
    b.push_back(byte(f));
    b.push_back(byte(f >> 8));
  }
  EXPECT_EQ(jx::time(b, jx::tt_systemtime).m_filetime, ft_of(2007, 7, 7, 12, 34, 56, 123));
  {
    // Local time: the record carries the wall-clock reading itself.
    time_test::scoped_tz tz("America/New_York");
    // The clock stands in January, when New York is on standard time, but the record's date falls
    // in daylight time. Applying either offset would move the hour; the expected 12:34:56 shows
    // that none is applied.
    time_test::scoped_clock clock(1673784000);  // January: standard time now
    EXPECT_EQ(jx::time(b, jx::tt_systemtime_local).m_filetime, ft_of(2007, 7, 7, 12, 34, 56, 123));
  }
  b[2] = 13;  // month 13: a corrupt record
  EXPECT_FALSE(jx::time(b, jx::tt_systemtime).m_valid);
  b.resize(15);
  EXPECT_FALSE(jx::time(b, jx::tt_systemtime).m_valid);
}

TEST(TimeSources, GuidVersion1) {
  // c232ab00-9414-11ec-b3c8-9f6bdeced846 in its little-endian layout:
  // 2022-02-22 19:22:22 UTC, clock sequence 13256.
  const byte raw[16] = {0x00, 0xab, 0x32, 0xc2, 0x14, 0x94, 0xec, 0x11, 0xb3, 0xc8, 0x9f, 0x6b, 0xde, 0xce, 0xd8, 0x46};
  const byte_array b(raw, raw + 16);
  const jx::time t(b, jx::tt_guid);
  ASSERT_TRUE(t.m_valid);
  EXPECT_EQ(t.m_filetime, ft_of(2022, 2, 22, 19, 22, 22));
  ulong64 ft;
  ushort16 seq;
  byte_array node;
  ASSERT_TRUE(guid_v1_time(ft, seq, node, raw));
  // The clock sequence is the big-endian pair b3 c8 without its top two variant bits: 0xb3c8 &
  // 0x3fff is 0x33c8, or 13256. The node is the last six bytes, 9f to 46.
  EXPECT_EQ(seq, 13256);
  ASSERT_EQ(node.size(), 6u);
  EXPECT_EQ(node[0], 0x9f);
  EXPECT_EQ(node[5], 0x46);

  byte v4[16];
  memcpy(v4, raw, 16);
  // The version is the high half of byte 7, the top four bits of the little-endian timestamp word.
  // Only that half changes here, from 1 to 4.
  v4[7] = 0x41;  // version 4
  EXPECT_FALSE(guid_v1_time(ft, seq, node, v4));
  EXPECT_FALSE(jx::time(byte_array(v4, v4 + 16), jx::tt_guid).m_valid);
  // Timestamp exactly at 1601: FILETIME 0, no instant.
  const byte_array at1601 = le_bytes(jx::k_guid_epoch_offset | (1ULL << 60), 16);
  // The decoder and the record differ on purpose in this case: guid_v1_time succeeds and returns
  // 0, while jx::time rejects a FILETIME of 0.
  EXPECT_TRUE(guid_v1_time(ft, seq, node, at1601.data()));
  EXPECT_EQ(ft, 0u);
  EXPECT_FALSE(jx::time(at1601, jx::tt_guid).m_valid);
  EXPECT_FALSE(jx::time(le_bytes(0, 8), jx::tt_guid).m_valid);  // short

  // 0x7B is an opening brace. The array reader must step over it, so the GUID starts at index 1;
  // cutting the array to 12 bytes leaves only 11 of its 16.
  byte_array braced(1, 0x7B);
  braced.insert(braced.end(), raw, raw + 16);
  ASSERT_TRUE(guid_v1_time_from_array(ft, seq, node, braced, 0));
  EXPECT_EQ(ft, ft_of(2022, 2, 22, 19, 22, 22));
  braced.resize(12);
  EXPECT_FALSE(guid_v1_time_from_array(ft, seq, node, braced, 0));
  EXPECT_FALSE(guid_v1_time_from_array(ft, seq, node, b, 4));
}

TEST(TimeSources, PackedTimeLists) {
  // Three entries, base index 1, 100-ns deltas of width 2.
  const ulong64 base = 0x01D0000012345678ULL;
  byte_array b;
  // The low three bits give the number of deltas, 2, and the bits from 3 up give the place of the
  // base in the output, 1. Bit 0x40, set further down, changes the delta unit to milliseconds.
  b.push_back(byte(2 | (1 << 3)));
  for (int i = 0; i < 4; ++i) b.push_back(byte(base >> (8 * i)));
  b.push_back(byte(base >> 32));
  b.push_back(byte(base >> 40));
  b.push_back(byte(base >> 48));
  // The ninth byte is shared: its low half holds bits 56 to 59 of the base, its high half the
  // delta width minus one. The header thus takes 9 bytes, and two deltas of 2 bytes bring the
  // total to 13.
  b.push_back(byte(((base >> 56) & 0xF) | ((2 - 1) << 4)));
  b.push_back(0x10);
  b.push_back(0x00);
  b.push_back(0x00);
  b.push_back(0x01);
  std::vector<ulong64> out;
  EXPECT_EQ(decode_packed_times(b.data(), uint32(b.size()), out), 13u);
  ASSERT_EQ(out.size(), 3u);
  // Deltas are subtracted from the base whether the entry stands before or after it, so the list
  // is not in time order.
  EXPECT_EQ(out[0], base - 0x10);
  EXPECT_EQ(out[1], base);
  EXPECT_EQ(out[2], base - 0x100);

  // Millisecond units.
  byte_array ms = b;
  ms[0] |= 0x40;
  EXPECT_EQ(decode_packed_times(ms.data(), uint32(ms.size()), out), 13u);
  EXPECT_EQ(out[0], base - 0x10 * 10000);

  // Deltas that run past the buffer are refused before any is read.
  for (uint32 size = 9; size < 13; ++size) {
    EXPECT_EQ(decode_packed_times(b.data(), size, out), 0u) << size;
    EXPECT_TRUE(out.empty());
  }
  EXPECT_EQ(decode_packed_times(b.data(), 8, out), 0u);
  EXPECT_EQ(decode_packed_times(nullptr, 20, out), 0u);

  // Width 3 consumes its bytes and yields nothing.
  byte_array w3 = b;
  // The high half becomes 2, meaning width 3, so the total is 9 + 2 * 3 = 15 bytes. Only the base
  // entry comes out.
  w3[8] = byte((w3[8] & 0xF) | (2 << 4));
  w3.resize(15);
  EXPECT_EQ(decode_packed_times(w3.data(), uint32(w3.size()), out), 15u);
  EXPECT_EQ(out.size(), 1u);
}

// One record is reused throughout, so each success must replace the earlier value and the last
// failure must clear it. The flag selects epoch and unit: 86400 gives 2001-01-02 with 0x200 but
// 1970-01-02 with 0x10.
TEST(TimeSources, FieldSpecFlags) {
  jx::time t;
  const ulong64 ft = ft_of(2020, 1, 1);
  EXPECT_FALSE(t.set_from_field_spec(ft, 0, 0x8, false));
  EXPECT_TRUE(t.set_from_field_spec(ft, 1, 0x2000, false));
  EXPECT_EQ(t.m_filetime, ft);
  EXPECT_FALSE(t.set_from_field_spec(ft, 1, 0x100, false));
  EXPECT_TRUE(t.set_from_field_spec(86400, 1, 0x200, false));
  EXPECT_EQ(t.m_filetime, ft_of(2001, 1, 2));
  double d = 1.5;
  ulong64 bits;
  memcpy(&bits, &d, 8);
  // With the last argument true, the 64-bit value is taken as the bits of a double, here 1.5
  // seconds after 2001.
  EXPECT_TRUE(t.set_from_field_spec(bits, 1, 0x200, true));
  EXPECT_EQ(t.m_filetime, ft_of(2001, 1, 1, 0, 0, 1, 500));
  EXPECT_TRUE(t.set_from_field_spec(0, 1, 0x400, false));
  EXPECT_EQ(t.m_filetime, ft_of(1904, 1, 1));
  EXPECT_TRUE(t.set_from_field_spec(86400, 1, 0x10, false));
  EXPECT_EQ(t.m_filetime, ft_of(1970, 1, 2));
  EXPECT_FALSE(t.set_from_field_spec(ulong64(-5), 1, 0x10, false));
  // ft / 10 turns 100 ns units into microseconds since 1601, which 0x800 expects; 0x1000 counts
  // microseconds from 1970.
  EXPECT_TRUE(t.set_from_field_spec(ft / 10, 1, 0x800, false));
  EXPECT_EQ(t.m_filetime, ft);
  EXPECT_TRUE(t.set_from_field_spec(86400000000ULL, 1, 0x1000, false));
  EXPECT_EQ(t.m_filetime, ft_of(1970, 1, 2));
  EXPECT_FALSE(t.set_from_field_spec(ft, 1, 0x1, false));
  EXPECT_FALSE(t.m_valid);
}
