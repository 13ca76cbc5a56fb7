// Rebuilding a contiguous $MFT image from FILE records carved off a volume:
// one copy per record number, each stored as it is on the disk.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "disk/boot_records.h"
#include "disk/raw_disk_io.h"
#include "disk/write_guard.h"
#include "fileio/fileio.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "util/cmd_params.h"
#include "walk/carved_record.h"
#include "walk/record_copies.h"

int merge_duplicate_record(void* user, carved_record* record, ulong64, ulong64, ulong64) {
  _inode_collection* store = static_cast<_inode_collection*>(user);
  if (!store || !record || !store->m_reader || !store->m_reader->m_opened) return -1;
  auto it = store->m_by_ref.find(carved_reference(*record));
  if (it == store->m_by_ref.end() || it->second >= store->m_records.size()) return 1;
  carved_record& stored = store->m_records[it->second];
  if (newer_copy(copy_evidence(*record), copy_evidence(stored))) stored = *record;
  return -1;
}

namespace {

// Sets store up to scan the whole volume at volume_offset for FILE records,
// from its boot sector; rs is the volume's record size.
bool set_up_volume_scan(_inode_collection& store, uint32& rs, RAW_DISK_IO* reader, ulong64 volume_offset,
                        cmd_params* options) {
  byte boot_bytes[512];
  uint32 len = sizeof boot_bytes;
  if (!reader->read(boot_bytes, len, volume_offset) || len != sizeof boot_bytes) {
    fprintf(stderr, "prob reading disk at offset 0\n");
    return false;
  }
  NTFS_BOOT boot;
  if (!boot.load(boot_bytes, len) || boot.text(3, 4) != "NTFS") return false;
  uint32 cluster = boot.bytes_per_sector() * boot.sectors_per_cluster_byte();
  rs = boot.bytes_per_file_record();
  if (rs < 512 || rs > 0xFFFF || (rs & (rs - 1)) != 0) return false;
  store.m_reader = reader;
  store.m_owns_reader = false;
  // A reader with a run table keeps its own unit.
  if (!reader->m_use_runs) reader->m_run_unit = cluster;
  store.m_volume_offset = volume_offset;
  store.m_progress_step = cluster;
  if (options && options->m_scan_position) store.m_scan_start = options->m_scan_position;
  store.m_scan_end = ulong64(boot.bytes_per_sector()) * boot.total_sectors();
  store.m_record_size = (unsigned short)rs;
  store.m_all_records = true;
  store.m_parse_mode = CARVE_REBUILD_MODE;
  store.m_options = options;
  return true;
}

}  // namespace

bool rebuild_mft_image(byte_array& out, RAW_DISK_IO* reader, ulong64 volume_offset, cmd_params* options) {
  out.clear();
  if (!reader || !reader->m_opened) return false;
  _inode_collection store;
  uint32 rs = 0;
  if (!set_up_volume_scan(store, rs, reader, volume_offset, options)) {
    store.m_reader = nullptr;
    return false;
  }
  if (!scan_volume_records(store, merge_duplicate_record, nullptr, &store)) {
    store.m_reader = nullptr;
    return false;
  }

  // The most records the volume (or the source, when smaller) can hold.
  ulong64 volume_bytes = store.m_scan_end;
  ulong64 size = reader->get_disk_size();
  if (size > volume_offset && size - volume_offset < volume_bytes) volume_bytes = size - volume_offset;
  const ulong64 max_records = volume_bytes / rs;

  std::map<ulong64, ulong64> chosen;
  for (const auto& e : store.m_by_number) {
    if (e.second >= store.m_records.size()) continue;
    const carved_record& r = store.m_records[e.second];
    if (e.first >= max_records) {
      debug_printf_checked(options, "inode number beyond the volume ignored: 0x%llx\n", (unsigned long long)e.first);
      continue;
    }
    auto it = chosen.find(e.first);
    if (it == chosen.end()) {
      debug_printf_checked(options, "validating inode: 0x%llx : indx 0x%x\n", (unsigned long long)e.first,
                           (unsigned)e.second);
      chosen.emplace(e.first, e.second);
      continue;
    }
    if (newer_copy(copy_evidence(r), copy_evidence(store.m_records[it->second]))) it->second = e.second;
  }
  if (chosen.empty()) {
    store.m_reader = nullptr;
    return true;
  }
  ulong64 total = (chosen.rbegin()->first + 1) * rs;
  byte_array_assign_zeros(out, total);
  if (out.size() != total) {
    store.m_reader = nullptr;
    return false;
  }
  for (const auto& c : chosen) {
    if (c.second >= store.m_records.size()) {
      debug_printf_checked(options, "indx into store outside range: [0x%x : 0x%llx]\n", (unsigned)c.second,
                           (unsigned long long)store.m_records.size());
      continue;
    }
    const carved_record& r = store.m_records[c.second];
    ulong64 off = ulong64(rs) * r.m_number;
    if (r.m_number >= max_records || off + rs > out.size()) {
      debug_printf_checked(options, "inode offset requires a larger buffer than we have [0x%llx : 0x%llx : 0x%llx]\n",
                           (unsigned long long)r.m_number, (unsigned long long)off, (unsigned long long)out.size());
      continue;
    }
    debug_printf_checked(options, "writing inode: 0x%llx : offset 0x%llx\n", (unsigned long long)r.m_number,
                         (unsigned long long)off);
    uint32 got = rs;
    if (!reader->read_at(out.data() + off, got, r.m_disk_offset) || got != rs) {
      debug_printf_checked(options, "prob reading filerecord from inode: 0x%llx, offset 0x%llx\n",
                           (unsigned long long)r.m_number, (unsigned long long)off);
      std::fill(out.begin() + off, out.begin() + off + rs, 0);
    }
  }
  store.m_reader = nullptr;
  return true;
}

