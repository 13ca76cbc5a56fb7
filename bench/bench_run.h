// What the benchmarks share: wall-clock seconds, running a peer tool
// through an argument vector (never a shell), and noting each bound for the
// runner's table.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "util/formatted_text.h"

extern char** environ;

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Notes one bound for the table bench/run.sh prints after every benchmark
// has run: what is measured, the figure and the limit as texts, and whether
// the figure is within the limit. One line of four tab-separated fields is
// added to the file the environment variable NESK_BENCH_BOUNDS names;
// without it (a benchmark run on its own) nothing is noted.
inline void note_bound(const std::string& what, const std::string& figure, const std::string& limit, bool met) {
  const char* path = std::getenv("NESK_BENCH_BOUNDS");
  if (!path || !*path) return;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path, "a"), std::fclose);
  if (f) std::fprintf(f.get(), "%s\t%s\t%s\t%s\n", what.c_str(), figure.c_str(), limit.c_str(), met ? "met" : "missed");
}

// Runs args with its standard output (and, with quiet_errors, its errors)
// sent to /dev/null and, when input is given, its standard input read from
// that file; the exit status, or -1.
inline int run_tool(const std::vector<std::string>& args, bool quiet_output, bool quiet_errors,
                    const std::string& input = std::string()) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!input.empty()) posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  if (quiet_output) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (quiet_output && quiet_errors) posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::fflush(stdout);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The fields of a line of sep-separated fields (a bodyfile's '|').
inline std::vector<std::string> split_fields(const std::string& line, char sep) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == sep)
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

// One timed run of a tool.
struct timed_run {
  int status = -1;  // the exit status, or -1
  double seconds = 0;
  double peak_mb = 0;      // the tool's own peak resident size
  double cpu_seconds = 0;  // the tool's own processor time, user and system
};

