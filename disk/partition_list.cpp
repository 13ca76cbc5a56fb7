#include "disk/partition_list.h"

#include <cstring>
#include <set>
#include <vector>

#include "util/le_bytes.h"
#include "disk/fs_identify.h"
#include "disk/gpt.h"
#include "disk/mbr_records.h"
#include "disk/raw_disk_io.h"

namespace {

const uint32 probe_size = 0x4000;
const uint32 sector_sizes[] = {512, 1024, 2048, 4096, 8192, 16384};

bool is_link_type(byte t) { return t == 0x05 || t == 0x0F; }

// Where the table walk reads from: a disk, or the first bytes of one in memory.
struct table_source {
  RAW_DISK_IO* disk = nullptr;
  const byte* mem = nullptr;
  ulong64 mem_len = 0;

  // Reads up to want bytes at offset into buf; returns the bytes delivered
  // (0 on failure). From memory only ranges wholly inside the buffer count.
  uint32 read(byte* buf, uint32 want, ulong64 offset) const {
    if (disk) {
      uint32 n = want;
      return disk->read_at(buf, n, offset, false) ? n : 0;
    }
    if (offset > mem_len || want > mem_len - offset) return 0;
    memcpy(buf, mem + offset, want);
    return want;
  }

  // A whole 512-byte table sector at sector x sector_size.
  bool read_table_sector(byte* buf, ulong64 sector, uint32 sector_size) const {
    if (sector > ~0ULL / sector_size) return false;
    return read(buf, 512, sector * sector_size) == 512;
  }
};

void append_entry(partition_list& out, ulong64 start, const mbr_partition_entry& e, uint32 ss) {
  out.push_back(partition_stats(start, e.m_num_sectors, e.m_partition_type, ss));
}

// Walks the EBR chain whose first EBR is at sector base. The first EBR's
// entries and link are relative to base; in every later EBR a data entry is
// relative to that EBR and a link to base. visited holds every EBR read (of
// all chains of one table), so a chain that leads back ends there, and a chain
// ends after max_ebr_chain EBRs. Returns false only when the first EBR cannot
// be read.
bool walk_ebr_chain(const table_source& src, partition_list& out, ulong64 base, uint32 ss, std::set<ulong64>& visited,
                    bool from_memory) {
  byte sec[512];
  if (!visited.insert(base).second) return true;
  if (!src.read_table_sector(sec, base, ss)) return from_memory;  // from memory: the chain just ends
  mbr_sector ebr;
  ebr.parse(sec, sizeof(sec));
  ulong64 next = 0;
  bool have_next = false, stop = false;
  byte last_type = 0;
  for (const mbr_partition_entry& e : ebr.m_entries) {
    if (!mbr_entry_accepted(e)) {
      stop = true;
      break;
    }
    append_entry(out, base + e.m_LBA_first_sector, e, ss);
    if (is_link_type(e.m_partition_type)) {
      next = base + e.m_LBA_first_sector;
      have_next = true;
      break;
    }
    last_type = e.m_partition_type;
  }
  // A volume at the traditional first-track offset before the chain.
  if (!from_memory && base > 63 && is_ntfs_boot_sector_at(*src.disk, 63ULL * ss)) {
    out.push_front(partition_stats(63, base - 63, (ushort16)(last_type | partition_type_guess), ss));
  }
  if (stop) return true;
  uint32 ebrs = 1;
  while (have_next && ebrs < max_ebr_chain) {
    ulong64 here = next;
    have_next = false;
    if (!visited.insert(here).second) break;  // the links lead back: a cycle
    ++ebrs;
    if (!src.read_table_sector(sec, here, ss)) break;
    if (!from_memory && !is_mbr_sector(sec, sizeof(sec))) break;
    ebr.parse(sec, sizeof(sec));
    for (const mbr_partition_entry& e : ebr.m_entries) {
      if (!mbr_entry_accepted(e)) break;
      if (is_link_type(e.m_partition_type)) {
        append_entry(out, base + e.m_LBA_first_sector, e, ss);
        next = base + e.m_LBA_first_sector;
        have_next = true;
        break;
      }
      append_entry(out, here + e.m_LBA_first_sector, e, ss);
    }
  }
  return true;
}

// Identifies the file system of every item from its first sector.
void identify_items(const table_source& src, partition_list& out, uint32 probe_ss) {
  std::vector<byte> buf(probe_ss);
  for (partition_stats& item : out) {
    ulong64 offset;
    if (!item.byte_offset(offset)) continue;
    uint32 n = src.read(buf.data(), probe_ss, offset);
    if (n) detect_partition_file_system(item, buf.data(), n);
  }
}

// An MBR whose signature sits at byte 510 may still have larger sectors (a
// 4096-byte-sector disk keeps it there). The sector size is the first whose
// offsets put a boot sector (or, for an extended entry, an EBR) at the start
// of an accepted entry; 512 when none does.
uint32 confirm_mbr_sector_size(RAW_DISK_IO& disk, const mbr_sector& mbr) {
  std::vector<byte> buf(2048);
  for (uint32 ss : sector_sizes) {
    for (const mbr_partition_entry& e : mbr.m_entries) {
      if (!mbr_entry_accepted(e)) continue;
      ulong64 offset = (ulong64)e.m_LBA_first_sector * ss;
      uint32 n = (uint32)buf.size();
      if (!disk.read_at(buf.data(), n, offset, false) || n < 512) continue;
      if (is_link_type(e.m_partition_type)) {
        if (is_mbr_sector(buf.data(), n)) return ss;
        continue;
      }
      partition_stats scratch;
      if (is_volume_boot_sector(buf.data(), n) || detect_file_system(scratch, buf.data(), n)) return ss;
    }
  }
  return 512;
}

// Walks the four MBR entries, with the chain of every extended entry.
// Returns false when a first EBR cannot be read; gpt is set when an entry is
// the protective entry of a GPT disk.
bool walk_mbr(const table_source& src, const mbr_sector& mbr, partition_list& out, uint32 ss, bool add_regions,
              bool from_memory, bool& gpt) {
  gpt = false;
  std::set<ulong64> visited;
  bool region_added = false;
  for (const mbr_partition_entry& e : mbr.m_entries) {
    if (!from_memory && e.m_partition_type == 0xEE) {
      gpt = true;
      return true;
    }
    if (!mbr_entry_accepted(e)) {
      if (from_memory) break;
      continue;
    }
    if (add_regions && !region_added && !from_memory) {
      partition_stats region(0, 1, 0, ss);
      region.m_description = region.m_file_system = "mbr";
      out.push_back(region);
      region_added = true;
    }
    append_entry(out, e.m_LBA_first_sector, e, ss);
    // After an extended partition's chain the remaining MBR entries follow.
    if (is_link_type(e.m_partition_type) && e.m_LBA_first_sector != 0) {
      if (!walk_ebr_chain(src, out, e.m_LBA_first_sector, ss, visited, from_memory)) return false;
    }
  }
  return true;
}

bool finish(partition_list& out, bool add_regions, bool lone, ulong64 disk_bytes, uint32 probe_ss) {
  if (out.empty()) return false;
  if (!add_regions || lone) return true;
  partition_stats gap(0, 0, 0, 512);
  gap.m_description = "unalloc";
  add_unallocated_gaps(out, disk_bytes, probe_ss, gap);
  return true;
}

void list_lone_volume(partition_list& out, const byte* first, uint32 len) {
  out.clear();
  partition_stats item(0, 0, 0, 512);
  item.m_has_file_system = 1;
  detect_partition_file_system(item, first, len);
  out.push_back(item);
}

}  // namespace

