// MFT file records and the update-sequence protection of multi-sector
// structures (FILE, INDX, BAAD, RCRD): header checks, fix-ups on read,
// re-protection on write, the 8-byte MFT reference and bitmap bits.
//
// The update-sequence stride is the NTFS block of 512 bytes whatever the
// sector size: a 4096-byte record carries 9 array entries also on a volume
// of 4096-byte sectors.
//
// Two FILE header layouts are accepted. The current one (NTFS 3.1) keeps the
// record's own number at 0x2C and the update-sequence array at 48. The older
// one (NTFS 3.0, still found on upgraded volumes) has no record-number field
// and starts the array at 42; such a record's number is its position.
#pragma once

#include "util/jx_types.h"

enum : uint32 {
  MFT_USA_STRIDE = 512,
  MFT_HEADER_USA_OFFSET = 48,
  MFT_HEADER_USA_OFFSET_V30 = 42,
  // Bytes of the FILE header the record checks read.
  MFT_HEADER_SIZE = 48,
  // The first attribute starts at or below this offset.
  MFT_FIRST_ATTR_MAX = 72,
  // Most array entries a FILE record has (4096 bytes in 512-byte strides).
  MFT_USA_COUNT_MAX = 9,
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

// "FILE", update-sequence count at most 9, first attribute at or below 72,
// and either the current layout (array at 48) or the 3.0 layout: array at
// 42 whose entries protect exactly the record's allocated size (count - 1
// strides of 512 bytes, count at least 2), the first attribute after the
// array and aligned to 8. false below 48 readable bytes.
bool is_valid_file_record(const byte* record, uint32 length);
// The same on a buffer known to hold a whole header (48 bytes).
bool is_valid_file_record(const byte* record);
// (count x 512) - 512 for a valid header, else 0.
uint32 mft_record_size_from_usa(const byte* record, uint32 length);
// The same on a buffer known to hold a whole header (48 bytes).
uint32 mft_record_size_from_usa(const byte* record);
// The record's own number (u32 at 0x2C); false for the 3.0 layout, which has
// no such field, and below 48 readable bytes.
bool get_record_self_number(ulong64& number, const byte* record, int32 length);

// Restores the sector tails of a multi-sector structure from its
// update-sequence array: entries 1 .. min(count - 1, length / 512). The
// array must lie inside the record and may not cover more strides than the
// record holds; the tails are not compared with the sequence number.
// Returns false (record untouched) when the array is out of bounds.
bool restore_sector_tails(byte* record, uint32 length);
// true when every covered stride ends with the update-sequence number.
bool sector_tails_match(const byte* record, uint32 length);
// The first covered stride (counting from 0) whose tail does not hold the
// update-sequence number: true and sector set when there is one; false when
// all match, nothing is protected or the array is out of bounds.
bool torn_sector(const byte* record, uint32 length, uint32& sector);

// Kind of a multi-sector structure by its signature and header: FILE with a
// valid header (is_valid_file_record), INDX with any header, and BAAD (a
// record a disk check marked bad; the rest of its header is the record's)
// when its update-sequence array starts inside the 64-byte header area and
// has at most 10 entries. RECORD_KIND_NONE for anything else.
int32 record_kind_of(const byte* record, uint32 length);

// What the bytes a slot of the $MFT gives are, by the one rule of which
// bytes are a record: a FILE record whose header fits the bytes
// (is_valid_file_record) and whose update sequence applies (it protects
// count - 1 strides of 512 bytes, at least one and no more than the record
// holds, and every one of them ends with the update-sequence number, or
// with the bytes the array saves for it once restored before: none was
// torn), its tails then restored in place; a record a multi-sector write left
// unfinished ("BAAD"); or no record at all (zeros, another signature, a
// header that does not fit, an update sequence that fails).
enum class slot_content { record, baad, none };
slot_content read_slot_content(byte* bytes, uint32 length);

bool apply_record_fixups(int32& kind, byte* record, int32 length, int32 sector_size);
// apply_record_fixups takes record as a FILE record: a valid header
// (is_valid_file_record) of at least 1024 bytes whose array fits them.
// Read only; the header fields do not change with the fix-ups.
bool fixable_file_record(const byte* record, uint32 length);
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
