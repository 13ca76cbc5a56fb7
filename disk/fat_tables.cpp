// FAT tables and what is built on them: reading a FAT copy, following
// cluster chains into lists or run lists, placing clusters, file entries,
// the listing of a directory buffer and the free-cluster scan of FAT32.
#include <cstdio>
#include <cstring>

#include "disk/fat_records.h"
#include "disk/raw_disk_io.h"
#include "util/byte_search.h"

namespace {

// Largest FAT read: 2^28 entries of 4 bytes.
const ulong64 k_max_fat_bytes = ulong64(1) << 30;
// Free clusters are read in pieces of at most this many bytes.
const uint32 k_scan_chunk = 1u << 20;

// A FAT as bytes with its entry width (12, 16 or 32 bits).
struct fat_view {
  byte_span bytes;
  uint32 bits;

  fat_view(const byte* fat, uint32 fat_bytes, uint32 entry_bits) : bytes(fat, fat ? fat_bytes : 0), bits(entry_bits) {}
  ulong64 entries() const {
    if (bits == 12) return ulong64(bytes.size()) * 2 / 3;
    return bytes.size() / (bits / 8);
  }
  uint32 at(ulong64 n) const {
    if (bits == 12) {
      const uint32 pair = bytes.u16(n + n / 2);
      return (n & 1) ? pair >> 4 : pair & 0xFFF;
    }
    if (bits == 16) return bytes.u16(2 * n);
    return bytes.u32(4 * n);
  }
  bool end_mark(uint32 v) const {
    if (bits == 12) return v >= 0xFF7;
    if (bits == 16) return v >= 0xFFF7;
    return v == 0x0FFFFFFF || v >= 0xFFFFFFF8 || (v & 0xF0000000) != 0;
  }
  // The checks every chain starts with: a table of at least min_bytes and
  // a first cluster within it.
  bool accepts_first(uint32 first, ulong64 min_bytes) const {
    const ulong64 n = entries();
    return first > 1 && !bytes.empty() && bytes.size() >= min_bytes && n >= 2 && first <= n - 2;
  }
};

// Follows the chain from first: stops at a reserved or out-of-table
// cluster, an end mark, a cluster already taken and after limit clusters
// (0: no limit); stop_above ends it at a cluster number above that value.
template <typename Sink>
void follow_chain(const fat_view& fat, uint32 first, ulong64 limit, ulong64 stop_above, Sink sink) {
  const ulong64 n = fat.entries();
  std::vector<bool> taken(size_t(n), false);
  ulong64 count = 0;
  ulong64 cur = first;
  while (cur >= 2 && cur < n && cur <= stop_above && !taken[size_t(cur)] && !fat.end_mark(uint32(cur)) &&
         (limit == 0 || count < limit)) {
    taken[size_t(cur)] = true;
    sink(uint32(cur));
    ++count;
    cur = fat.at(cur);
  }
}

bool chain_list(const fat_view& fat, std::vector<uint32>& out, uint32 first, ulong64 pad_count) {
  out.clear();
  if (!fat.accepts_first(first, 512)) return false;
  follow_chain(fat, first, 0, ~ulong64(0), [&](uint32 c) { out.push_back(c); });
  // Padding continues from the last cluster, never past the table.
  const ulong64 n = fat.entries();
  while (!out.empty() && out.size() < pad_count && ulong64(out.back()) + 1 < n) out.push_back(out.back() + 1);
  return !out.empty();
}

void read_failed(ulong64 offset) {
  std::fprintf(stderr, "prob reading disk at offset 0x%08llx\n", (unsigned long long)offset);
}

// Reads size bytes at offset into out (emptied first).
bool read_table(byte_array& out, RAW_DISK_IO* disk, ulong64 offset, ulong64 size) {
  out.clear();
  if (!disk || !disk->m_opened || size == 0) return false;
  if (size > k_max_fat_bytes || size > disk->get_disk_size()) return false;
  out.resize(size_t(size));
  uint32 len = uint32(size);
  if (!disk->read(out.data(), len, offset) || len != size) {
    read_failed(offset);
    out.clear();
    return false;
  }
  return true;
}

}  // namespace

// ---- tables and geometry ----

bool read_fat16_table(const FAT_BOOT& boot, byte_array& out, RAW_DISK_IO* disk, ulong64 volume_offset, int which) {
  const ulong64 at = volume_offset + (which == 2 ? boot.second_fat_offset() : boot.reserved_bytes());
  return read_table(out, disk, at, boot.fat_bytes());
}

