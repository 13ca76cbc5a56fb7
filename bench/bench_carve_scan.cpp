// Carving FILE records off the walker bench's volume of about 1,000,000
// files (scan_volume_records over the whole image with the store's
// defaults: directories kept), next to `cat IMG > /dev/null` over the same
// image in the same run; prints both times, the ratio and the peak
// resident memory.
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/bench_run.h"
#include "disk/raw_disk_io.h"
#include "walk/carved_record.h"

namespace {

const char* const k_image = NESK_BENCH_IMAGES "/mft_scan_1m.img";

bool carve_pass(size_t& records, size_t& dirs) {
  RAW_DISK_IO reader{std::string(k_image)};
  if (!reader.m_opened) return false;
  _inode_collection store;
  store.m_reader = &reader;
  store.m_scan_end = reader.get_disk_size();
  bool ok = scan_volume_records(store, nullptr, nullptr, nullptr);
  store.m_reader = nullptr;
  records = store.m_records.size();
  dirs = store.m_dirs.size();
  return ok;
}

}  // namespace

int main() {
  if (!ensure_big_volume(NESK_MAKE_BIG_VOLUME, k_image, 1000000)) {
    std::printf("cannot build the volume\n");
    return 1;
  }
  size_t records = 0, dirs = 0;
  double t_carve = 1e30, t_cat = 1e30;
  for (int i = 0; i < 3; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if (run_tool({"cat", k_image}, true, false) != 0) {
      std::printf("cat failed\n");
      return 1;
    }
    t_cat = std::min(t_cat, seconds_since(t0));
    t0 = std::chrono::steady_clock::now();
    if (!carve_pass(records, dirs)) {
      std::printf("the scan found no directory\n");
      return 1;
    }
    t_carve = std::min(t_carve, seconds_since(t0));
  }
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  std::printf("records %zu, directories %zu\n", records, dirs);
  std::printf("%-34s %8.3f s\n", "scan_volume_records", t_carve);
  std::printf("%-34s %8.3f s\n", "cat IMG > /dev/null", t_cat);
  std::printf("%-34s %8.2f (goal >= 0.50)\n", "speed ratio cat / scan", t_cat / t_carve);
  note_bound("cat IMG time / scan_volume_records time", formatted_text("%.3g", t_cat / t_carve), "at least 0.50",
             t_cat / t_carve >= 0.5);
  std::printf("%-34s %8.1f MiB\n", "peak RSS", ru.ru_maxrss / 1024.0);
  return 0;
}
