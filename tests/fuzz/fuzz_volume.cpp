// Fuzzes a whole volume through the engine: validation of the boot sector
// and record 0, the sequential record reader, the parse of every record,
// the reads of each record's unnamed $DATA along its runs, the single-record
// reads and the $MFT bitmap.
//
// The input is scattered over a fixed layout of a 2 MiB volume (zeros
// elsewhere), that of `mkntfs -F -Q -T -c 1024 -s 512 -p 0 -S 63 -H 255` on
// a 2 MiB file: the boot sector at byte 0, the $MFT's $BITMAP cluster at
// 8192 and records 0-15 of the $MFT at 16384. The seed is those regions of
// such a volume, in that order; a short input leaves the rest zero.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ntfs/mft_scan.h"
#include "ntfs/ntfs.h"
#include "util/byte_array.h"

namespace {

struct region {
  uint32 offset;
  uint32 length;
};

const region k_layout[] = {
    {0, 512},        // boot sector
    {8192, 1024},    // $MFT:$BITMAP
    {16384, 16384},  // $MFT records 0-15
};
const uint32 k_volume_bytes = 2u << 20;

// Work bounds per input.
const ulong64 k_records = 64;                 // records scanned
const ulong64 k_content_bytes = 512u << 10;   // $DATA bytes read in all
const uint32 k_cluster_read_max = 64u << 10;  // bytes per read

std::string g_path;

void remove_volume() {
  if (!g_path.empty()) unlink(g_path.c_str());
}

// The backing file, made once; every input rewrites all of its regions.
int volume_fd() {
  static int fd = -1;
  if (fd >= 0) return fd;
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/nesk_fuzz_volume_XXXXXX";
  fd = mkstemp(&path[0]);
  if (fd < 0 || ftruncate(fd, k_volume_bytes) != 0) std::abort();
  g_path = path;
  std::atexit(remove_volume);
  return fd;
}

bool write_regions(const uint8_t* data, size_t size) {
  static byte_array zeros(16384);
  const int fd = volume_fd();
  size_t at = 0;
  for (const region& p : k_layout) {
    size_t take = at < size ? std::min<size_t>(p.length, size - at) : 0;
    if (take && pwrite(fd, data + at, take, p.offset) != ssize_t(take)) return false;
    if (take < p.length && pwrite(fd, zeros.data(), p.length - take, p.offset + take) != ssize_t(p.length - take))
      return false;
    at += p.length;
  }
  return true;
}

// Reads the record's unnamed $DATA along its runs, within the budget.
void read_data_runs(CNtfs& v, const INODE_STATS& stats, byte_array& buf, ulong64& budget) {
  const uint32 cs = uint32(v.m_cluster_size);
  if (cs == 0 || cs > buf.size()) return;
  for (const data_run& r : stats.m_data_runs) {
    if (r.resident || r.is_sparse()) continue;
    ulong64 clusters = r.cluster_count;
    ulong64 lcn = r.lcn;
    while (clusters > 0 && budget > 0) {
      ulong64 n = std::min<ulong64>(clusters, std::max<uint32>(1, k_cluster_read_max / cs));
      uint32 len = uint32(n * cs);
      if (!v.read_clusters(lcn, buf.data(), len)) break;
      budget = budget > len ? budget - len : 0;
      clusters -= n;
      lcn += n;
    }
    if (budget == 0) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!write_regions(data, size)) return 0;
  CNtfs v(volume_fd() >= 0 ? g_path : std::string(), NTFS_SOURCE_IMAGE);
  if (!v.is_valid()) return 0;

  static byte_array buf(NTFS_CLUSTER_MAX);
  ulong64 budget = k_content_bytes;
  INODE_STATS stats;
  mft_record_reader reader(v, 64u << 10);
  if (reader.start(0, k_records)) {
    mft_slot slot;
    while (reader.next(slot)) {
      if (slot.kind != MFT_SLOT_FILE) continue;
      v.parse_file_record(slot.bytes.data(), stats, slot.entry, false, uint32(slot.bytes.size()));
      read_data_runs(v, stats, buf, budget);
    }
  }
  // The single-record paths over the same entries.
  std::vector<byte> rec(v.record_buffer_size());
  for (ulong64 e = 0; e < 16; ++e) {
    byte* p = rec.data();
    ulong64 pos;
    uint32 len = uint32(rec.size());
    if (v.read_file_record(e, p, pos, len, false)) v.parse_file_record(p, stats, e, false, len);
    ulong64 ref;
    v.get_base_record_ref(e, ref);
    v.is_directory(e);
  }
  void* cluster = nullptr;
  uint32 len = 0;
  ulong64 lcn, position;
  if (v.read_mft_cluster(0, cluster, len, lcn, position)) delete[] static_cast<byte*>(cluster);
  v.get_last_allocated_indo_per_mftbitmap();
  return 0;
}
