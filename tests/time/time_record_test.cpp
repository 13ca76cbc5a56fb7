/*
 * Checks the time record itself: splitting a FILETIME into calendar fields, the rules for when a
 * record is valid, conversions to and from other layouts, and arithmetic. FILETIMEs count 100 ns
 * ticks from 1601, so 10000000 ticks are a second and 864000000000 a day. The breakdown is first
 * compared with a reference table, then the edges of its range are tried one by one. Breaking down
 * and being valid are separate matters: a FILETIME can split correctly and still give an invalid
 * record because its year lies outside 1900 to 3000.
 */
#include <gtest/gtest.h>

#include "tests/time/time_test_util.h"
#include "time/jx_time.h"

namespace {

// One reference line. The us field counts the whole sub-second part and so includes the
// milliseconds, digit100ns is the seventh decimal, and wday starts at 0 for Sunday.
struct table_row {
  ulong64 ft;
  int year, month, day, hour, minute, second, ms, us, digit100ns, wday;
};

const table_row k_table[] = {
#include "tests/time/filetime_table.inc"
};

jx::time from_ft(ulong64 ft) { return jx::time(ft, jx::tt_filetime); }

using time_test::ft_of;

}  // namespace

// Random and edge FILETIMEs from 1601 to 9999 against python's datetime.
TEST(TimeRecord, BreakdownMatchesReferenceTable) {
  for (const table_row& r : k_table) {
    SCOPED_TRACE(r.ft);
    systemtime_ex ex;
    ASSERT_TRUE(filetime_to_systemtime_ex(r.ft, ex));
    EXPECT_EQ(ex.m_st.wYear, r.year);
    EXPECT_EQ(ex.m_st.wMonth, r.month);
    EXPECT_EQ(ex.m_st.wDay, r.day);
    EXPECT_EQ(ex.m_st.wHour, r.hour);
    EXPECT_EQ(ex.m_st.wMinute, r.minute);
    EXPECT_EQ(ex.m_st.wSecond, r.second);
    EXPECT_EQ(ex.m_st.wMilliseconds, r.ms);
    EXPECT_EQ(ex.m_microseconds, ulong64(r.us));
    // The nanoseconds also cover the whole sub-second part. For a fraction of .7890123 that is
    // 789012 * 1000 + 3 * 100 = 789012300.
    EXPECT_EQ(ex.m_nanoseconds, ulong64(r.us) * 1000 + ulong64(r.digit100ns) * 100);
    EXPECT_EQ(ex.m_st.wDayOfWeek, r.wday);

    // The record agrees, is valid exactly for 1900 to 3000 (less the first
    // second of 1970) and converts back to the same FILETIME.
    const jx::time t = from_ft(r.ft);
    // Unix second 0 is treated as no time, so the ten million ticks that share it are left out of
    // the validity and field checks.
    const bool first_second_1970 = r.ft >= jx::k_unix_epoch_filetime && r.ft < jx::k_unix_epoch_filetime + 10000000;
    EXPECT_EQ(t.m_valid, r.year >= 1900 && r.year <= 3000 && !first_second_1970);
    if (!first_second_1970) {
      EXPECT_EQ(t.year(), r.year);
      EXPECT_EQ(t.milliseconds(false), uint32(r.ms));
      EXPECT_EQ(t.microseconds(false), ulong64(r.us));
    }
    // The SYSTEMTIME stops at milliseconds, so the finer ticks are added back before comparing.
    // With us 789012 and last digit 3 that is 12 * 10 + 3 = 123 ticks.
    EXPECT_EQ(systemtime_to_filetime(ex.m_st) + ulong64(r.us % 1000) * 10 + ulong64(r.digit100ns), r.ft);
  }
}

