/*
 * Stamps the start of a stream read on the steady clock and later compares the present against it
 * to tell a long read.
 */
#include "walk/stream_progress.h"

#include <chrono>

namespace {

const ulong64 LONG_READ_NS = 1000000000ull;

}  // namespace

ulong64 steady_now_ns() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return ulong64(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

void stream_progress::begin(ulong64 entry_number, ulong64 stream_size) {
  entry = entry_number;
  done = 0;
  size = stream_size;
  reading = true;
  started_ns = steady_now_ns();
}

bool stream_progress::long_running(ulong64 now_ns) const {
  // The first comparison keeps the unsigned subtraction from wrapping when now_ns precedes the
  // start.
  return reading && now_ns > started_ns && now_ns - started_ns > LONG_READ_NS;
}

// Testing reading first spares the clock call between streams.
bool stream_progress::long_running() const { return reading && long_running(steady_now_ns()); }
