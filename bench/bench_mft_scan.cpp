// Reading and parsing every MFT record of a volume of about 1,000,000 files
// with the sequential record reader, next to `ils -e` listing every entry
// of the same image, and the old path of one read per record for
// reference. The volume is built once (make_big_volume) and kept in the
// bench build folder.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/mft_scan.h"
#include "bench/bench_run.h"
#include "ntfs/ntfs.h"

namespace {

const long k_files = 1000000;
const char* const k_image = NESK_BENCH_IMAGES "/mft_scan_1m.img";

struct pass_result {
  ulong64 records = 0;
  ulong64 in_use = 0;
  ulong64 unreadable = 0;
};

// Every record through the sequential reader, each FILE record parsed.
bool scan_pass(CNtfs& v, pass_result& r) {
  INODE_STATS stats;
  r = pass_result();
  return scan_mft_records(v, 0, ~0ull, [&](const mft_slot& slot) {
    ++r.records;
    if (slot.kind == MFT_SLOT_UNREADABLE) ++r.unreadable;
    if (slot.kind != MFT_SLOT_FILE) return true;
    if (slot.bytes.u16(MFT_REC_FLAGS) & MFT_REC_FLAG_IN_USE) ++r.in_use;
    v.parse_file_record(slot.bytes.data(), stats, slot.entry, false, uint32(slot.bytes.size()));
    return true;
  });
}

// The old path: one read per record, then the parse.
void single_record_pass(CNtfs& v, pass_result& r) {
  INODE_STATS stats;
  std::vector<byte> buf(v.record_buffer_size());
  r = pass_result();
  for (ulong64 e = 0; e < v.get_record_count(); ++e) {
    byte* p = buf.data();
    ulong64 pos;
    uint32 len = uint32(buf.size());
    ++r.records;
    if (!v.read_file_record(e, p, pos, len, false)) continue;
    if (le16_at(p + MFT_REC_FLAGS) & MFT_REC_FLAG_IN_USE) ++r.in_use;
    v.parse_file_record(p, stats, e, false, len);
  }
}

template <typename F>
double best_of(int runs, F f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if (!f()) return -1;
    best = std::min(best, seconds_since(t0));
  }
  return best;
}

}  // namespace

int main() {
  if (!ensure_big_volume(NESK_MAKE_BIG_VOLUME, k_image, k_files)) {
    std::printf("cannot build the volume\n");
    return 1;
  }
  CNtfs* opened = nullptr;
  if (!open_ntfs_from_source(utf8_to_wide(k_image), 0, opened)) {
    std::printf("cannot open %s\n", k_image);
    return 1;
  }
  std::unique_ptr<CNtfs> v(opened);
  pass_result scan;
  scan_pass(*v, scan);  // warms the page cache for both readers
  const double t_scan = best_of(3, [&] { return scan_pass(*v, scan); });
  const double t_ils = best_of(3, [&] { return run_tool({"ils", "-e", k_image}, true, false) == 0; });
  pass_result single;
  const double t_single = best_of(1, [&] {
    single_record_pass(*v, single);
    return true;
  });
  std::printf("records %llu (%llu in use, %llu unreadable), %u bytes each\n", (unsigned long long)scan.records,
              (unsigned long long)scan.in_use, (unsigned long long)scan.unreadable, v->m_bytes_per_record);
  if (single.in_use != scan.in_use)
    std::printf("the two paths disagree: %llu in use\n", (unsigned long long)single.in_use);
  std::printf("%-34s %8.3f s\n", "scan + parse (1 MiB chunks)", t_scan);
  if (t_ils > 0) {
    std::printf("%-34s %8.3f s\n", "ils -e", t_ils);
    std::printf("%-34s %8.2f (goal <= 0.50)\n", "ratio scan / ils -e", t_scan / t_ils);
  } else {
    std::printf("ils -e failed\n");
  }
  note_bound("scan + parse of every record / ils -e", t_ils > 0 ? formatted_text("%.3g", t_scan / t_ils) : "ils failed",
             "at most 0.50", t_ils > 0 && t_scan / t_ils <= 0.5);
  std::printf("%-34s %8.3f s", "read_file_record + parse", t_single);
  if (t_ils > 0) std::printf("  (%.2f x ils -e)", t_single / t_ils);
  std::printf("\n");
  return 0;
}
