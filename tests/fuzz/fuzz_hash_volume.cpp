// Fuzzes the walker's stream digests and copies on a whole crafted volume
// (the kit's comp512.img with the input written over its boot sector,
// records, root index block, $Bitmap and $SDS; see kit_volume.h): the hash
// file and the default CSV with digests over every entry, a range and the
// free clusters, raw and sparse-skipping reads, and the copy-out of the
// entries of a filter, as brimlock32 runs them. The input's first byte
// chooses the run, the rest is the volume's. Every stream size the input
// claims must cost no more than what its runs map.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "report/entry_walks.h"
#include "tests/fuzz/kit_volume.h"
#include "util/null_streams.h"
#include "walk/engine_options.h"
#include "walk/mft_entries_ctx.h"

namespace {

// The folder copies go to, emptied after each input.
std::string g_copies;

// The option words of each run, after "-image <copy> -quiet".
std::vector<std::vector<std::string>> runs() {
  return {
      {"-hashfile", "md5"},
      {"-hashfile", "md5,sha1,sha256"},
      {"-csv", "-md5", "-sha256"},
      {"-hashfile", "sha1", "-skip_sparse_clusters"},
      {"-hashfile", "md5", "-raw"},
      {"-hashfile", "md5", "-mftstart", "60", "-mftrange", "12"},
      {"-hashfile", "md5", "-filter_unalloc_clusters"},
      {"-filter_inode", "6,9,64,65,66,67,68,69,70", "-action_copy_files", g_copies, "-all"},
  };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const char* tmp = std::getenv("TMPDIR");
  g_copies = std::string(tmp && *tmp ? tmp : "/tmp") + "/nesk_fuzz_copies_XXXXXX";
  if (!mkdtemp(&g_copies[0])) kit_volume::fail("no folder for the copies can be made");
  std::atexit([] { std::filesystem::remove_all(g_copies); });
  kit_volume::init(argc, argv, int(runs().size()));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<std::vector<std::string>> k_runs = runs();
  if (size == 0 || !kit_volume::write(data + 1, size - 1)) return 0;
  const std::vector<std::string>& words = k_runs[data[0] % k_runs.size()];
  mft_entries_ctx ctx;
  std::vector<std::string> list = {"brimlock32", "-image", kit_volume::path(), "-quiet"};
  list.insert(list.end(), words.begin(), words.end());
  if (run_from_command_line(ctx, list, std::string(), std::string(), std::string()) == 0) {
    null_out_stream out;
    if (ctx.m_filter_unalloc_clusters)
      walk_unallocated_entries(out, ctx);
    else if (!ctx.m_filter_inodes.empty())
      walk_inode_list(out, ctx);
    else
      walk_all_entries(out, ctx);
  }
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(g_copies, ignored))
    std::filesystem::remove_all(entry.path(), ignored);
  return 0;
}
