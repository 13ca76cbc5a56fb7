// Edits of a fixed-up MFT record for the crafted-image tests: mapping pairs
// encoded from runs, the runs and sizes of a non-resident attribute
// replaced, and a non-resident attribute added. The attributes after an
// edited one move with it; the record's used size follows.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "util/byte_array.h"
#include "util/le_bytes.h"

namespace record_edits {

// count clusters from lcn, or count sparse clusters.
struct run {
  ulong64 count;
  ulong64 lcn;
  bool sparse;
};
inline run at_lcn(ulong64 count, ulong64 lcn) { return run{count, lcn, false}; }
inline run sparse(ulong64 count) { return run{count, 0, true}; }

// The bytes of v as a little-endian signed number of the fewest bytes.
inline std::vector<byte> signed_bytes(long64 v) {
  std::vector<byte> out;
  do {
    out.push_back(byte(v & 0xFF));
    v >>= 8;
  } while (!((v == 0 && !(out.back() & 0x80)) || (v == -1 && (out.back() & 0x80))));
  return out;
}

inline std::vector<byte> mapping_pairs(const std::vector<run>& runs) {
  std::vector<byte> out;
  long64 previous = 0;
  for (const run& r : runs) {
    const std::vector<byte> length = signed_bytes(long64(r.count));
    std::vector<byte> offset;
    if (!r.sparse) {
      offset = signed_bytes(long64(r.lcn) - previous);
      previous = long64(r.lcn);
    }
    out.push_back(byte(offset.size() << 4 | length.size()));
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), offset.begin(), offset.end());
  }
  out.push_back(0);
  return out;
}

// Attribute header fields.
enum : uint32 {
  A_LENGTH = 4,
  A_NAME_UNITS = 9,
  A_NAME_OFFSET = 10,
  A_ID = 14,
  A_LAST_VCN = 0x18,
  A_PAIRS = 0x20,
  A_ALLOCATED = 0x28,
  A_DATA = 0x30,
  A_INITIALIZED = 0x38,
};

// Offset of the first attribute of type named name (ASCII; empty: unnamed)
// in rec, 0 when there is none.
inline size_t find_attribute(const byte_array& rec, uint32 type, const std::string& name = "") {
  for (size_t at = le16_at(&rec[0x14]); at + 16 <= rec.size();) {
    const uint32 t = le32_at(&rec[at]), length = le32_at(&rec[at + A_LENGTH]);
    if (t == 0xFFFFFFFFu || length == 0) break;
    std::string n;
    for (uint32 i = 0; i < rec[at + A_NAME_UNITS]; ++i) n += char(rec[at + le16_at(&rec[at + A_NAME_OFFSET]) + 2 * i]);
    if (t == type && n == name) return at;
    at += length;
  }
  return 0;
}

// Gives the attribute at `at` the length bytes (8-byte aligned), moving the
// attributes after it; false when the record has no room.
inline bool resize_attribute(byte_array& rec, size_t at, uint32 length) {
  length = (length + 7) & ~7u;
  const uint32 old = le32_at(&rec[at + A_LENGTH]), used = le32_at(&rec[0x18]);
  if (ulong64(used) - old + length > le32_at(&rec[0x1C])) return false;
  std::memmove(&rec[at + length], &rec[at + old], used - (at + old));
  if (length > old) std::memset(&rec[at + old], 0, length - old);
  put_le32(&rec[at + A_LENGTH], length);
  put_le32(&rec[0x18], used - old + length);
  return true;
}

// The non-resident attribute at `at` maps runs and claims data_size bytes
// (its last VCN and allocated size follow the runs' clusters).
inline bool set_runs(byte_array& rec, size_t at, const std::vector<run>& runs, uint32 cluster, ulong64 data_size) {
  const std::vector<byte> pairs = mapping_pairs(runs);
  const uint32 pairs_at = le16_at(&rec[at + A_PAIRS]);
  if (!resize_attribute(rec, at, uint32(pairs_at + pairs.size()))) return false;
  std::memcpy(&rec[at + pairs_at], pairs.data(), pairs.size());
  ulong64 clusters = 0;
  for (const run& r : runs) clusters += r.count;
  put_le64(&rec[at + A_LAST_VCN], clusters - 1);
  put_le64(&rec[at + A_ALLOCATED], clusters * cluster);
  put_le64(&rec[at + A_DATA], data_size);
  put_le64(&rec[at + A_INITIALIZED], data_size);
  return true;
}

// Adds a non-resident attribute of type named name before the end marker.
inline bool add_nonresident(byte_array& rec, uint32 type, const std::string& name, const std::vector<run>& runs,
                            uint32 cluster, ulong64 data_size) {
  const uint32 used = le32_at(&rec[0x18]), at = used - 8;
  const uint32 pairs_at = uint32(0x40 + ((name.size() * 2 + 7) & ~size_t(7)));
  if (ulong64(used) + pairs_at > le32_at(&rec[0x1C])) return false;
  std::memset(&rec[at], 0, pairs_at);
  put_le32(&rec[at], type);
  put_le32(&rec[at + A_LENGTH], pairs_at);
  rec[at + 8] = 1;
  rec[at + A_NAME_UNITS] = byte(name.size());
  put_le16(&rec[at + A_NAME_OFFSET], 0x40);
  const uint32 id = le16_at(&rec[0x28]);
  put_le16(&rec[at + A_ID], id);
  put_le16(&rec[0x28], id + 1);
  put_le16(&rec[at + A_PAIRS], pairs_at);
  for (size_t i = 0; i < name.size(); ++i) put_le16(&rec[at + 0x40 + 2 * i], byte(name[i]));
  put_le32(&rec[at + pairs_at], 0xFFFFFFFFu);
  put_le32(&rec[0x18], at + pairs_at + 8);
  return set_runs(rec, at, runs, cluster, data_size);
}

}  // namespace record_edits
