// Reading a 256 MiB file through CNtfs::read_data_at_offset in 1 MiB
// requests, next to `icat` of the same file to /dev/null. The file is copied
// with ntfscp into a volume made fresh by mkntfs in the bench build folder.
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
#include "ntfs/ntfs.h"

namespace {

const char* const k_dir = NESK_BENCH_IMAGES;
const ulong64 k_file_bytes = 256ull << 20;
const uint32 k_request = 1u << 20;

// The entry of the first file record from 64 on that holds name.
bool find_entry(CNtfs& v, const std::string& name, ulong64& entry) {
  for (ulong64 n = 64; n < v.get_record_count() && n < 1024; ++n) {
    byte_array rec;
    ulong64 pos = 0;
    INODE_STATS stats;
    if (!v.read_file_record(n, rec, pos)) continue;
    if (v.parse_file_record(rec.data(), stats, n, false, uint32(rec.size())) && stats.m_name == name) {
      entry = n;
      return true;
    }
  }
  return false;
}

}  // namespace

int main() {
  std::string image;
  if (!make_one_file_volume(k_dir, "data_read", k_file_bytes, 12345, image)) {
    std::printf("err: cannot make the volume in %s\n", k_dir);
    return 1;
  }

  CNtfs* raw = nullptr;
  if (!open_ntfs_on_path(std::wstring(image.begin(), image.end()), raw, NTFS_SOURCE_IMAGE)) {
    std::printf("err: the volume does not open\n");
    return 1;
  }
  std::unique_ptr<CNtfs> v(raw);
  ulong64 entry = 0;
  if (!find_entry(*v, "big.bin", entry)) {
    std::printf("err: big.bin not found\n");
    return 1;
  }
  byte_array rec;
  ulong64 pos = 0;
  INODE_STATS stats;
  std::vector<cluster_run> table;
  if (!v->read_file_record(entry, rec, pos) ||
      !v->parse_file_record(rec.data(), stats, entry, false, uint32(rec.size())) ||
      !run_list_to_cluster_table(stats.m_data_runs, table)) {
    std::printf("err: the runs of big.bin do not decode\n");
    return 1;
  }
  // Warm the page cache once, so both readers find the same state.
  run_tool({"icat", image, std::to_string(entry)}, true, true);

  std::vector<byte> buf(k_request);
  ulong64 total = 0, sum = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (ulong64 offset = 0; offset < stats.m_data_size; offset += k_request) {
    uint32 length = k_request;
    ulong64 flags = 0;
    if (!v->read_data_at_offset(table, offset, buf.data(), length, flags)) {
      std::printf("err: read at %llu failed\n", (unsigned long long)offset);
      return 1;
    }
    total += length;
    sum += buf[length - 1];
  }
  const double ours = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  const int rc = run_tool({"icat", image, std::to_string(entry)}, true, true);
  const double theirs = seconds_since(t0);
  std::printf("read_data_at_offset: %llu bytes in %.3f s (%.0f MiB/s) [%llu]\n", (unsigned long long)total, ours,
              total / ours / (1 << 20), (unsigned long long)(sum & 0xFF));
  std::printf("icat to /dev/null:   %.3f s (exit %d)\n", theirs, rc);
  std::printf("ratio icat / read_data_at_offset: %.2f\n", theirs / ours);
  unlink(image.c_str());
  return 0;
}
