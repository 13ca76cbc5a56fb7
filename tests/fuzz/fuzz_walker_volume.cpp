// Fuzzes the walker on a whole crafted volume (the kit's comp512.img with
// the input written over its boot sector, records, root index block,
// $Bitmap and $SDS; see kit_volume.h): the walk over every entry with each
// output, the range walks of the filters and the record report, and the
// walk over free clusters, as brimlock32 runs them. The input's first byte
// chooses the walk (a walk costs a tenth of a second: its first read of the
// $MFT is 4 MiB), the rest is the volume's.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "report/entry_walks.h"
#include "tests/fuzz/kit_volume.h"
#include "util/null_streams.h"
#include "walk/engine_options.h"
#include "walk/mft_entries_ctx.h"

namespace {

// The option words of each walk, after "-image <copy> -quiet".
const std::vector<std::vector<std::string>> k_walks = {
    {"-csv", "-action_include_ownersid", "-action_include_header"},
    {"-bodyfile"},
    {"-csvl2t"},
    {"-csvperpath"},
    {"-filepath_only"},
    {"-csv", "-md5", "-sha1"},
    {"-csv", "-filter_deleted_files"},
    {"-find_mft", "-mftstart", "0", "-mftrange", "24"},
    {"-csv", "-filter_unalloc_clusters"},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  kit_volume::init(argc, argv, int(k_walks.size()));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || !kit_volume::write(data + 1, size - 1)) return 0;
  const std::vector<std::string>& words = k_walks[data[0] % k_walks.size()];
  mft_entries_ctx ctx;
  std::vector<std::string> list = {"brimlock32", "-image", kit_volume::path(), "-quiet"};
  list.insert(list.end(), words.begin(), words.end());
  if (run_from_command_line(ctx, list, std::string(), std::string(), std::string()) != 0) return 0;
  null_out_stream out;
  if (ctx.m_filter_unalloc_clusters)
    walk_unallocated_entries(out, ctx);
  else if (ctx.m_filter_deleted || ctx.m_find_mft)
    walk_inode_range(out, ctx);
  else
    walk_all_entries(out, ctx);
  return 0;
}
