#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "ntfs/work_pool.h"

// Every item of every batch runs once, on pools with and without threads,
// through run and through start and a later wait; a batch of none returns.
TEST(WorkPool, RunsEveryItemOfEachBatchOnce) {
  for (const unsigned threads : {0u, 1u, 3u}) {
    SCOPED_TRACE(threads);
    work_pool pool(threads);
    for (const size_t count : {size_t(0), size_t(1), size_t(7), size_t(64)}) {
      SCOPED_TRACE(count);
      for (const bool split : {false, true}) {
        std::vector<std::atomic<int>> runs(count);
        const std::function<void(size_t)> work = [&runs](size_t i) { ++runs[i]; };
        if (split) {
          pool.start(count, work);
          pool.wait();
        } else {
          pool.run(count, work);
        }
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
      }
    }
  }
}