bool save_mft_image(const std::string& path, RAW_DISK_IO* reader, ulong64 volume_offset, cmd_params* options,
                    std::string& why) {
  why.clear();
  byte_array image;
  if (!rebuild_mft_image(image, reader, volume_offset, options)) return false;
  // A new file, never the reader's own source nor anything that exists.
  write_guard guard;
  std::vector<int> sources;
  reader->source_descriptors(sources);
  guard.add_opened_inputs("source", sources);
  uni::fileio file;
  if (!file.create_new(path, guard, path, why)) {
    debug_printf_checked(options, "err: %s\n", why.c_str());
    return false;
  }
  bool ok = image.empty() || file.append_bytes(image);
  file.close();
  if (!ok) why = path + " could not be written";
  return ok;
}

namespace {

// Where the $MFT's runs place each of its records on the volume
// (volume-relative), in order, and whether a record's bytes at a position
// meet any of them.
class mft_places {
 public:
  explicit mft_places(uint32 record) : m_record(record) {}
  void add(ulong64 position) { m_starts.push_back(position); }
  void done() { std::sort(m_starts.begin(), m_starts.end()); }
  bool meets(ulong64 position) const {
    auto after = std::upper_bound(m_starts.begin(), m_starts.end(), position);
    if (after != m_starts.end() && *after - position < m_record) return true;
    return after != m_starts.begin() && position - *(after - 1) < m_record;
  }

 private:
  uint32 m_record;
  std::vector<ulong64> m_starts;
};

// The scan for copies of the records the $MFT's slots cannot give: what it
// keeps of each copy found where a copy may come from.
struct copies_elsewhere {
  RAW_DISK_IO* reader = nullptr;
  ulong64 volume_offset = 0;
  uint32 record = 0;
  const mft_places* places = nullptr;
  const std::vector<ulong64>* missing = nullptr;  // sorted
  copy_sources* sources = nullptr;
  std::vector<record_copy> copies;  // in the order found, by position
};

// Keeps a copy that lies outside the $MFT's records, whose header gives its
// own number (the older header layout gives none), a number the $MFT cannot
// give, and whose clusters a copy may come from. The store keeps nothing.
int keep_copy_elsewhere(void* user, carved_record* record, ulong64, ulong64, ulong64 disk_offset) {
  copies_elsewhere* scan = static_cast<copies_elsewhere*>(user);
  if (!scan || !scan->reader || !scan->places || !scan->missing || !scan->sources || !record) return -1;
  if (disk_offset < scan->volume_offset) return -1;
  const ulong64 position = disk_offset - scan->volume_offset;
  if (scan->places->meets(position)) return -1;
  byte header[MFT_HEADER_SIZE];
  uint32 len = sizeof header;
  ulong64 own = 0;
  if (!scan->reader->read_at(header, len, disk_offset) || len != sizeof header ||
      !get_record_self_number(own, header, int32(len)) || own != record->m_number ||
      !std::binary_search(scan->missing->begin(), scan->missing->end(), own))
    return -1;
  // A copy is a record by the one rule of a slot's bytes: a torn stride
  // makes it none, whatever its header says.
  byte_array bytes(scan->record, 0);
  len = scan->record;
  if (!scan->reader->read_at(bytes.data(), len, disk_offset) || len != scan->record ||
      read_slot_content(bytes.data(), len) != slot_content::record)
    return -1;
  record_copy copy = copy_evidence(*record);
  copy.number = own;
  copy.position = position;
  if (scan->sources->allows(position, scan->record, copy)) scan->copies.push_back(copy);
  return -1;
}

}  // namespace

