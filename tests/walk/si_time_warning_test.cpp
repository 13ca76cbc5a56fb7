// The 10-minute check of a standard-information record's times.
#include <gtest/gtest.h>

#include "util/le_bytes.h"
#include "walk/si_time_warning.h"

namespace {

TEST(SiTimeWarning, BothTimesMustBeMoreThanTenMinutesLater) {
  const ulong64 base = 132670080000000000ull, ten = 6000000000ull;
  struct row {
    ulong64 modified, accessed;
    bool warn;
  } rows[] = {
      {base + ten, base + ten + 1, false},  // exactly 10 minutes: no warning
      {base + ten + 1, base + ten + 1, true}, {base + ten + 1, base + ten, false},
      {base, base + 2 * ten, false},          {0, 0, false},
  };
  for (const row& r : rows) {
    si_attr_rec rec;
    put_le64(rec.m_raw + 8, r.modified);
    put_le64(rec.m_raw + 24, r.accessed);
    EXPECT_EQ(check_si_time_warning(rec, base, base), r.warn);
    EXPECT_EQ(rec.m_status, r.warn ? "**:time warning" : "");
  }
  // A flag set before stays the result.
  si_attr_rec set;
  set.m_anomaly = true;
  EXPECT_TRUE(check_si_time_warning(set, base, base));
}

}  // namespace
