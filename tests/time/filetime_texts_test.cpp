#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/time/time_test_util.h"
#include "time/filetime_texts.h"
#include "time/jx_time.h"

namespace {

using time_test::ft_of;

date_time_format spec_of(const char* date, const char* time_pattern) {
  date_time_format f;
  f.parse(date, time_pattern, false);
  return f;
}

}  // namespace

// The digit-code texts equal the record's for every pattern form, on times
// of one day and of many (the kept day must follow), at the edges of the
// fast range and outside it, and for values the record refuses.
TEST(FiletimeTexts, SameTextsAsTheRecord) {
  const std::vector<date_time_format> specs = {
      date_time_format(),  // unset: the default form
      spec_of("yyyy-mm-dd", "hh:mm:ss.xxx"),
      spec_of("mm/dd/yyyy", "hh:mm:ss"),
      spec_of("dd/mm/yy", "hh:mm:ss.xxxxxxx"),
      spec_of("dd mmm yyyy", "hh:mm:ss.xxxxxxxxx"),
      spec_of("yyyymmdd", "hh:mm:ss.x"),
      spec_of("mmm dd yyyy", "hh:mm:ss.xxxxxx"),
  };
  std::vector<ulong64> values = {0,
                                 1,
                                 ft_of(1601, 1, 1),
                                 ft_of(1899, 12, 31, 23, 59, 59),
                                 ft_of(1900, 1, 1),
                                 ft_of(1900, 12, 31, 23, 59, 59, 999) + 9999,
                                 ft_of(1901, 1, 1),
                                 ft_of(1970, 1, 1),
                                 ft_of(1970, 1, 1) + 9999999,
                                 ft_of(1970, 1, 1, 0, 0, 1),
                                 ft_of(2000, 2, 29, 12, 0, 0, 5) + 4321,
                                 ft_of(2999, 12, 31, 23, 59, 59, 999) + 9999,
                                 ft_of(3000, 1, 1),
                                 ft_of(3000, 12, 31, 23, 0, 0),
                                 ft_of(3001, 1, 1),
                                 0x7FFFFFFFFFFFFFFFull,
                                 0x8000000000000000ull,
                                 ~0ull};
  // A walk's worth of times: runs on one day, then jumps.
  ulong64 x = 0x9E3779B97F4A7C15ull;
  for (int k = 0; k < 3000; ++k) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    values.push_back(k % 3 ? values.back() + x % 1000000000ull : ft_of(1980, 1, 1) + x % 0x0200000000000000ull);
  }
  filetime_texts texts;
  for (const date_time_format& spec : specs) {
    for (ulong64 v : values) {
      SCOPED_TRACE(v);
      const jx::time t(v, jx::tt_filetime);
      std::string want_date, want_time, date = "x", time_text = "x";
      if (t.m_valid) t.format_with_spec(want_date, want_time, spec);
      EXPECT_EQ(texts.format(v, spec, date, time_text), t.m_valid);
      EXPECT_EQ(date, want_date);
      EXPECT_EQ(time_text, want_time);
    }
  }
}
