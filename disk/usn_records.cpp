// Change-journal record tests and the summary entry.
#include "disk/usn_records.h"

#include <ios>
#include <ostream>
#include <vector>

#include "util/byte_span.h"
#include "util/utf16_text.h"

namespace {

// Keeps bits 0 to 47 of a reference, so 0x0005000000000123 gives entry number 0x123 whatever its
// sequence number is.
const ulong64 k_entry_mask = (ulong64(1) << 48) - 1;

// The 62 and 78 are the name's offset (60 and 76) plus 2 bytes. The 0 for another major version is
// a marker that usn_record_header_valid turns into a refusal.
uint32 min_length(uint32 major) {
  switch (major) {
    case 2:
      return 62;
    case 3:
      return 78;
    case 4:
      return USN4_MIN_LENGTH;
  }
  return 0;
}

// The record's bytes: its declared length, once the header and that length
// were checked against the bytes available.
bool record_span(const byte* record, ulong64 available, byte_span& out) {
  // The header test proves that the 8 header bytes are there, so the length can be read next. It
  // holds that length against the version's limits but not against available, hence the separate
  // comparison below.
  if (!usn_record_header_valid(record, available)) return false;
  const uint32 length = byte_span(record, USN_HEADER_SIZE).u32(USN_LENGTH);
  if (length > available) return false;
  out = byte_span(record, length);
  return true;
}

// A reference (entry number in its low 48 bits, sequence number in the
// 16 bits after) whose entry number lies below the limit.
bool below_limit(const byte_span& r, uint32 at, ulong64 limit) { return (r.u64(at) & k_entry_mask) < limit; }
// The top 16 bits of the 64-bit reference, found 6 bytes in. Of the 16-byte references of versions
// 3 and 4 only the first 8 bytes are looked at.
uint32 sequence_of(const byte_span& r, uint32 at) { return r.u16(at + 6); }

struct name_layout {
  uint32 time, parent, usn, attributes, name_length, name_offset, name;
};
const name_layout k_v2 = {USN2_TIMESTAMP,   USN2_PARENT_REF,  USN2_USN, USN2_ATTRIBUTES,
                          USN2_NAME_LENGTH, USN2_NAME_OFFSET, USN2_NAME};
const name_layout k_v3 = {USN3_TIMESTAMP,   USN3_PARENT_REF,  USN3_USN, USN3_ATTRIBUTES,
                          USN3_NAME_LENGTH, USN3_NAME_OFFSET, USN3_NAME};

// One test serves versions 2 and 3, with the layout giving the offsets. Once the major version
// matches, the header test has ensured a length of at least 62 or 78, so the fixed fields read
// below lie inside the span.
bool named_record_valid(const byte* record, ulong64 available, ulong64 limit, uint32 major, const name_layout& l) {
  byte_span r;
  if (!record_span(record, available, r) || r.u16(USN_MAJOR) != major) return false;
  if (r.u64(l.time) == 0) return false;
  // The parent's sequence number may be 0; the record's own, tested next, may not.
  if (!below_limit(r, l.parent, limit) || sequence_of(r, l.parent) > USN_MAX_SEQUENCE) return false;
  const uint32 seq = sequence_of(r, USN_FILE_REF);
  if (!below_limit(r, USN_FILE_REF, limit) || seq == 0 || seq > USN_MAX_SEQUENCE) return false;
  if (r.u16(l.name_offset) != l.name || r.u64(l.usn) == 0) return false;
  if (r.u32(l.attributes) > USN_MAX_ATTRIBUTES) return false;
  // The name ends inside the record (a 32-bit sum: no wrap).
  return r.has(l.name, r.u16(l.name_length));
}

}  // namespace

bool usn_record_header_valid(const byte* record, ulong64 available) {
  // With fewer than 8 bytes the span is made empty, so the size test refuses the input before a
  // field is read.
  const byte_span h(record, available < USN_HEADER_SIZE ? 0u : uint32(USN_HEADER_SIZE));
  if (h.size() < USN_HEADER_SIZE) return false;
  const uint32 major = h.u16(USN_MAJOR);
  const uint32 length = h.u32(USN_LENGTH);
  const uint32 least = min_length(major);
  // The test for 0 is needed on its own: with an unknown version any length would pass the
  // comparison with least.
  return least != 0 && h.u16(USN_MINOR) == 0 && length <= USN_MAX_RECORD && length >= least;
}

