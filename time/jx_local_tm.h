// Breakdown of Unix seconds into a struct tm by the library's own
// arithmetic (years 1970 to 3000, independent of the width of time_t), in
// UTC or with the machine's current offset from UTC.
#pragma once

#include <ctime>

#include "util/jx_types.h"

// Breaks s down with an offset in hours added. False (tm untouched) for a
// negative s or when the offset moves the time before 1970; false with a
// cleared tm after the year 3000. tm_isdst is always 0.
bool unix_to_tm_offset(long64 s, struct tm& out, float hours);
// The same in UTC.
bool unix_to_tm(long64 s, struct tm& out);
// The UTC breakdown of a FILETIME; false for a negative FILETIME.
bool filetime_to_tm(ulong64 ft, struct tm& out);
// The machine's offset from UTC in seconds (local minus UTC) at the current
// moment of the library's clock, daylight saving included.
int local_utc_offset_seconds();
// Breakdown with local_utc_offset_seconds; true up to the year 3000.
bool unix_to_local_tm(long64 s, struct tm& out);
// unix_to_local_tm of a FILETIME; one that does not convert counts as 0 s.
bool filetime_to_local_tm(ulong64 ft, struct tm& out);
// mktime of a copy of tm (local time); true when the result is above 0.
bool tm_to_unix_local(const struct tm& tm, long64& out);
// UTC breakdown by direct arithmetic on 365-day years.
struct tm unix_to_tm_arith(long64 s);
// The current local year.
int current_local_year();
