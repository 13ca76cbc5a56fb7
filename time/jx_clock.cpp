/*
 * Keeps the clock in one atomic function pointer that starts at gettimeofday and is never null, so
 * readers call through it without a test.
 */
#include "time/jx_clock.h"

#include <sys/time.h>

#include <atomic>

namespace jx {
namespace {

bool system_clock(long64& seconds, long64& microseconds) {
  struct timeval tv;
  if (gettimeofday(&tv, nullptr) != 0) {
    seconds = 0;
    microseconds = 0;
    return false;
  }
  seconds = tv.tv_sec;
  microseconds = tv.tv_usec;
  return true;
}

std::atomic<clock_source> g_clock{&system_clock};

}  // namespace

clock_source set_clock_source(clock_source source) {
  clock_source previous = g_clock.exchange(source ? source : &system_clock);
  // The built-in source is reported as null, so the result can be passed back in to restore the
  // earlier state.
  return previous == &system_clock ? nullptr : previous;
}

bool clock_now(long64& seconds, long64& microseconds) { return g_clock.load()(seconds, microseconds); }

bool clock_is_system() { return g_clock.load() == &system_clock; }

}  // namespace jx
