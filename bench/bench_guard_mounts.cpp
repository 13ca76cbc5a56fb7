// The write guard's cost against the size of the mount table: brimlock32
// walks a 256-file VMDK chain (every file of it an input the guard follows
// down) into a file on a tmpfs, once with 20 mounts more in the table and
// once with 2,000 more, in a mount namespace of this program's own (its
// mounts gone with it). The guard reads the table once a run, so the
// walker's processor time with 2,000 mounts is at most 1.2 times that with
// 20. The chain (a small NTFS volume made with mkntfs, turned into a VMDK by
// qemu-img, and 255 empty deltas on it) is made once in the bench build
// folder and kept. Needs root, for the mounts; without it nothing is
// measured.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_run.h"

namespace {

const std::string k_dir = std::string(NESK_BENCH_IMAGES) + "/guard_chain";
const int k_files = 256;
const int k_few = 20, k_many = 2000;
const int k_runs = 5;

std::string chain_file(int i) { return k_dir + "/chain" + std::to_string(i) + ".vmdk"; }

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The base made from a fresh NTFS volume, each delta on the one before.
bool make_chain() {
  mkdir(NESK_BENCH_IMAGES, 0755);
  mkdir(k_dir.c_str(), 0755);
  const std::string raw = k_dir + "/volume.raw";
  bool ok = fresh_volume(raw, 16) &&
            run_tool({"qemu-img", "convert", "-q", "-f", "raw", "-O", "vmdk", raw, chain_file(0)}, true, true) == 0;
  unlink(raw.c_str());
  for (int i = 1; ok && i < k_files; ++i)
    ok = run_tool({"qemu-img", "create", "-q", "-f", "vmdk", "-b", "chain" + std::to_string(i - 1) + ".vmdk", "-F",
                   "vmdk", chain_file(i)},
                  true, true) == 0;
  return ok;
}

// tmpfs mounts on the folders from, ..., to - 1 of base.
bool add_mounts(const std::string& base, int from, int to) {
  for (int i = from; i < to; ++i) {
    const std::string folder = base + "/m" + std::to_string(i);
    mkdir(folder.c_str(), 0755);
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) return false;
  }
  return true;
}

// The least processor time of k_runs walks of the chain, each into a new
// file of out; -1 when one fails.
double best_cpu(const std::vector<std::string>& args, const std::string& out) {
  double best = -1;
  for (int run = 0; run < k_runs; ++run) {
    unlink(out.c_str());
    const timed_run r = run_timed(args, std::string());
    if (r.status != 0) return -1;
    best = best < 0 ? r.cpu_seconds : std::min(best, r.cpu_seconds);
  }
  unlink(out.c_str());
  return best;
}

}  // namespace

int main() {
  if (geteuid() != 0) {
    std::printf("skipped: the mounts need root\n");
    return 0;
  }
  if (!exists(chain_file(k_files - 1))) {
    std::printf("making a %d-file VMDK chain in %s (once)\n", k_files, k_dir.c_str());
    if (!make_chain()) {
      std::printf("err: cannot make the VMDK chain in %s\n", k_dir.c_str());
      return 1;
    }
  }
  // The mounts stay in this program's own namespace.
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    std::printf("err: no mount namespace of its own\n");
    return 1;
  }
  char base_template[] = "/tmp/nesk_bench_mounts.XXXXXX";
  const char* made = mkdtemp(base_template);
  if (!made || mount("tmpfs", made, "tmpfs", 0, "size=16m") != 0) {
    std::printf("err: no tmpfs for the mounts\n");
    return 1;
  }
  const std::string base = made, out = base + "/rows.csv";
  std::string list;
  for (int i = k_files - 1; i >= 0; --i) list += (list.empty() ? "" : "|") + chain_file(i);
  const std::vector<std::string> args = {NESK_WALKER, "-vmdk", list, "-csv", "-outfile", out, "-quiet"};

  double few = -1, many = -1;
  if (add_mounts(base, 0, k_few)) few = best_cpu(args, out);
  if (few >= 0 && add_mounts(base, k_few, k_many)) many = best_cpu(args, out);
  umount2(base.c_str(), MNT_DETACH);
  rmdir(base.c_str());
  if (few <= 0 || many < 0) {
    std::printf("err: the walker failed on the chain (or the mounts could not be made)\n");
    return 1;
  }
  const double ratio = many / few;
  std::printf("brimlock32 -vmdk (%d files), %d mounts more: %.3f s of processor time (best of %d)\n", k_files, k_few,
              few, k_runs);
  std::printf("brimlock32 -vmdk (%d files), %d mounts more: %.3f s of processor time (best of %d)\n", k_files, k_many,
              many, k_runs);
  std::printf("ratio: %.2f (goal: at most 1.2)\n", ratio);
  note_bound("walker cpu, 256-file VMDK chain: 2,000 mounts / 20 mounts", formatted_text("%.3g", ratio), "at most 1.20",
             ratio <= 1.2);
  return 0;
}
