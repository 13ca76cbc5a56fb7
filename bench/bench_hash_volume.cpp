// `brimlock32 -hashfile md5` beside md5sum, best of five each, in turn:
// - on a volume of eight 48 MiB LZNT1-compressed files, against md5sum of the
//   same files read from a read-only ntfs-3g mount whose cache was warmed
//   first (at most 1.1 times its time);
// - on a volume holding one sparse file of 16 GiB, against
//   `head -c 16G /dev/zero | md5sum` (at most 1.2 times its time).
// The volumes are made once through an ntfs-3g mount and kept in images/.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_run.h"

namespace {

const std::string k_dir = NESK_BENCH_IMAGES;
const int k_files = 8;
const size_t k_file_bytes = size_t(48) << 20;

// Seconds of one run of args (standard output to /dev/null); -1 on failure.
double timed(const std::vector<std::string>& args) {
  const auto t0 = std::chrono::steady_clock::now();
  return run_tool(args, true, true) == 0 ? seconds_since(t0) : -1;
}

// Seconds of `head -c BYTES /dev/zero | md5sum`; -1 on failure.
double timed_zero_md5sum(unsigned long long bytes) {
  const auto t0 = std::chrono::steady_clock::now();
  return run_piped({"head", "-c", std::to_string(bytes), "/dev/zero"}, {"md5sum"}) ? seconds_since(t0) : -1;
}

// Text of words from a small vocabulary: LZNT1 packs it to about two thirds.
bool write_text_file(const std::string& path, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> words(2000);
  for (std::string& w : words) {
    w.resize(3 + rng() % 7);
    for (char& c : w) c = char('a' + rng() % 16);
  }
  std::ofstream f(path, std::ios::binary);
  std::string line;
  for (size_t n = 0; n < k_file_bytes;) {
    line.clear();
    for (int k = 0; k < 12; ++k) line += words[rng() % words.size()] + (k == 11 ? "\n" : " ");
    f << line;
    n += line.size();
  }
  return bool(f);
}

bool make_compressed_volume(const std::string& image, const std::string& at) {
  if (!fresh_volume(image, 600) || !mount_volume(image, at, "compression")) return false;
  const std::string folder = at + "/c";
  bool ok = mkdir(folder.c_str(), 0755) == 0 &&
            run_tool({"setfattr", "-n", "system.ntfs_attrib_be", "-v", "0x00000800", folder}, true, true) == 0;
  for (int k = 0; ok && k < k_files; ++k) ok = write_text_file(folder + "/f" + std::to_string(k) + ".txt", 7u + k);
  unmount(at);
  return ok;
}

bool make_sparse_volume(const std::string& image, const std::string& at) {
  if (!fresh_volume(image, 64) || !mount_volume(image, at, "rw")) return false;
  const std::string file = at + "/sparse.bin";
  bool ok = bool(std::ofstream(file, std::ios::binary));
  ok = ok && truncate(file.c_str(), off_t(16ull << 30)) == 0;
  unmount(at);
  return ok;
}

double best(const std::vector<double>& v) {
  double b = -1;
  for (double s : v) b = s < 0 ? -1 : (b < 0 ? s : std::min(b, s));
  return std::any_of(v.begin(), v.end(), [](double s) { return s < 0; }) ? -1 : b;
}

}  // namespace

int main() {
  const std::string compressed = k_dir + "/hash_lznt1.img", sparse = k_dir + "/hash_sparse.img";
  const std::string at = k_dir + "/hash_mount";
  struct stat st;
  if ((stat(compressed.c_str(), &st) != 0 && !make_compressed_volume(compressed, at)) ||
      (stat(sparse.c_str(), &st) != 0 && !make_sparse_volume(sparse, at))) {
    unlink(compressed.c_str());
    unlink(sparse.c_str());
    std::printf("err: the volumes cannot be made through an ntfs-3g mount here\n");
    return 1;
  }
  bool slow = false;

  // Compressed files: md5sum reads them from the mount's warm cache.
  if (!mount_volume(compressed, at, "ro")) {
    std::printf("err: the read-only ntfs-3g mount cannot be made here\n");
    return 1;
  }
  std::vector<std::string> md5sum = {"md5sum"};
  for (int k = 0; k < k_files; ++k) md5sum.push_back(at + "/c/f" + std::to_string(k) + ".txt");
  timed(md5sum);
  const std::vector<std::string> walker = {NESK_WALKER, "-image", compressed, "-hashfile", "md5", "-quiet"};
  timed(walker);
  std::vector<double> ours, theirs;
  for (int i = 0; i < 5; ++i) {
    ours.push_back(timed(walker));
    theirs.push_back(timed(md5sum));
  }
  unmount(at);
  const double ours_s = best(ours), theirs_s = best(theirs);
  std::printf("brimlock32 -hashfile md5, %d compressed files of 48 MiB: %.3f s\n", k_files, ours_s);
  std::printf("md5sum of them from a warm read-only ntfs-3g mount: %.3f s; ratio %.2f, at most 1.10\n", theirs_s,
              ours_s / theirs_s);
  const bool compressed_met = ours_s >= 0 && theirs_s >= 0 && ours_s <= 1.1 * theirs_s;
  if (!compressed_met) slow = true;
  note_bound("-hashfile md5, compressed files / md5sum from a warm mount",
             ours_s < 0 || theirs_s < 0 ? "a run failed" : formatted_text("%.3g", ours_s / theirs_s), "at most 1.10",
             compressed_met);

  // One sparse file of 16 GiB.
  const std::vector<std::string> sparse_walk = {NESK_WALKER, "-image", sparse, "-hashfile", "md5", "-quiet"};
  std::vector<double> ours_z, theirs_z;
  for (int i = 0; i < 5; ++i) {
    ours_z.push_back(timed(sparse_walk));
    theirs_z.push_back(timed_zero_md5sum(16ull << 30));
  }
  const double oz = best(ours_z), tz = best(theirs_z);
  std::printf("brimlock32 -hashfile md5, one sparse file of 16 GiB: %.3f s\n", oz);
  std::printf("head -c 16G /dev/zero | md5sum: %.3f s; ratio %.2f, at most 1.20\n", tz, oz / tz);
  const bool sparse_met = oz >= 0 && tz >= 0 && oz <= 1.2 * tz;
  if (!sparse_met) slow = true;
  note_bound("-hashfile md5, sparse 16 GiB / head -c 16G /dev/zero | md5sum",
             oz < 0 || tz < 0 ? "a run failed" : formatted_text("%.3g", oz / tz), "at most 1.20", sparse_met);
  if (slow) std::fprintf(stderr, "err: a digest run over its share of the peer's time, or a run failed\n");
  return slow ? 1 : 0;
}