bool read_fat32_table(const FAT32_BOOT& boot, byte_array& out, RAW_DISK_IO* disk, ulong64 volume_offset, int which) {
  const ulong64 at = volume_offset + (which == 2 ? boot.second_fat_offset() : boot.reserved_bytes());
  return read_table(out, disk, at, boot.fat_bytes());
}

bool read_exfat_fat(const EXFAT_BOOT& boot, byte_array& out, RAW_DISK_IO* disk, ulong64 base) {
  return read_table(out, disk, boot.fat_offset(base), boot.fat_bytes());
}

ulong64 exfat_root_dir_offset(const EXFAT_BOOT& boot, ulong64 base) {
  return boot.cluster_heap_offset(base) + (ulong64(boot.root_dir_cluster()) - 2) * boot.cluster_size();
}

bool fat_uses_12bit_entries(const FAT_BOOT& boot) {
  const ulong64 count = boot.cluster_count();
  return count >= 2 && count - 2 < FAT12_CLUSTER_LIMIT;
}

ulong64 fat16_cluster_offset(const FAT_BOOT& boot, uint32 cluster) {
  if (cluster == 0) return 0;
  return fat_root_area_end(boot) + (ulong64(cluster) - 2) * boot.sectors_per_cluster() * boot.bytes_per_sector();
}

ulong64 exfat_cluster_offset(const EXFAT_BOOT& boot, uint32 cluster) {
  if (cluster == 0) return 0;
  return boot.cluster_heap_rel_offset() + (ulong64(cluster) - 2) * boot.bytes_per_sector() * boot.sectors_per_cluster();
}

// ---- chains ----

bool fat16_cluster_chain(std::vector<uint32>& out, uint32 first, const byte* fat, uint32 fat_bytes, ulong64 pad_count,
                         bool fat12) {
  return chain_list(fat_view(fat, fat_bytes, fat12 ? 12 : 16), out, first, pad_count);
}

bool fat32_cluster_chain(std::vector<uint32>& out, uint32 first, const byte* fat, uint32 fat_bytes, ulong64 pad_count) {
  return chain_list(fat_view(fat, fat_bytes, 32), out, first, pad_count);
}

bool exfat_cluster_chain(const EXFAT_BOOT& boot, std::vector<uint32>& out, uint32 first, ulong64 file_size,
                         const byte* fat, uint32 fat_bytes) {
  out.clear();
  const fat_view view(fat, fat_bytes, 32);
  const uint32 cs = boot.cluster_size();
  if (cs == 0 || !view.accepts_first(first, cs)) return false;
  const ulong64 clusters = div_round_up64(file_size, cs);
  if (view.at(first) == 0) {
    // Contiguous file (no chain in the FAT): never past the table.
    const ulong64 n = view.entries();
    for (ulong64 c = first; c < n && c - first < clusters; ++c) out.push_back(uint32(c));
  } else {
    follow_chain(view, first, clusters, ~ulong64(0), [&](uint32 c) { out.push_back(c); });
  }
  return !out.empty();
}

bool fat16_chain_runs(const FAT_BOOT& boot, cluster_run_list& runs, uint32 first, ulong64 file_size, const byte* fat,
                      uint32 fat_bytes, ulong64 volume_offset) {
  runs.m_spans.clear();
  if (runs.m_cluster_size == 0) runs.m_cluster_size = boot.cluster_size();
  if (runs.m_volume_offset == 0) runs.m_volume_offset = volume_offset + boot.cluster_base();
  const fat_view view(fat, fat_bytes, fat_uses_12bit_entries(boot) ? 12 : 16);
  if (runs.m_cluster_size != 0 && view.accepts_first(first, runs.m_cluster_size)) {
    follow_chain(view, first, div_round_up64(file_size, runs.m_cluster_size), ~ulong64(0),
                 [&](uint32 c) { runs.append_cluster(c); });
  }
  runs.m_unbacked = false;
  return runs.total_clusters() > 0;
}

