// Fuzzes the entry parser: the input is record 1 of a small exported $MFT
// held in memory, whose record 0 has a resident attribute list naming
// itself and record 1. Both entries are parsed (values kept or not,
// extension attributes under either owner), then the head of every resident
// stream is read. An input shorter than a record is a short last record.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fileio/fileio.h"
#include "tests/walk/entry_records.h"
#include "walk/mft_entry_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > 0x1000) return 0;
  static const byte_array base = [] {
    std::vector<byte> r = crafted::file_record();
    std::vector<byte> list;
    for (const auto& e : {entry_records::list_entry(0x30, 0, 1, 2), entry_records::list_entry(0x30, 1, 1, 3),
                          entry_records::list_entry(0x80, 1, 1, 4), entry_records::list_entry(0x20, 1, 1, 5),
                          entry_records::list_entry(0x80, 0, 1, 6)})
      list.insert(list.end(), e.begin(), e.end());
    crafted::add_attribute(r, entry_records::with_id(crafted::resident(0x20, list), 1));
    crafted::add_attribute(
        r, entry_records::with_id(crafted::resident(0x30, entry_records::file_name_under("base.txt", 5)), 2));
    return byte_array(r.begin(), r.end());
  }();
  byte_array mft = base;
  mft.insert(mft.end(), data, data + size);

  const byte flags = data[size - 1];
  mft_entries_ctx ctx;
  ctx.m_mft_fileio = new uni::fileio(mft, false);
  ctx.m_include_zone_info = flags & 2;
  ctx.m_skip_unkept_attrs = flags & 4;
  ctx.m_skip_index_attrs = flags & 8;
  ctx.m_future_time = (flags & 16) ? 132670080000000000ull : 0;
  for (ulong64 entry : {1ull, 0ull}) {
    for (bool keep : {true, false}) {
      mft_entry_info info;
      if (!info.parse(ctx, entry, keep)) continue;
      for (auto& kv : info.m_streams) {
        if (kv.second.raw.size() > 8 && kv.second.raw[8] == 0) read_stream_head(kv.second, nullptr, 0, 64);
      }
      pick_file_name(info.m_file_names, entry);
      pick_file_name(info.m_file_names, ANY_ENTRY);
    }
  }
  std::wstring name;
  std::set<ulong64> parents;
  uint32 header_flags;
  ushort16 sequence;
  read_entry_name_info(name, parents, header_flags, sequence, 1, ctx);
  return 0;
}
