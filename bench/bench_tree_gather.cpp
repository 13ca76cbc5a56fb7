// Gathering the tree items of a folder of 100,000 files (what the window
// does when such a folder is expanded, widgets aside): its index entries and
// every child's record and items, against `fls` of the same folder in the
// same run. Fails when the items differ in number from fls's names or the
// gathering takes more than twice as long as fls.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "bench/big_folder.h"
#include "fileio/text_conversions.h"
#include "gui/tree_items.h"
#include "ntfs/dir_tree.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"

int main() {
  std::unique_ptr<CNtfs> v;
  ulong64 dir = 0, dir_ref = 0;
  if (!open_big_folder(v, dir, dir_ref)) return 1;

  // fls first (it also warms the page cache for both).
  const std::string folder = std::to_string(dir);
  run_tool({"fls", k_big_folder_image, folder}, true, true);
  auto t_fls = std::chrono::steady_clock::now();
  if (run_tool({"fls", k_big_folder_image, folder}, true, true) != 0) {
    std::fprintf(stderr, "err: fls failed\n");
    return 1;
  }
  const double fls_seconds = seconds_since(t_fls);

  double best = 1e30;
  size_t items = 0;
  for (int run = 0; run < 3; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    indx_valid_map valid;
    indx_slack_map slack;
    std::vector<tree_item_data> gathered;
    ulong64 current = 0, total = 0;
    if (!v->collect_index_entries(valid, slack, dir_ref, false) ||
        !gather_directory_items(gathered, *v, dir, valid, current, total)) {
      std::fprintf(stderr, "err: the folder could not be gathered\n");
      return 1;
    }
    best = std::min(best, seconds_since(t0));
    items = gathered.size();
  }
  std::printf("gather the tree items of a folder: %zu items in %.3f s\n", items, best);
  std::printf("fls of the folder: %.3f s (limit: 2 x fls = %.3f s)\n", fls_seconds, 2 * fls_seconds);
  note_bound("tree items of a folder of 100,000 files / fls of it",
             formatted_text("%.3g", fls_seconds > 0 ? best / fls_seconds : 0.0), "at most 2.00",
             best <= 2 * fls_seconds);
  int rc = 0;
  if (items != size_t(k_big_folder_files)) {
    std::fprintf(stderr, "err: %zu items for %ld files\n", items, k_big_folder_files);
    rc = 1;
  }
  if (best > 2 * fls_seconds) {
    std::fprintf(stderr, "err: gathering took %.3f s, above twice fls (%.3f s)\n", best, fls_seconds);
    rc = 1;
  }
  return rc;
}
