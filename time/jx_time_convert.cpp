/*
 * Converts timestamps between their source encodings, FILETIME (100 ns ticks since 1601) and Unix
 * seconds, with FILETIME as the common form between them. Conversions that could leave its range
 * are computed in 128 bits and pass through store_filetime, whose false result the callers hand
 * on. Further down are tick differences, normalisation of a struct tm, and local offsets. The zone
 * functions at the end turn a rule's two yearly transitions into instants and pick the bias by
 * where a time falls between them.
 */
#include "time/jx_time_convert.h"

#include <cmath>
#include <cstdio>

#include "time/jx_time.h"

using jx::k_filetime_per_second;
using jx::k_unix_epoch_filetime;

// Refuses a FILETIME with the top bit set and leaves out untouched. One tick before 1970 gives d =
// -1, and (1 + 9999999) / 10000000 = 1, so the result is -1.
bool filetime_to_unix(ulong64 ft, long64& out) {
  if (long64(ft) < 0) return false;
  const long64 d = long64(ft) - long64(k_unix_epoch_filetime);
  // Round down, so that the last second of 1969 is -1, not 0.
  out = d >= 0 ? d / 10000000 : -((-d + 9999999) / 10000000);
  return true;
}

namespace {

// A FILETIME computed in wide arithmetic; false (out untouched) outside 0 to
// 2^63 - 1, so that no raw count wraps into a plausible date.
bool store_filetime(__int128 v, ulong64& out) {
  if (v < 0 || v > __int128(INT64_MAX)) return false;
  out = ulong64(v);
  return true;
}

}  // namespace

bool csharp_ticks_to_filetime(ulong64 v, ulong64& out) {
  return store_filetime(__int128(v) - jx::k_csharp_epoch_offset, out);
}

// Division and remainder both truncate toward zero, so they share the sign of v and add up
// correctly before 1970: -1500000 splits into -1 s and -500000 us, which is 15000000 ticks before
// the epoch.
bool firefox_to_filetime(long64 v, ulong64& out) {
  return store_filetime(__int128(v / 1000000) * k_filetime_per_second + (v % 1000000) * 10 + k_unix_epoch_filetime,
                        out);
}

bool chrome_to_filetime(ulong64 v, ulong64& out) { return store_filetime(__int128(v) * 10, out); }

// v is unsigned, so a negative count cast to it becomes huge and is refused by the range check.
bool unix_to_filetime(ulong64 v, ulong64& out) {
  return store_filetime(__int128(v) * k_filetime_per_second + k_unix_epoch_filetime, out);
}

bool unix_to_filetime(ulong64 v, jx::_windows_filetime& out) {
  ulong64 ft;
  if (!unix_to_filetime(v, ft)) return false;
  out.dwLowDateTime = uint32(ft);
  out.dwHighDateTime = uint32(ft >> 32);
  return true;
}

// Needs no range check: the largest 32-bit count adds about 4.3e16 ticks, and the sum stays far
// below 2^63.
bool vhd_to_filetime(uint32 v, ulong64& out) {
  out = ulong64(v) * k_filetime_per_second + jx::k_vhd_epoch_filetime;
  return true;
}

ulong64 filetime_to_vhd(ulong64 ft) { return (ft - jx::k_vhd_epoch_filetime) / k_filetime_per_second; }

// The low 22 bits are not part of the time; the rest counts milliseconds. 4194304000 >> 22 is
// 1000, which gives one second after the epoch.
bool snowflake_to_filetime(ulong64 v, ulong64& out) {
  out = (v >> 22) * 10000 + jx::k_snowflake_epoch_filetime;
  return true;
}

ulong64 filetime_to_snowflake_ms(ulong64 ft) { return (ft - jx::k_snowflake_epoch_filetime) / 10000; }

// The size of v chooses the unit: below 2^32 it is whole seconds, from there on nanoseconds.
// 5000000000 therefore means 5 s after 2001-01-01, and a remainder under 100 ns is dropped.
// safari_to_unix must keep the same threshold.
bool safari_to_filetime(ulong64 v, ulong64& out) {
  if (v < (1ULL << 32))
    out = (v + ulong64(jx::k_apple_epoch_seconds)) * k_filetime_per_second;
  else
    out = (v / 1000000000 + ulong64(jx::k_apple_epoch_seconds)) * k_filetime_per_second + (v % 1000000000) / 100;
  return true;
}

