// Byte statistics of files as python computes them (collections.Counter and
// math), for comparison with FILE_STATS: one python run for many files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "util/file_stats.h"

namespace nesk_test {

// One file's expected figures. The entropy is in bits divided by 8, so it runs from 0 for a single
// repeated value to 1 for an even spread; the variance divides by n, not n - 1.
struct python_stats {
  std::vector<ulong64> histogram;
  double mean = 0, variance = 0, stddev = 0, entropy = 0;
};

// The statistics of each file, in order; false when python failed.
inline bool python_file_stats(const std::vector<std::string>& paths, std::vector<python_stats>& out) {
  // Prints two lines per file: 256 counts, then the four figures through repr, which keeps every
  // digit needed to get the same double back. An empty file divides by zero, which ends python
  // with an error and makes the whole call return false.
  static const char* k_script =
      "import collections,math,sys\n"
      "for p in sys.argv[1:]:\n"
      "  d=open(p,'rb').read(); n=len(d); c=collections.Counter(d)\n"
      "  s=sum(b*k for b,k in c.items()); q=sum(b*b*k for b,k in c.items())\n"
      "  m=s/n; v=q/n-m*m; sd=math.sqrt(v) if v>0 else 0.0\n"
      "  e=sum(-(k/n)*math.log(k/n)/math.log(2) for k in c.values())/(math.log(256)/math.log(2))\n"
      "  print(' '.join(str(c.get(b,0)) for b in range(256)))\n"
      "  print(repr(m),repr(v),repr(sd),repr(e))\n";
  std::vector<std::string> argv = {"python3", "-c", k_script};
  argv.insert(argv.end(), paths.begin(), paths.end());
  std::string text;
  if (run_capture(argv, text) != 0) return false;
  std::istringstream in(text);
  out.clear();
  for (size_t i = 0; i < paths.size(); ++i) {
    python_stats s;
    s.histogram.resize(256);
    for (ulong64& c : s.histogram) in >> c;
    std::string m, v, sd, e;
    in >> m >> v >> sd >> e;
    // A failed read sticks to the stream, so this one check also covers the 256 counts above.
    if (!in) return false;
    s.mean = std::strtod(m.c_str(), nullptr);
    s.variance = std::strtod(v.c_str(), nullptr);
    s.stddev = std::strtod(sd.c_str(), nullptr);
    s.entropy = std::strtod(e.c_str(), nullptr);
    out.push_back(s);
  }
  return true;
}

inline void expect_same_stats(const STATS& got, const python_stats& want) {
  // The size is asserted first because the loop below indexes all 256 bins. A failed assert leaves
  // only this function, not the calling test.
  ASSERT_EQ(got.m_histogram.size(), 256u);
  for (int b = 0; b < 256; ++b) ASSERT_EQ(got.m_histogram[size_t(b)], want.histogram[size_t(b)]) << "bin " << b;
  EXPECT_NEAR(got.m_mean, want.mean, 1e-12);
  EXPECT_NEAR(got.m_variance, want.variance, 1e-12);
  EXPECT_NEAR(got.m_stddev, want.stddev, 1e-12);
  EXPECT_NEAR(got.m_entropy, want.entropy, 1e-12);
}

}  // namespace nesk_test
