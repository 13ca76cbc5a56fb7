// Listing a directory of 100,000 empty files from its $I30 index (valid
// entries only), checked against `fls` of the same directory; beside it the
// listing plus the file entry of every child, and the resolution of one
// path in the directory on a fresh volume (its cache empty). The volume is
// built once (make_big_volume, one folder) and kept in the bench build
// folder. Fails when the listing differs from fls or takes above 1 s warm.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "bench/big_folder.h"
#include "fileio/text_conversions.h"
#include "ntfs/dir_tree.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"

namespace {

const char* const k_listing = NESK_BENCH_IMAGES "/dir_index_100k.fls";
const double k_limit_seconds = 1.0;

// fls of the directory into a file (standard output only).
bool fls_names(ulong64 dir, std::set<std::pair<std::string, ulong64>>& names) {
  std::vector<std::string> args = {"fls", k_big_folder_image, std::to_string(dir)};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, k_listing, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (rc != 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  std::ifstream in(k_listing);
  std::string line;
  while (std::getline(in, line)) {
    // "r/r 64-128-1:\tname"; deleted lines carry "* ".
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || line.find("* ") != std::string::npos) continue;
    const size_t space = line.find(' ');
    names.emplace(line.substr(tab + 1), std::stoull(line.substr(space + 1)));
  }
  unlink(k_listing);
  return true;
}

}  // namespace

int main() {
  std::unique_ptr<CNtfs> v;
  ulong64 dir = 0, dir_ref = 0;
  if (!open_big_folder(v, dir, dir_ref)) return 1;

  indx_valid_map valid;
  indx_slack_map slack;
  double best = 1e30;
  for (int run = 0; run < 4; ++run) {  // the first run warms the cache
    auto t0 = std::chrono::steady_clock::now();
    v->collect_index_entries(valid, slack, dir_ref, false);
    if (run > 0) best = std::min(best, seconds_since(t0));
  }
  std::set<std::pair<std::string, ulong64>> ours, theirs;
  for (const auto& kv : valid) ours.emplace(kv.second.m_name, kv.second.entry());
  auto t_fls = std::chrono::steady_clock::now();
  if (!fls_names(dir, theirs)) {
    std::fprintf(stderr, "err: fls failed\n");
    return 1;
  }
  const double fls_seconds = seconds_since(t_fls);
  std::printf("collect_index_entries (slack off): %zu entries in %.3f s (limit %.1f s)\n", valid.size(), best,
              k_limit_seconds);
  std::printf("fls of the folder: %zu entries in %.3f s\n", theirs.size(), fls_seconds);

  auto t1 = std::chrono::steady_clock::now();
  v->collect_index_entries(valid, slack, dir_ref, false);
  file_entry_info info;
  ulong64 read = 0;
  for (const auto& kv : valid) read += v->read_file_info(kv.second.entry(), info, dir) ? 1 : 0;
  std::printf("listing and read_file_info of %llu children: %.3f s\n", (unsigned long long)read, seconds_since(t1));

  std::unique_ptr<CNtfs> fresh = open_big_folder_volume();
  ulong64 entry = 0, parent = 0;
  std::wstring resolved, path = L"\\d000\\file_0050000.txt";
  auto t2 = std::chrono::steady_clock::now();
  const bool found = fresh && resolve_path(entry, parent, resolved, fresh.get(), path, false, nullptr);
  const double resolve_seconds = seconds_since(t2);
  std::printf("resolve_path of one file (fresh cache): %s in %.3f s (target 1 s)\n", found ? "found" : "NOT FOUND",
              resolve_seconds);
  note_bound("collect_index_entries of 100,000 entries, warm", formatted_text("%.3f s", best),
             formatted_text("at most %.1f s", k_limit_seconds), best <= k_limit_seconds);
  note_bound("resolve_path of one file, fresh cache", found ? formatted_text("%.3f s", resolve_seconds) : "not found",
             "at most 1 s", found && resolve_seconds <= 1.0);

  int rc = 0;
  if (ours != theirs || ours.size() != size_t(k_big_folder_files)) {
    std::fprintf(stderr, "err: the listing differs from fls (%zu against %zu)\n", ours.size(), theirs.size());
    rc = 1;
  }
  if (best > k_limit_seconds) {
    std::fprintf(stderr, "err: the listing took %.3f s, above %.1f s\n", best, k_limit_seconds);
    rc = 1;
  }
  if (!found) rc = 1;
  return rc;
}
