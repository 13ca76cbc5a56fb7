// ISO 8601 and e-mail (RFC 822) date and time text, written and read with
// the zone offset.
#pragma once

#include <string>

#include "time/jx_time.h"

// "yyyy-mm-ddThh:mm:ssZ" of Unix seconds; with a non-zero offset (hours
// east of UTC) the local time at that offset followed by "+hh:mm" or
// "-hh:mm". False for negative seconds or when the offset moves the time
// before 1970.
bool format_iso8601_utc(long64 unix_seconds, std::string& out, float offset_hours);
// "Sun, 05 Jan 2020 07:34:56 -0500": the local time at the zone (minutes
// west of UTC, so 300 is -0500) with the zone. Unix seconds 0 stand for the
// current time. False before 1970 or after the year 3000.
bool format_rfc822_date(std::string& out, long64 unix_seconds, int zone_minutes_west);
// "Sun, 5 Jan 2020 12:34:56 GMT" of the current time; always true.
bool format_gmt_date_now(std::string& out);

// "yyyy-mm-dd", optionally "T" and a time with a fraction, optionally a
// zone ("Z", "+hh:mm", "+hhmm", "+hh"); the FILETIME in UTC, 0 when the text
// does not parse.
ulong64 parse_iso8601(const std::string& text);
// "[Day,] dd Mon yyyy hh:mm[:ss] [zone]" with the zone as "+hhmm"/"-hhmm"
// or a name (UT, GMT, EST, ...); the FILETIME in UTC, 0 when the text does
// not parse or is shorter than 20 characters.
ulong64 parse_rfc822_date(const std::string& text);
// A date in the field order with the separator, "T", a time and an
// optional zone; the result moved to UTC. False without "T".
bool parse_iso_date_time(const char* text, const std::string& order, char separator, jx::_windows_systemtime& out);
