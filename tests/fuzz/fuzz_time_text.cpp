// Hostile text through the date and time parsers: no crash, no overrun, and
// a date-and-time text that reads prints back to a text that reads as the
// same instant; e-mail and ISO dates written from a parsed instant read back
// to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "time/internet_dates.h"
#include "time/jx_time_format.h"
#include "time/jx_time_parse.h"
#include "time/time_scanner.h"
#include "util/le_bytes.h"

namespace {

// The raw-buffer readers over the input. The general scanner builds up to
// about fourteen times per byte, so it sees a bounded prefix.
void scan_raw(const uint8_t* data, size_t size) {
  const ulong64 lo = 119600064000000000ULL;  // 1980-01-01
  const ulong64 hi = 157766016000000000ULL;  // 2100-01-01
  const byte* p = reinterpret_cast<const byte*>(data);
  const uint32 n = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32(size);

  const jx::type_time mask = size >= 4 ? jx::type_time(le32_at(p)) : jx::tt_all;
  std::ostringstream out;
  const int scanned = size < 512 ? int(size) : 512;
  if (scan_buffer_varint(out, p, scanned, lo, hi, 0x100, mask) < 0) abort();

  const uint32 step = size >= 1 ? uint32(p[0] & 0x7C) : 8;
  std::vector<ulong64> offsets;
  const bool found = find_filetimes_in_buffer(offsets, p, n, 0x1000, lo, hi, step);
  if (found != !offsets.empty()) abort();
  for (ulong64 o : offsets) {
    if (o < 0x1000 || o - 0x1000 + 8 > n || (o - 0x1000) % 8 != 0) abort();
    const ulong64 v = le64_at(p + (o - 0x1000));
    if (v < lo || v > hi) abort();
  }

  std::vector<ulong64> times;
  const uint32 used = decode_packed_times(p, n, times);
  if (used > n || times.size() > 8) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  scan_raw(data, size);
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* c = text.c_str();

  const jx::time t(c, 1);
  if (t.m_valid) {
    std::ostringstream s;
    s << t;
    std::string order = "YMD";
    const jx::time back(s.str().c_str(), order, '-');
    if (!back.m_valid || back.m_filetime != t.m_filetime) abort();
  }
  std::string order = "DMonY";
  jx::time(c, order, ' ');
  order = "YMD";
  jx::time(c, order, '-');

  jx::_windows_systemtime st;
  parse_date_time_text(c, c, "YMD", '/', st);
  parse_iso_date_time(c, "YMD", '-', st);
  struct tm tm;
  parse_date_time_to_tm(c, c, tm);
  hex_text_to_u64(text);
  check_time_format(text);

  const ulong64 ft = parse_rfc822_date(text);
  long64 unix_seconds;
  if (ft != 0 && ft % 10000000 == 0 && filetime_to_unix(ft, unix_seconds) && unix_seconds > 0 &&
      unix_seconds < 32503680000LL) {
    std::string mail;
    if (format_rfc822_date(mail, unix_seconds, 0) && parse_rfc822_date(mail) != ft) abort();
  }
  const ulong64 iso = parse_iso8601(text);
  if (iso != 0 && filetime_to_unix(iso, unix_seconds) && unix_seconds >= 0) {
    std::string out;
    if (format_iso8601_utc(unix_seconds, out, 0.0f) && parse_iso8601(out) != iso - iso % 10000000) abort();
  }
  return 0;
}
