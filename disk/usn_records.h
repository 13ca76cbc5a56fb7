// Change-journal records ($UsnJrnl:$J) in their versions 2, 3 and 4: the
// validity tests and a summary entry built from any of them.
#pragma once

#include <iosfwd>
#include <string>

#include "util/jx_types.h"

// Field offsets of the three record versions.
enum usn_record_field : uint32 {
  USN_LENGTH = 0,
  USN_MAJOR = 4,
  USN_MINOR = 6,
  USN_FILE_REF = 8,
  // Version 2.
  USN2_PARENT_REF = 16,
  USN2_USN = 24,
  USN2_TIMESTAMP = 32,
  USN2_REASON = 40,
  USN2_SOURCE_INFO = 44,
  USN2_SECURITY_ID = 48,
  USN2_ATTRIBUTES = 52,
  USN2_NAME_LENGTH = 56,
  USN2_NAME_OFFSET = 58,
  USN2_NAME = 60,
  // Version 3 (16-byte references).
  USN3_PARENT_REF = 24,
  USN3_USN = 40,
  USN3_TIMESTAMP = 48,
  USN3_REASON = 56,
  USN3_SOURCE_INFO = 60,
  USN3_SECURITY_ID = 64,
  USN3_ATTRIBUTES = 68,
  USN3_NAME_LENGTH = 72,
  USN3_NAME_OFFSET = 74,
  USN3_NAME = 76,
  // Version 4.
  USN4_PARENT_REF = 24,
  USN4_USN = 40,
  USN4_REASON = 48,
  USN4_SOURCE_INFO = 52,
  USN4_MIN_LENGTH = 64,
};

enum : uint32 {
  USN_MAX_RECORD = 4096,
  USN_HEADER_SIZE = 8,
  USN_MAX_SEQUENCE = 0xF000,
  USN_MAX_ATTRIBUTES = 0x500000,
  // Longest name taken from a record (the longest NTFS name).
  USN_MAX_NAME_CHARS = 255,
};

// Major version 2, 3 or 4, minor 0, a length of at most 4096 and at least
// the version's fixed part (62, 78, 64). false for fewer than 8 bytes.
bool usn_record_header_valid(const byte* record, ulong64 available);
// The same for a caller that guarantees the 8 header bytes.
bool usn_record_header_valid(const byte* record);

// Record tests: the header, a length within the bytes available, references
// whose entry numbers lie below the limit and whose sequence numbers are
// sane, a non-zero update sequence number and, for versions 2 and 3, a time
// stamp, the fixed name offset and a name that ends inside the record.
bool usn_record_v2_valid(const byte* record, ulong64 available, ulong64 limit);
bool usn_record_v3_valid(const byte* record, ulong64 available, ulong64 limit);
bool usn_record_v4_valid(const byte* record, ulong64 available, ulong64 limit);

// A summary of one record of any version.
struct usnjrnl_entry {
  byte m_valid = 0;
  ulong64 m_file_reference = 0;
  ulong64 m_parent_reference = 0;
  ulong64 m_usn = 0;
  ulong64 m_timestamp = 0;
  uint32 m_reason = 0;
  uint32 m_source_info = 0;
  uint32 m_security_id = 0;
  uint32 m_file_attributes = 0;
  std::wstring m_name;
  ulong64 m_tag = 0;

  usnjrnl_entry() = default;
  // From a record of the given version (2, 3 or 4), tested with the entry
  // limit 0xFFFFFFFF; a record that fails (or another version) leaves the
  // entry cleared, its tag included.
  usnjrnl_entry(const byte* record, ulong64 available, ulong64 tag, uint32 version);
  void clear();
};

// With force or a width above 7, and a record with a valid header: zero
// fill, hexadecimal and right alignment; then decimal in every case.
// Writes nothing.
std::ostream& usn_record_number_format(std::ostream& out, const byte* record, ulong64 available, uint32 width,
                                       ulong64 value, bool force, uint32 unused);
