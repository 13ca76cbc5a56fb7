// MFT file records and the update-sequence protection of multi-sector
// structures (FILE, INDX, BAAD, RCRD): header checks, fix-ups on read,
// re-protection on write, the 8-byte MFT reference and bitmap bits.
//
// The update-sequence stride is the NTFS block of 512 bytes whatever the
// sector size: a 4096-byte record carries 9 array entries also on a volume
// of 4096-byte sectors.
#pragma once

#include "util/jx_types.h"

enum : uint32 {
  MFT_USA_STRIDE = 512,
  MFT_HEADER_USA_OFFSET = 48,
  MFT_RECORD_MIN = 256,
  MFT_RECORD_MAX = 65536,
  // FILE record header fields.
  MFT_REC_USA_OFF = 0x04,
  MFT_REC_USA_COUNT = 0x06,
  MFT_REC_LSN = 0x08,
  MFT_REC_SEQUENCE = 0x10,
  MFT_REC_LINKS = 0x12,
  MFT_REC_FIRST_ATTR = 0x14,
  MFT_REC_FLAGS = 0x16,
  MFT_REC_USED = 0x18,
  MFT_REC_ALLOCATED = 0x1C,
  MFT_REC_BASE = 0x20,
  MFT_REC_NEXT_ID = 0x28,
  MFT_REC_SELF = 0x2C,
  MFT_REC_FLAG_IN_USE = 0x0001,
  MFT_REC_FLAG_DIRECTORY = 0x0002,
};

// Kinds of multi-sector structure found by apply_record_fixups.
enum : int32 { RECORD_KIND_NONE = 0, RECORD_KIND_FILE = 1, RECORD_KIND_INDX = 2, RECORD_KIND_BAAD = 3 };

// The MFT reference in its on-disk form.
struct mft_ref {
  uint32 m_low = 0;     // bits 0-31 of the entry number
  ushort16 m_high = 0;  // bits 32-47 of the entry number
  ushort16 m_sequence = 0;

  void set(ulong64 value);
  ulong64 value() const { return ulong64(m_low) | ulong64(m_high) << 32 | ulong64(m_sequence) << 48; }
  ulong64 entry() const { return ulong64(m_low) | ulong64(m_high) << 32; }
  // The eight on-disk bytes.
  void to_bytes(byte out[8]) const;
  void from_bytes(const byte in[8]);
};

void split_reference_fields(ushort16& top12, ushort16& mid4, ulong64& low48, uint32 low_word, uint32 high_word);

// "FILE", update-sequence offset 48, count at most 9, first attribute below
// 73. Needs at least 48 readable bytes (the caller's buffer is a record).
bool is_valid_file_record(const byte* record);
// The same with an explicit readable length (false below 48 bytes).
bool is_valid_file_record(const byte* record, uint32 length);
// (count x 512) - 512 for a valid header, else 0.
uint32 mft_record_size_from_usa(const byte* record);
bool get_record_self_number(ulong64& number, const byte* record, int32 length);

// Restores the sector tails of a multi-sector structure from its
// update-sequence array: entries 1 .. min(count - 1, length / 512). The
// array must lie inside the record and may not cover more strides than the
// record holds; the tails are not compared with the sequence number.
// Returns false (record untouched) when the array is out of bounds.
bool restore_sector_tails(byte* record, uint32 length);
// true when every covered stride ends with the update-sequence number.
bool sector_tails_match(const byte* record, uint32 length);

bool apply_record_fixups(int32& kind, byte* record, int32 length, int32 sector_size);
bool apply_fixups_512(byte* record, int32 length);

// Re-protects a structure for writing: increments the update-sequence number
// (wrapping, skipping 0), saves each stride's tail into the array and stamps
// the number there. The length must be exactly (count - 1) x 512. Records
// with count 0 or 1 are left as they are (true).
bool protect_record(byte* record, uint32 length);
// "FILE" (valid header), "INDX", "RCRD" or "RCRS".
bool is_protected_signature(const byte* record, uint32 length);

bool test_bitmap_bit(const byte* bitmap, uint32 length, ulong64 bit);
ulong64 last_set_bit(const byte* bitmap, uint32 length);