// Runs args with its standard output into path (or /dev/null when path is
// empty) and its errors to /dev/null, through peak_run so that the peak
// and the processor time taken are the tool's own and not this program's.
inline timed_run run_timed(const std::vector<std::string>& args, const std::string& path) {
  char peak_file[] = "/tmp/nesk_bench_peak.XXXXXX";
  const int peak_fd = mkstemp(peak_file);
  if (peak_fd < 0) return timed_run();
  close(peak_fd);
  std::vector<std::string> launched = {NESK_PEAK_RUN, peak_file};
  launched.insert(launched.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (const std::string& a : launched) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (path.empty())
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 1, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::fflush(stdout);
  timed_run run;
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  const bool ended = rc == 0 && waitpid(pid, &status, 0) >= 0 && WIFEXITED(status);
  const double seconds = seconds_since(t0);
  long peak_kb = -1;
  double cpu = 0;
  if (std::FILE* f = std::fopen(peak_file, "r")) {
    if (std::fscanf(f, "%ld %lf", &peak_kb, &cpu) != 2) peak_kb = -1;
    std::fclose(f);
  }
  unlink(peak_file);
  if (!ended || peak_kb < 0) return run;
  run.seconds = seconds;
  run.status = WEXITSTATUS(status);
  run.peak_mb = double(peak_kb) / 1024.0;
  run.cpu_seconds = cpu;
  return run;
}

// Runs first | second, second's output into path and both tools' errors to
// /dev/null, timed from the start of the first to the end of both. The
// status is second's exit status when first ended with 0, else -1 (no peak
// resident size is taken).
inline timed_run run_timed_piped(const std::vector<std::string>& first, const std::vector<std::string>& second,
                                 const std::string& path) {
  auto argv_of = [](const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
  };
  timed_run run;
  int fds[2];
  if (pipe(fds) != 0) return run;
  std::vector<char*> argv1 = argv_of(first), argv2 = argv_of(second);
  posix_spawn_file_actions_t a, b;
  posix_spawn_file_actions_init(&a);
  posix_spawn_file_actions_adddup2(&a, fds[1], 1);
  posix_spawn_file_actions_addclose(&a, fds[0]);
  posix_spawn_file_actions_addclose(&a, fds[1]);
  posix_spawn_file_actions_addopen(&a, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_init(&b);
  posix_spawn_file_actions_adddup2(&b, fds[0], 0);
  posix_spawn_file_actions_addclose(&b, fds[0]);
  posix_spawn_file_actions_addclose(&b, fds[1]);
  posix_spawn_file_actions_addopen(&b, 1, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&b, 2, "/dev/null", O_WRONLY, 0);
  std::fflush(stdout);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t p1 = -1, p2 = -1;
  const bool started = posix_spawnp(&p1, argv1[0], &a, nullptr, argv1.data(), environ) == 0 &&
                       posix_spawnp(&p2, argv2[0], &b, nullptr, argv2.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&a);
  posix_spawn_file_actions_destroy(&b);
  close(fds[0]);
  close(fds[1]);
  int s1 = 1, s2 = 1;
  const bool waited1 = p1 > 0 && waitpid(p1, &s1, 0) == p1;
  const bool waited2 = p2 > 0 && waitpid(p2, &s2, 0) == p2;
  run.seconds = seconds_since(t0);
  if (started && waited1 && waited2 && WIFEXITED(s1) && WEXITSTATUS(s1) == 0 && WIFEXITED(s2))
    run.status = WEXITSTATUS(s2);
  return run;
}

// The shortest time of runs (at least one).
inline double best_seconds(const std::vector<timed_run>& runs) {
  double best = runs.front().seconds;
  for (const timed_run& r : runs) best = std::min(best, r.seconds);
  return best;
}

// The times of runs, "1.23 1.25 ...".
inline std::string all_seconds(const std::vector<timed_run>& runs) {
  std::string text;
  char one[32];
  for (const timed_run& r : runs) {
    std::snprintf(one, sizeof one, "%s%.2f", text.empty() ? "" : " ", r.seconds);
    text += one;
  }
  return text;
}

// Runs first | second (second's output to /dev/null); true when both were
// started and ended with status 0.
inline bool run_piped(const std::vector<std::string>& first, const std::vector<std::string>& second) {
  return run_timed_piped(first, second, "/dev/null").status == 0;
}

// Writes bytes (a whole number of MiB) of changing content, the same for the
// same seed, to path.
inline bool write_pattern_file(const std::string& path, unsigned long long bytes, uint32_t seed) {
  const size_t block_bytes = 1u << 20;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!f) return false;
  std::vector<uint32_t> block(block_bytes / 4);
  uint32_t x = seed;
  for (unsigned long long done = 0; done < bytes; done += block_bytes) {
    for (uint32_t& w : block) w = x = x * 1664525u + 1013904223u;
    if (std::fwrite(block.data(), 1, block_bytes, f.get()) != block_bytes) return false;
  }
  return true;
}

// Builds image with the volume builder (files empty files; size_mib, when
// not empty, the volume size; folder_files, when not empty, the files of one
// folder) unless it is there already; kept for later runs.
inline bool ensure_big_volume(const char* builder, const std::string& image, long files,
                              const std::string& size_mib = std::string(),
                              const std::string& folder_files = std::string()) {
  struct stat st;
  if (stat(image.c_str(), &st) == 0) return true;
  std::printf("building %s (%ld files, once)\n", image.c_str(), files);
  mkdir(image.substr(0, image.rfind('/')).c_str(), 0755);
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::string> args = {builder, image, std::to_string(files)};
  if (!size_mib.empty()) args.push_back(size_mib);
  if (!size_mib.empty() && !folder_files.empty()) args.push_back(folder_files);
  if (run_tool(args, false, false) != 0) return false;
  std::printf("built in %.1f s\n", seconds_since(t0));
  return true;
}

// Makes dir/name.img: a fresh NTFS volume holding one file "big.bin" of
// bytes pattern bytes (seed), with 64 MiB to spare. False when any step fails.
inline bool make_one_file_volume(const std::string& dir, const std::string& name, unsigned long long bytes,
                                 uint32_t seed, std::string& image) {
  mkdir(dir.c_str(), 0755);
  image = dir + "/" + name + ".img";
  const std::string source = dir + "/" + name + ".src";
  bool made = write_pattern_file(source, bytes, seed);
  {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(image.c_str(), "wb"), std::fclose);
    made = made && f;
  }
  made = made && truncate(image.c_str(), off_t(bytes + (64ull << 20))) == 0;
  made = made && run_tool({"mkntfs", "-F", "-Q", "-q", image}, true, true) == 0 &&
         run_tool({"ntfscp", "-f", image, source, "big.bin"}, true, true) == 0;
  unlink(source.c_str());
  return made;
}

// image mounted through ntfs-3g at at, with options ("ro", ...).
inline bool mount_volume(const std::string& image, const std::string& at, const char* options) {
  mkdir(at.c_str(), 0755);
  return run_tool({"ntfs-3g", "-o", options, image, at}, true, true) == 0;
}

// The driver may still hold files just closed: the unmount is tried again
// for a while.
inline void unmount(const std::string& at) {
  for (int k = 0; k < 100 && run_tool({"fusermount", "-u", at}, true, true) != 0; ++k) usleep(100000);
}

// A fresh volume of size MiB at image; false when a step fails.
inline bool fresh_volume(const std::string& image, unsigned long long mib) {
  {
    std::ofstream f(image, std::ios::binary | std::ios::trunc);
    if (!f) return false;
  }
  return truncate(image.c_str(), off_t(mib << 20)) == 0 &&
         run_tool({"mkntfs", "-F", "-Q", "-q", image}, true, true) == 0;
}