bool safari_double_to_filetime(double x, ulong64& out) {
  // The bound also keeps the cast of s to a 64-bit integer defined. Negative values work because
  // the fraction keeps the sign of x: -1.5 becomes -1 s and -5000000 ticks.
  if (!(std::fabs(x) < 9e11))  // also refuses NaN
    return false;
  const double s = std::trunc(x);
  return store_filetime(
      (__int128(long64(s)) + jx::k_apple_epoch_seconds) * k_filetime_per_second + long64((x - s) * 1e7), out);
}

bool safari_to_unix(ulong64 v, long64& out) {
  if (v < (1ULL << 32))
    out = long64(v) + jx::k_apple_to_unix_seconds;
  else
    out = long64(v / 1000000000) + jx::k_apple_to_unix_seconds;
  return true;
}

bool safari_double_to_unix(double x, long64& out) {
  if (!(std::fabs(x) < 9e15)) return false;
  out = long64(x) + jx::k_apple_to_unix_seconds;
  return true;
}

// Going through FILETIME gives this the same range check and the same rounding down as
// filetime_to_unix.
bool chrome_to_unix(ulong64 v, long64& out) {
  ulong64 ft;
  return chrome_to_filetime(v, ft) && filetime_to_unix(ft, out);
}

bool firefox_to_unix(long64 v, long64& out) {
  ulong64 ft;
  return firefox_to_filetime(v, ft) && filetime_to_unix(ft, out);
}

ulong64 filetime_to_chrome(ulong64 ft) { return ft / 10; }
ulong64 filetime_to_ms(ulong64 ft) { return ft / 10000; }
ulong64 ms_to_filetime(ulong64 v) { return v * 10000; }
ulong64 filetime_to_seconds(ulong64 ft) { return ft / k_filetime_per_second; }
ulong64 seconds_to_filetime(ulong64 v) { return v * k_filetime_per_second; }
ulong64 filetime_to_minutes(ulong64 ft) { return ft / 600000000ULL; }
ulong64 minutes_to_filetime(ulong64 v) { return v * 600000000ULL; }
// A negative ms works through unsigned wrap-around: -5 takes 50000 ticks off ft.
ulong64 filetime_plus_ms(ulong64 ft, long64 ms) { return ft + ulong64(ms) * 10000; }

// Other types, and Unix seconds out of range, leave out unchanged with no sign of failure, so the
// caller must initialise it.
void filetime_from_type(ulong64& out, ulong64 value, jx::type_time type) {
  if (type == jx::tt_filetime)
    out = value;
  else if (type == jx::tt_unix)
    unix_to_filetime(value, out);
}

bool store_u64(ulong64 v, ulong64& out) {
  out = v;
  return true;
}

bool store_words(uint32 low, uint32 high, ulong64& out) {
  out = (ulong64(high) << 32) | low;
  return true;
}

bool always_true() { return true; }

// ---- differences ---------------------------------------------------------

namespace {

// Inputs with the top bit set are refused. Subtracting the smaller from the larger keeps the
// unsigned result from wrapping.
bool abs_diff(ulong64 a, ulong64 b, ulong64& out) {
  if (long64(a) < 0 || long64(b) < 0) return false;
  out = a > b ? a - b : b - a;
  return true;
}

}  // namespace

bool filetime_diff(ulong64 a, ulong64 b, ulong64& out) { return abs_diff(a, b, out); }

// |a - b| divided by the unit through long double, truncated; 0 on failure.
static bool scaled_diff(ulong64 a, ulong64 b, long double unit, ulong64& out) {
  ulong64 d;
  out = 0;
  if (!abs_diff(a, b, d)) return false;
  out = ulong64(static_cast<long double>(d) / unit);
  return true;
}

bool filetime_diff_us(ulong64 a, ulong64 b, ulong64& out) { return scaled_diff(a, b, 10.0L, out); }

bool filetime_diff_ms(ulong64 a, ulong64 b, ulong64& out) { return scaled_diff(a, b, 10000.0L, out); }

bool filetime_diff_s_double(ulong64 a, ulong64 b, double& out) {
  ulong64 d;
  out = 0;
  if (!abs_diff(a, b, d)) return false;
  out = std::trunc(static_cast<double>(static_cast<long double>(d) / 1e7L));
  return true;
}

