// Fuzzes the file-entry layer on one MFT record (the input's first 1024 or
// 4096 bytes): the entry fill, the name collection and choice, the name
// keys and the reparse target, on a volume without a source.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/name_folder.h"
#include "ntfs/ntfs.h"
#include "tests/support/memory_volume.h"
#include "util/le_bytes.h"

namespace {}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > 0x2000) return 0;
  // An exact-size copy: a read past the record leaves the allocation.
  std::vector<byte> rec(data, data + size);
  const uint32 n = uint32(rec.size());
  static memory_volume volume;

  file_entry_info info;
  fill_file_entry_from_record(volume, rec.data(), n, 7, info, name_folder());
  read_reparse_target(rec.data(), n, info);
  for (const filename_info& f : info.m_names) {
    filename_info copy;
    dir_entry e;
    e.m_wname = f.m_wname;
    filename_info::fill(e, copy, 132670080000000000ull);
  }

  dir_entry_map names;
  for (bool all : {false, true}) {
    collect_record_file_names(names, rec.data(), all, name_folder(), true, n);
    for (const auto& kv : names) {
      ulong64 parent, owner;
      parse_name_key(parent, owner, kv.first);
      collect_record_file_names(names, rec.data(), all, name_folder::of_reference(parent), false, n);
      collect_record_file_names(names, rec.data(), all, name_folder::of_record(parent, byte_span(rec.data(), n)), false,
                                n);
      filename_info fi;
      filename_info::fill(kv.second, fi, 0);
      is_long_name(kv.second.m_file_name);
      if (names.size() > 64) break;
    }
  }
  std::string name;
  std::set<ulong64> parents;
  const byte* chosen = nullptr;
  pick_record_name(rec.data(), name, parents, chosen, n);
  std::wstring wide;
  first_long_name(rec.data(), n, wide, parents);

  dir_entry_wmap wide_names;
  for (const auto& kv : names) wide_names.emplace(utf8_to_wide(kv.first), kv.second);
  pick_name_by_owner(wide_names, 7);
  pick_name_by_owner(wide_names, ANY_ENTRY);
  find_name_by_parent(wide_names, 5);

  std::vector<file_entry_info> items(3, info);
  items[1].m_first_name.clear();
  items[2].m_is_dir = 1;
  for (const auto& a : items)
    for (const auto& b : items) listing_entry_after(&a, &b);
  return 0;
}
