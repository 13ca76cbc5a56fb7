// Fuzzes the directory-listing engine on one MFT record (the input, up to
// 8 KiB): the items add_entry_items makes of it under any folder and under
// the root, with and without index streams and a path filter, then every
// writer over them, at the last level and before it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ntfs/name_folder.h"
#include "report/dir_listing.h"
#include "report/dir_listing_output.h"
#include "tests/support/memory_volume.h"
#include "util/null_streams.h"
#include "util/path_filters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > 0x2000) return 0;
  // Exactly the record's bytes: a read past them leaves the allocation.
  const byte_array record(data, data + size);
  static memory_volume volume;
  static dolvern_opts* opts = [] {
    auto* o = new dolvern_opts;
    std::string filter = "*.txt|*a*";
    parse_filter_list(o->m_filters, filter);
    return o;
  }();
  static null_out_stream null_out;

  for (int round = 0; round < 4; ++round) {
    opts->m_items.clear();
    // Names of any folder, then those of the root (the seeds' folder).
    const name_folder folder = round < 2 ? name_folder() : name_folder::of_reference(5);
    add_entry_items(&volume, record, 7, folder, round & 1 ? L"\\d\\" : L"\\d", opts->m_items, round & 1, round & 2,
                    round == 3 ? opts : nullptr);
    for (bool last : {false, true}) {
      opts->m_last_level = last;
      listing_set subdirs;
      write_dir_xml(null_out, subdirs, *opts, L"\\d", 7);
      write_dir_csv(null_out, subdirs, *opts, L"\\d", 7);
      write_dir_paths(null_out, subdirs, *opts, L"\\d", 7);
      write_dir_default(null_out, subdirs, *opts, L"\\d", 7, true);
      for (const listing_item& item : opts->m_items) {
        print_si_times(item, null_out);
        print_fn_times(item, null_out);
      }
    }
  }
  return 0;
}
