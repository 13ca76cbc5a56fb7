// Fuzzes record carving: the input is a run of 1024-byte MFT records; the
// first is parsed as a carved record over a reader serving the whole input
// (so the extension records its attribute list names are read from it,
// record numbers wrapped at the input's length), as
// a mapping-pairs attribute, by the quick record reader, and the input is
// carved for FAT directory entries.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "disk/boot_records.h"
#include "disk/fat_records.h"
#include "tests/walk/memory_reader.h"
#include "util/le_bytes.h"
#include "walk/carved_record.h"

namespace {
// Serves any offset from the input, wrapped around at its length in whole
// records, so every record number an attribute list names reaches a record.
class wrapping_reader : public memory_reader {
 public:
  wrapping_reader() : memory_reader({}) {}
  bool read_at(void* buf, uint32& len, ulong64 offset, bool runs) override {
    ulong64 n = m_bytes.size() / 1024;
    if (n) offset = (offset / 1024 % n) * 1024 + offset % 1024;
    return memory_reader::read_at(buf, len, offset, runs);
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32 rs = 1024;
  if (size < 48 || size > 0x8000) return 0;
  static wrapping_reader* reader = new wrapping_reader();
  reader->m_bytes.assign(data, data + size);
  reader->m_size = ~0ull;

  if (size >= rs) {
    std::unique_ptr<byte[]> rec(new byte[rs]);
    std::memcpy(rec.get(), data, rs);
    carved_record r;
    r.m_parse_mode = 0x7F;
    r.m_wanted_stream = "b";
    r.parse(rec.get(), rs, reader, 0, rs, false);
    carve_mft_map map;
    run_extent run;
    run.set(0, 0, 8, 0, 0);
    map.m_runs.push_back(run);
    map.m_cluster_size = 4096;
    std::memcpy(rec.get(), data, rs);
    carved_record r2;
    r2.m_parse_mode = CARVE_REBUILD_MODE;
    r2.parse(rec.get(), rs, reader, 0, rs, false, &map);
  }

  std::unique_ptr<byte[]> exact(new byte[size]);
  std::memcpy(exact.get(), data, size);
  std::vector<run_extent> runs;
  decode_carved_runs(exact.get(), uint32(size), runs);

  std::string name;
  ulong64 parent;
  const byte* value;
  uint32 value_len;
  byte si[72];
  std::memcpy(exact.get(), data, size);
  if (record_quick_info(name, parent, value, value_len, si, exact.get(), uint32(size), true) && value_len) {
    volatile byte sink = value[value_len - 1];
    (void)sink;
  }

  FAT32_BOOT boot;
  put_le16(&boot.m_bytes[11], 512);
  boot.m_bytes[13] = 8;
  put_le16(&boot.m_bytes[14], 32);
  put_le32(&boot.m_bytes[32], 100000);
  std::vector<fat_dir_entry> entries;
  std::vector<ulong64> offsets;
  carve_fat_dir_entries(entries, offsets, boot, data, uint32(size), true, 0, ~0ull, false, 0);
  return 0;
}
