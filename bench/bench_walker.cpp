// The walker program over a 2 GiB volume of a million files in 1,000 folders:
// `brimlock32 -image IMG -bodyfile -outfile OUT` (and -csv, -csvl2t and
// -csvperpath) beside `fls -r -m /` of the same volume in the same run. After one run of the walker that is not
// timed (both tools then read a volume the system holds in memory), the two
// run in turn five times and each one's best time counts: on a shared
// machine a run is only ever slowed by others' work. Fails when an output
// takes more than its share of fls's time (0.12 for the bodyfile, 0.25 for
// the others), when its peak resident size passes 64 MB, when a walk of a
// fresh volume of about a hundred records takes more than 20 ms, or when a
// sample of fls's rows (files: path, inode, size and times) differs from
// ours.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_run.h"

namespace {

const long k_files = 1000000;
const char* const k_image = NESK_BENCH_IMAGES "/walker_1m.img";

}  // namespace

int main() {
  if (!ensure_big_volume(NESK_MAKE_BIG_VOLUME, k_image, k_files, "2048", "1000")) {
    std::fprintf(stderr, "err: cannot build %s\n", k_image);
    return 1;
  }
  const std::string ours = std::string(NESK_BENCH_IMAGES) + "/walker.body";
  const std::string theirs = std::string(NESK_BENCH_IMAGES) + "/fls.body";
  const std::vector<std::string> peer = {"fls", "-r", "-m", "/", k_image};
  // Each output of the walker beside fls, in turn, best of five each; the
  // bodyfile's rows are kept for the comparison below.
  const struct {
    const char* option;
    double most;  // of fls's time
  } formats[] = {{"-bodyfile", 0.12}, {"-csv", 0.25}, {"-csvl2t", 0.25}, {"-csvperpath", 0.25}};
  bool slow = false;
  int walker_rc = 0, fls_rc = 0;
  for (const auto& format : formats) {
    const std::string out = std::string(NESK_BENCH_IMAGES) + "/walker" + format.option + ".out";
    const std::vector<std::string> walker = {NESK_WALKER, "-image", k_image, format.option, "-outfile", out, "-quiet"};
    unlink(out.c_str());
    run_timed(walker, std::string());
    std::vector<timed_run> ours_runs, their_runs;
    double peak_mb = 0;
    for (int i = 0; i < 5; ++i) {
      unlink(out.c_str());
      ours_runs.push_back(run_timed(walker, std::string()));
      their_runs.push_back(run_timed(peer, theirs));
      walker_rc = std::max(walker_rc, ours_runs.back().status == 0 ? 0 : 1);
      fls_rc = std::max(fls_rc, their_runs.back().status == 0 ? 0 : 1);
      peak_mb = std::max(peak_mb, ours_runs.back().peak_mb);
    }
    const double walker_seconds = best_seconds(ours_runs);
    const double fls_seconds = best_seconds(their_runs);
    const double ratio = fls_seconds > 0 ? walker_seconds / fls_seconds : 0;
    std::printf("brimlock32 %s: %.3f s (best of %s), peak RSS %.1f MB\n", format.option, walker_seconds,
                all_seconds(ours_runs).c_str(), peak_mb);
    std::printf("fls -r -m /: %.3f s (best of %s); ratio %.3f of fls, at most %.2f\n", fls_seconds,
                all_seconds(their_runs).c_str(), ratio, format.most);
    if (ratio > format.most || peak_mb > 64) slow = true;
    note_bound(std::string("brimlock32 ") + format.option + " / fls -r -m /", formatted_text("%.3g", ratio),
               formatted_text("at most %.2f", format.most), ratio <= format.most);
    note_bound(std::string("brimlock32 ") + format.option + " peak resident size", formatted_text("%.1f MB", peak_mb),
               "at most 64 MB", peak_mb <= 64);
    if (std::string(format.option) == "-bodyfile") rename(out.c_str(), ours.c_str());
    unlink(out.c_str());
  }
  if (walker_rc != 0 || fls_rc != 0) {
    std::fprintf(stderr, "err: walker or fls failed\n");
    return 1;
  }

  // A small volume (a fresh one of about a hundred records) to a bodyfile:
  // what the walk costs when there is next to nothing to walk.
  const std::string small = std::string(NESK_BENCH_IMAGES) + "/walker_small.img";
  { std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(small.c_str(), "wb"), std::fclose); }
  if (truncate(small.c_str(), 16 << 20) != 0 || run_tool({"mkntfs", "-F", "-Q", "-q", small}, true, true) != 0) {
    std::fprintf(stderr, "err: cannot make %s\n", small.c_str());
    return 1;
  }
  const std::vector<std::string> small_walk = {NESK_WALKER, "-image", small, "-bodyfile", "-quiet"};
  run_timed(small_walk, std::string());
  std::vector<timed_run> small_runs;
  for (int i = 0; i < 5; ++i) small_runs.push_back(run_timed(small_walk, std::string()));
  const double small_seconds = best_seconds(small_runs);
  std::printf("brimlock32 -bodyfile of a fresh 16 MiB volume: %.1f ms (best of %s s), at most 20 ms\n",
              small_seconds * 1000, all_seconds(small_runs).c_str());
  if (small_seconds > 0.020) slow = true;
  note_bound("brimlock32 -bodyfile of a fresh 16 MiB volume", formatted_text("%.1f ms", small_seconds * 1000),
             "at most 20 ms", small_seconds <= 0.020);
  unlink(small.c_str());

  // Every 997th row of fls (the allocated files, not the $FILE_NAME
  // copies) is among ours: path, inode, size and the four times of our row
  // of standard-information times.
  std::map<std::string, std::string> wanted;  // inode to fls's fields
  std::ifstream fls(theirs);
  std::string line;
  size_t n = 0;
  while (std::getline(fls, line)) {
    if (++n % 997) continue;
    const std::vector<std::string> f = split_fields(line, '|');
    if (f.size() != 11 || f[1].find("(deleted") != std::string::npos ||
        f[1].find("$OrphanFiles") != std::string::npos || f[1].find(" ($FILE_NAME)") != std::string::npos ||
        f[3].compare(0, 2, "r/") != 0)
      continue;
    wanted[f[2].substr(0, f[2].find('-'))] = f[1] + "|" + f[6] + "|" + f[7] + "|" + f[8] + "|" + f[9] + "|" + f[10];
  }
  std::ifstream in(ours);
  size_t rows = 0, sampled = wanted.size(), missing = 0;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = split_fields(line, '|');
    if (f.size() != 11) continue;
    ++rows;
    const auto it = wanted.find(f[2]);
    if (it == wanted.end() || f[1].find("SI ") == std::string::npos) continue;
    // "[root]\dir\name (notes)" as "/dir/name".
    std::string path = f[1].substr(0, f[1].rfind(" ("));
    if (path.rfind("[root]\\", 0) == 0) path = path.substr(6);
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::string got = path + "|" + f[6] + "|" + f[7] + "|" + f[8] + "|" + f[9] + "|" + f[10];
    if (got != it->second)
      std::fprintf(stderr, "err: row %s, fls has %s\n", got.c_str(), it->second.c_str());
    else
      wanted.erase(it);
  }
  missing = wanted.size();
  std::printf("%zu rows; %zu sampled fls rows, %zu missing or different\n", rows, sampled, missing);
  if (rows < size_t(k_files) || missing || slow) {
    std::fprintf(stderr, "err: rows missing or different, an output over its share of fls's time, or 64 MB reached\n");
    return 1;
  }
  return 0;
}
