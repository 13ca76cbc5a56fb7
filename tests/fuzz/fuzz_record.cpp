// Fuzzes the record layer: header checks, fix-ups, the attribute walks, the
// parse into INODE_STATS and the flat attribute records. The input is taken
// as one MFT record (its first 1024 or 4096 bytes).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "util/le_bytes.h"
#include "ntfs/ntfs.h"
#include "tests/support/memory_volume.h"

namespace {}  // namespace

// Return values go unchecked, so a run fails only by a crash or a sanitizer report. The raw-byte
// checks come first, then the parse, then the attribute walks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The whole input is the record, 8 to 8192 bytes, so its length fits the int32 casts below.
  if (size < 8 || size > 0x2000) return 0;
  std::vector<byte> rec(data, data + size);
  const uint32 n = uint32(rec.size());
  is_valid_file_record(rec.data(), n);
  mft_record_size_from_usa(rec.data(), n);
  record_kind_of(rec.data(), n);
  uint32 sector;
  torn_sector(rec.data(), n, sector);
  ulong64 self;
  get_record_self_number(self, rec.data(), int32(n));
  int32 kind;
  // Fix-ups rewrite the buffer in place; a fresh copy lets each variant start from the raw input.
  std::vector<byte> copy = rec;
  apply_record_fixups(kind, copy.data(), int32(n), 512);
  copy = rec;
  apply_fixups_512(copy.data(), int32(n));
  copy = rec;
  if (protect_record(copy.data(), n)) restore_sector_tails(copy.data(), n);
  // This one works on rec itself, so every later step reads the bytes it leaves.
  restore_sector_tails(rec.data(), n);
  sector_tails_match(rec.data(), n);

  // Built once and shared by all later inputs in the process.
  static memory_volume volume;
  INODE_STATS st;
  volume.parse_file_record(rec.data(), st, 7, false, n);
  st.assign_run_vcns();
  std::set<std::wstring> names;
  ulong64 parent;
  collect_stream_names(rec.data(), n, names, parent);
  std::vector<attrib_info> infos;
  for (attribute_iter it(rec.data(), n); it.valid(); it.next()) {
    const attribute_view& v = it.view();
    attrib_info info;
    parse_attribute_info(info, 7, 7, it.cursor(), v.m_length);
    infos.push_back(info);
    ulong64 stored;
    attribute_stored_size(v.m_bytes, stored);
  }
  const byte* cursor = nullptr;
  std::vector<ushort16> i30 = {'$', 'I', '3', '0'};
  find_named_attribute(rec.data(), 0x90, cursor, i30, n);
  // The step to the next attribute starts from the cursor the search has just set.
  if (find_attribute(rec.data(), 0x80, cursor, n)) next_attribute(rec.data(), cursor, n);
  std::vector<run_extent> extents;
  unnamed_data_extents(infos, extents);
  return 0;
}
