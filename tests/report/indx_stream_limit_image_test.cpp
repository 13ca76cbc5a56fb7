// A file of INDX blocks given as a stream (a shell's <(...)) is read no
// further than the 1 GiB -indxfile takes: a pipe of 1.1 GiB is refused as
// larger than that, and the walker never holds the whole of it (its peak
// memory stays near the limit, not past it by the stream's excess).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/test_support.h"

namespace {

using walker_test::run_result;

class IndxStreamLimit : public walker_test::walker_pipe_folder_test {};

// 1.1 GiB of zeros through a pipe the walker inherits and is given by its
// /dev/fd name: refused by name, nothing written, status 1, the writer
// never let finish, and the most the walker held, over what a run that
// opens nothing holds, past the limit by no more than an eighth of it (the
// sanitizers' account of the bytes held) and 32 MiB. Holding the whole
// stream would take its excess of over 100 MiB and an eighth of that more
// (a reader that grows its room by doubling it, over twice the limit).
TEST_F(IndxStreamLimit, AStreamPastTheLimitIsReadNoFurtherThanIt) {
  const unsigned long long limit = 1ull << 30, length = limit + limit / 10;
  long base_kb = 0;
  walker_test::walker_peak({"-indxfile", path("none"), "-csv"}, m_dir, base_kb);
  ASSERT_GT(base_kb, 0);

  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  // The reading end alone is passed on to the walker.
  ASSERT_EQ(::fcntl(ends[0], F_SETFD, 0), 0);
  unsigned long long written = 0;
  std::thread writer([fd = ends[1], length, &written] {
    const std::string zeros(1 << 20, '\0');
    while (written < length) {
      const size_t want = size_t(std::min<unsigned long long>(zeros.size(), length - written));
      const ssize_t n = ::write(fd, zeros.data(), want);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the reader has gone
      written += (unsigned long long)n;
    }
    ::close(fd);
  });
  const std::string given = "/dev/fd/" + std::to_string(ends[0]);
  long peak_kb = 0;
  const run_result r = walker_test::walker_peak({"-indxfile", given, "-csv"}, m_dir, peak_kb);
  // The walker gone, the writer's last write fails.
  ::close(ends[0]);
  writer.join();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "brimlock32: -indxfile " + given + ": larger than 1 GiB\n");
  EXPECT_EQ(r.out, "");
  EXPECT_LT(written, length) << "the stream was read to its end";
  ASSERT_GT(peak_kb, 0);
  const long limit_kb = long(limit >> 10);
  EXPECT_LT(peak_kb, base_kb + limit_kb + limit_kb / 8 + 32 * 1024) << "KiB held, against " << base_kb;
}

}  // namespace
