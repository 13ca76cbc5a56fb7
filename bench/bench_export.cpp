// CNtfs::export_attribute with its MD5 of a 256 MiB file, next to
// `icat | md5sum` of the same file. The file is copied with ntfscp into a
// volume made fresh by mkntfs in the bench build folder.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "ntfs/ntfs.h"
#include "util/cmd_params.h"
#include "util/null_streams.h"

namespace {

const char* const k_dir = NESK_BENCH_IMAGES;
const ulong64 k_file_bytes = 256ull << 20;

// icat of entry piped into md5sum (its output to /dev/null); true when both
// end well.
bool icat_md5sum(const std::string& image, ulong64 entry) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const std::string number = std::to_string(entry);
  char* icat_argv[] = {const_cast<char*>("icat"), const_cast<char*>(image.c_str()), const_cast<char*>(number.c_str()),
                       nullptr};
  char* md5_argv[] = {const_cast<char*>("md5sum"), nullptr};
  posix_spawn_file_actions_t a, b;
  posix_spawn_file_actions_init(&a);
  posix_spawn_file_actions_adddup2(&a, fds[1], 1);
  posix_spawn_file_actions_addclose(&a, fds[0]);
  posix_spawn_file_actions_init(&b);
  posix_spawn_file_actions_adddup2(&b, fds[0], 0);
  posix_spawn_file_actions_addclose(&b, fds[1]);
  posix_spawn_file_actions_addopen(&b, 1, "/dev/null", O_WRONLY, 0);
  pid_t p1 = -1, p2 = -1;
  const bool started = posix_spawnp(&p1, "icat", &a, nullptr, icat_argv, environ) == 0 &&
                       posix_spawnp(&p2, "md5sum", &b, nullptr, md5_argv, environ) == 0;
  posix_spawn_file_actions_destroy(&a);
  posix_spawn_file_actions_destroy(&b);
  close(fds[0]);
  close(fds[1]);
  int s1 = 1, s2 = 1;
  if (p1 > 0) waitpid(p1, &s1, 0);
  if (p2 > 0) waitpid(p2, &s2, 0);
  return started && WIFEXITED(s1) && WEXITSTATUS(s1) == 0 && WIFEXITED(s2) && WEXITSTATUS(s2) == 0;
}

}  // namespace

int main() {
  std::string image;
  if (!make_one_file_volume(k_dir, "export", k_file_bytes, 54321, image)) {
    std::printf("err: cannot make the volume in %s\n", k_dir);
    return 1;
  }

  CNtfs* raw = nullptr;
  if (!open_ntfs_on_path(std::wstring(image.begin(), image.end()), raw, false, NTFS_SOURCE_IMAGE)) {
    std::printf("err: the volume does not open\n");
    return 1;
  }
  std::unique_ptr<CNtfs> v(raw);
  // big.bin is the first file made on the fresh volume.
  ulong64 entry = 0;
  attrib_info attr;
  for (ulong64 n = 64; n < 128 && !entry; ++n) {
    std::vector<attrib_info> list;
    if (!v->get_attributes(n, list)) continue;
    for (const attrib_info& a : list)
      if (a.m_type == 0x80 && a.m_name.empty() && a.value_u64(AI_NR_DATA_SIZE) == k_file_bytes) {
        attr = a;
        entry = n;
      }
  }
  if (!entry) {
    std::printf("err: big.bin not found\n");
    return 1;
  }
  // Warm the page cache once, so both sides find the same state.
  run_tool({"icat", image, std::to_string(entry)}, true, true);

  null_out_stream out;
  std::ostringstream scratch;
  cmd_params opts(0, false);
  std::string md5;
  auto t0 = std::chrono::steady_clock::now();
  const bool ok = v->export_attribute(attr, out, scratch, false, false, false, true, md5, opts);
  const double ours = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  const bool peer = icat_md5sum(image, entry);
  const double theirs = seconds_since(t0);
  std::printf("export_attribute with MD5: %llu bytes in %.3f s (%.0f MiB/s) %s%s\n",
              (unsigned long long)opts.m_bytes_exported, ours, opts.m_bytes_exported / ours / (1 << 20),
              ok ? "" : "FAILED ", md5.c_str());
  std::printf("icat | md5sum:             %.3f s%s\n", theirs, peer ? "" : " (failed)");
  std::printf("ratio (icat | md5sum) / export_attribute: %.2f\n", theirs / ours);
  unlink(image.c_str());
  return ok && peer ? 0 : 1;
}
