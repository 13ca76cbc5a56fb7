// Durations, stamps and elapsed times as text.
#include "time/profile_print.h"

#include <iomanip>
#include <sstream>

namespace {

// Formats durations and stamps as text and reports the time since a start stamp. A caller keeps a
// stamp from ntp_stamp_now and later passes it to print_elapsed or print_profile, which read the
// clock again through stamp_now. Both readings are whole seconds, so a run within one clock second
// shows 0. The difference has no sign, so a clock set back still gives a positive figure.
double elapsed_since(const profile_stamp& start) { return double(stamp_diff_seconds(start, stamp_now())); }

}  // namespace

std::ostream& operator<<(std::ostream& out, const ntp_short& d) {
  out << double(d.m_seconds) + double(d.m_fraction) / 65536.0 << " secs";
  return out;
}

std::ostream& write_ntp_short_fields(std::ostream& out, const ntp_short& d) {
  out << unsigned(d.m_seconds) << " : " << unsigned(d.m_fraction);
  return out;
}

std::ostream& operator<<(std::ostream& out, const profile_stamp& stamp) {
  out << std::setfill('0') << std::right << std::hex;
  out << std::setw(8) << stamp.seconds() << "." << std::setw(8) << stamp.fraction();
  ulong64 ft;
  double fraction;
  ntp_to_filetime(stamp, ft, fraction);
  const jx::time t(long64(ft), fraction);
  std::string date, time_text;
  t.format_by_flags(date, time_text, true, false, false, true);
  if (!date.empty()) out << " : [" << date << " " << time_text << " UTC]";
  return out;
}

profile_stamp ntp_stamp_now() {
  long64 seconds = 0, microseconds = 0;
  profile_stamp s;
  ulong64 ft;
  // The sign test must come before the cast, which would turn a negative count into a huge
  // unsigned one.
  if (jx::clock_now(seconds, microseconds) && seconds >= 0 && unix_to_filetime(ulong64(seconds), ft))
    filetime_to_ntp(ft, s);
  return s;
}

void print_elapsed(const profile_stamp& start, std::ostream& out) {
  if (start.is_zero()) return;
  out << elapsed_since(start) << " secs \n";
}

void print_profile(const profile_stamp& start, cmd_params& params, const std::string& label) {
  if (start.is_zero() || !params.debug_on()) return;
  std::ostringstream s;
  if (!label.empty()) s << "[" << label << "] ";
  s << "Profile: " << elapsed_since(start) << " secs";
  params.debug_stream_text(s);
}
