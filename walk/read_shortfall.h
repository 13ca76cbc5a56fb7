// What a walk could not read of its source: MFT records (past the source's
// end, a short or failed read, an entry the $MFT's runs do not map), streams
// and attribute lists whose data could not be read whole, stretches of free
// clusters the search for stray records could not read, and entries whose
// content a signature or pattern word could not check. The walks and the
// stream reader add to it; the walker reports it when the run ends, so a
// run over a damaged or cut source is never passed off as complete.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "util/jx_types.h"

// Where the first unreadable piece of a kind lies in the source, unknown.
const ulong64 UNKNOWN_SOURCE_OFFSET = ~0ull;
// The slots without a record said one by one.
const size_t EMPTY_SLOTS_SAID = 1000;
// The line of one.
std::string empty_slot_text(ulong64 entry);

struct read_shortfall {
  ulong64 m_records = 0;
  ulong64 m_first_record = 0;
  ulong64 m_first_record_offset = UNKNOWN_SOURCE_OFFSET;
  ulong64 m_streams = 0;
  // Entries whose non-resident attribute list could not be read whole (the
  // names and attributes it points to are missing from their rows).
  std::set<ulong64> m_lists;
  ulong64 m_free_bytes = 0;
  ulong64 m_first_free_offset = 0;
  // Entries a signature or pattern word could not check: their unnamed
  // stream lies in clusters the source does not hold (an exported $MFT).
  ulong64 m_unchecked = 0;
  // Entries the volume says exist (the $MFT's bitmap marks the slot in use,
  // or an index entry names it) whose slot holds no record; those of them a
  // line of a target said already.
  std::set<ulong64> m_empty_slots;
  std::set<ulong64> m_said_slots;

  // count records from entry first on, the first at offset in the source
  // (UNKNOWN_SOURCE_OFFSET when the $MFT's runs do not place it).
  void add_records(ulong64 first, ulong64 count, ulong64 offset);
  void add_stream() { ++m_streams; }
  void add_list(ulong64 entry) { m_lists.insert(entry); }
  void add_free_bytes(ulong64 offset, ulong64 count);
  void add_unchecked() { ++m_unchecked; }
  void add_empty_slot(ulong64 entry, bool said = false) {
    m_empty_slots.insert(entry);
    if (said) m_said_slots.insert(entry);
  }
  bool any() const {
    return m_records || m_streams || !m_lists.empty() || m_free_bytes || m_unchecked || !m_empty_slots.empty();
  }
  // One line per kind met ("3 records could not be read (first at entry 70,
  // offset 0x11800)", "2 streams could not be read whole", ...), and one for
  // each slot that holds no record no target's line said ("entry 65: its
  // slot holds no readable record"; past the first EMPTY_SLOTS_SAID, one
  // line counts the rest).
  std::vector<std::string> summary_lines() const;
};
