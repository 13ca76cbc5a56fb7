// Throughput of MD5 and SHA-256 over 1 GiB held in memory, next to the
// system's md5sum and sha256sum reading the same bytes from a temporary file.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "util/byte_array.h"
#include "util/digests.h"

namespace {

const size_t k_total = size_t(1) << 30;
const uint32 k_chunk = 1u << 20;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void report(const char* name, double s) {
  std::printf("%-24s %8.3f s %9.1f MiB/s\n", name, s, double(k_total) / (1 << 20) / s);
}

// Runs the tool on the file with its output discarded; seconds taken, or -1.
double time_tool(const char* tool, const std::string& path) {
  std::fflush(stdout);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
    execlp(tool, tool, path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return seconds_since(t0);
}

}  // namespace

int main() {
  byte_array data(k_total);
  if (data.size() != k_total) {
    std::printf("cannot allocate 1 GiB\n");
    return 1;
  }
  ulong64 x = 88172645463325252ull;
  for (size_t i = 0; i + 8 <= k_total; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (int k = 0; k < 8; ++k) data[i + k] = byte(x >> (8 * k));
  }

  byte digest[32];
  auto t0 = std::chrono::steady_clock::now();
  md5_ctx m;
  md5_init(&m);
  for (size_t i = 0; i < k_total; i += k_chunk) md5_update(&m, data.data() + i, k_chunk);
  md5_final(digest, &m);
  report("md5 (in memory)", seconds_since(t0));

  t0 = std::chrono::steady_clock::now();
  sha256_ctx s;
  sha256_init(&s);
  for (size_t i = 0; i < k_total; i += k_chunk) sha256_update(&s, data.data() + i, int32(k_chunk));
  sha256_final(&s, digest);
  report("sha256 (in memory)", seconds_since(t0));

  t0 = std::chrono::steady_clock::now();
  sha1_ctx s1;
  sha1_init(&s1);
  for (size_t i = 0; i < k_total; i += k_chunk) sha1_update(&s1, data.data() + i, k_chunk);
  sha1_final(digest, &s1);
  report("sha1 (in memory)", seconds_since(t0));

  t0 = std::chrono::steady_clock::now();
  volatile uint32 crc = crc32_buffer(data.data(), int32(k_total));
  (void)crc;
  report("crc32 (in memory)", seconds_since(t0));

  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/nesk_bench_digestsXXXXXX";
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return 0;
  path = name.data();
  bool written = true;
  for (size_t i = 0; i < k_total && written;) {
    ssize_t n = write(fd, data.data() + i, k_total - i);
    if (n <= 0)
      written = false;
    else
      i += size_t(n);
  }
  close(fd);
  if (written) {
    time_tool("md5sum", path);  // warm the page cache once
    const char* tools[] = {"md5sum", "sha256sum"};
    for (const char* tool : tools) {
      double secs = time_tool(tool, path);
      std::string label = std::string(tool) + " (file)";
      if (secs < 0)
        std::printf("%-24s not available\n", label.c_str());
      else
        report(label.c_str(), secs);
    }
    t0 = std::chrono::steady_clock::now();
    if (md5_file(path, digest, false)) report("md5_file (file)", seconds_since(t0));
    t0 = std::chrono::steady_clock::now();
    if (sha256_file(path.c_str(), digest)) report("sha256_file (file)", seconds_since(t0));
  }
  unlink(path.c_str());
  return 0;
}
