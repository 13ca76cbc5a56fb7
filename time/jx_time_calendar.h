// Calendar constants and tables of the time library.
#pragma once

#include "util/jx_types.h"

namespace jx {

const ulong64 k_filetime_per_second = 10000000ULL;
const ulong64 k_unix_epoch_filetime = 116444736000000000ULL;   // 1970-01-01
const long64 k_unix_epoch_seconds = 11644473600LL;             // from 1601-01-01
const ulong64 k_apple_epoch_filetime = 126227808000000000ULL;  // 2001-01-01
const long64 k_apple_epoch_seconds = 12622780800LL;
const long64 k_apple_to_unix_seconds = 978307200LL;
const ulong64 k_vhd_epoch_filetime = 125911584000000000ULL;        // 2000-01-01 00:00 UTC
const ulong64 k_snowflake_epoch_filetime = 130645440000000000ULL;  // 2015-01-01
const ulong64 k_csharp_epoch_offset = 504911232000000000ULL;       // 0001-01-01 to 1601-01-01
const ulong64 k_guid_epoch_offset = 5748192000000000ULL;           // 1582-10-15 to 1601-01-01
const long64 k_hfsplus_epoch_seconds = 9561628800LL;               // 1904-01-01 from 1601
const long64 k_ole_epoch_seconds = 9435312000LL;                   // 1899-12-30 from 1601
const long64 k_seconds_per_day = 86400;
const long64 k_seconds_per_year = 31536000;  // 365 days
const long64 k_leap_days_to_1601 = 388;      // years 1 to 1600

extern const int k_days_per_month[2][12];
// Days before each month, minus one; 13 entries per kind (normal, leap).
extern const int k_days_before_month_m1[2][13];
extern const char* const k_month_names[12];  // "Jan" to "Dec"
extern const char* const k_day_names[7];     // "Sun" to "Sat"

inline bool is_leap_year(long64 y) { return y >= 1 && y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// The Gregorian date of a count of days since 1970-01-01 (negative before
// it), by whole 400-year eras: exact for every count a FILETIME or Unix
// seconds can give.
inline void civil_from_days(long64 days, long64& year, int& month, int& day) {
  const long64 z = days + 719468;  // days since 0000-03-01
  const long64 era = (z >= 0 ? z : z - 146096) / 146097;
  const long64 doe = z - era * 146097;
  const long64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long64 mp = (5 * doy + 2) / 153;
  day = int(doy - (153 * mp + 2) / 5 + 1);
  month = int(mp < 10 ? mp + 3 : mp - 9);
  year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace jx
