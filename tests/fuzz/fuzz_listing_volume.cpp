// Fuzzes the directory listings on a whole crafted volume (the kit's
// comp512.img with the input written over its boot sector, records, root
// index block, $Bitmap and $SDS; see kit_volume.h): the listing from the
// root without a depth limit in each format, the window's folder expansion
// and the child sets of the root, and the INDX analysis of the root in
// chunks and in one piece.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "report/dir_listing.h"
#include "tests/fuzz/kit_volume.h"
#include "util/null_streams.h"
#include "walk/indx_analysis.h"
#include "walk/mft_entries_ctx.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  kit_volume::init(argc, argv, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<CNtfs> volume = kit_volume::open_input(data, size);
  if (!volume) return 0;
  null_out_stream out;
  for (int format = 0; format < 4; ++format) {
    dolvern_opts opts;
    opts.m_output = &out;
    opts.m_xml = format == 0;
    opts.m_csv = format == 1;
    opts.m_path_list = format == 2;
    opts.m_include_streams = 1;
    opts.m_depth = -1;
    opts.m_start_path = L"\\";
    opts.m_start_entry = 5;
    run_listing(opts, volume.get());
  }
  indx_valid_map valid;
  indx_slack_map slack;
  volume->collect_index_entries(valid, slack, 5, true);
  std::set<ulong64> children;
  volume->read_directory(5, children, true);
  for (bool hexdump : {false, true}) {
    mft_entries_ctx ctx(volume.get(), false);
    ctx.m_hexdump = hexdump;
    indx_time_map times;
    indx_unique_map unique;
    byte_array alloc, root;
    collect_dir_index_entries(alloc, root, times, unique, ctx, 5, 1, true);
  }
  return 0;
}