TEST(TimeRecord, LatestFiletimeBreaksDownWithoutRunningPastTheMonthTable) {
  // The largest FILETIME: 30828-09-14 02:48:05.4775807 UTC.
  systemtime_ex ex;
  ASSERT_TRUE(filetime_to_systemtime_ex(0x7FFFFFFFFFFFFFFFULL, ex));
  EXPECT_EQ(ex.m_st.wYear, 30828);
  EXPECT_EQ(ex.m_st.wMonth, 9);
  EXPECT_EQ(ex.m_st.wDay, 14);
  EXPECT_EQ(ex.m_st.wHour, 2);
  EXPECT_EQ(ex.m_st.wMinute, 48);
  EXPECT_EQ(ex.m_st.wSecond, 5);
  EXPECT_EQ(ex.m_nanoseconds, 477580700u);
  // The breakdown above succeeds, yet the record is invalid because its year is beyond 3000.
  EXPECT_FALSE(from_ft(0x7FFFFFFFFFFFFFFFULL).m_valid);
  // 3113 and later, where a single correction step would not do.
  ASSERT_TRUE(filetime_to_systemtime_ex(ft_of(5000, 12, 31, 23, 59, 59), ex));
  EXPECT_EQ(ex.m_st.wYear, 5000);
  EXPECT_EQ(ex.m_st.wMonth, 12);
  EXPECT_EQ(ex.m_st.wDay, 31);
}

// Values with the top bit set are negative as signed FILETIMEs. They must yield a cleared, invalid
// result through the unsigned and the signed entry points alike.
TEST(TimeRecord, NegativeFiletimeGivesInvalidRecordNotAbort) {
  systemtime_ex ex;
  // A non-zero year is planted first, so the 0 afterwards shows that a failed conversion clears
  // the output.
  ex.m_st.wYear = 7;
  EXPECT_FALSE(filetime_to_systemtime_ex(0x8000000000000000ULL, ex));
  EXPECT_EQ(ex.m_st.wYear, 0);
  EXPECT_FALSE(from_ft(0xFFFFFFFFFFFFFFFFULL).m_valid);
  EXPECT_FALSE(jx::time(long64(-5), jx::tt_filetime).m_valid);
  jx::_windows_systemtime st(long64(-1), jx::tt_filetime);
  EXPECT_EQ(st.wYear, 0);
  jx::_windows_systemtime other(long64(5), jx::tt_ntp);
  EXPECT_EQ(other.wYear, 0);
  // 951782400 is 29 February 2000, a leap day that exists because 2000 is divisible by 400.
  // Weekday 2 is a Tuesday.
  jx::_windows_systemtime unix_st(long64(951782400), jx::tt_unix);
  EXPECT_EQ(unix_st.wYear, 2000);
  EXPECT_EQ(unix_st.wMonth, 2);
  EXPECT_EQ(unix_st.wDay, 29);
  EXPECT_EQ(unix_st.wDayOfWeek, 2);
}

TEST(TimeRecord, FirstSecondOf1970AndZero) {
  EXPECT_FALSE(from_ft(jx::k_unix_epoch_filetime).m_valid);
  EXPECT_FALSE(from_ft(jx::k_unix_epoch_filetime + 9999999).m_valid);
  const jx::time one = from_ft(jx::k_unix_epoch_filetime + 10000000);
  EXPECT_TRUE(one.m_valid);
  EXPECT_EQ(one.m_unix_seconds, 1);
  // The last second of 1969 is -1, not 0, and stays a valid record.
  const jx::time before = from_ft(jx::k_unix_epoch_filetime - 5000000);
  EXPECT_TRUE(before.m_valid);
  EXPECT_EQ(before.m_unix_seconds, -1);

  jx::time t = from_ft(ft_of(2020, 1, 2));
  ASSERT_TRUE(t.m_valid);
  // A refused value clears m_valid but keeps the previous FILETIME, so m_filetime must not be read
  // without looking at m_valid.
  EXPECT_FALSE(t.set_from_filetime(0));
  EXPECT_FALSE(t.m_valid);
  EXPECT_EQ(t.m_filetime, ft_of(2020, 1, 2));
}

