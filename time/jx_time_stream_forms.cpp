// Small stream forms of times: the underscored stamp of file and folder
// names, the month/day/year and ISO dates and a 64-bit hexadecimal value.
#include <cstdio>
#include <iomanip>
#include <sstream>

#include "fileio/text_conversions.h"
#include "time/jx_time_format.h"

// With all parts on, the result looks like 2024_03_05_1407_09_123. Each part is switched on its
// own. The fill, number base and alignment set here stay on the stream after the call.
void format_stamp_underscored(std::ostream& out, ulong64 filetime, bool hours_minutes, bool seconds,
                              bool milliseconds) {
  out.fill('0');
  out.setf(std::ios::dec, std::ios::basefield);
  out.setf(std::ios::right, std::ios::adjustfield);
  // The broken-down date is written whether or not the time is valid: all
  // zeros for FILETIME 0.
  const jx::time t(filetime, jx::tt_filetime);
  const jx::_windows_systemtime& st = t.m_st.m_st;
  out << std::setw(4) << st.wYear << '_' << std::setw(2) << st.wMonth << '_' << std::setw(2) << st.wDay;
  // Hours and minutes form one group of four digits with no underscore between them.
  if (hours_minutes) out << '_' << std::setw(2) << st.wHour << std::setw(2) << st.wMinute;
  if (seconds) out << '_' << std::setw(2) << st.wSecond;
  if (milliseconds) out << '_' << std::setw(3) << st.wMilliseconds;
}

void write_stamp_underscored(std::ostream& out, ulong64 filetime, bool all) {
  format_stamp_underscored(out, filetime, all, all, all);
}

void write_stamp_underscored_wide(std::wostream& out, ulong64 filetime, bool all) {
  // The narrow form does the work, so both forms match and the wide stream keeps its own fill and
  // flags.
  std::ostringstream s;
  write_stamp_underscored(s, filetime, all);
  out << utf8_to_wide(s.str());
}

bool format_systemtime(std::string& out, const jx::_windows_systemtime& st) {
  char buf[64];
  // The fields are not checked, but seven 16-bit values of at most five digits plus eight
  // separators need 43 characters, so the buffer holds any record.
  snprintf(buf, sizeof buf, "%02d/%02d/%04d : %02d:%02d:%02d.%03d", st.wMonth, st.wDay, st.wYear, st.wHour, st.wMinute,
           st.wSecond, st.wMilliseconds);
  out = buf;
  return true;
}

namespace {

// One body for narrow and wide streams, which is why each character is cast to the stream's own
// type. The full form reads 03/05/2024 : 14:07:09 [ 123 ms ].
template <class Stream>
Stream& write_mdy(Stream& out, const jx::time& t, bool date_only) {
  typedef typename Stream::char_type ch;
  const ch fill = out.fill(ch('0'));
  // A width applies to the next output only, so it is set again for each field; the fill lasts and
  // is put back at the end.
  out << std::setw(2) << t.month() << ch('/') << std::setw(2) << t.day() << ch('/') << std::setw(4) << t.year();
  if (!date_only) {
    out << ch(' ') << ch(':') << ch(' ') << std::setw(2) << t.hour() << ch(':') << std::setw(2) << t.minute() << ch(':')
        << std::setw(2) << t.second() << ch(' ') << ch('[') << ch(' ') << std::setw(3) << t.milliseconds(false)
        << ch(' ') << ch('m') << ch('s') << ch(' ') << ch(']');
  }
  out.fill(fill);
  return out;
}

}  // namespace

std::ostream& write_date_mdy(std::ostream& out, const jx::time& t, bool date_only) {
  return write_mdy(out, t, date_only);
}

std::wostream& write_date_mdy_wide(std::wostream& out, const jx::time& t, bool date_only) {
  return write_mdy(out, t, date_only);
}

std::ostream& write_date_iso(std::ostream& out, const jx::time& t) {
  const char fill = out.fill('0');
  out << std::setw(4) << t.year() << '-' << std::setw(2) << t.month() << '-' << std::setw(2) << t.day();
  out.fill(fill);
  return out;
}

// The value goes out as two 32-bit halves: 0x100000002 writes 1 and then 00000002. The caller's
// flags and fill are restored.
std::ostream& write_hex64(std::ostream& out, ulong64 value) {
  const char fill = out.fill('0');
  const std::ios::fmtflags flags = out.flags();
  const uint32 high = uint32(value >> 32), low = uint32(value);
  out << "0x" << std::hex << std::right << high;
  // The low half is padded so that the two halves read as one number.
  if (high) out << std::setw(8);
  out << low;
  out.flags(flags);
  out.fill(fill);
  return out;
}