void add_unallocated_gaps(partition_list& list, ulong64 disk_bytes, uint32 default_sector_size,
                          const partition_stats& gap_template) {
  partition_list items;
  items.swap(list);
  ulong64 pos = 0;
  uint32 last_gap_ss = 0;
  for (const partition_stats& item : items) {
    if (pos < item.m_start_sector) {
      partition_stats gap = gap_template;
      gap.m_start_sector = pos;
      gap.m_sector_count = item.m_start_sector - pos;
      gap.m_sector_size = item.m_sector_size;
      last_gap_ss = item.m_sector_size;
      list.push_back(gap);
    }
    list.push_back(item);
    pos = item.m_start_sector + item.m_sector_count;
  }
  uint32 ss = last_gap_ss ? last_gap_ss : default_sector_size;
  if (ss == 0) return;
  ulong64 end = disk_bytes / ss;
  if (pos < end) {
    partition_stats gap = gap_template;
    gap.m_start_sector = pos;
    gap.m_sector_count = end - pos;
    gap.m_sector_size = ss;
    list.push_back(gap);
  }
}

bool build_partition_list(RAW_DISK_IO& disk, partition_list& out, bool search, bool add_regions) {
  out.clear();
  if (!disk.m_opened) return false;
  std::vector<byte> head(probe_size, 0);
  uint32 n = probe_size;
  if (!disk.read_at(head.data(), n, 0, false) || n < 512) return false;
  const byte* p = head.data();
  table_source src;
  src.disk = &disk;
  ulong64 disk_bytes = disk.get_disk_size();

  uint32 ss = 0;
  if (is_mbr_sector(p, n)) {
    mbr_sector mbr;
    mbr.parse(p, n);
    ss = confirm_mbr_sector_size(disk, mbr);
  } else if (is_volume_boot_sector(p, n)) {
    list_lone_volume(out, p, 512);
    return finish(out, add_regions, true, disk_bytes, 512);
  } else {
    for (uint32 size : sector_sizes) {
      if (size > 512 && size <= n && le16_at(p + size - 2) == 0xAA55) {
        ss = size;
        break;
      }
    }
  }

  if (ss) {
    mbr_sector mbr;
    mbr.parse(p, n);
    bool gpt = false;
    if (!walk_mbr(src, mbr, out, ss, add_regions, false, gpt)) return false;
    if (gpt) return build_partition_list_gpt(disk, out, add_regions);
    identify_items(src, out, ss);
    return finish(out, add_regions, false, disk_bytes, ss);
  }

  bool bare_ext = n >= 1082 && le16_at(p + 1080) == 0xEF53;
  if (!search && !bare_ext) return false;
  if (search) {
    byte sec[512];
    bool hit = false;
    for (ulong64 offset = 512;; offset += 512) {
      uint32 k = sizeof(sec);
      if (!disk.read_at(sec, k, offset, false) || k < 512) {
        if (bare_ext) break;
        return false;
      }
      if (is_mbr_sector(sec, sizeof(sec))) {
        std::set<ulong64> visited;
        if (!walk_ebr_chain(src, out, offset / 512, 512, visited, false) && !bare_ext) return false;
        hit = true;
        break;
      }
      if (offset > 0x100000) break;
    }
    if (!hit && !bare_ext) return false;
    if (!bare_ext) return finish(out, add_regions, false, disk_bytes, 512);
  }
  // A bare ext volume: the items of a search are dropped.
  list_lone_volume(out, p, n < 2048 ? n : 2048);
  return finish(out, add_regions, true, disk_bytes, 512);
}

