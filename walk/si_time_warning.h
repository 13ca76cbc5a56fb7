// The 10-minute check of a standard-information record's times.
#pragma once

#include "util/jx_types.h"
#include "walk/mft_entry_info.h"

// Ten minutes in FILETIME units (100 ns).
const ulong64 SI_TIME_WARNING_SPAN = 6000000000ull;

// Sets "**:time warning" and the anomaly flag of record when its
// modification time is more than 10 minutes later than time2 and its access
// time more than 10 minutes later than time1; returns the flag (also when it
// was set before).
bool check_si_time_warning(si_attr_rec& record, ulong64 time1, ulong64 time2);
