// Printing jx::time values: the stream forms of the fixed formats, the
// compiled-pattern writers, the underscored stamp of file and folder names,
// ISO 8601 and e-mail dates and a few small fixed forms.
#pragma once

#include <ostream>
#include <string>

#include "time/jx_time.h"
#include "util/cmd_params.h"
#include "util/date_time_text.h"

// "yyyy-mm-dd hh:mm:ss.mmm" appended to the string; returns the string.
std::string& append_time_text(std::string& out, const jx::time& t);
// The date, a blank and the time with milliseconds (a lone blank for an
// invalid time).
std::ostream& operator<<(std::ostream& out, const jx::time& t);
// "yy-mm-dd hh:mm:ss.mmm", or "0000-00-00 00:00:00" for an invalid time.
std::ostream& write_time_or_zero(std::ostream& out, const jx::time& t);
std::ostream& write_filetime_or_zero(std::ostream& out, long64 filetime);
std::wostream& write_time_or_zero_wide(std::wostream& out, const jx::time& t);
// "yy-mm-dd hh:mm:ss", or "00/00/00 00:00:00" for an invalid time.
std::ostream& write_time_short_year(std::ostream& out, const jx::time& t);
// "yyyy-mm-dd hh:mm:ss", or "00/00/00 00:00:00" for an invalid time.
std::ostream& write_time_seconds(std::ostream& out, const jx::time& t);

// The date, a blank and the time by the patterns; empty for an invalid time.
std::string filetime_text_by_patterns(ulong64 filetime, const std::string& date_pattern,
                                      const std::string& time_pattern);
// "yyyy-mm-dd hh:mm:ss.nnnnnnnnn"; false (string untouched) for FILETIME 0,
// false with an empty string for an invalid time.
bool filetime_text_ns(std::string& out, long64 filetime);

// The date, a blank and the time by the compiled patterns; an unset spec is
// compiled in place from "yyyy-mm-dd" and "hh:mm:ss.xxx" with pairing on.
// An invalid time writes nothing and gives false.
bool write_time_with_spec(std::ostream& out, const jx::time& t, date_time_format& spec);
std::string filetime_text_with_spec(ulong64 filetime, date_time_format& spec);
bool format_filetime_with_spec(std::string& date, std::string& time_text, ulong64 filetime,
                               const date_time_format& spec);

// The first or second transition of the rule in the year of the given
// FILETIME (0: now), written by the options' date and time patterns (the
// compiled ones, or when they are unset the two pattern texts with the
// options' pairing) without fraction. An invalid time writes nothing.
std::ostream& write_zone_first_transition(const zone_rule& rule, std::ostream& out, const cmd_params& opts,
                                          long64 filetime);
std::ostream& write_zone_second_transition(const zone_rule& rule, std::ostream& out, const cmd_params& opts,
                                           long64 filetime);

// "yyyy_mm_dd" then, as asked, "_hhmm", "_ss" and "_mmm" (milliseconds).
// Leaves the stream zero-filled, decimal and right-aligned.
void format_stamp_underscored(std::ostream& out, ulong64 filetime, bool hours_minutes, bool seconds, bool milliseconds);
void write_stamp_underscored(std::ostream& out, ulong64 filetime, bool all);
void write_stamp_underscored_wide(std::wostream& out, ulong64 filetime, bool all);

// "mm/dd/yyyy : hh:mm:ss.mmm"; always true.
bool format_systemtime(std::string& out, const jx::_windows_systemtime& st);
// "mm/dd/yyyy" and, unless date only, " : hh:mm:ss [ mmm ms ]".
std::ostream& write_date_mdy(std::ostream& out, const jx::time& t, bool date_only);
std::wostream& write_date_mdy_wide(std::wostream& out, const jx::time& t, bool date_only);
// "yyyy-mm-dd".
std::ostream& write_date_iso(std::ostream& out, const jx::time& t);
// "0x", the high 32 bits, then the low 32 bits (8 digits when the high
// half is not zero).
std::ostream& write_hex64(std::ostream& out, ulong64 value);
