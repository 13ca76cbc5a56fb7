#include "time/jx_local_tm.h"

#include <cmath>

#include "time/jx_clock.h"
#include "time/jx_time.h"

namespace {

const long64 k_unix_year_3001 = 32535216000LL;  // 3001-01-01 00:00:00 UTC

// Civil date of a count of days since 1970-01-01 (non-negative here).
void civil_from_days(long64 days, long64& y, int& m, int& d)
{
    const long64 z = days + 719468;
    const long64 era = z / 146097;
    const long64 doe = z - era * 146097;
    const long64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long64 mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

// The local breakdown of the clock's current second (C library, re-entrant).
bool local_now(struct tm& lt)
{
    long64 s, us;
    jx::clock_now(s, us);
    const time_t t = static_cast<time_t>(s);
    return localtime_r(&t, &lt) != nullptr;
}

}  // namespace

bool unix_to_tm_offset(long64 s, struct tm& out, float hours)
{
    if (s < 0)
        return false;
    const long double shift = static_cast<long double>(hours) * 3600.0L;
    if (!std::isfinite(shift) || std::fabs(shift) > 1e12L)
        return false;
    if (s >= k_unix_year_3001 + 1000000000000LL) {
        out = tm();
        return false;
    }
    const long64 d = s + static_cast<long64>(shift);
    // A negative offset close to the epoch moves the time before 1970,
    // which this breakdown does not cover.
    if (d < 0)
        return false;
    if (d >= k_unix_year_3001) {
        out = tm();
        return false;
    }
    const long64 days = d / jx::k_seconds_per_day;
    const long64 secs = d % jx::k_seconds_per_day;
    long64 year;
    int month, mday;
    civil_from_days(days, year, month, mday);
    const int leap = jx::is_leap_year(year) ? 1 : 0;
    out.tm_sec = int(secs % 60);
    out.tm_min = int((secs % 3600) / 60);
    out.tm_hour = int(secs / 3600);
    out.tm_wday = int((days + 4) % 7);
    out.tm_year = int(year - 1900);
    out.tm_mon = month - 1;
    out.tm_mday = mday;
    out.tm_yday = jx::k_days_before_month_m1[leap][month - 1] + mday;
    out.tm_isdst = 0;
    return true;
}

bool unix_to_tm(long64 s, struct tm& out)
{
    return unix_to_tm_offset(s, out, 0.0f);
}

bool filetime_to_tm(ulong64 ft, struct tm& out)
{
    long64 s;
    if (!filetime_to_unix(ft, s))
        return false;
    return unix_to_tm(s, out);
}

int local_utc_offset_seconds()
{
    struct tm lt;
    return local_now(lt) ? static_cast<int>(lt.tm_gmtoff) : 0;
}

bool unix_to_local_tm(long64 s, struct tm& out)
{
    const float hours = static_cast<float>(local_utc_offset_seconds()) / 3600.0f;
    return unix_to_tm_offset(s, out, hours) && out.tm_year <= 1100;
}

bool filetime_to_local_tm(ulong64 ft, struct tm& out)
{
    long64 s;
    if (!filetime_to_unix(ft, s))
        s = 0;
    return unix_to_local_tm(s, out);
}

bool tm_to_unix_local(const struct tm& tm, long64& out)
{
    struct tm copy = tm;
    out = static_cast<long64>(mktime(&copy));
    return out > 0;
}

struct tm unix_to_tm_arith(long64 s)
{
    struct tm r = tm();
    const long64 y = s / jx::k_seconds_per_year;
    auto leaps = [](long64 n) { return n / 4 - n / 100 + n / 400; };
    long64 rem = s + 41212800 - y * jx::k_seconds_per_year - leaps(1969 + y) * jx::k_seconds_per_day;
    long64 year = 1970 + y;
    if (rem < 0) {
        year = 1969 + y;
        rem += jx::k_seconds_per_year;
        if (jx::is_leap_year(year))
            rem += jx::k_seconds_per_day;
    }
    r.tm_year = int(year - 1900);
    const long64 doy = rem / jx::k_seconds_per_day;
    r.tm_yday = int(doy);
    const int leap = jx::is_leap_year(year) ? 1 : 0;
    int m = 1;
    while (m < 12 && jx::k_days_before_month_m1[leap][m] < doy)
        ++m;
    r.tm_mon = m - 1;
    r.tm_mday = int(doy - jx::k_days_before_month_m1[leap][m - 1]);
    r.tm_wday = int((s / jx::k_seconds_per_day + 4) % 7);
    const long64 t = rem - doy * jx::k_seconds_per_day;
    r.tm_hour = int(t / 3600);
    r.tm_min = int((t - r.tm_hour * 3600LL) / 60);
    r.tm_sec = int(t - r.tm_hour * 3600LL - r.tm_min * 60LL);
    r.tm_isdst = 0;
    return r;
}

int current_local_year()
{
    struct tm lt;
    return local_now(lt) ? lt.tm_year + 1900 : 1970;
}
