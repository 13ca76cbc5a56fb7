// Expanding a folder of 100,000 files in the directory tree, as the window
// does it and in the structures it keeps: the folder's index entries, every
// child's record and items, the toolkit's tree items under the folder's item
// and their sort. Measured: how much the process's resident size grows for
// each entry (less the bytes of the names' own text) and the time against
// `fls` of the same folder in the same run. The toolkit's items need no
// display: the tree list is never created on a screen. Fails above 300
// bytes an entry, above a quarter of fls's time, or when the items differ
// in number from fls's names.
#include <fx.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "bench/big_folder.h"
#include "fileio/text_conversions.h"
#include "gui/tree_items.h"
#include "gui/tree_record_item.h"
#include "ntfs/dir_tree.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"

using namespace FX;

namespace {

const double k_bytes_limit = 300;
const double k_time_limit = 0.25;  // of fls's time

// The process's resident size in bytes (0 when it cannot be read).
double resident_bytes() {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen("/proc/self/statm", "r"), std::fclose);
  long pages = 0, resident = 0;
  if (!f || std::fscanf(f.get(), "%ld %ld", &pages, &resident) != 2) return 0;
  return double(resident) * double(sysconf(_SC_PAGESIZE));
}

FXint sort_items(const FXTreeItem* a, const FXTreeItem* b) { return tree_item_after(a, b) ? 1 : 0; }

}  // namespace

int main() {
  std::unique_ptr<CNtfs> v;
  ulong64 dir = 0, dir_ref = 0;
  if (!open_big_folder(v, dir, dir_ref)) return 1;

  // fls first (it also warms the page cache for both).
  const std::string folder = std::to_string(dir);
  run_tool({"fls", k_big_folder_image, folder}, true, true);
  const timed_run fls = run_timed({"fls", k_big_folder_image, folder}, std::string());
  if (fls.status != 0) {
    std::fprintf(stderr, "err: fls failed\n");
    return 1;
  }

  // The window's tree list, never shown; the folder's item as the root
  // folder's listing hangs it.
  FXApp app("nesk-bench", "nesk");
  FXMainWindow* window = new FXMainWindow(&app, "bench");
  FXTreeList* tree = new FXTreeList(window, nullptr, 0, TREELIST_NORMAL);
  tree->setSortFunc(sort_items);
  file_entry_info* folder_record = new file_entry_info;
  if (!read_tree_entry(*v, dir, v->folder_of(5), *folder_record)) {
    std::fprintf(stderr, "err: no record for d000\n");
    return 1;
  }
  FXTreeItem* folder_item = tree->appendItem(nullptr, "d000", nullptr, nullptr, folder_record);
  const tree_icon_set icons;

  const double before = resident_bytes();
  const auto t0 = std::chrono::steady_clock::now();
  size_t items = 0;
  {
    indx_valid_map valid;
    indx_slack_map slack;
    std::vector<tree_item_data> gathered;
    ulong64 current = 0, total = 0;
    if (!v->collect_index_entries(valid, slack, dir_ref, false) ||
        !gather_directory_items(gathered, *v, dir, valid, current, total)) {
      std::fprintf(stderr, "err: the folder could not be gathered\n");
      return 1;
    }
    // As the window does: the index entries go, and their pages, before
    // the items take theirs.
    valid.clear();
    slack.clear();
    release_free_pages();
    insert_tree_items(*tree, folder_item, gathered, icons, FALSE);
    tree->sortChildItems(folder_item);
  }
  const double seconds = seconds_since(t0);
  const double grown = resident_bytes() - before;
  double names_text = 0;
  for (FXTreeItem* item = folder_item->getFirst(); item; item = item->getNext()) {
    ++items;
    if (const tree_record_item* compact = dynamic_cast<const tree_record_item*>(item))
      names_text += compact->m_fields.name_length;
  }
  const double per_entry = items ? (grown - names_text) / double(items) : 0;

  std::printf("expand a folder of %zu items: %.3f s, resident size +%.1f MiB (names' text %.1f MiB)\n", items, seconds,
              grown / 1048576.0, names_text / 1048576.0);
  std::printf("fls of the folder: %.3f s, peak resident size %.1f MiB\n", fls.seconds, fls.peak_mb);
  std::printf("resident size an entry: %.0f B (at most %.0f B/entry beyond the names' text)\n", per_entry,
              k_bytes_limit);
  note_bound("expanded folder of 100,000: resident size an entry beyond names", formatted_text("%.0f B", per_entry),
             "at most 300 B", per_entry <= k_bytes_limit);
  note_bound("expanding a folder of 100,000 files / fls of it",
             formatted_text("%.3g", fls.seconds > 0 ? seconds / fls.seconds : 0.0), "at most 0.25",
             seconds <= k_time_limit * fls.seconds);
  int rc = 0;
  if (items != size_t(k_big_folder_files)) {
    std::fprintf(stderr, "err: %zu items for %ld files\n", items, k_big_folder_files);
    rc = 1;
  }
  if (per_entry > k_bytes_limit) {
    std::fprintf(stderr, "err: %.0f B an entry beyond the names' text, above %.0f B\n", per_entry, k_bytes_limit);
    rc = 1;
  }
  if (seconds > k_time_limit * fls.seconds) {
    std::fprintf(stderr, "err: expanding took %.3f s, above a quarter of fls's %.3f s\n", seconds, fls.seconds);
    rc = 1;
  }
  delete window;
  return rc;
}
