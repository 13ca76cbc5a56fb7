/*
 * Converts between FILETIMEs (100 ns units since 1601), SYSTEMTIME records, struct tm and DOS
 * words, and keeps one instant in all these forms in jx::time. The setters of the record lead to
 * set_from_filetime, which derives the other members from the FILETIME and decides m_valid. Shifts
 * change the FILETIME and go the same way again, so the fields are not edited one by one. A
 * conversion to a FILETIME reports failure as 0, one from a FILETIME as false.
 */
#include "time/jx_time.h"

#include <cstring>

namespace jx {

const int k_days_per_month[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};
// One less than the days before each month, so that adding a day counted from 1 gives a day of the
// year counted from 0: 1 March of a leap year is 59 + 1 = 60.
const int k_days_before_month_m1[2][13] = {
    {-1, 30, 58, 89, 119, 150, 180, 211, 242, 272, 303, 333, 364},
    {-1, 30, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
};
const char* const k_month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const k_day_names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// ---- SYSTEMTIME records --------------------------------------------------

void _windows_systemtime::clear() { *this = _windows_systemtime(); }

_windows_systemtime::_windows_systemtime(const _windows_filetime& ft) { filetime_to_systemtime(&ft, *this); }

_windows_systemtime::_windows_systemtime(long64 value, type_time type) {
  if (type == tt_filetime) {
    filetime_to_systemtime(ulong64(value), *this);  // negative: stays zero
  } else if (type == tt_unix) {
    struct tm t {};
    if (unix_to_tm(value, t)) {
      wYear = ushort16(t.tm_year + 1900);
      wMonth = ushort16(t.tm_mon + 1);
      wDayOfWeek = ushort16(t.tm_wday);
      wDay = ushort16(t.tm_mday);
      wHour = ushort16(t.tm_hour);
      wMinute = ushort16(t.tm_min);
      wSecond = ushort16(t.tm_sec);
    }
  }
}

}  // namespace jx

void systemtime_ex::clear() { *this = systemtime_ex(); }

// ---- calendar arithmetic -------------------------------------------------

bool filetime_to_systemtime_ex(ulong64 ft, systemtime_ex& out) {
  // Cleared first, so a refused value leaves an empty record here, whereas filetime_to_systemtime
  // leaves its target as it was.
  out.clear();
  if (long64(ft) < 0) return false;
  const long64 S = long64(ft / jx::k_filetime_per_second);
  const long64 days = S / jx::k_seconds_per_day;
  const long64 T = S % jx::k_seconds_per_day;
  long64 year;
  int month, day;
  jx::civil_from_days(days - jx::k_unix_epoch_seconds / jx::k_seconds_per_day, year, month, day);
  jx::_windows_systemtime& st = out.m_st;
  st.wYear = ushort16(year);
  st.wMonth = ushort16(month);
  st.wDay = ushort16(day);
  // Day 0, 1601-01-01, was a Monday: 153040 (2020-01-05) gives 153041 % 7 = 0, Sunday.
  st.wDayOfWeek = ushort16((days + 1) % 7);
  st.wHour = ushort16(T / 3600);
  st.wMinute = ushort16(T / 60 % 60);
  st.wSecond = ushort16(T % 60);
  // The finer fields each hold the whole fraction of the second, not what the coarser one leaves
  // over: F = 1234567 gives 123 ms, 123456 us and 123456700 ns.
  const ulong64 F = ft % jx::k_filetime_per_second;
  st.wMilliseconds = ushort16(F / 10000);
  out.m_microseconds = F / 10;
  out.m_nanoseconds = F * 100;
  out.m_picoseconds = F * 100000;
  return true;
}

bool filetime_to_systemtime(ulong64 ft, jx::_windows_systemtime& out) {
  systemtime_ex ex;
  if (!filetime_to_systemtime_ex(ft, ex)) return false;
  out = ex.m_st;
  return true;
}

bool filetime_to_systemtime(const jx::_windows_filetime* ft, jx::_windows_systemtime& out) {
  if (!ft) return false;
  return filetime_to_systemtime((ulong64(ft->dwHighDateTime) << 32) | ft->dwLowDateTime, out);
}

ulong64 tm_to_filetime(struct tm& tm, ulong64 ms) {
  long64 year = tm.tm_year;
  // The unsigned comparison also catches negative months. Month 13 becomes February of the next
  // year, month -1 December of the year before; the caller's tm_mon is changed with it.
  if (unsigned(tm.tm_mon) > 11) {
    year += tm.tm_mon / 12;
    tm.tm_mon %= 12;
    if (tm.tm_mon < 0) {
      tm.tm_mon += 12;
      --year;
    }
  }
  const long64 Y = year + 1900;
  const bool leap = jx::is_leap_year(Y);
  // Days since 1601-01-01. For 1 March 2020 that is 419 * 365, plus 101 leap days in the years
  // between, plus 58 + 1 from the table and the day, plus 1 for 29 February: 153096.
  const __int128 days = __int128(tm.tm_mday) - jx::k_leap_days_to_1601 + __int128(Y - 1601) * 365 + (Y - 1) / 4 +
                        (Y - 1) / 400 - (Y - 1) / 100 + jx::k_days_before_month_m1[0][tm.tm_mon] +
                        ((leap && tm.tm_mon >= 2) ? 1 : 0);
  const __int128 ft =
      (((days * 24 + tm.tm_hour) * 60 + tm.tm_min) * 60 + tm.tm_sec) * __int128(10000000) + __int128(ms) * 10000;
  // Callers take 0 as failure, so the very first instant of 1601 counts as one as well.
  if (ft < 0 || ft > __int128(INT64_MAX)) return 0;
  return ulong64(ft);
}

struct tm systemtime_to_tm(const jx::_windows_systemtime& st) {
  struct tm t {};
  t.tm_sec = st.wSecond;
  t.tm_min = st.wMinute;
  t.tm_hour = st.wHour;
  t.tm_mday = st.wDay;
  t.tm_mon = int(st.wMonth) - 1;
  t.tm_year = int(st.wYear) - 1900;
  return t;
}

ulong64 systemtime_to_filetime(const jx::_windows_systemtime& st) {
  struct tm t = systemtime_to_tm(st);
  return tm_to_filetime(t, st.wMilliseconds);
}

bool filetime_to_dos(ulong64 ft, dos_date_time& out) {
  jx::_windows_systemtime st;
  if (!filetime_to_systemtime(ft, st)) return false;
  // A year before 1980 wraps to a large number, so one comparison keeps 1980 to 2037.
  if (ushort16(st.wYear - 1980) > 57) return false;
  out.m_date = ushort16(((st.wYear - 1980) << 9) | ((st.wMonth & 0xF) << 5) | (st.wDay & 0x1F));
  // FAT keeps two-second steps; an odd second truncates to the even one.
  out.m_time = ushort16((st.wHour << 11) | ((st.wMinute & 0x3F) << 5) | ((st.wSecond / 2) & 0x1F));
  return true;
}

void tm_to_systemtime(const struct tm& tm, jx::_windows_systemtime& out) {
  out.clear();
  out.wYear = ushort16(tm.tm_year + 1900);
  out.wMonth = ushort16(tm.tm_mon + 1);
  out.wDay = ushort16(tm.tm_mday);
  out.wHour = ushort16(tm.tm_hour);
  out.wMinute = ushort16(tm.tm_min);
  out.wSecond = ushort16(tm.tm_sec);
}

// ---- the record ----------------------------------------------------------

namespace jx {

void time::reset() {
  m_unix_seconds = 0;
  m_filetime = 0;
  m_filetime_copy = _windows_filetime();
  m_tm = tm();
  m_valid = false;
  m_tm_failed = false;
}

void time::clear_all() {
  m_dos = dos_date_time();
  m_st.clear();
  reset();
}

bool time::set_from_filetime(ulong64 ft) {
  // Dropped first, so that every early return below leaves the record invalid. From the second
  // check on, m_filetime already holds the new value.
  m_valid = false;
  if (ft == 0) return false;
  m_filetime = ft;
  long64 unix_seconds;
  if (!filetime_to_unix(ft, unix_seconds)) return false;
  m_unix_seconds = unix_seconds;
  if (unix_seconds == 0) return false;
  filetime_to_systemtime_ex(ft, m_st);
  m_filetime_copy.dwLowDateTime = uint32(ft);
  m_filetime_copy.dwHighDateTime = uint32(ft >> 32);
  filetime_to_dos(ft, m_dos);
  m_tm_failed = false;
  struct tm scratch {};
  if (unix_to_local_tm(unix_seconds, scratch)) {
    m_tm = scratch;
  } else {
    // Times before 1970 have no local breakdown, yet from 1900 on they are valid with this flag
    // set. The same goes for an instant late in 3000 whose local time falls in 3001.
    m_tm_failed = true;
    if (m_st.m_st.wYear > 3000) return false;
  }
  if (m_st.m_st.wYear >= 1900) m_valid = true;
  return m_valid;
}

bool time::set_checked(__int128 ft) {
  // Tested in 128 bits, before the cast could wrap. A value refused here changes only m_valid.
  if (ft <= 0 || ft > __int128(INT64_MAX)) {
    m_valid = false;
    return false;
  }
  return set_from_filetime(ulong64(ft));
}

bool time::set_from_tm(const struct tm& tm, int ms, bool utc) {
  m_tm = tm;
  if (utc) {
    const ulong64 ft = tm_to_filetime(m_tm, ulong64(long64(ms)));
    if (ft == 0) return false;
    m_filetime_copy.dwLowDateTime = uint32(ft);
    m_filetime_copy.dwHighDateTime = uint32(ft >> 32);
    return set_from_filetime(ft);
  }
  // Local wall-clock time: let the C library find the instant (daylight
  // saving decided by the date), then add that instant's own offset so
  // that the FILETIME carries the wall-clock reading itself.
  struct tm copy = m_tm;
  copy.tm_isdst = -1;
  long64 t;
  // Results of 0 or less count as failure, so local times up to the Unix epoch do not convert.
  if (!tm_to_unix_local(copy, t)) return false;
  const time_t tt = static_cast<time_t>(t);
  struct tm lt;
  if (!localtime_r(&tt, &lt)) return false;
  // For example, 14:00 two hours east of UTC is the instant 12:00 UTC; adding 7200 s brings the
  // FILETIME back to 14:00.
  const __int128 ft = (__int128(t) + lt.tm_gmtoff) * 10000000 + k_unix_epoch_filetime + __int128(ms) * 10000;
  return set_checked(ft);
}

bool time::set_from_filetime_fraction(ulong64 ft, double fraction) {
  // The fraction is in 100 ns units. NaN fails the comparisons and so becomes 0 too.
  if (!(fraction >= 0.0 && fraction < 1e15)) fraction = 0.0;
  const ulong64 whole = ulong64(fraction);
  if (!set_checked(__int128(ft) + whole)) return false;
  // The broken-down date is that of the given FILETIME, its fraction of a
  // second the one given here, at the precision the double carries.
  filetime_to_systemtime_ex(ft, m_st);
  // A fraction of 1234567.5 gives 123 ms, 123456 us and 123456750 ns; only the milliseconds wrap
  // at one second.
  m_st.m_st.wMilliseconds = ushort16(ulong64(fraction / 10000.0) % 1000);
  m_st.m_microseconds = ulong64(fraction / 10.0);
  m_st.m_nanoseconds = ulong64(fraction * 100.0);
  m_st.m_picoseconds = ulong64(fraction * 100000.0);
  return m_valid;
}

time time::now() {
  long64 s = 0, us = 0;
  clock_now(s, us);
  return time(long64(s * 10000000 + us * 10 + long64(k_unix_epoch_filetime)), tt_filetime);
}

uint32 time::milliseconds(bool round) const {
  // m_microseconds holds the whole fraction, hence the comparison with ms * 1000 + 500: 123456
  // stays at 123, 123500 rounds to 124.
  uint32 ms = m_st.m_st.wMilliseconds;
  // The record has no field to carry into: rounding stops at 999.
  if (round && ms < 999 && m_st.m_microseconds >= ulong64(ms) * 1000 + 500) ++ms;
  return ms;
}

ulong64 time::microseconds(bool round) const {
  ulong64 us = m_st.m_microseconds;
  if (round && us < 999999 && m_st.m_nanoseconds >= us * 1000 + 500) ++us;
  return us;
}

bool time::year_in_window(ushort16 min_year, ushort16 max_year) const {
  return m_valid && year() >= min_year && year() <= max_year;
}

time& time::shift(long64 n, long64 unit) {
  // An invalid record is left alone, so once a shift makes it invalid, later ones in a chain do
  // nothing. The product of two 64-bit numbers fits in 128 bits.
  if (m_valid) set_checked(__int128(long64(m_filetime)) + __int128(n) * unit);
  return *this;
}

// A month is a fixed 30 days: 31 January 2021 plus one month gives 2 March.
time& time::add_months(int32 n) { return shift(n, 25920000000000LL); }
time& time::add_weeks(int32 n) { return shift(n, 6048000000000LL); }
time& time::add_days(int32 n) { return shift(n, 864000000000LL); }
time& time::add_hours(int32 n) { return shift(n, 36000000000LL); }
time& time::add_minutes(int32 n) { return shift(n, 600000000LL); }
time& time::add_seconds(int32 n) { return shift(n, 10000000LL); }
time& time::add_milliseconds(int32 n) { return shift(n, 10000LL); }
time& time::add_microseconds(int32 n) { return shift(n, 10LL); }
time& time::subtract_days(int32 n) { return shift(n, -864000000000LL); }
time& time::add(const time& other) { return shift(long64(other.m_filetime), 1); }
time& time::subtract(const time& other) { return shift(long64(other.m_filetime), -1); }

}  // namespace jx
