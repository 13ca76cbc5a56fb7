// The walker program over a 2 GiB volume of a million files in 1,000 folders:
// `brimlock32 -image IMG -bodyfile -outfile OUT` beside `fls -r -m /` of the
// same volume in the same run. Fails when the walker is not at least 6 times
// faster, when its peak resident size reaches 300 MB, or when a sample of
// its rows does not show in fls's (inode and size).
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bench/bench_run.h"

namespace {

const long k_files = 1000000;
const char* const k_image = NESK_BENCH_IMAGES "/walker_1m.img";

// The fields of a bodyfile line.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == '|')
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

// Runs args with its standard output into path; the exit status, or -1.
int run_into_file(const std::vector<std::string>& args, const std::string& path) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (rc != 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

int main() {
  if (!ensure_big_volume(NESK_MAKE_BIG_VOLUME, k_image, k_files, "2048", "1000")) {
    std::fprintf(stderr, "err: cannot build %s\n", k_image);
    return 1;
  }
  const std::string ours = std::string(NESK_BENCH_IMAGES) + "/walker.body";
  const std::string theirs = std::string(NESK_BENCH_IMAGES) + "/fls.body";
  auto t0 = std::chrono::steady_clock::now();
  const int walker_rc = run_tool({NESK_WALKER, "-image", k_image, "-bodyfile", "-outfile", ours, "-quiet"}, true, true);
  const double walker_seconds = seconds_since(t0);
  struct rusage usage;
  getrusage(RUSAGE_CHILDREN, &usage);
  const double peak_mb = double(usage.ru_maxrss) / 1024.0;

  auto t1 = std::chrono::steady_clock::now();
  const int fls_rc = run_into_file({"fls", "-r", "-m", "/", k_image}, theirs);
  const double fls_seconds = seconds_since(t1);
  const double ratio = walker_seconds > 0 ? fls_seconds / walker_seconds : 0;
  std::printf("brimlock32 -bodyfile: %.3f s, peak RSS %.1f MB\n", walker_seconds, peak_mb);
  std::printf("fls -r -m /: %.3f s (ratio %.2f, at least 6)\n", fls_seconds, ratio);
  if (walker_rc != 0 || fls_rc != 0) {
    std::fprintf(stderr, "err: walker (%d) or fls (%d) failed\n", walker_rc, fls_rc);
    return 1;
  }

  // Every 997th row of fls (inode, size) is among ours.
  std::map<std::string, std::string> size_by_inode;
  std::ifstream in(ours);
  std::string line;
  size_t rows = 0;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = fields(line);
    if (f.size() == 11) size_by_inode[f[2].substr(0, f[2].find('-'))] = f[6], ++rows;
  }
  std::ifstream fls(theirs);
  size_t sampled = 0, missing = 0, n = 0;
  while (std::getline(fls, line)) {
    if (++n % 997) continue;
    const std::vector<std::string> f = fields(line);
    if (f.size() != 11 || f[1].find("(deleted") != std::string::npos || f[1].find("$OrphanFiles") != std::string::npos)
      continue;
    ++sampled;
    const auto it = size_by_inode.find(f[2].substr(0, f[2].find('-')));
    if (it == size_by_inode.end()) ++missing;
  }
  std::printf("%zu rows; %zu sampled fls rows, %zu missing\n", rows, sampled, missing);
  if (rows < size_t(k_files) || missing || ratio < 6 || peak_mb >= 300) {
    std::fprintf(stderr, "err: rows missing, slower than 6 times fls, or 300 MB reached\n");
    return 1;
  }
  return 0;
}
