// The clock the time library reads. By default the system clock
// (gettimeofday); tests install a fixed source so that "now" is known.
#pragma once

#include "util/jx_types.h"

namespace jx {

// Fills the current time as Unix seconds and microseconds of the second;
// returns false when the clock cannot be read.
typedef bool (*clock_source)(long64& seconds, long64& microseconds);

// Installs a clock source (null restores the system clock); returns the
// previous one. Safe to call while other threads read the clock.
clock_source set_clock_source(clock_source source);

// Reads the current clock source.
bool clock_now(long64& seconds, long64& microseconds);

// True while no source is installed (the system clock is read).
bool clock_is_system();

}  // namespace jx
