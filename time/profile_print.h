// Printers of durations and profile times: the NTP short format, stamps
// with their decoded instant, and the time elapsed since a stamp, to a
// stream or as a line of the options' debug log.
#pragma once

#include <ostream>
#include <string>

#include "time/ntp_stamp.h"
#include "util/cmd_params.h"

// A duration: whole seconds and the fraction in units of 1/65536 s, both in
// host order.
struct ntp_short {
  ushort16 m_seconds = 0;
  ushort16 m_fraction = 0;
};

// seconds + fraction / 65536 as a double with the stream's settings, then
// " secs" (1.5 s: "1.5 secs").
std::ostream& operator<<(std::ostream& out, const ntp_short& d);
// "seconds : fraction" as unsigned decimals (1.5 s: "1 : 32768").
std::ostream& write_ntp_short_fields(std::ostream& out, const ntp_short& d);

// The seconds and fraction words as 8 hexadecimal digits each joined by
// ".", then, for a stamp that decodes to a valid time,
// " : [yyyy-mm-dd hh:mm:ss.nnnnnnnnn UTC]". Leaves the stream zero-filled,
// right-aligned and hexadecimal.
std::ostream& operator<<(std::ostream& out, const profile_stamp& stamp);

// The clock's whole seconds as a stamp (fraction 0).
profile_stamp ntp_stamp_now();
// Nothing for an all-zero start; else the seconds since start as a double,
// " secs " and a line end.
void print_elapsed(const profile_stamp& start, std::ostream& out);
// Nothing for an all-zero start or with the debug log off; else the
// debug-log line "[label] Profile: <seconds> secs" ("[label] " only for a
// non-empty label).
void print_profile(const profile_stamp& start, cmd_params& params, const std::string& label);
