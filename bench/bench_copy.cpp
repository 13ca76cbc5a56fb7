// Copies out of a volume: `brimlock32 -filter_dir '\data' -action_copy_files
// DIR` over 1,000 files of 256 KiB (changing bytes, no zeros), beside the
// walker's own `-action_hash md5` over the same files (the same bytes read
// and digested, none written) and `cp -r` of the folder from a read-only
// ntfs-3g mount whose cache was warmed first; five rounds of the three in
// turn, the median of the rounds' ratios counting (a round runs close
// together, so a machine slowed by others' work slows all three alike).
//
// Bounds: the copy at most 1.5 times the hash run, in processor time and in
// wall time (writing the bytes once more costs at most half again of reading
// and digesting them); at most the wall time of `cp -r` (whose processor
// time leaves out the mount's own); and fewer than 50 mmap calls for the
// whole copy run (strace -f -c). The copies must hold exactly the files' bytes.
//
// The volume is made once through an ntfs-3g mount and kept in images/.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_run.h"

namespace {

const std::string k_dir = NESK_BENCH_IMAGES;
const std::string k_work = NESK_BENCH_WORK;
const int k_files = 1000;
const size_t k_file_bytes = size_t(256) << 10;
const int k_rounds = 5;
const long k_most_mmaps = 50;

// The bytes of file i: changing words, none zero.
std::string file_bytes(int i) {
  std::string bytes(k_file_bytes, '\0');
  uint32_t x = 2654435761u * uint32_t(i + 1);
  for (size_t k = 0; k < bytes.size(); k += 4) {
    x = x * 1664525u + 1013904223u;
    const uint32_t w = x | 0x01010101u;
    std::memcpy(&bytes[k], &w, 4);
  }
  return bytes;
}

bool make_volume(const std::string& image, const std::string& at) {
  if (!fresh_volume(image, 400) || !mount_volume(image, at, "rw")) return false;
  const std::string folder = at + "/data";
  bool ok = mkdir(folder.c_str(), 0755) == 0;
  for (int i = 0; ok && i < k_files; ++i) {
    std::ofstream f(folder + formatted_text("/file_%04d.bin", i), std::ios::binary);
    const std::string bytes = file_bytes(i);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    ok = bool(f);
  }
  unmount(at);
  return ok;
}

// Every file's bytes below folder, sorted (their names aside).
bool files_below(const std::string& folder, std::vector<std::string>& contents) {
  contents.clear();
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file()) continue;
    std::ifstream f(it->path(), std::ios::binary);
    contents.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  std::sort(contents.begin(), contents.end());
  return !error;
}

