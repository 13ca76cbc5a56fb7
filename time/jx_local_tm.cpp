#include "time/jx_local_tm.h"

#include <cmath>

#include "time/jx_clock.h"
#include "time/jx_time.h"

namespace {

const long64 k_unix_year_3001 = 32535216000LL;  // 3001-01-01 00:00:00 UTC

// The local breakdown of the clock's current second (C library, re-entrant).
bool local_now(struct tm& lt) {
  long64 s, us;
  jx::clock_now(s, us);
  const time_t t = static_cast<time_t>(s);
  return localtime_r(&t, &lt) != nullptr;
}

// The UTC breakdown of Unix seconds (negative before 1970).
void breakdown(long64 s, struct tm& out) {
  long64 days = s / jx::k_seconds_per_day;
  long64 secs = s % jx::k_seconds_per_day;
  if (secs < 0) {
    secs += jx::k_seconds_per_day;
    --days;
  }
  long64 year;
  int month, mday;
  jx::civil_from_days(days, year, month, mday);
  const int leap = jx::is_leap_year(year) ? 1 : 0;
  out.tm_sec = int(secs % 60);
  out.tm_min = int((secs % 3600) / 60);
  out.tm_hour = int(secs / 3600);
  out.tm_wday = int(((days + 4) % 7 + 7) % 7);
  out.tm_year = int(year - 1900);
  out.tm_mon = month - 1;
  out.tm_mday = mday;
  out.tm_yday = jx::k_days_before_month_m1[leap][month - 1] + mday;
  out.tm_isdst = 0;
}

}  // namespace

bool unix_to_tm_offset(long64 s, struct tm& out, float hours) {
  if (s < 0) return false;
  const long double shift = static_cast<long double>(hours) * 3600.0L;
  if (!std::isfinite(shift) || std::fabs(shift) > 1e12L) return false;
  if (s >= k_unix_year_3001 + 1000000000000LL) {
    out = tm();
    return false;
  }
  const long64 d = s + static_cast<long64>(shift);
  // A negative offset close to the epoch moves the time before 1970,
  // which this breakdown does not cover.
  if (d < 0) return false;
  if (d >= k_unix_year_3001) {
    out = tm();
    return false;
  }
  breakdown(d, out);
  return true;
}

bool unix_to_tm(long64 s, struct tm& out) { return unix_to_tm_offset(s, out, 0.0f); }

bool filetime_to_tm(ulong64 ft, struct tm& out) {
  long64 s;
  if (!filetime_to_unix(ft, s)) return false;
  return unix_to_tm(s, out);
}

int local_utc_offset_seconds() {
  // The offset is looked up once per quarter hour of the clock (every
  // change of a zone's offset falls on one) and per zone setting: a
  // breakdown by the C library for every time converted costs more than
  // the conversion itself. Reading the system clock costs a call into the
  // kernel on some machines: it is read again after a number of lookups (a
  // run's times are converted within moments), an installed clock every
  // time.
  struct cached_offset {
    long64 slot = -1;
    const char* names[2] = {nullptr, nullptr};
    long zone = 0;
    int offset = 0;
    uint32 unread = 0;  // lookups left before the system clock is read again
  };
  static thread_local cached_offset cache;
  const bool system = jx::clock_is_system();
  if (system && cache.unread > 0 && cache.names[0] == tzname[0] && cache.names[1] == tzname[1] &&
      cache.zone == timezone) {
    --cache.unread;
    return cache.offset;
  }
  cache.unread = system ? 4096 : 0;
  long64 s, us;
  if (!jx::clock_now(s, us)) {
    cache.unread = 0;
    return 0;
  }
  const long64 slot = s >= 0 ? s / 900 : -1 - (-1 - s) / 900;
  if (cache.slot == slot && cache.names[0] == tzname[0] && cache.names[1] == tzname[1] && cache.zone == timezone)
    return cache.offset;
  struct tm lt;
  const time_t t = static_cast<time_t>(s);
  if (!localtime_r(&t, &lt)) {
    cache.unread = 0;
    return 0;
  }
  // localtime_r sets the zone up first, so the names are read after it.
  cache.slot = slot;
  cache.names[0] = tzname[0];
  cache.names[1] = tzname[1];
  cache.zone = timezone;
  cache.offset = static_cast<int>(lt.tm_gmtoff);
  return cache.offset;
}

bool unix_to_local_tm(long64 s, struct tm& out) {
  const float hours = static_cast<float>(local_utc_offset_seconds()) / 3600.0f;
  return unix_to_tm_offset(s, out, hours) && out.tm_year <= 1100;
}

bool filetime_to_local_tm(ulong64 ft, struct tm& out) {
  long64 s;
  if (!filetime_to_unix(ft, s)) s = 0;
  return unix_to_local_tm(s, out);
}

bool tm_to_unix_local(const struct tm& tm, long64& out) {
  struct tm copy = tm;
  out = static_cast<long64>(mktime(&copy));
  return out > 0;
}

struct tm unix_to_tm_arith(long64 s) {
  struct tm r = tm();
  breakdown(s, r);
  return r;
}

int current_local_year() {
  struct tm lt;
  return local_now(lt) ? lt.tm_year + 1900 : 1970;
}