bool exfat_chain_runs(const EXFAT_BOOT& boot, cluster_run_list& runs, uint32 first, ulong64 file_size, const byte* fat,
                      uint32 fat_bytes, ulong64 volume_offset) {
  runs.m_spans.clear();
  const uint32 cs = boot.cluster_size();
  if (runs.m_cluster_size == 0) runs.m_cluster_size = cs;
  if (runs.m_volume_offset == 0) runs.m_volume_offset = boot.cluster_heap_offset(volume_offset) - 2 * ulong64(cs);
  const fat_view view(fat, fat_bytes, 32);
  if (runs.m_cluster_size != 0 && view.accepts_first(first, runs.m_cluster_size)) {
    const ulong64 clusters = div_round_up64(file_size, runs.m_cluster_size);
    if (view.at(first) == 0) {
      // Contiguous: one run, cut at the end of the table.
      const ulong64 room = view.entries() - first;
      const ulong64 count = clusters < room ? clusters : room;
      if (count) runs.append_run(first, count);
    } else {
      follow_chain(view, first, clusters, ulong64(boot.cluster_count()) + 1, [&](uint32 c) { runs.append_cluster(c); });
    }
  }
  runs.m_unbacked = false;
  return runs.total_clusters() > 0;
}

// ---- file entries ----

void fat_file_entry::reset() {
  const ulong64 volume_offset = m_runs.m_volume_offset;
  const uint32 cluster_size = m_runs.m_cluster_size, sector_size = m_runs.m_sector_size;
  *this = fat_file_entry();
  m_runs.set_geometry(volume_offset, cluster_size, sector_size);
}

bool fat_file_entry::set_runs(const std::vector<uint32>& clusters, bool keep) {
  if (!keep) m_runs.m_spans.clear();
  return m_runs.append_clusters32(clusters);
}

bool fat_file_entry::add_cluster(ulong64 cluster, bool keep) {
  if (!keep) m_runs.m_spans.clear();
  return m_runs.append_cluster(cluster);
}

namespace {
void set_times_and_name(fat_file_entry& out, const fat_dir_entry& e, const std::string& name) {
  out.m_creation = dos_to_filetime(e.cdate(), e.ctime(), e.ctime_10ms());
  out.m_access = dos_to_filetime(e.adate(), 0, 0);
  out.m_write = dos_to_filetime(e.wdate(), e.wtime(), 0);
  out.m_name = name;
}
}  // namespace

namespace {

// The clusters of a deleted entry. Its FAT entries were freed when it was
// deleted and may belong to other files since, so its chain is not
// followed: when its first cluster is still free, it and the free clusters
// after it (those in use again skipped) up to the file's size; when the
// first cluster is in use again, or the cluster size is not known, the
// first cluster alone.
void deleted_entry_clusters(const fat_view& fat, uint32 first, ulong64 size, uint32 cluster_size,
                            std::vector<uint32>& out) {
  out.clear();
  const ulong64 n = fat.entries();
  if (first < 2 || first >= n) return;
  out.push_back(first);
  if (fat.at(first) != 0 || cluster_size == 0) return;
  const ulong64 want = div_round_up64(size, cluster_size);
  for (ulong64 c = ulong64(first) + 1; c < n && out.size() < want; ++c)
    if (fat.at(c) == 0) out.push_back(uint32(c));
}

// The runs of an entry: its chain, or the clusters of a deleted entry.
void entry_runs(fat_file_entry& out, const fat_dir_entry& e, uint32 first, const byte* fat, uint32 fat_bytes,
                uint32 bits) {
  if (!fat || !fat_bytes) {
    out.add_cluster(first, false);
    return;
  }
  std::vector<uint32> clusters;
  const fat_view view(fat, fat_bytes, bits);
  if (e.deleted())
    deleted_entry_clusters(view, first, e.size(), out.m_runs.m_cluster_size, clusters);
  else
    chain_list(view, clusters, first, 0);
  out.set_runs(clusters, false);
}

}  // namespace

bool fat16_file_entry(fat_file_entry& out, const fat_dir_entry& e, const std::string& name, const byte* fat,
                      uint32 fat_bytes, bool fat12) {
  out.reset();
  out.m_attributes = byte(e.attributes());
  out.m_deleted = e.deleted();
  set_times_and_name(out, e, name);
  if (e.is_volume_label()) return false;
  out.m_size = e.size();
  entry_runs(out, e, e.cluster_low(), fat, fat_bytes, fat12 ? 12 : 16);
  out.m_first_cluster_offset = out.m_runs.is_valid() ? out.m_runs.first_offset() : 0;
  out.m_raw.assign(e.m_bytes, e.m_bytes + FAT_DIR_ENTRY_SIZE);
  return true;
}