// A valid record may lack its tm and DOS parts. In tm a year of 0 would mean 1900, so m_tm_failed
// is what tells an empty breakdown from a real one. The checks at the end show that the years 1900
// and 3000 are themselves included.
TEST(TimeRecord, YearsBefore1970AreValidWithoutLocalBreakdown) {
  const jx::time t = from_ft(ft_of(1950, 6, 1, 12));
  EXPECT_TRUE(t.m_valid);
  EXPECT_TRUE(t.m_tm_failed);
  EXPECT_EQ(t.m_tm.tm_year, 0);
  EXPECT_EQ(t.m_tm.tm_mday, 0);
  EXPECT_EQ(t.m_dos.m_date, 0);
  EXPECT_EQ(t.m_dos.m_time, 0);
  EXPECT_FALSE(from_ft(ft_of(1899, 12, 31, 23, 59, 59)).m_valid);
  EXPECT_TRUE(from_ft(ft_of(1900, 1, 1)).m_valid);
  EXPECT_TRUE(from_ft(ft_of(3000, 12, 31, 12)).m_valid);
  EXPECT_FALSE(from_ft(ft_of(3001, 1, 1)).m_valid);
}

TEST(TimeRecord, SubSecondFieldsAndWeekday) {
  // 1234567 ticks are .1234567 s. The milliseconds, microseconds, nanoseconds and picoseconds
  // below each express this whole fraction in their own unit, not the remainder left by the
  // coarser one.
  const jx::time t = from_ft(ft_of(2007, 7, 7, 12, 34, 56) + 1234567);
  ASSERT_TRUE(t.m_valid);
  EXPECT_EQ(t.year(), 2007);
  EXPECT_EQ(t.month(), 7);
  EXPECT_EQ(t.day(), 7);
  EXPECT_EQ(t.hour(), 12);
  EXPECT_EQ(t.minute(), 34);
  EXPECT_EQ(t.second(), 56);
  EXPECT_EQ(t.milliseconds(false), 123u);
  EXPECT_EQ(t.microseconds(false), 123456u);
  EXPECT_EQ(t.nanoseconds(), 123456700u);
  EXPECT_EQ(t.m_st.m_picoseconds, 123456700000u);
  EXPECT_EQ(t.m_st.m_st.wDayOfWeek, 6);
  // The copy holds the same 64-bit value split into its low and high 32 bits, and must stay in
  // step with m_filetime.
  EXPECT_EQ(t.m_filetime_copy.dwLowDateTime, uint32(t.m_filetime));
  EXPECT_EQ(t.m_filetime_copy.dwHighDateTime, uint32(t.m_filetime >> 32));
  // Rounding: .1234567 s is 123.4567 ms (stays 123) and 123456.7 us (up).
  EXPECT_EQ(t.milliseconds(true), 123u);
  EXPECT_EQ(t.microseconds(true), 123457u);
  // Rounding never gives 1000 ms or 1 000 000 us.
  const jx::time late = from_ft(ft_of(2007, 7, 7) + 9999999);
  EXPECT_EQ(late.milliseconds(true), 999u);
  EXPECT_EQ(late.microseconds(true), 999999u);
}