bool usn_record_header_valid(const byte* record) { return usn_record_header_valid(record, USN_HEADER_SIZE); }

bool usn_record_v2_valid(const byte* record, ulong64 available, ulong64 limit) {
  return named_record_valid(record, available, limit, 2, k_v2);
}

bool usn_record_v3_valid(const byte* record, ulong64 available, ulong64 limit) {
  return named_record_valid(record, available, limit, 3, k_v3);
}

// Version 4 has its own test because its layout gives no time stamp, attributes or name to check.
bool usn_record_v4_valid(const byte* record, ulong64 available, ulong64 limit) {
  byte_span r;
  if (!record_span(record, available, r) || r.u16(USN_MAJOR) != 4) return false;
  const uint32 seq = sequence_of(r, USN_FILE_REF);
  if (!below_limit(r, USN_FILE_REF, limit) || seq == 0 || seq > USN_MAX_SEQUENCE) return false;
  return sequence_of(r, USN4_PARENT_REF) <= USN_MAX_SEQUENCE && r.u64(USN4_USN) != 0;
}

void usnjrnl_entry::clear() { *this = usnjrnl_entry(); }

usnjrnl_entry::usnjrnl_entry(const byte* record, ulong64 available, ulong64 tag, uint32 version) {
  const ulong64 limit = 0xFFFFFFFFull;
  bool ok = false;
  if (version == 2) ok = usn_record_v2_valid(record, available, limit);
  if (version == 3) ok = usn_record_v3_valid(record, available, limit);
  if (version == 4) ok = usn_record_v4_valid(record, available, limit);
  // The members still hold their default values here, so returning early is what leaves a refused
  // record's entry cleared.
  if (!ok) return;
  // The length needs no second check: the test that passed has already held it against available.
  const byte_span r(record, byte_span(record, USN_HEADER_SIZE).u32(USN_LENGTH));
  m_valid = 1;
  m_tag = tag;
  m_file_reference = r.u64(USN_FILE_REF);
  // The time stamp, security id, attributes and name keep their defaults for version 4.
  if (version == 4) {
    m_parent_reference = r.u64(USN4_PARENT_REF);
    m_usn = r.u64(USN4_USN);
    m_reason = r.u32(USN4_REASON);
    m_source_info = r.u32(USN4_SOURCE_INFO);
    return;
  }
  const bool v2 = version == 2;
  m_parent_reference = r.u64(v2 ? USN2_PARENT_REF : USN3_PARENT_REF);
  m_usn = r.u64(v2 ? USN2_USN : USN3_USN);
  m_timestamp = r.u64(v2 ? USN2_TIMESTAMP : USN3_TIMESTAMP);
  m_reason = r.u32(v2 ? USN2_REASON : USN3_REASON);
  m_source_info = r.u32(v2 ? USN2_SOURCE_INFO : USN3_SOURCE_INFO);
  m_security_id = r.u32(v2 ? USN2_SECURITY_ID : USN3_SECURITY_ID);
  m_file_attributes = r.u32(v2 ? USN2_ATTRIBUTES : USN3_ATTRIBUTES);
  // The stored length is in bytes: 24 gives 12 characters, and an odd last byte is dropped. A
  // length of 600 gives 300, which is cut to 255.
  ulong64 chars = r.u16(v2 ? USN2_NAME_LENGTH : USN3_NAME_LENGTH) / 2;
  if (chars > USN_MAX_NAME_CHARS) chars = USN_MAX_NAME_CHARS;
  std::vector<ushort16> units;
  if (chars && r.utf16_units(v2 ? USN2_NAME : USN3_NAME, chars, units))
    utf16_to_wide(units.data(), m_name, int(2 * chars));
}

std::ostream& usn_record_number_format(std::ostream& out, const byte* record, ulong64 available, uint32 width,
                                       ulong64 /*value*/, bool force, uint32 /*unused*/) {
  if ((force || width > 7) && record && usn_record_header_valid(record, available)) {
    out.fill('0');
    out.setf(std::ios::hex, std::ios::basefield);
    out.setf(std::ios::right, std::ios::adjustfield);
  }
  // Only the base is replaced here. The zero fill and right alignment set above stay on the
  // caller's stream after the return.
  out.setf(std::ios::dec, std::ios::basefield);
  return out;
}