bool filetime_diff_seconds(ulong64 a, ulong64 b, ulong64& out) {
  // Whole seconds by integer division: exact for every FILETIME.
  out = 0;
  // The comma expression divides only after abs_diff has succeeded; on failure out keeps the 0 set
  // above.
  return abs_diff(a, b, out) && (out /= k_filetime_per_second, true);
}

// ---- other helpers -------------------------------------------------------

ulong64 next_power_of_two(ulong64 v) {
  if (v <= 1) return 1;
  if ((v & (v - 1)) == 0) return v;
  // For 5 this steps through 1, 2, 4 to 8. Above 2^63 the shift pushes out the single bit, and the
  // test for 0 ends the loop.
  ulong64 p = 1;
  while (p < v && p != 0) p <<= 1;
  return p;  // 0 when no 64-bit power of two lies above v
}

void u64_to_hex_text(std::string& out, ulong64 v) {
  char buf[24];
  snprintf(buf, sizeof buf, "0x%08x%08x", unsigned(v >> 32), unsigned(v & 0xFFFFFFFFu));
  out = buf;
}

bool tm_normalise_to_unix(const struct tm& tm, long64& out) {
  out = -1;
  // Floor division: value ends in 0 to range - 1 and the borrow is returned. A value of -1 with
  // range 60 becomes 59 with a carry of -1.
  auto carry = [](long64& value, long64 range) {
    long64 c = value / range;
    value %= range;
    if (value < 0) {
      value += range;
      --c;
    }
    return c;
  };
  long64 sec = tm.tm_sec, min = tm.tm_min, hour = tm.tm_hour, mon = tm.tm_mon;
  // Smallest unit first, since each carry must reach the next unit before that one is reduced. The
  // month must be within 0 to 11 before it indexes the length table.
  min += carry(sec, 60);
  hour += carry(min, 60);
  long64 day = tm.tm_mday - 1LL + carry(hour, 24);
  long64 year = tm.tm_year + 1900LL + carry(mon, 12);
  // Days far outside any month would step month by month for ages: a
  // count like that cannot give a 32-bit result anyway.
  if (day > 4000000 || day < -4000000) return false;
  auto mlen = [](long64 y, long64 m) { return jx::k_days_per_month[jx::is_leap_year(y) ? 1 : 0][m]; };
  // day is zero-based here. Day 0 of March in a common year arrives as -1, steps back to February
  // and becomes 27, the 28th.
  while (day < 0) {
    if (--mon < 0) {
      mon = 11;
      --year;
    }
    day += mlen(year, mon);
  }
  while (day >= mlen(year, mon)) {
    day -= mlen(year, mon);
    if (++mon > 11) {
      mon = 0;
      ++year;
    }
  }
  if (year < 1970) return false;
  if (year > 1970 + 200) return false;
  // Counts leap years before y. The difference leaves out the current year, whose leap day comes
  // in through mlen below.
  auto leaps_before = [](long64 y) { return (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400; };
  long64 days = (year - 1970) * 365 + leaps_before(year) - leaps_before(1970);
  for (long64 m = 0; m < mon; ++m) days += mlen(year, m);
  days += day;
  const long64 seconds = days * 86400 + hour * 3600 + min * 60 + sec + 34200;
  if (seconds > INT32_MAX) return false;
  out = seconds;
  return true;
}

int utc_offset_of_tm(bool& daylight, const struct tm& tm) {
  daylight = false;
  // mktime rewrites its argument, so it gets a copy; tm_isdst of -1 makes it decide about daylight
  // saving itself.
  struct tm copy = tm;
  copy.tm_isdst = -1;
  const time_t t = mktime(&copy);
  if (t == time_t(-1)) return 0;
  struct tm lt;
  if (!localtime_r(&t, &lt)) return 0;
  daylight = lt.tm_isdst > 0;
  // The sign is flipped: the result is what must be added to local time to reach UTC, so -3600 for
  // a zone one hour ahead.
  return -static_cast<int>(lt.tm_gmtoff);
}

ulong64 local_shift_filetime(ulong64 ft) {
  // Built only to check the range; an instant the record rejects gives 0.
  jx::time t(ft, jx::tt_filetime);
  if (!t.m_valid) return 0;
  return ft - ulong64(long64(local_utc_offset_seconds()) * 10000000);
}

// ---- daylight-saving rules -----------------------------------------------

namespace {

struct transition {
  int month, occurrence, hour, minute, second, ms;
};

// Reads little-endian 16-bit words and ignores words 0 and 7. The month check protects the table
// lookup in transition_instant.
bool read_transition(const byte_array& a, transition& t) {
  if (a.size() != 16) return false;
  auto w = [&a](int i) { return int(a[2 * i] | (a[2 * i + 1] << 8)); };
  t.month = w(1);
  t.occurrence = w(2);
  t.hour = w(3);
  t.minute = w(4);
  t.second = w(5);
  t.ms = w(6);
  return t.month >= 1 && t.month <= 12;
}

// The instant of the transition's Sunday in year y.
ulong64 transition_instant(const transition& t, long64 y) {
  jx::_windows_systemtime first;
  first.wYear = ushort16(y);
  first.wMonth = ushort16(t.month);
  first.wDay = 1;
  jx::_windows_systemtime st;
  // The round trip through FILETIME yields the weekday of the 1st. If that is Wednesday (3), the
  // first Sunday is the 5th; occurrence 5 gives 33, which in a 31-day month falls back to the
  // 26th.
  filetime_to_systemtime(systemtime_to_filetime(first), st);
  const int w = st.wDayOfWeek;
  const int first_sunday = w == 0 ? 1 : 8 - w;
  const int len = jx::k_days_per_month[jx::is_leap_year(y) ? 1 : 0][t.month - 1];
  int day = first_sunday + (t.occurrence > 0 ? (t.occurrence - 1) * 7 : 0);
  while (day > len)  // occurrence 5 (or more): the last Sunday
    day -= 7;
  jx::_windows_systemtime at;
  at.wYear = ushort16(y);
  at.wMonth = ushort16(t.month);
  at.wDay = ushort16(day);
  at.wHour = ushort16(t.hour);
  at.wMinute = ushort16(t.minute);
  at.wSecond = ushort16(t.second);
  at.wMilliseconds = ushort16(t.ms);
  return systemtime_to_filetime(at);
}

}  // namespace

// Both instants belong to the UTC year of ft, and an ft of 0 stands for the current time. On
// failure neither output is written.
bool zone_transitions(ulong64& first, ulong64& second, const zone_rule& rule, ulong64 ft) {
  transition t1, t2;
  if (!read_transition(rule.m_first, t1) || !read_transition(rule.m_second, t2)) return false;
  if (ft == 0) ft = jx::time::now().m_filetime;
  jx::_windows_systemtime st;
  if (!filetime_to_systemtime(ft, st)) return false;
  first = transition_instant(t1, st.wYear);
  second = transition_instant(t2, st.wYear);
  return true;
}

ulong64 zone_first_transition(const zone_rule& rule, ulong64 ft) {
  ulong64 a, b;
  return zone_transitions(a, b, rule, ft) ? a : 0;
}

ulong64 zone_second_transition(const zone_rule& rule, ulong64 ft) {
  ulong64 a, b;
  return zone_transitions(a, b, rule, ft) ? b : 0;
}

ulong64 zone_utc_to_local(ulong64 ft, const zone_rule& rule) {
  ulong64 t1, t2;
  if (!zone_transitions(t1, t2, rule, ft)) return 0;
  const ulong64 g = ft + ulong64(rule.m_bias) * 10000000;
  // Half-open: the tick at t1 already takes the inner bias, the tick at t2 the outer one.
  const bool inside = long64(t1) <= long64(ft) && long64(ft) < long64(t2);
  return g + ulong64(inside ? rule.m_inner_bias : rule.m_outer_bias) * 10000000;
}

ulong64 zone_local_to_utc(ulong64 ft, const zone_rule& rule) {
  ulong64 t1, t2;
  if (!zone_transitions(t1, t2, rule, ft)) return 0;
  // ft is a wall-clock reading, so the limits are moved to local time too. With bias 3600, inner
  // 3600, outer 0 and t2 at 01:00, l2 is 02:00; the repeated reading 02:30 counts as outside and
  // gives 01:30 UTC.
  const long64 l1 = long64(zone_utc_to_local(t1, rule));
  const long64 l2 = long64(zone_utc_to_local(t2, rule));
  const ulong64 g = ft - ulong64(rule.m_bias) * 10000000;
  const bool inside = l1 <= long64(ft) && long64(ft) < l2;
  return g - ulong64(inside ? rule.m_inner_bias : rule.m_outer_bias) * 10000000;
}