TEST(TimeRecord, CalendarConversionsBothWays) {
  // Both differences are one day: 2000 has a 29 February, whereas 2100 does not, so there 28
  // February is followed directly by 1 March.
  EXPECT_EQ(ft_of(2000, 3, 1) - ft_of(2000, 2, 29), 864000000000ULL);
  EXPECT_EQ(ft_of(2100, 3, 1) - ft_of(2100, 2, 28), 864000000000ULL);
  const jx::time leap = from_ft(ft_of(2000, 2, 29));
  EXPECT_EQ(leap.month(), 2);
  EXPECT_EQ(leap.day(), 29);
  const jx::time after = from_ft(ft_of(2100, 2, 28) + 864000000000ULL);
  EXPECT_EQ(after.month(), 3);
  EXPECT_EQ(after.day(), 1);

  struct tm t {};
  t.tm_year = 99;
  // Months count from 0, so month 13 of 1999 is February 2000. The tm is normalised in place,
  // which is why tm_mon reads 1 afterwards and why the struct is reset before the next case.
  t.tm_mon = 13;
  t.tm_mday = 1;
  EXPECT_EQ(tm_to_filetime(t, 0), ft_of(2000, 2, 1));
  EXPECT_EQ(t.tm_mon, 1);
  t = tm();
  t.tm_year = 100;
  t.tm_mon = -1;
  t.tm_mday = 1;
  EXPECT_EQ(tm_to_filetime(t, 0), ft_of(1999, 12, 1));
  // Out-of-range fields carry; an instant outside FILETIME gives 0.
  t = tm();
  t.tm_year = 70;
  t.tm_mday = 1;
  // 86400 seconds carry into the next day, and the 250 ms passed separately add 2500000 ticks.
  t.tm_sec = 86400;
  EXPECT_EQ(tm_to_filetime(t, 250), ft_of(1970, 1, 2) + 2500000);
  // -400 means the year 1500, which lies before the first FILETIME in 1601.
  t.tm_year = -400;
  EXPECT_EQ(tm_to_filetime(t, 0), 0u);

  jx::_windows_systemtime st;
  t = tm();
  t.tm_year = 107;
  t.tm_mon = 6;
  t.tm_mday = 7;
  t.tm_hour = 12;
  tm_to_systemtime(t, st);
  EXPECT_EQ(st.wYear, 2007);
  EXPECT_EQ(st.wMonth, 7);
  EXPECT_EQ(st.wDay, 7);
  EXPECT_EQ(st.wHour, 12);
  // 7 July 2007 was a Saturday, but the weekday stays 0, as in the tm passed in: this conversion
  // does not work it out from the date.
  EXPECT_EQ(st.wDayOfWeek, 0);
}

// The DOS date packs the year since 1980, the month and the day: 30 << 9 | 5 << 5 | 6 is 0x3CA6.
// The time has five bits for the seconds and so stores them halved, which turns 31 into 15 and 59
// into 29, read back as 58.
TEST(TimeRecord, DosPackingTruncatesToEvenSeconds) {
  dos_date_time dos;
  ASSERT_TRUE(filetime_to_dos(ft_of(2010, 5, 6, 10, 20, 31), dos));
  EXPECT_EQ(dos.m_date, 0x3CA6);
  EXPECT_EQ(dos.m_time, (10 << 11) | (20 << 5) | 15);
  ASSERT_TRUE(filetime_to_dos(ft_of(2010, 5, 6, 10, 20, 59), dos));
  EXPECT_EQ(dos.m_time & 0x1F, 29);
  // The packed words read back as the same even second.
  ushort16 words[2] = {dos.m_date, dos.m_time};
  const jx::time back(words, 1);
  ASSERT_TRUE(back.m_valid);
  EXPECT_EQ(back.m_filetime, ft_of(2010, 5, 6, 10, 20, 58));

  // Dates before 1980 and from 2038 on are refused, and the output keeps its earlier content, so
  // the return value has to be checked.
  dos_date_time untouched;
  untouched.m_date = 0x1234;
  EXPECT_FALSE(filetime_to_dos(ft_of(1979, 12, 31), untouched));
  EXPECT_FALSE(filetime_to_dos(ft_of(2038, 1, 1), untouched));
  EXPECT_EQ(untouched.m_date, 0x1234);
  EXPECT_TRUE(filetime_to_dos(ft_of(2037, 12, 31), untouched));
}

