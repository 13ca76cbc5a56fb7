// Hostile FAT, exFAT and ext structures and change-journal records: the
// directory listing over the input, the chain readers over a FAT cut from
// the input, the ext inode walk through a reader over a memory file that
// holds the input, and the journal record tests and constructors. No crash,
// no overrun, no endless walk.
//
// The input:
//   bytes 0-511    a FAT12/16 and an exFAT boot sector
//   bytes 0-127    an ext inode (its type, link count, change time and first
//                  block are made plausible so the walk always runs)
//   byte 128       bits 0-1: log block size (1, 2 or 4 KiB blocks),
//                  bit 2: directory instead of regular file
//   bytes 0-3      first cluster of the chains
//   the whole      directory buffer, FAT, disk of the ext walk, journal record
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "disk/ext_records.h"
#include "disk/fat_records.h"
#include "disk/raw_disk_io.h"
#include "disk/usn_records.h"
#include "util/le_bytes.h"

namespace {

// The memory file that backs the ext walk, made once.
int memory_file() {
  static int fd = -1;
  if (fd < 0) {
    fd = memfd_create("nesk_fuzz_fs", 0);
    if (fd < 0) std::abort();
  }
  return fd;
}

void fat_readers(const byte* data, uint32 size) {
  FAT_BOOT boot;
  boot.load(data, size);
  std::vector<std::string> names;
  std::vector<byte_array> raw;
  std::vector<ulong64> offsets;
  list_fat_directory(names, raw, offsets, boot, data, size, 0, ~ulong64(0), false, 0);
  list_fat_directory(names, raw, offsets, boot, data, size, 125911584000000000ull, 132670080000000000ull, true, 0);

  const uint32 first = size >= 4 ? le32_at(data) % 0x20000 : 2;
  std::vector<uint32> chain;
  fat16_cluster_chain(chain, first, data, size, 64, false);
  fat16_cluster_chain(chain, first, data, size, 64, true);
  fat32_cluster_chain(chain, first, data, size, 64);
  EXFAT_BOOT exfat;
  exfat.load(data, size);
  const ulong64 file_size = size >= 16 ? le64_at(data + 8) : 0;
  exfat_cluster_chain(exfat, chain, first, file_size % (ulong64(1) << 32), data, size);

  cluster_run_list runs;
  fat16_chain_runs(boot, runs, first, file_size, data, size, 0);
  cluster_run_list exfat_runs;
  exfat_chain_runs(exfat, exfat_runs, first, file_size, data, size, 0);

  fat_dir_entry e;
  fat_dir_entry_copy(e, data, size);
  fat_file_entry f;
  f.m_runs.set_geometry(0, 512, 512);
  fat16_file_entry(f, e, "x", data, size, fat_uses_12bit_entries(boot));
  fat32_file_entry(f, e, "x", data, size);
  check_fat_dir_entry(e, false, 0, ~ulong64(0), uint32(boot.cluster_count()));
  fat_entry_plausible(e, true);
  fat_entry_or_slot_plausible(e, false);
  std::string text;
  fat_lfn_entry_text(text, fat_lfn_slot(e), true);
  fat_short_name_text(e);
}

void ext_reader(const byte* data, uint32 size) {
  if (size < EXT_INODE_SIZE + 1) return;
  const int fd = memory_file();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) std::abort();
  RAW_DISK_IO disk("/proc/self/fd/" + std::to_string(fd));
  ext_superblock sb;
  put_le16(sb.m_bytes + ESB_MAGIC, EXT_MAGIC);
  put_le32(sb.m_bytes + ESB_LOG_BLOCK_SIZE, data[EXT_INODE_SIZE] % 3);
  ext_inode inode;
  inode.load(data, size);
  const uint32 type = (data[EXT_INODE_SIZE] & 4) ? 0x4000 : 0x8000;
  put_le16(inode.m_bytes + EI_MODE, (inode.mode() & 0x0FFF) | type);
  put_le32(inode.m_bytes + EI_CTIME, 1622534400);
  if (inode.links() == 0) put_le16(inode.m_bytes + EI_LINKS, 1);
  if (inode.block(0) == 0) put_le32(inode.m_bytes + EI_BLOCK, 1);
  cluster_run_list runs;
  ext_inode_runs(inode, runs, &disk, 0, &sb);
}

void journal_records(const byte* data, uint32 size) {
  for (uint32 version = 2; version <= 4; ++version) {
    const usnjrnl_entry e(data, size, 1, version);
    (void)e;
  }
  usn_record_v2_valid(data, size, ~ulong64(0));
  usn_record_v3_valid(data, size, ~ulong64(0));
  usn_record_v4_valid(data, size, ~ulong64(0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // An exact-size copy: a read past the input is an overrun.
  std::vector<byte> bytes(data, data + size);
  const uint32 n = uint32(size);
  fat_readers(bytes.data(), n);
  ext_reader(bytes.data(), n);
  journal_records(bytes.data(), n);
  return 0;
}