// The calls of each system call strace -c counted into path: "mmap" etc.
long strace_calls(const std::string& path, const std::string& call) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    // % time, seconds, usecs/call, calls, [errors,] syscall
    if (f.size() >= 5 && f.back() == call) return std::strtol(f[3].c_str(), nullptr, 10);
  }
  return -1;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main() {
  const std::string image = k_dir + "/copy_1000.img", at = k_dir + "/copy_1000.mnt";
  struct stat st;
  if (stat(image.c_str(), &st) != 0) {
    std::printf("building %s (once)\n", image.c_str());
    if (!make_volume(image, at)) {
      unlink(image.c_str());
      std::fprintf(stderr, "err: cannot build %s\n", image.c_str());
      return 1;
    }
  }
  mkdir(k_work.c_str(), 0755);
  const std::string copies = k_work + "/copies", cp_copy = k_work + "/cp_copy";
  const std::string rows = k_work + "/rows.csv", hash_rows = k_work + "/hash_rows.csv";
  const std::string traced = k_work + "/strace.txt";
  const std::vector<std::string> walk = {NESK_WALKER, "-image",      image,   "-filter_dir",
                                         "\\data",    "-csvperpath", "-quiet"};
  std::vector<std::string> copy = walk, hash = walk;
  copy.insert(copy.end(), {"-action_copy_files", copies, "-outfile", rows});
  hash.insert(hash.end(), {"-action_hash", "md5", "-outfile", hash_rows});
  const std::vector<std::string> cp = {"cp", "-r", at + "/data", cp_copy};
  const auto clear = [&]() { run_tool({"rm", "-rf", copies, cp_copy, rows, hash_rows}, true, true); };

  if (!mount_volume(image, at, "ro")) {
    std::fprintf(stderr, "err: cannot mount %s\n", image.c_str());
    return 1;
  }
  // The mount's cache and the image's pages warmed, by one run of each.
  clear();
  bool ran = run_tool(cp, true, true) == 0 && run_tool(hash, true, true) == 0;
  std::vector<timed_run> copy_runs, hash_runs, cp_runs;
  std::vector<double> hash_cpu, hash_wall, cp_wall;
  for (int round = 0; ran && round < k_rounds; ++round) {
    clear();
    copy_runs.push_back(run_timed(copy, std::string()));
    hash_runs.push_back(run_timed(hash, std::string()));
    cp_runs.push_back(run_timed(cp, std::string()));
    ran = copy_runs.back().status == 0 && hash_runs.back().status == 0 && cp_runs.back().status == 0;
    if (!ran) break;
    hash_cpu.push_back(copy_runs.back().cpu_seconds / std::max(1e-6, hash_runs.back().cpu_seconds));
    hash_wall.push_back(copy_runs.back().seconds / std::max(1e-6, hash_runs.back().seconds));
    cp_wall.push_back(copy_runs.back().seconds / std::max(1e-6, cp_runs.back().seconds));
  }
  // The copies of the last round against cp's.
  std::vector<std::string> copied, by_cp;
  const bool compared = ran && files_below(copies, copied) && files_below(cp_copy, by_cp);
  const bool same = compared && copied.size() == size_t(k_files) && copied == by_cp;
  unmount(at);

  // The system calls of one more copy run.
  clear();
  const bool traced_ok = ran && run_tool({"strace", "-f", "-c", "-e", "trace=brk,mmap,munmap", "-o", traced,
                                          NESK_WALKER, "-image", image, "-filter_dir", "\\data", "-csvperpath",
                                          "-quiet", "-action_copy_files", copies, "-outfile", rows},
                                         true, true) == 0;
  const long mmaps = traced_ok ? strace_calls(traced, "mmap") : -1;
  const long munmaps = traced_ok ? strace_calls(traced, "munmap") : -1;
  const long brks = traced_ok ? strace_calls(traced, "brk") : -1;
  clear();

  if (!ran) {
    std::fprintf(stderr, "err: a run failed\n");
    note_bound("copy, 1,000 files of 256 KiB: the runs", "a run failed", "every run ends with 0", false);
    return 1;
  }
  const double cpu_ratio = median(hash_cpu), wall_ratio = median(hash_wall), cp_ratio = median(cp_wall);
  std::printf("copy: %.3f s (%s), cpu %.3f s; -action_hash md5: %.3f s (%s), cpu %.3f s; cp -r: %.3f s (%s)\n",
              best_seconds(copy_runs), all_seconds(copy_runs).c_str(), copy_runs.back().cpu_seconds,
              best_seconds(hash_runs), all_seconds(hash_runs).c_str(), hash_runs.back().cpu_seconds,
              best_seconds(cp_runs), all_seconds(cp_runs).c_str());
  std::printf("copy / hash: cpu %.3g, wall %.3g; copy / cp -r: wall %.3g; copy run: mmap %ld, munmap %ld, brk %ld\n",
              cpu_ratio, wall_ratio, cp_ratio, mmaps, munmaps, brks);
  const bool hash_met = cpu_ratio <= 1.5 && wall_ratio <= 1.5;
  note_bound("copy, 1,000 files of 256 KiB / -action_hash md5",
             formatted_text("cpu %.3g wall %.3g", cpu_ratio, wall_ratio), "cpu 1.5 wall 1.5", hash_met);
  note_bound("copy, 1,000 files of 256 KiB / cp -r from ntfs-3g", formatted_text("wall %.3g", cp_ratio), "wall 1.0",
             cp_ratio <= 1.0);
  note_bound("copy, 1,000 files of 256 KiB: mmap calls", formatted_text("%ld", mmaps),
             formatted_text("below %ld", k_most_mmaps), mmaps >= 0 && mmaps < k_most_mmaps);
  note_bound("copy, 1,000 files of 256 KiB: the copies' bytes", same ? "those of cp -r" : "differ", "those of cp -r",
             same);
  return hash_met && cp_ratio <= 1.0 && mmaps >= 0 && mmaps < k_most_mmaps && same ? 0 : 1;
}
