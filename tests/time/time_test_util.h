// Helpers shared by the time library's tests: a fixed clock and a scoped
// time-zone setting.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

#include "time/jx_time.h"

namespace time_test {

// FILETIME of a UTC date and time.
inline ulong64 ft_of(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  jx::_windows_systemtime st;
  st.wYear = ushort16(y);
  st.wMonth = ushort16(mo);
  st.wDay = ushort16(d);
  st.wHour = ushort16(h);
  st.wMinute = ushort16(mi);
  st.wSecond = ushort16(s);
  st.wMilliseconds = ushort16(ms);
  return systemtime_to_filetime(st);
}

inline long64& fixed_seconds() {
  static long64 s = 0;
  return s;
}

inline bool fixed_clock(long64& seconds, long64& microseconds) {
  seconds = fixed_seconds();
  microseconds = 250000;
  return true;
}

// Fixes the library's clock at a Unix time while in scope.
struct scoped_clock {
  jx::clock_source m_previous;
  explicit scoped_clock(long64 unix_seconds) {
    fixed_seconds() = unix_seconds;
    m_previous = jx::set_clock_source(&fixed_clock);
  }
  ~scoped_clock() { jx::set_clock_source(m_previous); }
};

// Sets TZ while in scope.
struct scoped_tz {
  bool m_had;
  std::string m_old;
  explicit scoped_tz(const char* tz) {
    const char* old = getenv("TZ");
    m_had = old != nullptr;
    if (old) m_old = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~scoped_tz() {
    if (m_had)
      setenv("TZ", m_old.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
};

}  // namespace time_test
