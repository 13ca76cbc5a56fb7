// Throughput of MD5, SHA-1 and SHA-256. Each whole-file hasher (md5_file,
// sha1_file, sha256_file: the path examiners use) runs on one 1 GiB file next
// to the system's md5sum/sha1sum/sha256sum and `openssl dgst` on the same
// file, in the page cache; the three take turns, best of three runs each.
// Its ratio to the faster of the two peers is printed (1.00 or more: at least
// as fast), and the digests of every program are compared. Then the
// in-memory throughput of the streaming functions over the same bytes.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "util/byte_array.h"
#include "util/digests.h"
#include "util/hex_text.h"

namespace {

const size_t k_total = size_t(1) << 30;
const uint32 k_chunk = 1u << 20;
const int k_runs = 3;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double mib_per_s(double s) { return double(k_total) / (1 << 20) / s; }

void report(const std::string& name, double s, const std::string& note = "") {
  std::printf("%-26s %7.3f s %8.1f MiB/s%s%s\n", name.c_str(), s, mib_per_s(s), note.empty() ? "" : "  ", note.c_str());
}

// Runs argv with its standard output captured; seconds taken, or -1 when the
// program is missing or fails. out: the first word of its output.
double time_program(const std::vector<std::string>& argv, std::string& out) {
  out.clear();
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::fflush(stdout);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
    if (n > 0) text.append(buf, size_t(n));
  }
  close(fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  const double secs = seconds_since(t0);
  // "<hex>  <path>" from the *sum tools, "<ALG>(<path>)= <hex>" from openssl.
  size_t eq = text.find("= ");
  out = eq != std::string::npos ? text.substr(eq + 2) : text;
  out = out.substr(0, out.find_first_of(" \n"));
  return secs;
}

struct digest_kind {
  const char* name;
  const char* sum_tool;
  const char* openssl_option;
  size_t length;
  bool (*file)(const std::string& path, byte* digest);
};

bool md5_of_file(const std::string& path, byte* digest) { return md5_file(path, digest, false); }
bool sha1_of_file(const std::string& path, byte* digest) { return sha1_file(path, digest, false); }
bool sha256_of_file(const std::string& path, byte* digest) { return sha256_file(path.c_str(), digest); }

const digest_kind k_kinds[] = {
    {"md5_file", "md5sum", "-md5", 16, md5_of_file},
    {"sha1_file", "sha1sum", "-sha1", 20, sha1_of_file},
    {"sha256_file", "sha256sum", "-sha256", 32, sha256_of_file},
};

// Best time of k_runs calls of run().
template <class RUN>
double best_of(RUN run) {
  double best = -1;
  for (int r = 0; r < k_runs; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    run();
    double s = seconds_since(t0);
    if (best < 0 || s < best) best = s;
  }
  return best;
}

// Keeps the smaller of best and s; -1 (unavailable) once any run failed.
void keep_best(double& best, double s, bool first) {
  if (first || (best >= 0 && (s < 0 || s < best))) best = s;
}

void compare_on_file(const std::string& path) {
  std::printf("-- whole file of 1 GiB, in the page cache, best of %d\n", k_runs);
  for (const digest_kind& k : k_kinds) {
    // The three programs take turns, so that a change in the machine's load
    // during the runs weighs on all of them.
    std::string sum_digest, openssl_digest;
    const std::string openssl_label = std::string("openssl dgst ") + k.openssl_option;
    double sum_s = -1, openssl_s = -1, ours = -1;
    byte digest[32] = {};
    bool ok = true;
    for (int r = 0; r < k_runs; ++r) {
      keep_best(sum_s, time_program({k.sum_tool, path}, sum_digest), r == 0);
      keep_best(openssl_s, time_program({"openssl", "dgst", k.openssl_option, path}, openssl_digest), r == 0);
      auto t0 = std::chrono::steady_clock::now();
      ok = k.file(path, digest) && ok;
      keep_best(ours, seconds_since(t0), r == 0);
    }
    std::string ours_hex;
    bytes_to_hex_joined(ours_hex, digest, k.length, "", false);
    if (sum_s < 0)
      std::printf("%-26s not available\n", k.sum_tool);
    else
      report(k.sum_tool, sum_s, sum_digest == ours_hex ? "same digest" : "DIGEST DIFFERS");
    if (openssl_s < 0)
      std::printf("%-26s not available\n", openssl_label.c_str());
    else
      report(openssl_label, openssl_s, openssl_digest == ours_hex ? "same digest" : "DIGEST DIFFERS");
    if (!ok) {
      std::printf("%-26s FAILED\n", k.name);
      continue;
    }
    double peer = sum_s;
    const char* peer_name = k.sum_tool;
    if (openssl_s > 0 && (peer < 0 || openssl_s < peer)) {
      peer = openssl_s;
      peer_name = openssl_label.c_str();
    }
    char note[96] = "";
    if (peer > 0) std::snprintf(note, sizeof note, "%.2fx the faster peer (%s)", peer / ours, peer_name);
    report(k.name, ours, note);
  }
}

void in_memory(const byte_array& data) {
  std::printf("-- in memory, 1 MiB updates, best of %d\n", k_runs);
  byte digest[32];
  report("md5", best_of([&] {
           md5_ctx m;
           md5_init(&m);
           for (size_t i = 0; i < k_total; i += k_chunk) md5_update(&m, data.data() + i, k_chunk);
           md5_final(digest, &m);
         }));
  report("sha1", best_of([&] {
           sha1_ctx s;
           sha1_init(&s);
           for (size_t i = 0; i < k_total; i += k_chunk) sha1_update(&s, data.data() + i, k_chunk);
           sha1_final(digest, &s);
         }));
  report("sha256", best_of([&] {
           sha256_ctx s;
           sha256_init(&s);
           for (size_t i = 0; i < k_total; i += k_chunk) sha256_update(&s, data.data() + i, int32(k_chunk));
           sha256_final(&s, digest);
         }));
  report("crc32", best_of([&] {
           volatile uint32 crc = crc32_buffer(data.data(), int32(k_total));
           (void)crc;
         }));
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

  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/nesk_bench_digestsXXXXXX";
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  bool written = fd >= 0;
  if (written) {
    path = name.data();
    for (size_t i = 0; i < k_total && written;) {
      ssize_t n = write(fd, data.data() + i, k_total - i);
      if (n <= 0)
        written = false;
      else
        i += size_t(n);
    }
    close(fd);
  }
  if (written) {
    compare_on_file(path);  // the file just written is in the page cache
  } else {
    std::printf("cannot write the 1 GiB file; file comparison skipped\n");
  }
  if (fd >= 0) unlink(path.c_str());
  in_memory(data);
  return 0;
}
