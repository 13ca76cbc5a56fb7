#include "walk/si_time_warning.h"

bool check_si_time_warning(si_attr_rec& record, ulong64 time1, ulong64 time2) {
  const ulong64 modified = record.modify_time(), accessed = record.access_time();
  // Written as "later than + span" without overflow: a - b > span with a > b.
  const bool modified_late = modified > time2 && modified - time2 > SI_TIME_WARNING_SPAN;
  const bool accessed_late = accessed > time1 && accessed - time1 > SI_TIME_WARNING_SPAN;
  if (modified_late && accessed_late) {
    record.m_status = "**:time warning";
    record.m_anomaly = true;
  }
  return record.m_anomaly;
}
