// Reading a 1 GiB virtual disk through a three-file VMDK chain in 1 MiB
// requests (RAW_DISK_IO::read_at), next to `qemu-img convert -O raw` of the
// same top. The chain is made once with qemu-img and qemu-io in the bench
// build folder and kept: a base written whole, a delta rewriting every third
// MiB, and a delta on that rewriting every fifth MiB, 32 KiB off the grain
// borders.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "disk/raw_disk_io.h"

namespace {

const std::string k_dir = NESK_BENCH_IMAGES;
const ulong64 k_disk_bytes = 1ull << 30;
const uint32 k_request = 1u << 20;

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A delta of parent whose writes are one qemu-io command each: pattern p
// over 1 MiB at every step-th MiB plus shift.
bool make_delta(const std::string& name, const std::string& parent, int pattern, uint32 step, uint32 shift) {
  const std::string path = k_dir + "/" + name, cmds = k_dir + "/vmdk_cmds.txt";
  if (run_tool({"qemu-img", "create", "-q", "-f", "vmdk", "-b", parent, "-F", "vmdk", path}, true, true) != 0)
    return false;
  {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(cmds.c_str(), "w"), std::fclose);
    if (!f) return false;
    for (ulong64 mib = 0; (mib + 1) * k_request + shift <= k_disk_bytes; mib += step)
      std::fprintf(f.get(), "write -q -P 0x%02x %llu %u\n", pattern, (unsigned long long)(mib * k_request + shift),
                   k_request);
  }
  const int rc = run_tool({"qemu-io", "-t", "unsafe", "-f", "vmdk", path}, true, false, cmds);
  unlink(cmds.c_str());
  return rc == 0;
}

bool make_chain() {
  const std::string raw = k_dir + "/vmdk_base.raw";
  bool ok = write_pattern_file(raw, k_disk_bytes, 2626) &&
            run_tool({"qemu-img", "convert", "-q", "-f", "raw", "-O", "vmdk", raw, k_dir + "/vmdk_base.vmdk"}, true,
                     true) == 0;
  unlink(raw.c_str());
  return ok && make_delta("vmdk_snap1.vmdk", "vmdk_base.vmdk", 0x22, 3, 0) &&
         make_delta("vmdk_snap2.vmdk", "vmdk_snap1.vmdk", 0x33, 5, 32768);
}

}  // namespace

int main() {
  mkdir(k_dir.c_str(), 0755);
  const std::vector<std::string> chain = {k_dir + "/vmdk_snap2.vmdk", k_dir + "/vmdk_snap1.vmdk",
                                          k_dir + "/vmdk_base.vmdk"};
  bool have = true;
  for (const std::string& p : chain) have = have && exists(p);
  if (!have) {
    std::printf("making the chain in %s (once)\n", k_dir.c_str());
    if (!make_chain()) {
      std::printf("err: cannot make the VMDK chain in %s\n", k_dir.c_str());
      return 1;
    }
  }
  RAW_DISK_IO disk(chain, false);
  if (!disk.m_opened || disk.get_disk_size() != k_disk_bytes) {
    std::printf("err: the VMDK chain does not open\n");
    return 1;
  }
  const std::string out = k_dir + "/vmdk_out.raw";
  // Warm the page cache once, so both readers find the same state.
  run_tool({"qemu-img", "convert", "-O", "raw", chain[0], out}, true, true);
  unlink(out.c_str());

  std::vector<byte> buf(k_request);
  ulong64 total = 0, sum = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (ulong64 offset = 0; offset < k_disk_bytes; offset += k_request) {
    uint32 length = k_request;
    if (!disk.read_at(buf.data(), length, offset)) {
      std::printf("err: read at %llu failed\n", (unsigned long long)offset);
      return 1;
    }
    total += length;
    sum += buf[length - 1];
  }
  const double ours = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  const int rc = run_tool({"qemu-img", "convert", "-O", "raw", chain[0], out}, true, true);
  const double theirs = seconds_since(t0);
  unlink(out.c_str());
  std::printf("RAW_DISK_IO::read_at over 3 VMDK files: %llu bytes in %.3f s (%.0f MiB/s) [%llu]\n",
              (unsigned long long)total, ours, total / ours / (1 << 20), (unsigned long long)(sum & 0xFF));
  std::printf("qemu-img convert -O raw:                 %.3f s (exit %d)\n", theirs, rc);
  std::printf("ratio read_at / qemu-img: %.2f (goal: at most 1.5)\n", ours / theirs);
  note_bound("read_at over a 3-file VMDK chain / qemu-img convert -O raw",
             rc == 0 ? formatted_text("%.3g", ours / theirs) : "qemu-img failed", "at most 1.50",
             rc == 0 && ours / theirs <= 1.5);
  return 0;
}
