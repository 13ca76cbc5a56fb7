/*
 * Checks the conversions between FILETIME, a count of 100 ns ticks since 1601, and other time
 * counts, then differences, small helpers, calendar normalising and time zone rules. Most
 * conversions return a success flag and write through an output argument, so outputs are often
 * preset to a marker value that shows whether a refused call touched them. The zone tests build
 * their rules as raw bytes, while the local offset test pins the process zone and the clock for
 * its scope.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/time/time_test_util.h"
#include "time/jx_time.h"

TEST(TimeConvert, UnixAndEncodingCounts) {
  long64 s = 7;
  EXPECT_TRUE(filetime_to_unix(116444736000000000ULL, s));
  EXPECT_EQ(s, 0);
  EXPECT_FALSE(filetime_to_unix(1ULL << 63, s));
  EXPECT_TRUE(safari_to_unix(0, s));
  EXPECT_EQ(s, 978307200);
  // A large integer count is read as nanoseconds: 5000000000 is 5 s after the 2001 epoch. Small
  // counts are plain seconds, and doubles lose their fraction, so 1.9 counts as 1.
  EXPECT_TRUE(safari_to_unix(5000000000ULL, s));
  EXPECT_EQ(s, 978307205);
  EXPECT_TRUE(safari_double_to_unix(1.9, s));
  EXPECT_EQ(s, 978307201);
  // Microseconds since 1601; 11644473600 s separate 1601 from 1970, which leaves 1 s.
  EXPECT_TRUE(chrome_to_unix(11644473601000000ULL, s));
  EXPECT_EQ(s, 1);
  EXPECT_FALSE(chrome_to_unix(1ULL << 62, s));
  EXPECT_TRUE(firefox_to_unix(1500000, s));
  EXPECT_EQ(s, 1);

  ulong64 ft = 0;
  EXPECT_TRUE(vhd_to_filetime(1, ft));
  EXPECT_EQ(ft, jx::k_vhd_epoch_filetime + 10000000);
  EXPECT_EQ(filetime_to_vhd(ft), 1u);
  // The milliseconds sit above the low 22 bits, hence the shift.
  EXPECT_TRUE(snowflake_to_filetime(1000ULL << 22, ft));
  EXPECT_EQ(filetime_to_snowflake_ms(ft), 1000u);
  EXPECT_TRUE(safari_to_filetime(1, ft));
  EXPECT_EQ(ft, jx::k_apple_epoch_filetime + 10000000);
  EXPECT_TRUE(safari_double_to_filetime(0.5, ft));
  EXPECT_EQ(ft, jx::k_apple_epoch_filetime + 5000000);
  EXPECT_FALSE(safari_double_to_filetime(NAN, ft));
  EXPECT_TRUE(csharp_ticks_to_filetime(621355968000000000ULL, ft));
  EXPECT_EQ(ft, jx::k_unix_epoch_filetime);
  // A negative count is valid here: one microsecond before 1970 is ten ticks less.
  EXPECT_TRUE(firefox_to_filetime(-1, ft));
  EXPECT_EQ(ft, jx::k_unix_epoch_filetime - 10);
  EXPECT_TRUE(chrome_to_filetime(3, ft));
  EXPECT_EQ(ft, 30u);
  EXPECT_EQ(filetime_to_chrome(30), 3u);
  jx::_windows_filetime w;
  EXPECT_TRUE(unix_to_filetime(1, w));
  EXPECT_EQ((ulong64(w.dwHighDateTime) << 32) | w.dwLowDateTime, jx::k_unix_epoch_filetime + 10000000);
  // Coarser units truncate, so the round trip loses the remainder: 123456789 ticks are 12345 ms,
  // which is 123450000 ticks again.
  EXPECT_EQ(ms_to_filetime(filetime_to_ms(123456789)), 123450000u);
  EXPECT_EQ(seconds_to_filetime(filetime_to_seconds(123456789)), 120000000u);
  EXPECT_EQ(minutes_to_filetime(filetime_to_minutes(1234567890)), 1200000000u);
  EXPECT_EQ(filetime_plus_ms(100, -0), 100u);
  EXPECT_EQ(filetime_plus_ms(100, 2), 20100u);
  filetime_from_type(ft, 5, jx::tt_filetime);
  EXPECT_EQ(ft, 5u);
  filetime_from_type(ft, 1, jx::tt_unix);
  EXPECT_EQ(ft, jx::k_unix_epoch_filetime + 10000000);
  // This type is not converted by the function, and the earlier value must stay in place; a
  // conversion would have given 90.
  filetime_from_type(ft, 9, jx::tt_chrome);
  EXPECT_EQ(ft, jx::k_unix_epoch_filetime + 10000000);
  // The low word comes first, then the high word.
  EXPECT_TRUE(store_words(1, 2, ft));
  EXPECT_EQ(ft, 0x200000001ULL);
  EXPECT_TRUE(store_u64(3, ft) && ft == 3 && always_true());
}

// Raw counts whose FILETIME lies outside 0 to 2^63 - 1 are refused, never
// wrapped (the chrome value below would wrap to a date in 2012).
TEST(TimeConvert, CountsOutsideFiletimeRefused) {
  ulong64 ft = 77;
  // Times ten, the first term is 2^64 + 4, so an unchecked product would wrap to
  // 130000000000000004 and look like a plausible date.
  EXPECT_FALSE(chrome_to_filetime(1844674407370955162ULL + 13000000000000000ULL, ft));
  EXPECT_FALSE(chrome_to_filetime(~0ULL, ft));
  EXPECT_FALSE(firefox_to_filetime(INT64_MAX, ft));
  EXPECT_FALSE(firefox_to_filetime(INT64_MIN, ft));
  EXPECT_FALSE(unix_to_filetime(1ULL << 62, ft));
  // Tick 0 is in year 1, long before 1601, so the FILETIME would be negative.
  EXPECT_FALSE(csharp_ticks_to_filetime(0, ft));
  EXPECT_FALSE(safari_double_to_filetime(-8e11, ft));
  // One check covers the whole run of refusals: none of them may write the output.
  EXPECT_EQ(ft, 77u);
  long64 s = 5;
  EXPECT_FALSE(firefox_to_unix(INT64_MIN, s));
  EXPECT_FALSE(chrome_to_unix(~0ULL, s));
  jx::_windows_filetime w;
  w.dwLowDateTime = 9;
  EXPECT_FALSE(unix_to_filetime(~0ULL, w));
  EXPECT_EQ(w.dwLowDateTime, 9u);
  // The largest count that still fits; one more microsecond would pass 2^63 - 1.
  EXPECT_TRUE(chrome_to_filetime(0x7FFFFFFFFFFFFFFFULL / 10, ft));
  EXPECT_EQ(ft, 0x7FFFFFFFFFFFFFFFULL / 10 * 10);
}

TEST(TimeConvert, Differences) {
  ulong64 out = 99;
  // Refusal differs between the functions: the plain tick difference leaves its output alone,
  // while the millisecond one sets it to zero.
  EXPECT_FALSE(filetime_diff(1ULL << 63, 5, out));
  EXPECT_EQ(out, 99u);
  EXPECT_FALSE(filetime_diff_ms(5, 1ULL << 63, out));
  EXPECT_EQ(out, 0u);
  // The order of the arguments does not matter; the result is the distance, 20.
  EXPECT_TRUE(filetime_diff(5, 25, out));
  EXPECT_EQ(out, 20u);
  EXPECT_TRUE(filetime_diff_ms(25000000, 5, out));
  EXPECT_EQ(out, 2499u);
  EXPECT_TRUE(filetime_diff_us(25, 0, out));
  EXPECT_EQ(out, 2u);
  EXPECT_TRUE(filetime_diff_seconds(0, 25000000, out));
  EXPECT_EQ(out, 2u);
  double d = 1;
  // Even as a double the result is whole seconds: 2.5 s gives 2.0.
  EXPECT_TRUE(filetime_diff_s_double(0, 25000000, d));
  EXPECT_EQ(d, 2.0);
  EXPECT_FALSE(filetime_diff_s_double(0, ~0ULL, d));
  EXPECT_EQ(d, 0.0);
}

TEST(TimeConvert, SmallHelpers) {
  EXPECT_EQ(next_power_of_two(0), 1u);
  // An exact power of two is returned unchanged, and zero gives 1.
  EXPECT_EQ(next_power_of_two(1), 1u);
  EXPECT_EQ(next_power_of_two(3), 4u);
  EXPECT_EQ(next_power_of_two((1ULL << 40) + 1), 1ULL << 41);
  EXPECT_EQ(next_power_of_two(1ULL << 40), 1ULL << 40);
  std::string hex;
  u64_to_hex_text(hex, 0x0000001A2B3C4D5EULL);
  EXPECT_EQ(hex, "0x0000001a2b3c4d5e");
}

TEST(TimeConvert, NormaliseToUnix) {
  struct tm t {};
  t.tm_year = 70;
  t.tm_mday = 1;
  long64 out = 0;
  EXPECT_TRUE(tm_normalise_to_unix(t, out));
  // The result carries a fixed 34200 s (9 h 30 min) on top of the calendar time, so midnight on
  // 1970-01-01 is not 0.
  EXPECT_EQ(out, 34200);
  t.tm_sec = 61;
  EXPECT_TRUE(tm_normalise_to_unix(t, out));
  EXPECT_EQ(out, 34200 + 61);
  t.tm_sec = -1;  // borrows from the previous day, before 1970
  // With the 34200 s added this would be 34199, yet it is refused: the range applies to the
  // calendar time before the shift.
  EXPECT_FALSE(tm_normalise_to_unix(t, out));
  EXPECT_EQ(out, -1);
  t = tm();
  t.tm_year = 69;
  t.tm_mon = 11;
  t.tm_mday = 31;
  EXPECT_FALSE(tm_normalise_to_unix(t, out));
  EXPECT_EQ(out, -1);
  t = tm();
  t.tm_year = 100;
  t.tm_mon = 1;
  t.tm_mday = 30;  // 2000-03-01
  EXPECT_TRUE(tm_normalise_to_unix(t, out));
  EXPECT_EQ(out, 951868800 + 34200);
  // The year 2100 is about 4.1 x 10^9 s, past the signed limit of 2^31 - 1.
  t.tm_year = 200;  // beyond 32 bits
  EXPECT_FALSE(tm_normalise_to_unix(t, out));
  t.tm_year = 100;
  t.tm_mday = INT32_MIN;
  EXPECT_FALSE(tm_normalise_to_unix(t, out));
}

TEST(TimeConvert, ZoneRules) {
  // Transitions on the first Sunday of September 2025 (September 1 is a
  // Monday, so the 7th) and the last Sunday of March (occurrence 5).
  auto transition = [](int month, int occurrence, int hour) {
    // Eight 16-bit words, stored low byte first, make 16 bytes: month in word 1, occurrence in
    // word 2, hour in word 3.
    const int w[8] = {0, month, occurrence, hour, 0, 0, 0, 0};
    byte_array b;
    for (int v : w) {
      b.push_back(byte(v));
      b.push_back(byte(v >> 8));
    }
    return b;
  };
  auto ft = [](int y, int mo, int d, int h) {
    jx::_windows_systemtime st;
    st.wYear = ushort16(y);
    st.wMonth = ushort16(mo);
    st.wDay = ushort16(d);
    st.wHour = ushort16(h);
    return systemtime_to_filetime(st);
  };
  zone_rule rule;
  rule.m_first = transition(3, 5, 1);
  rule.m_second = transition(9, 1, 2);
  // Biases are in seconds and add up: between the two transitions local time is UTC + 3600 + 3600,
  // outside them UTC + 3600 + 0.
  rule.m_bias = 3600;
  rule.m_inner_bias = 3600;
  rule.m_outer_bias = 0;
  ulong64 a = 0, b = 0;
  const ulong64 june = ft(2025, 6, 1, 12);
  // The FILETIME passed in supplies the year whose transitions are worked out.
  ASSERT_TRUE(zone_transitions(a, b, rule, june));
  EXPECT_EQ(a, ft(2025, 3, 30, 1));
  EXPECT_EQ(b, ft(2025, 9, 7, 2));
  EXPECT_EQ(zone_first_transition(rule, june), a);
  EXPECT_EQ(zone_second_transition(rule, june), b);
  EXPECT_EQ(zone_utc_to_local(june, rule), june + 2 * 36000000000ULL);
  const ulong64 december = ft(2025, 12, 1, 12);
  EXPECT_EQ(zone_utc_to_local(december, rule), december + 36000000000ULL);
  // Going back must undo both cases exactly, inside and outside the transitions.
  EXPECT_EQ(zone_local_to_utc(june + 2 * 36000000000ULL, rule), june);
  EXPECT_EQ(zone_local_to_utc(december + 36000000000ULL, rule), december);

  // Occurrence 1 of a month that begins on a Sunday is the 1st.
  rule.m_first = transition(6, 1, 0);
  ASSERT_TRUE(zone_transitions(a, b, rule, june));
  EXPECT_EQ(a, ft(2025, 6, 1, 0));

  // A missing or short transition refuses the rule.
  rule.m_second.resize(8);
  // Eight bytes are half a transition. The conversion that depends on it then gives 0 rather than
  // an unshifted time.
  EXPECT_FALSE(zone_transitions(a, b, rule, june));
  EXPECT_EQ(zone_utc_to_local(june, rule), 0u);
  // Full length again, so the month 13 alone causes the refusal.
  rule.m_second = transition(13, 1, 0);
  EXPECT_FALSE(zone_transitions(a, b, rule, june));
}

TEST(TimeConvert, OffsetsOfLocalTimes) {
  time_test::scoped_tz tz("America/New_York");
  // This instant is 12:00 UTC, the same moment as the 08:00 New York time built below.
  time_test::scoped_clock clock(1689422400);  // July
  struct tm july {};
  july.tm_year = 123;
  july.tm_mon = 6;
  july.tm_mday = 15;
  july.tm_hour = 8;
  bool daylight = false;
  // Offsets are positive west of Greenwich: the seconds to add to local time to reach UTC.
  EXPECT_EQ(utc_offset_of_tm(daylight, july), 4 * 3600);
  EXPECT_TRUE(daylight);
  struct tm january = july;
  january.tm_mon = 0;
  EXPECT_EQ(utc_offset_of_tm(daylight, january), 5 * 3600);
  EXPECT_FALSE(daylight);

  const ulong64 noon = 133340832000000000ULL;  // 2023-07-15 00:00:00
  EXPECT_EQ(local_shift_filetime(noon), noon + 4 * 36000000000ULL);
  // Zero stays zero instead of becoming four hours after 1601.
  EXPECT_EQ(local_shift_filetime(0), 0u);
}
