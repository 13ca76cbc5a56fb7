/*
 * Checks FILE headers and moves multi-sector structures between their protected on-disk form and
 * the form in which their bytes can be read. Restoring, comparing and re-protecting tails go
 * through usa_bounds, which locates the update-sequence array and rejects one that leaves the
 * record. The apply and slot readers first classify the header, then check that the protected
 * strides fit, and only then write the saved tails back in place. protect_record does the reverse
 * before a write, so it expects a record whose tails are already restored.
 */
#include "ntfs/mft_record.h"

#include <cstring>

#include "util/byte_span.h"
#include "util/le_bytes.h"

void mft_ref::set(ulong64 value) {
  m_low = uint32(value);
  m_high = ushort16(value >> 32);
  m_sequence = ushort16(value >> 48);
}

void mft_ref::to_bytes(byte out[8]) const {
  put_le32(out, m_low);
  put_le16(out + 4, m_high);
  put_le16(out + 6, m_sequence);
}

void mft_ref::from_bytes(const byte in[8]) {
  m_low = le32_at(in);
  m_high = le16_at(in + 4);
  m_sequence = le16_at(in + 6);
}

// Cuts the 64-bit reference at bits 48 and 52. For low_word 2 and high_word 0x00350001, low48 is
// 0x100000002, mid4 is 5 and top12 is 3.
void split_reference_fields(ushort16& top12, ushort16& mid4, ulong64& low48, uint32 low_word, uint32 high_word) {
  ulong64 v = ulong64(high_word) << 32 | low_word;
  low48 = v & 0xFFFFFFFFFFFFull;
  mid4 = ushort16((v >> 48) & 0xF);
  top12 = ushort16(v >> 52);
}

bool is_valid_file_record(const byte* r, uint32 length) {
  const byte_span h(r, length);
  if (!h.has(0, MFT_HEADER_SIZE) || !h.matches(0, "FILE", 4)) return false;
  const uint32 usa = h.u16(MFT_REC_USA_OFF), count = h.u16(MFT_REC_USA_COUNT), first = h.u16(MFT_REC_FIRST_ATTR);
  if (count > MFT_USA_COUNT_MAX || first > MFT_FIRST_ATTR_MAX) return false;
  // The current layout passes without its count being compared with the record's size, so code
  // that touches the tails has to bound the array itself.
  if (usa == MFT_HEADER_USA_OFFSET) return true;
  if (usa != MFT_HEADER_USA_OFFSET_V30 || count < 2) return false;
  // With count 3 the allocated size must be 1024, and the first attribute must lie at 42 + 6 = 48
  // or later on a multiple of 8.
  return (count - 1) * MFT_USA_STRIDE == h.u32(MFT_REC_ALLOCATED) && first >= usa + 2 * count && first % 8 == 0;
}

bool is_valid_file_record(const byte* r) { return is_valid_file_record(r, MFT_HEADER_SIZE); }

uint32 mft_record_size_from_usa(const byte* r, uint32 length) {
  if (!is_valid_file_record(r, length)) return 0;
  const uint32 count = byte_span(r, length).u16(MFT_REC_USA_COUNT);
  // Count 3 gives 1024 and count 1 gives 0. Count 0 is handled apart because the unsigned
  // subtraction would wrap.
  return count == 0 ? 0 : count * MFT_USA_STRIDE - MFT_USA_STRIDE;
}

uint32 mft_record_size_from_usa(const byte* r) { return mft_record_size_from_usa(r, MFT_HEADER_SIZE); }

bool get_record_self_number(ulong64& number, const byte* r, int32 length) {
  // A negative length would turn into a huge size_t and defeat the bounds check below.
  if (length < 0) return false;
  const byte_span h(r, size_t(length));
  if (!h.has(0, MFT_HEADER_SIZE) || h.u16(MFT_REC_USA_OFF) != MFT_HEADER_USA_OFFSET) return false;
  number = h.u32(MFT_REC_SELF);
  return true;
}