TEST(TimeRecord, ArithmeticAndComparisons) {
  jx::time t = from_ft(ft_of(2020, 1, 1));
  // A month is a fixed 30 days here, not a calendar month: 1 January becomes 31 January.
  t.add_months(1);
  EXPECT_EQ(t.m_filetime, ft_of(2020, 1, 31));
  // Adding 7 + 1 days to 31 January gives 8 February, with one hour, minute, second and
  // millisecond on top; the last 10 ticks are the microsecond.
  t.add_weeks(1).add_days(1).add_hours(1).add_minutes(1).add_seconds(1).add_milliseconds(1).add_microseconds(1);
  EXPECT_EQ(t.m_filetime, ft_of(2020, 2, 8, 1, 1, 1, 1) + 10);
  t.subtract_days(8);
  EXPECT_EQ(t.day(), 31);
  t.add_milliseconds(-1);
  EXPECT_EQ(t.milliseconds(false), 0u);

  // Arithmetic on an invalid record leaves it unchanged and invalid, so a chain of calls cannot
  // turn it into a date.
  jx::time invalid;
  invalid.add_months(1);
  EXPECT_EQ(invalid.m_filetime, 0u);
  EXPECT_FALSE(invalid.m_valid);

  // Far outside FILETIME's range: invalid, no wrap into another date.
  jx::time far = from_ft(ft_of(2020, 1, 1));
  // A single step of 2147483647 months of 30 days is about 5.6e22 ticks, already more than 64 bits
  // hold. Repeating it checks that a record which has left the range does not come back into it.
  far.add_months(INT32_MAX).add_months(INT32_MAX).add_months(INT32_MAX).add_months(INT32_MAX);
  far.add_months(INT32_MAX);
  EXPECT_FALSE(far.m_valid);
  jx::time back = from_ft(ft_of(2020, 1, 1));
  back.add_days(INT32_MIN);
  EXPECT_FALSE(back.m_valid);

  const jx::time a = from_ft(ft_of(2020, 1, 1));
  const jx::time b = from_ft(ft_of(2021, 1, 1));
  EXPECT_TRUE(a < b && a <= b && a != b && b > a && b >= a && !(a == b));
  jx::time sum = a;
  sum.subtract(a);  // FILETIME 0 is no instant
  EXPECT_FALSE(sum.m_valid);
  // This record lies in 1601 and is itself invalid, yet it serves as a duration: add and subtract
  // use its raw tick count.
  jx::time one_day = from_ft(864000000000ULL);
  jx::time c = a;
  c.add(one_day);
  EXPECT_EQ(c.m_filetime, ft_of(2020, 1, 2));
  c.subtract(one_day);
  EXPECT_EQ(c.m_filetime, ft_of(2020, 1, 1));
  // The earliest year comes first here, the reverse of the order that detect_time_encoding takes.
  EXPECT_TRUE(a.year_in_window(1900, 2600));
  EXPECT_FALSE(a.year_in_window(2021, 2600));
}

TEST(TimeRecord, FractionConstructorKeepsDoublePrecision) {
  // The second argument is a fraction in ticks. The FILETIME keeps the 1234567 whole ones, and the
  // .25 survives in the finer fields: 1234567.25 * 100 rounds down to nothing lost, 123456725 ns.
  const jx::time t(long64(ft_of(2007, 7, 7, 12, 34, 56)), 1234567.25);
  ASSERT_TRUE(t.m_valid);
  EXPECT_EQ(t.m_filetime, ft_of(2007, 7, 7, 12, 34, 56) + 1234567);
  EXPECT_EQ(t.milliseconds(false), 123u);
  EXPECT_EQ(t.microseconds(false), 123456u);
  EXPECT_EQ(t.nanoseconds(), 123456725u);
  EXPECT_EQ(t.m_st.m_picoseconds, 123456725000u);
}

TEST(TimeRecord, NowReadsTheClockSource) {
  // Replaces the clock for this scope, so now() gives a known instant. The argument holds whole
  // seconds; the 250 ms expected below have to come with the substituted clock.
  time_test::scoped_clock clock(1689422400);  // 2023-07-15 12:00:00 UTC
  const jx::time t = jx::time::now();
  ASSERT_TRUE(t.m_valid);
  EXPECT_EQ(t.m_unix_seconds, 1689422400);
  EXPECT_EQ(t.hour(), 12);
  EXPECT_EQ(t.milliseconds(false), 250u);
}
