// Reading times back from text: dates in a field order, month/day/year
// dates, hexadecimal FILETIMEs, and the checks of user-given patterns.
#pragma once

#include <ctime>
#include <string>

#include "time/jx_time.h"

// A date by parse_date_fields (order such as "YMD" or "DMonY", separator)
// and an optional time of day (null or empty: midnight). Milliseconds are
// rounded from the seconds' fraction. The day of week is 0.
bool parse_date_time_text(const char* date, const char* time_text, const std::string& order, char separator,
                          jx::_windows_systemtime& out);
// The same with a month/day/year date (parse_date_mdy).
bool parse_date_time_mdy(const char* date, const char* time_text, jx::_windows_systemtime& out);
// A month/day/year date and a time into a struct tm (seconds whole); either
// text may be null, not both.
bool parse_date_time_to_tm(const char* date, const char* time_text, struct tm& out);
// parse_date_time_mdy of wide texts; an empty text counts as none.
bool parse_date_time_wide(const wchar_t* date, const wchar_t* time_text, jx::_windows_systemtime& out);

// The local zone offset (UTC minus local, seconds) that applies to the
// date and time text; 0 when it does not parse.
int utc_offset_of_text(bool& daylight, const char* text);

// Hexadecimal text of up to 16 digits: the last 8 characters the low 32
// bits, those before them the high 32 bits; each half stops at its first
// non-hexadecimal character.
ulong64 hex_text_to_u64(const std::string& text);

// A date pattern of 8 or 10 characters; out = its length, else 0.
bool check_date_format_length(int& length, const std::string& pattern);
bool check_date_format_length(const std::string& pattern);
// "hh:mm:ss" (8) or a pattern of 12 to 18 characters with ":" and ".xxx";
// out = its length, else 0.
bool check_time_format(int& length, const std::string& pattern);
bool check_time_format(const std::string& pattern);