bool build_partition_list_from_buffer(const byte* p, ulong64 len, partition_list& out, bool search, bool add_regions) {
  out.clear();
  if (!p || len < 512) return false;
  table_source src;
  src.mem = p;
  src.mem_len = len;

  uint32 ss = 0;
  if (is_mbr_sector(p, len)) {
    ss = 512;
  } else if (is_volume_boot_sector(p, len)) {
    if (!search) return false;
    list_lone_volume(out, p, 512);
    return finish(out, add_regions, true, len, 512);
  } else {
    for (uint32 size : sector_sizes) {
      if (size > 512 && len > size && le16_at(p + size - 2) == 0xAA55) {
        ss = size;
        break;
      }
    }
  }

  if (ss) {
    mbr_sector mbr;
    mbr.parse(p, len);
    bool gpt = false;
    walk_mbr(src, mbr, out, ss, add_regions, true, gpt);
    for (partition_stats& item : out) {
      ulong64 offset;
      if (!item.byte_offset(offset) || offset >= len || len - offset < 77) continue;
      ulong64 rest = len - offset;
      detect_partition_file_system(item, p + offset, (uint32)(rest > 0xFFFFFFFFu ? 0xFFFFFFFFu : rest));
    }
    return finish(out, add_regions, false, len, ss);
  }

  if (!search) return false;
  for (ulong64 offset = 0; len - offset >= 512; offset += 512) {
    if (is_mbr_sector(p + offset, len - offset)) {
      std::set<ulong64> visited;
      walk_ebr_chain(src, out, offset / 512, 512, visited, true);
      return finish(out, add_regions, false, len, 512);
    }
  }
  return false;
}
