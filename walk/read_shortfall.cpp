/*
 * Adds up what a run could not read and turns the totals into report lines. The add methods keep a
 * running count and, for records and free bytes, the lowest place met. summary_lines then words
 * each kind that has something to tell, in a fixed order.
 */
#include "walk/read_shortfall.h"

#include <cstdio>

#include "ntfs/path_lookup.h"

namespace {

std::string count_text(ulong64 n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string hex_text(ulong64 v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", (unsigned long long)v);
  return text;
}

}  // namespace

// Keeps the lowest entry with its own offset, whatever the order of calls: 3 records from 70, then
// 2 from 40, give 5 records, first at 40.
void read_shortfall::add_records(ulong64 first, ulong64 count, ulong64 offset) {
  if (count == 0) return;
  if (m_records == 0 || first < m_first_record) {
    m_first_record = first;
    m_first_record_offset = offset;
  }
  // Compared with the room left, as the sum itself could wrap; the total stops at the largest
  // value.
  m_records = count > ~0ull - m_records ? ~0ull : m_records + count;
}

void read_shortfall::add_free_bytes(ulong64 offset, ulong64 count) {
  if (count == 0) return;
  if (m_free_bytes == 0 || offset < m_first_free_offset) m_first_free_offset = offset;
  m_free_bytes = count > ~0ull - m_free_bytes ? ~0ull : m_free_bytes + count;
}

std::string empty_slot_text(ulong64 entry) {
  return "entry " + std::to_string(entry) + ": " + path_stop_text(path_stop::no_record);
}

std::vector<std::string> read_shortfall::summary_lines() const {
  std::vector<std::string> lines;
  size_t said = 0;
  // add_empty_slot puts a said slot in both sets, so the difference does not wrap.
  const size_t unsaid = m_empty_slots.size() - m_said_slots.size();
  for (const ulong64 entry : m_empty_slots) {
    if (m_said_slots.count(entry)) continue;
    // The first slot past the limit brings the count: of 1003 unsaid slots, 1000 get their own
    // lines and rest is 3. With exactly 1000, no count line is added.
    if (said++ == EMPTY_SLOTS_SAID) {
      const size_t rest = unsaid - EMPTY_SLOTS_SAID;
      lines.push_back(count_text(rest, "more entry's slot holds", "more entries' slots hold") + " no readable record");
      break;
    }
    lines.push_back(empty_slot_text(entry));
  }
  if (m_records) {
    std::string where = "first at entry " + std::to_string(m_first_record);
    where += m_first_record_offset == UNKNOWN_SOURCE_OFFSET ? ", which the $MFT's runs do not place"
                                                            : ", offset " + hex_text(m_first_record_offset);
    lines.push_back(count_text(m_records, "record", "records") + " could not be read (" + where + ")");
  }
  if (m_streams) lines.push_back(count_text(m_streams, "stream", "streams") + " could not be read whole");
  // The set is ordered, so the entry named is the lowest, not the first met.
  if (!m_lists.empty())
    lines.push_back(count_text(m_lists.size(), "attribute list", "attribute lists") +
                    " could not be read whole (first of entry " + std::to_string(*m_lists.begin()) + ")");
  if (m_free_bytes)
    lines.push_back(count_text(m_free_bytes, "byte", "bytes") +
                    " of free clusters could not be searched (first at offset " + hex_text(m_first_free_offset) + ")");
  if (m_unchecked)
    lines.push_back(count_text(m_unchecked, "entry", "entries") +
                    " could not be checked by -filter_sig or -filter_pattern (their data lies outside the exported "
                    "$MFT) and " +
                    (m_unchecked == 1 ? "was" : "were") + " not taken by them");
  return lines;
}