bool CNtfs::load_mft_copy(ulong64 volume_offset, const std::atomic<bool>* running) {
  const auto stopped = [running] { return running && !running->load(); };
  m_memory_mft.clear();
  m_memory_mft_copies.clear();
  if (m_use_memory_mft) use_disk_mft();
  RAW_DISK_IO* reader = m_disk.get();
  if (!reader || !reader->m_opened) return false;
  // Every record as it lies where the $MFT's runs place it, whatever
  // number its header states.
  const ulong64 record = m_mft_record_size;
  const ulong64 count = get_record_count();
  if (record == 0 || count == 0 || count > ~0ull / record) return false;
  byte_array image;
  byte_array_assign_zeros(image, count * record);
  if (image.size() != count * record) return false;
  mft_places places{uint32(record)};
  std::vector<ulong64> missing;
  byte_array bytes;
  for (ulong64 n = 0; n < count; ++n) {
    if (stopped()) return false;
    // Position 0 is the boot sector: the runs place no record there.
    ulong64 position = 0;
    const bool read = read_record_raw(bytes, position, n) && bytes.size() == record;
    if (position != 0 || n == 0) places.add(position);
    if (read) std::copy(bytes.begin(), bytes.end(), image.begin() + long64(n * record));
    // The image keeps the bytes as read; the one rule of a slot's bytes is
    // asked on the scratch copy, whose tails it restores.
    if (!read || read_slot_content(bytes.data(), uint32(record)) != slot_content::record) missing.push_back(n);
  }
  places.done();
  // The numbers the $MFT cannot give (a slot that does not read or holds
  // no FILE record) take the newest copy found elsewhere on the volume, in
  // clusters no file's data holds, one in free clusters only where an index
  // entry vouches for it (walk/record_copies.h); without one the slot keeps
  // what it holds.
  std::map<ulong64, ulong64> taken;
  if (!missing.empty()) {
    _inode_collection store;
    uint32 rs = 0;
    const byte_array record_1(image.begin() + long64(std::min<ulong64>(count, 1) * record),
                              image.begin() + long64(std::min<ulong64>(count, 2) * record));
    copy_sources sources(*this, record_1);
    copies_elsewhere scan;
    scan.reader = reader;
    scan.volume_offset = volume_offset;
    scan.record = uint32(record);
    scan.places = &places;
    scan.missing = &missing;
    scan.sources = &sources;
    if (set_up_volume_scan(store, rs, reader, volume_offset, nullptr) && rs == record) {
      store.m_running = running;
      scan_volume_records(store, keep_copy_elsewhere, nullptr, &scan);
    }
    store.m_reader = nullptr;
    // A copy the stop cut short is no copy.
    if (stopped()) return false;
    sources.refuse_claimed(scan.copies, image, uint32(record), count);
    if (!sources.refuse_unvouched(scan.copies, image, uint32(record), count, running)) return false;
    std::map<ulong64, const record_copy*> newest;
    for (const record_copy& copy : scan.copies) {
      if (copy.refused) continue;
      const record_copy*& best = newest[copy.number];
      if (!best || newer_copy(copy, *best)) best = &copy;
    }
    for (const auto& b : newest) {
      bytes.assign(record, 0);
      uint32 got = uint32(record);
      if (!reader->read_at(bytes.data(), got, volume_offset + b.second->position) || got != record) continue;
      std::copy(bytes.begin(), bytes.end(), image.begin() + long64(b.first * record));
      taken.emplace(b.first, b.second->position);
    }
  }
  m_memory_mft.swap(image);
  m_memory_mft_copies.swap(taken);
  return true;
}

bool CNtfs::build_mft_image(byte_array& out, ulong64 volume_offset) {
  out.clear();
  RAW_DISK_IO* reader = m_disk.get();
  if (!reader || !reader->m_opened) return false;
  return rebuild_mft_image(out, reader, volume_offset, nullptr);
}