bool fat32_file_entry(fat_file_entry& out, const fat_dir_entry& e, const std::string& name, const byte* fat,
                      uint32 fat_bytes) {
  out.reset();
  set_times_and_name(out, e, name);
  out.m_size = e.size();
  entry_runs(out, e, e.first_cluster(), fat, fat_bytes, 32);
  return true;
}

// ---- directory listing ----

int list_fat_directory(std::vector<std::string>& names, std::vector<byte_array>& raw_entries,
                       std::vector<ulong64>& offsets, const FAT_BOOT& boot, const byte* buffer, uint32 length,
                       ulong64 earliest, ulong64 latest, bool keep, ulong64 base_offset) {
  if (!keep) {
    names.clear();
    raw_entries.clear();
    offsets.clear();
  }
  const size_t before = raw_entries.size();
  if (!buffer || length < FAT_DIR_ENTRY_SIZE) return 0;
  // The bound belongs to this volume: every call computes it again.
  const ulong64 clusters = boot.cluster_count();
  const uint32 bound = clusters > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32(clusters);
  const uint32 count = length / FAT_DIR_ENTRY_SIZE;
  auto entry_at = [&](uint32 i, fat_dir_entry& e) {
    fat_dir_entry_copy(e, buffer + size_t(i) * FAT_DIR_ENTRY_SIZE, length - i * FAT_DIR_ENTRY_SIZE);
  };
  auto accepted = [&](const fat_dir_entry& e) { return check_fat16_dir_entry(e, true, earliest, latest, bound); };

  uint32 i = 0;
  while (i < count) {
    fat_dir_entry e;
    entry_at(i, e);
    std::string name;
    byte_array raw;
    const uint32 group_start = i;
    if (accepted(e)) {
      name = fat_short_name_text(e);
      ++i;
    } else if (e.is_lfn_slot()) {
      uint32 j = i;
      while (j < count) {
        entry_at(j, e);
        if (!e.is_lfn_slot()) break;
        fat_lfn_entry_text(name, fat_lfn_slot(e), true);
        raw.insert(raw.end(), e.m_bytes, e.m_bytes + FAT_DIR_ENTRY_SIZE);
        ++j;
      }
      if (j >= count) break;  // the buffer ends before a short entry
      i = j + 1;
      if (!accepted(e)) continue;
    } else {
      ++i;
      continue;
    }
    raw.insert(raw.end(), e.m_bytes, e.m_bytes + FAT_DIR_ENTRY_SIZE);
    names.push_back(name);
    raw_entries.push_back(raw);
    offsets.push_back(base_offset + ulong64(group_start) * FAT_DIR_ENTRY_SIZE);
  }
  return int(raw_entries.size() - before);
}

// ---- free clusters of FAT32 ----

bool scan_free_fat32_clusters(const FAT32_BOOT& boot, std::vector<ulong64>& out, RAW_DISK_IO* disk,
                              ulong64 volume_offset) {
  out.clear();
  if (!disk || !disk->m_opened) return false;
  byte_array fat;
  if (!read_fat32_table(boot, fat, disk, volume_offset, 1)) return false;
  const uint32 cs = boot.cluster_size();
  if (cs == 0 || cs > k_scan_chunk) return false;
  const fat_view view(fat.data(), uint32(fat.size()), 32);
  ulong64 last = view.entries();
  const ulong64 volume_clusters = fat_cluster_count(boot);
  if (volume_clusters < last) last = volume_clusters;
  const uint32 per_read = k_scan_chunk / cs;
  std::vector<byte> buf;
  std::vector<ulong64> hits;
  ulong64 c = 2;
  while (c < last) {
    if (view.at(c) != 0) {
      ++c;
      continue;
    }
    // A stretch of free clusters, read in one piece.
    ulong64 n = 1;
    while (c + n < last && n < per_read && view.at(c + n) == 0) ++n;
    const ulong64 at = volume_offset + boot.cluster_offset(uint32(c));
    buf.resize(size_t(n * cs));
    uint32 len = uint32(n * cs);
    if (!disk->read(buf.data(), len, at) || len != n * cs) {
      read_failed(at);
    } else {
      for (ulong64 k = 0; k < n; ++k) {
        find_nonzero_u64_blocks(hits, buf.data() + k * cs, cs, 512, true, at + k * cs);
        out.insert(out.end(), hits.begin(), hits.end());
      }
    }
    c += n;
  }
  return true;
}
