/*
 * Turns FILETIMEs into date and time texts, where it can by integer division instead of a jx::time
 * record. Values in a range known to be valid are split into day and time of day here; the others
 * go through the record, which decides whether they are valid. The date text is remade only when
 * the day or the pattern changes and is otherwise copied from the members. Those members are
 * written without a lock, so threads need an object each.
 */
#include "time/filetime_texts.h"

#include "time/jx_time.h"

namespace {

// The FILETIMEs of 1901-01-01 and 3000-01-01: between them every value is
// a valid record whatever the local offset, but for the first second of
// 1970 (Unix seconds 0), which the record refuses.
const ulong64 k_fast_first = 94670208000000000ULL;
const ulong64 k_fast_end = 441481536000000000ULL;

bool same_spec(const date_time_format& a, const date_time_format& b) {
  return a.m_date_separator == b.m_date_separator && a.m_date_flags == b.m_date_flags &&
         a.m_time_flags == b.m_time_flags;
}

void date_text(std::string& out, long64 days_since_1601, const date_time_format& spec) {
  out.clear();
  long64 year;
  int month, day;
  // civil_from_days counts from 1970, so the days from 1601 to 1970 come off first: 153040 -
  // 134774 = 18266, which is 2020-01-05.
  jx::civil_from_days(days_since_1601 - jx::k_unix_epoch_seconds / jx::k_seconds_per_day, year, month, day);
  const uint8_t f = spec.m_date_flags;
  const auto put_month = [&] {
    if (f & DATE_MONTH_NUMBER)
      append_digits(out, ulong64(month), 2);
    else
      out += jx::k_month_names[month - 1];
  };
  const auto put_year = [&] { append_digits(out, ulong64(year), (f & DATE_YEAR_4) ? 4 : 2); };
  const auto put_sep = [&] {
    if (spec.m_date_separator) out += spec.m_date_separator;
  };
  // The first order flag that matches wins. Year first needs a numeric month; with a month name,
  // or with no order flag, the text stays empty.
  if (f & DATE_ORDER_MDY) {
    put_month();
    put_sep();
    append_digits(out, ulong64(day), 2);
    put_sep();
    put_year();
  } else if (f & DATE_ORDER_DMY) {
    append_digits(out, ulong64(day), 2);
    put_sep();
    put_month();
    put_sep();
    put_year();
  } else if ((f & DATE_ORDER_YMD) && (f & DATE_MONTH_NUMBER)) {
    put_year();
    put_sep();
    put_month();
    put_sep();
    append_digits(out, ulong64(day), 2);
  }
}

}  // namespace

const date_time_format& default_date_time_format() {
  static const date_time_format spec = [] {
    date_time_format f;
    f.parse("yyyy-mm-dd", "hh:mm:ss.xxx", false);
    return f;
  }();
  return spec;
}

namespace {

// The n decimal digits of v (zero-filled, the high digits cut) at to.
void put_digits(char* to, ulong64 v, int n) {
  for (int k = n - 1; k >= 0; --k) {
    to[k] = char('0' + v % 10);
    v /= 10;
  }
}

}  // namespace

void append_digits(std::string& out, ulong64 v, int n) {
  // Room for the 20 digits of the largest 64-bit value, so n must be from 0 to 20.
  char buf[20];
  put_digits(buf, v, n);
  out.append(buf, size_t(n));
}

bool filetime_texts::format(ulong64 ft, const date_time_format& given, std::string& date, std::string& time_text) {
  const date_time_format& spec = given.is_unset() ? default_date_time_format() : given;
  const ulong64 second = ft / jx::k_filetime_per_second;
  if (ft < k_fast_first || ft >= k_fast_end || second == jx::k_unix_epoch_filetime / jx::k_filetime_per_second) {
    const jx::time t(ft, jx::tt_filetime);
    if (!t.m_valid) {
      date.clear();
      time_text.clear();
      return false;
    }
    t.format_with_spec(date, time_text, spec);
    return true;
  }
  const long64 day = long64(second / ulong64(jx::k_seconds_per_day));
  // A day here is at least 109572 (1901-01-01), so the initial -1 never matches and the first call
  // on this path makes the date.
  if (day != m_day || !same_spec(spec, m_spec)) {
    date_text(m_date, day, spec);
    m_day = day;
    m_spec = spec;
  }
  date = m_date;
  const uint32 of_day = uint32(second % ulong64(jx::k_seconds_per_day));
  // "hh:mm:ss" and the fraction's digits built in place, then taken at once.
  char text[24];
  put_digits(text, of_day / 3600, 2);
  text[2] = ':';
  put_digits(text + 3, of_day / 60 % 60, 2);
  text[5] = ':';
  put_digits(text + 6, of_day % 60, 2);
  size_t length = 8;
  // The fraction is cut, never rounded, as the record's fields are.
  const uint32 n = spec.fraction_digits();
  // 1234567 units give 123 for three digits (divided by 10000) and 123456700 for nine (times 100).
  // Other counts, 0 included, print no fraction.
  if (n >= 1 && n <= 9) {
    const ulong64 units = ft % jx::k_filetime_per_second;  // 100 ns
    static const ulong64 k_pow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    ulong64 v;
    if (n <= 7)
      v = units / k_pow10[7 - n];
    else
      v = units * k_pow10[n - 7];
    text[8] = '.';
    put_digits(text + 9, v, int(n));
    length = 9 + n;
  }
  time_text.assign(text, length);
  return true;
}