namespace {

// Array offset and count when the array lies inside the record and covers no
// more strides than the record has; count 0 or 1 is "nothing protected".
bool usa_bounds(const byte* r, uint32 length, uint32& off, uint32& count) {
  const byte_span h(r, length);
  if (!h.has(0, 8)) return false;
  off = h.u16(MFT_REC_USA_OFF);
  count = h.u16(MFT_REC_USA_COUNT);
  // off has not been checked on this path, so callers test count before they use it.
  if (count < 2) return true;
  // The array may not overlap the first 8 bytes, which hold the signature and its own offset and
  // count. Each entry takes 2 bytes: offset 48 with count 3 occupies bytes 48 to 53.
  if (off < 8 || ulong64(off) + 2ull * count > length) return false;
  return true;
}

// The array covers no more strides than length holds and lies inside it;
// count 0 or 1 protects nothing.
bool fixups_fit(const byte* r, uint32 length) {
  uint32 off, count;
  if (!usa_bounds(r, length, off, count)) return false;
  return count < 2 || ulong64(count - 1) * MFT_USA_STRIDE <= length;
}

}  // namespace

bool restore_sector_tails(byte* r, uint32 length) {
  uint32 off, count;
  if (!usa_bounds(r, length, off, count)) return false;
  if (count < 2) return true;
  uint32 strides = length / MFT_USA_STRIDE;
  // Entry 0 is the sequence number, so saved tails start at entry 1. In a 1024-byte record with
  // count 3, entry 1 goes to bytes 510-511 and entry 2 to 1022-1023.
  for (uint32 i = 1; i < count && i <= strides; ++i) {
    byte* tail = r + i * MFT_USA_STRIDE - 2;
    tail[0] = r[off + 2 * i];
    tail[1] = r[off + 2 * i + 1];
  }
  return true;
}

bool torn_sector(const byte* r, uint32 length, uint32& sector) {
  uint32 off, count;
  if (!usa_bounds(r, length, off, count) || count < 2) return false;
  const uint32 strides = length / MFT_USA_STRIDE;
  for (uint32 i = 1; i < count && i <= strides; ++i) {
    const byte* tail = r + i * MFT_USA_STRIDE - 2;
    if (tail[0] != r[off] || tail[1] != r[off + 1]) {
      sector = i - 1;
      return true;
    }
  }
  return false;
}

bool sector_tails_match(const byte* r, uint32 length) {
  uint32 off, count, sector;
  // torn_sector also answers false for an array out of bounds, so that case is ruled out first and
  // not taken for a match.
  if (!usa_bounds(r, length, off, count)) return false;
  return !torn_sector(r, length, sector);
}

int32 record_kind_of(const byte* r, uint32 length) {
  const byte_span h(r, length);
  if (is_valid_file_record(r, length)) return RECORD_KIND_FILE;
  if (!h.has(0, 8)) return RECORD_KIND_NONE;
  if (h.matches(0, "INDX", 4)) return RECORD_KIND_INDX;
  if (h.matches(0, "BAAD", 4) && h.u16(MFT_REC_USA_OFF) <= 64 && h.u16(MFT_REC_USA_COUNT) <= 10)
    return RECORD_KIND_BAAD;
  return RECORD_KIND_NONE;
}

slot_content read_slot_content(byte* r, uint32 length) {
  const byte_span h(r, length);
  // A BAAD slot is reported before any fix-up, so its bytes stay as they were read.
  if (h.matches(0, "BAAD", 4)) return slot_content::baad;
  if (!is_valid_file_record(r, length)) return slot_content::none;
  uint32 off, count;
  // The array protects at least one stride and no more than the record
  // holds.
  if (!usa_bounds(r, length, off, count) || count < 2 || ulong64(count - 1) * MFT_USA_STRIDE > length)
    return slot_content::none;
  // No stride is torn: each ends with the update-sequence number, or with
  // the bytes the array saved for it when its tail was restored before
  // (the same bytes read again where they lie).
  for (uint32 i = 1; i < count; ++i) {
    const byte* tail = r + i * MFT_USA_STRIDE - 2;
    const bool stamped = tail[0] == r[off] && tail[1] == r[off + 1];
    const bool restored = tail[0] == r[off + 2 * i] && tail[1] == r[off + 2 * i + 1];
    if (!stamped && !restored) return slot_content::none;
  }
  // Tails are written only after every stride has passed, so a slot judged none is left unchanged.
  return restore_sector_tails(r, length) ? slot_content::record : slot_content::none;
}

