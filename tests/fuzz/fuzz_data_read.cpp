// Fuzzes the reads of attribute data through random cluster run tables on a
// small real volume: CNtfs::read_data_at_offset (requests past the runs,
// sparse first or last clusters, gaps, runs past the volume, lengths 0 and
// 2^31) and the compression-unit kinds of the same tables.
//
// The volume is the 2 MiB mkntfs layout of the fuzz_volume seed (1024-byte
// clusters), written once. The input:
//   byte 0       bit 0: leave sparse clusters out; bits 1-2: the length
//                (0: bytes 9-12 cut to 1 MiB, 1: 0, 2: 2^31, 3: byte 9);
//                bit 3: the offset taken modulo 4 MiB
//   bytes 1-8    offset (little-endian)
//   bytes 9-12   length
//   then runs of 6 bytes: LCN (u16), VCN gap before the run (u8), count
//   (u16), flags (u8, bit 0 sparse); the table maps at most 4096 clusters.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ntfs/data_read.h"
#include "ntfs/ntfs.h"
#include "util/le_bytes.h"

namespace {

const uint32 k_volume_bytes = 2u << 20;
const ulong64 k_max_clusters = 4096;
const uint32 k_big_length = 0x80000000u;

std::string g_path;

void remove_volume() {
  if (!g_path.empty()) unlink(g_path.c_str());
}

// The volume from the fuzz_volume seed (boot sector, $MFT bitmap, records
// 0-15 at their places in a 2 MiB file), opened once.
CNtfs* volume() {
  static CNtfs* v = nullptr;
  if (v) return v;
  std::ifstream seed(std::string(NESK_FUZZ_SEEDS) + "/fuzz_volume/mkntfs_2m", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(seed)), std::istreambuf_iterator<char>());
  if (bytes.size() < 512 + 1024 + 16384) std::abort();
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/nesk_fuzz_data_XXXXXX";
  const int fd = mkstemp(&path[0]);
  if (fd < 0 || ftruncate(fd, k_volume_bytes) != 0) std::abort();
  g_path = path;
  std::atexit(remove_volume);
  if (pwrite(fd, bytes.data(), 512, 0) != 512 || pwrite(fd, bytes.data() + 512, 1024, 8192) != 1024 ||
      pwrite(fd, bytes.data() + 1536, 16384, 16384) != 16384)
    std::abort();
  // Marked content in the data area, so reads move real bytes.
  std::vector<char> fill(k_volume_bytes - 65536);
  for (size_t i = 0; i < fill.size(); ++i) fill[i] = char(i * 7 + 1);
  if (pwrite(fd, fill.data(), fill.size(), 65536) != ssize_t(fill.size())) std::abort();
  close(fd);
  v = new CNtfs(g_path, NTFS_SOURCE_IMAGE);
  if (!v->is_valid()) std::abort();
  return v;
}

// 2^31 bytes of address space, committed only where a read writes.
byte* big_destination() {
  static void* p =
      mmap(nullptr, k_big_length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) std::abort();
  return static_cast<byte*>(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 13) return 0;
  CNtfs& v = *volume();
  const uint32 cs = uint32(v.m_cluster_size);
  const byte mode = data[0];
  ulong64 offset = le64_at(data + 1);
  if (mode & 0x8) offset %= 4u << 20;
  uint32 length = le32_at(data + 9);
  switch ((mode >> 1) & 3) {
    case 0:
      length %= (1u << 20) + 1;
      break;
    case 1:
      length = 0;
      break;
    case 2:
      length = k_big_length;
      break;
    default:
      length = data[9];
      break;
  }
  std::vector<cluster_run> table;
  ulong64 vcn = 0, mapped = 0;
  for (size_t at = 13; at + 6 <= size && mapped < k_max_clusters; at += 6) {
    vcn += data[at + 2];
    uint32 count = le16_at(data + at + 3);
    if (count > k_max_clusters - mapped) count = uint32(k_max_clusters - mapped);
    cluster_run r;
    r.set_with_count(le16_at(data + at), vcn, data[at + 5] & 1, count);
    table.push_back(r);
    vcn += count;
    mapped += count;
  }

  std::vector<byte> exact;
  byte* dest = nullptr;
  if (length == k_big_length) {
    dest = big_destination();
  } else {
    exact.resize(length);  // exact size: an overrun is an ASan report
    dest = exact.data();
  }
  uint32 got = length;
  ulong64 flags = mode & 1;
  const bool ok = v.read_data_at_offset(table, offset, length ? dest : nullptr, got, flags);
  if (!(flags & 0x8)) std::abort();
  if ((mode & 1) && (flags & 0x2)) std::abort();
  if (ok && (got == 0 || got > length || got > mapped * cs)) std::abort();
  if (!ok && got > length) std::abort();

  uint32 range_length = length;
  v.read_data_range(table, offset, length ? dest : nullptr, range_length, mode & 1);

  compression_unit_kind kind;
  for (ulong64 unit = 0; unit < 8; ++unit)
    compression_unit_kind_of(table, unit * 16, 16, cs, offset % (1u << 20), kind);
  if (length && length != k_big_length) zero_past_initialized(dest, length, offset, offset + data[9]);
  return 0;
}
