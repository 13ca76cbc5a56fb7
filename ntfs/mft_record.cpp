#include "ntfs/mft_record.h"

#include <cstring>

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

void split_reference_fields(ushort16& top12, ushort16& mid4, ulong64& low48, uint32 low_word, uint32 high_word) {
  ulong64 v = ulong64(high_word) << 32 | low_word;
  low48 = v & 0xFFFFFFFFFFFFull;
  mid4 = ushort16((v >> 48) & 0xF);
  top12 = ushort16(v >> 52);
}

bool is_valid_file_record(const byte* r, uint32 length) {
  if (!r || length < 48) return false;
  return std::memcmp(r, "FILE", 4) == 0 && le16_at(r + MFT_REC_USA_OFF) == MFT_HEADER_USA_OFFSET &&
         le16_at(r + MFT_REC_USA_COUNT) <= 9 && le16_at(r + MFT_REC_FIRST_ATTR) < 73;
}

bool is_valid_file_record(const byte* r) { return is_valid_file_record(r, 48); }

uint32 mft_record_size_from_usa(const byte* r) {
  if (!is_valid_file_record(r)) return 0;
  uint32 count = le16_at(r + MFT_REC_USA_COUNT);
  return count == 0 ? 0 : count * 512 - 512;
}

bool get_record_self_number(ulong64& number, const byte* r, int32 length) {
  if (!r || length < 48 || le16_at(r + MFT_REC_USA_OFF) != MFT_HEADER_USA_OFFSET) return false;
  number = le32_at(r + MFT_REC_SELF);
  return true;
}

namespace {

// Array offset and count when the array lies inside the record and covers no
// more strides than the record has; count 0 or 1 is "nothing protected".
bool usa_bounds(const byte* r, uint32 length, uint32& off, uint32& count) {
  if (!r || length < 8) return false;
  off = le16_at(r + 4);
  count = le16_at(r + 6);
  if (count < 2) return true;
  if (off < 8 || ulong64(off) + 2ull * count > length) return false;
  return true;
}

}  // namespace

bool restore_sector_tails(byte* r, uint32 length) {
  uint32 off, count;
  if (!usa_bounds(r, length, off, count)) return false;
  if (count < 2) return true;
  uint32 strides = length / MFT_USA_STRIDE;
  for (uint32 i = 1; i < count && i <= strides; ++i) {
    byte* tail = r + i * MFT_USA_STRIDE - 2;
    tail[0] = r[off + 2 * i];
    tail[1] = r[off + 2 * i + 1];
  }
  return true;
}

bool sector_tails_match(const byte* r, uint32 length) {
  uint32 off, count;
  if (!usa_bounds(r, length, off, count)) return false;
  if (count < 2) return true;
  uint32 strides = length / MFT_USA_STRIDE;
  for (uint32 i = 1; i < count && i <= strides; ++i) {
    const byte* tail = r + i * MFT_USA_STRIDE - 2;
    if (tail[0] != r[off] || tail[1] != r[off + 1]) return false;
  }
  return true;
}

bool apply_record_fixups(int32& kind, byte* r, int32 length, int32 /*sector_size*/) {
  kind = RECORD_KIND_NONE;
  if (!r || length < 1024) return false;
  if (is_valid_file_record(r, uint32(length))) {
    kind = RECORD_KIND_FILE;
  } else if (std::memcmp(r, "INDX", 4) == 0) {
    kind = RECORD_KIND_INDX;
  } else if (std::memcmp(r, "BAAD", 4) == 0) {
    kind = RECORD_KIND_BAAD;
    if (le16_at(r + 6) > 10) return false;
  } else {
    return false;
  }
  uint32 count = le16_at(r + 6);
  if (count < 2) return true;
  if (ulong64(count - 1) * MFT_USA_STRIDE > ulong64(length)) return false;
  return restore_sector_tails(r, uint32(length));
}

bool apply_fixups_512(byte* r, int32 length) {
  if (!r || length <= 0 || !is_valid_file_record(r, uint32(length))) return false;
  uint32 count = le16_at(r + 6);
  if (le16_at(r + 4) > 48 || count > 8) return false;
  if (count < 2) return true;
  if (ulong64(length) < ulong64(count - 1) * 512) return false;
  return restore_sector_tails(r, uint32(length));
}

bool is_protected_signature(const byte* r, uint32 length) {
  if (!r || length < 8) return false;
  return is_valid_file_record(r, length) || std::memcmp(r, "INDX", 4) == 0 || std::memcmp(r, "RCRD", 4) == 0 ||
         std::memcmp(r, "RCRS", 4) == 0;
}

bool protect_record(byte* r, uint32 length) {
  uint32 off, count;
  if (!usa_bounds(r, length, off, count)) return false;
  if (count < 2) return true;
  if (ulong64(count - 1) * MFT_USA_STRIDE != length) return false;
  uint32 usn = le16_at(r + off) + 1u;
  if ((usn & 0xFFFF) == 0) usn = 1;  // 0 is never a valid update-sequence number
  put_le16(r + off, usn);
  for (uint32 i = 1; i < count; ++i) {
    byte* tail = r + i * MFT_USA_STRIDE - 2;
    r[off + 2 * i] = tail[0];
    r[off + 2 * i + 1] = tail[1];
    put_le16(tail, usn);
  }
  return true;
}

bool test_bitmap_bit(const byte* bitmap, uint32 length, ulong64 bit) {
  if (!bitmap || bit / 8 >= length) return false;
  return (bitmap[bit / 8] >> (bit % 8)) & 1;
}

ulong64 last_set_bit(const byte* bitmap, uint32 length) {
  if (!bitmap || length < 512) return 0;
  for (uint32 i = length; i-- > 0;) {
    if (!bitmap[i]) continue;
    for (int b = 7; b >= 0; --b)
      if ((bitmap[i] >> b) & 1) return ulong64(i) * 8 + uint32(b);
  }
  return 0;
}