// kind is set even when the result is false, so a caller can still tell a BAAD or INDX record
// whose fix-ups do not apply. The sector size plays no part because the stride is fixed.
bool apply_record_fixups(int32& kind, byte* r, int32 length, int32 /*sector_size*/) {
  kind = RECORD_KIND_NONE;
  if (!r || length < 1024) return false;
  const byte_span h(r, size_t(length));
  kind = record_kind_of(r, uint32(length));
  if (kind == RECORD_KIND_NONE) {
    // A BAAD record whose array lies outside the header area keeps its kind.
    if (h.matches(0, "BAAD", 4)) kind = RECORD_KIND_BAAD;
    return false;
  }
  // fixups_fit comes first because restore_sector_tails alone would stop at the last stride the
  // length holds and still return true.
  return fixups_fit(r, uint32(length)) && restore_sector_tails(r, uint32(length));
}

bool fixable_file_record(const byte* r, uint32 length) {
  return r && length >= 1024 && is_valid_file_record(r, length) && fixups_fit(r, length);
}

bool apply_fixups_512(byte* r, int32 length) {
  if (!r || length <= 0 || !is_valid_file_record(r, uint32(length))) return false;
  const byte_span h(r, size_t(length));
  const uint32 count = h.u16(MFT_REC_USA_COUNT);
  // At most 8 entries, or 7 strides, are accepted here, so a record with 9 entries is refused
  // although its header is valid.
  if (h.u16(MFT_REC_USA_OFF) > MFT_HEADER_USA_OFFSET || count > 8) return false;
  if (count < 2) return true;
  if (ulong64(length) < ulong64(count - 1) * 512) return false;
  return restore_sector_tails(r, uint32(length));
}

bool is_protected_signature(const byte* r, uint32 length) {
  const byte_span h(r, length);
  if (!h.has(0, 8)) return false;
  return is_valid_file_record(r, length) || h.matches(0, "INDX", 4) || h.matches(0, "RCRD", 4) ||
         h.matches(0, "RCRS", 4);
}

bool protect_record(byte* r, uint32 length) {
  uint32 off, count;
  if (!usa_bounds(r, length, off, count)) return false;
  if (count < 2) return true;
  if (ulong64(count - 1) * MFT_USA_STRIDE != length) return false;
  // The sum is kept in 32 bits, so 0xFFFF becomes 0x10000, whose low 16 bits are 0, and the number
  // restarts at 1.
  uint32 usn = le16_at(r + off) + 1u;
  if ((usn & 0xFFFF) == 0) usn = 1;  // 0 is never a valid update-sequence number
  put_le16(r + off, usn);
  for (uint32 i = 1; i < count; ++i) {
    byte* tail = r + i * MFT_USA_STRIDE - 2;
    // The tail must be saved before the stamp overwrites it. Protecting twice without a restore
    // between would save the old stamp as data and lose the real bytes.
    r[off + 2 * i] = tail[0];
    r[off + 2 * i + 1] = tail[1];
    put_le16(tail, usn);
  }
  return true;
}

bool test_bitmap_bit(const byte* bitmap, uint32 length, ulong64 bit) {
  if (!bitmap || bit / 8 >= length) return false;
  // Bits count from the low end of each byte: bit 10 is bit 2 of byte 1.
  return (bitmap[bit / 8] >> (bit % 8)) & 1;
}

// Scans backwards from the last byte. If byte 600 is the last non-zero one and holds 0x05, the
// result is 600 * 8 + 2 = 4802. A result of 0 can mean bit 0, no set bit, or a bitmap that is
// absent or under 512 bytes.
ulong64 last_set_bit(const byte* bitmap, uint32 length) {
  if (!bitmap || length < 512) return 0;
  for (uint32 i = length; i-- > 0;) {
    if (!bitmap[i]) continue;
    for (int b = 7; b >= 0; --b)
      if ((bitmap[i] >> b) & 1) return ulong64(i) * 8 + uint32(b);
  }
  return 0;
}
