// CNtfs: where records lie, reading them from the source, fix-ups, cluster
// reads and the in-memory $MFT image.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <string>

#include "util/byte_span.h"
#include "util/le_bytes.h"
#include "disk/raw_disk_io.h"
#include "fileio/fileio.h"
#include "ntfs/ntfs.h"
#include "util/cmd_params.h"
#include "util/thread_spare.h"

namespace {

// The largest record read in a run of records.
const uint32 FILE_RECORD_RUN_SIZE_MAX = 64 * 1024;

// The room of record runs, kept on each thread (util/thread_spare.h).
thread_local raw_room t_spare_records;

// Notes are only composed when someone reads them.
bool log_on(cmd_params* log) { return log && log->debug_on(); }

}  // namespace

// ---- plain reads ----------------------------------------------------------

bool read_volume_bytes(RAW_DISK_IO* disk, ulong64 position, ulong64 volume_offset, void* buffer, uint32& length) {
  if (!disk || !buffer || length == 0) return false;
  if (position + volume_offset < position) return false;
  if (!disk->read_at(buffer, length, position + volume_offset, false)) return false;
  return length > 0;
}

bool read_open_volume_bytes(RAW_DISK_IO* disk, ulong64 position, ulong64 volume_offset, void* buffer, uint32& length) {
  if (!disk || !disk->m_opened) return false;
  return read_volume_bytes(disk, position, volume_offset, buffer, length);
}

bool read_drive_bytes(byte drive_number, ulong64 position, ulong64 volume_offset, void* buffer, uint32& length) {
  RAW_DISK_IO disk(drive_number, false, RAW_DISK_IO::kind_physical_drive);
  return read_volume_bytes(&disk, position, volume_offset, buffer, length);
}

// ---- record location -----------------------------------------------------

namespace {

// The LCN of a VCN of the $MFT and the clusters of its run from it on (lcn
// untouched on failure); false beyond its runs, in a hole (the $MFT has
// none), for a resident stand-in, and where the cluster lies outside the
// volume of total_clusters (0: not known): a run whose LCN is negative has
// it wrapped round 2^64, and its clusters past the wrap would be placed at
// the volume's start.
bool mft_vcn_to_lcn(const data_run_list& runs, ulong64 vcn, ulong64 total_clusters, ulong64& lcn,
                    ulong64& clusters_left) {
  ulong64 first = 0;
  for (const data_run& r : runs) {
    if (r.resident) return false;
    if (vcn < first + r.cluster_count) {
      if (r.is_sparse()) return false;
      const ulong64 into = vcn - first;
      if (r.lcn > ~0ull - into) return false;
      if (total_clusters && (r.lcn >= total_clusters || r.lcn + into >= total_clusters)) return false;
      lcn = r.lcn + into;
      clusters_left = first + r.cluster_count - vcn;
      // A run that goes on past the volume's end is read up to it.
      if (total_clusters && clusters_left > total_clusters - lcn) clusters_left = total_clusters - lcn;
      return true;
    }
    first += r.cluster_count;
  }
  return false;
}

}  // namespace

bool CNtfs::get_lcn_for_inode(ulong64 inode, ulong64& lcn, uint32& offset_in_cluster) const {
  ulong64 unused;
  return get_lcn_for_inode(inode, lcn, offset_in_cluster, unused);
}

bool CNtfs::get_lcn_for_inode(ulong64 inode, ulong64& lcn, uint32& offset_in_cluster, ulong64& run_bytes_left) const {
  lcn = 0;
  offset_in_cluster = 0;
  run_bytes_left = 0;
  if (!m_Validated || m_cluster_size <= 0 || m_bytes_per_record <= 0 || inode >= (1ull << 48)) return false;
  const ulong64 cs = ulong64(m_cluster_size);
  ulong64 byte_pos = inode * ulong64(m_bytes_per_record);
  ulong64 clusters_left = 0;
  if (!mft_vcn_to_lcn(m_mft_stats.m_data_runs, byte_pos / cs, m_total_clusters, lcn, clusters_left)) return false;
  offset_in_cluster = uint32(byte_pos % cs);
  // A run longer than any volume holds is taken as reaching the end of the
  // byte range.
  run_bytes_left = clusters_left > (~0ull) / cs ? ~0ull : clusters_left * cs - offset_in_cluster;
  return true;
}

ulong64 CNtfs::get_inode_volume_offset(ulong64 inode) const {
  ulong64 lcn;
  uint32 off;
  if (!get_lcn_for_inode(inode, lcn, off)) return 0;
  if (lcn > (~0ull - off) / ulong64(m_cluster_size)) return 0;
  return lcn * ulong64(m_cluster_size) + off;
}

ulong64 print_inode_location(CNtfs& volume, ulong64 inode, std::ostream& out) {
  ulong64 lcn;
  uint32 off;
  if (!volume.get_lcn_for_inode(inode, lcn, off)) {
    out << "prob calling get_lcn_for_inode" << '\n';
    return ~0ull;
  }
  out << "inode: 0x" << std::hex << inode << std::dec << " (" << inode << ")" << '\n';
  out << "LCN: 0x" << std::hex << lcn << std::dec << " (" << lcn << "), ";
  out << "byte offset w/i lcn: 0x" << std::hex << off << std::dec << " (" << off << ")" << '\n';
  return lcn;
}

bool CNtfs::record_source(ulong64 inode, bool raw, ulong64& position, uint32& size) const {
  const uint32 other = raw ? get_mft_record_size() : uint32(m_bytes_per_record > 0 ? m_bytes_per_record : 0);
  if (m_use_memory_mft) {
    if (m_mft_record_size == 0 || inode >= (1ull << 48)) return false;
    position = inode * m_mft_record_size;
    size = m_mft_record_size;
    return true;
  }
  if (inode == 0 && !raw) {
    position = m_mft_file_pos;
    size = m_mft_record_size;
    return size != 0;
  }
  if (!m_Validated || other == 0 || inode >= (1ull << 48)) return false;
  if (m_disk && m_disk->m_opened) {
    position = get_inode_volume_offset(inode);
    size = other;
    // Position 0 is the boot sector: the record lies beyond the $MFT runs.
    return position != 0 || (inode == 0 && m_mft_file_pos == 0);
  }
  if (m_mft_file && m_mft_file->is_open()) {
    position = inode * get_mft_record_size();
    size = other;
    return true;
  }
  return false;
}

// Every read of record bytes goes through here, whatever the source: the
// in-memory image (the whole range must lie inside it), the source reader
// (volume-relative positions) or the exported $MFT file.
bool CNtfs::read_record_bytes(ulong64 position, byte* buffer, uint32& length) {
  if (!buffer || length == 0) return false;
  if (m_use_memory_mft) {
    if (position > m_memory_mft.size() || length > m_memory_mft.size() - position) return false;
    std::memcpy(buffer, m_memory_mft.data() + position, length);
    return true;
  }
  if (m_disk && m_disk->m_opened) return read_volume_bytes(m_disk.get(), position, m_volume_offset, buffer, length);
  if (m_mft_file && m_mft_file->is_open()) return m_mft_file->read_at(buffer, length, position) && length > 0;
  return false;
}

bool CNtfs::read_slot_bytes(ulong64 inode, byte* buffer, uint32 length) {
  if (!buffer || length == 0 || !m_disk || !m_disk->m_opened || m_cluster_size <= 0 || inode >= (1ull << 48) ||
      inode > ~0ull / ulong64(length))
    return false;
  const ulong64 cs = ulong64(m_cluster_size);
  ulong64 done = 0;
  while (done < length) {
    const ulong64 at = inode * ulong64(length) + done;
    ulong64 lcn = 0, clusters_left = 0;
    if (!mft_vcn_to_lcn(m_mft_stats.m_data_runs, at / cs, m_total_clusters, lcn, clusters_left) ||
        lcn > (~0ull - cs) / cs)
      return false;
    const ulong64 into = at % cs;
    const ulong64 run_bytes = clusters_left > (~0ull) / cs ? ~0ull : clusters_left * cs - into;
    uint32 piece = uint32(std::min<ulong64>(run_bytes, length - done));
    const uint32 want = piece;
    if (!read_volume_bytes(m_disk.get(), lcn * cs + into, m_volume_offset, buffer + done, piece) || piece != want)
      return false;
    done += piece;
  }
  return true;
}

bool CNtfs::read_inode_bytes(ulong64 inode, ulong64 position, byte* buffer, uint32& length) {
  // Only a record on the volume read through the $MFT's runs can span two
  // of them (record 0 is read where the boot sector places it).
  if (!m_use_memory_mft && m_disk && m_disk->m_opened && inode != 0 && ulong64(length) == ulong64(m_bytes_per_record)) {
    ulong64 lcn = 0, left = 0;
    uint32 in_cluster = 0;
    if (get_lcn_for_inode(inode, lcn, in_cluster, left) && left < length) return read_slot_bytes(inode, buffer, length);
  }
  return read_record_bytes(position, buffer, length);
}

// Sectors of a record that the update sequence does not protect, or whose
// tail does not hold the update-sequence number (a torn write), are noted;
// the record is still used, as it lies on disk once its tails are restored.
void CNtfs::note_torn_record(const std::string& what, const byte* record, uint32 length) {
  const int32 kind = record_kind_of(record, length);
  if (kind != RECORD_KIND_FILE && kind != RECORD_KIND_INDX) return;
  const uint32 count = byte_span(record, length).u16(MFT_REC_USA_COUNT);
  uint32 sector = 0;
  if (count < 2 && length >= MFT_USA_STRIDE) {
    debug_printf(m_log, "info: %s: update sequence count %u protects no sector\n", what.c_str(), count);
  } else if (torn_sector(record, length, sector)) {
    debug_printf(m_log, "info: %s: sector %u does not end with the update sequence number (torn write)\n", what.c_str(),
                 sector);
  }
}

bool CNtfs::fix_up_file_record(ulong64 inode, byte* record, uint32 length) {
  const int32 kind = record_kind_of(record, length);
  if (log_on(m_log) && (kind == RECORD_KIND_FILE || kind == RECORD_KIND_INDX))
    note_torn_record("record " + std::to_string(inode), record, length);
  // A record is what the one rule of a slot's bytes takes for one; an
  // index block read through here has its tails restored as they are.
  if (kind == RECORD_KIND_FILE ? read_slot_content(record, length) == slot_content::record
                               : kind == RECORD_KIND_INDX && restore_sector_tails(record, length))
    return true;
  debug_printf(m_log, "err: record %llu has no usable FILE header\n", (unsigned long long)inode);
  return false;
}

bool CNtfs::read_record_into(ulong64 inode, byte* buffer, ulong64& position, uint32& length) {
  uint32 size = 0;
  if (!buffer || !record_source(inode, false, position, size) || length < size) return false;
  length = size;
  return read_inode_bytes(inode, position, buffer, length);
}

bool CNtfs::read_record_alloc(ulong64 inode, byte*& buffer, ulong64& position, uint32& length) {
  buffer = nullptr;
  uint32 size = 0;
  if (!record_source(inode, false, position, size)) return false;
  std::unique_ptr<byte[]> owned(new (std::nothrow) byte[size]());
  if (!owned) return false;
  length = size;
  if (!read_inode_bytes(inode, position, owned.get(), length)) return false;
  buffer = owned.release();
  return true;
}

bool CNtfs::read_file_record(ulong64 inode, byte_array& record, ulong64& position) {
  record.clear();
  uint32 size = 0;
  if (!record_source(inode, false, position, size)) return false;
  record.assign(size, 0);
  uint32 length = size;
  if (!read_inode_bytes(inode, position, record.data(), length) || !fix_up_file_record(inode, record.data(), length)) {
    record.clear();
    return false;
  }
  record.resize(length);
  return true;
}

void CNtfs::read_file_records(const std::vector<ulong64>& entries,
                              const std::function<bool(ulong64, const byte*, uint32)>& visit) {
  // Not zeroed: a run is used only when its read fills it whole.
  borrowed_room<raw_room> room(t_spare_records);
  byte_array single;
  for (size_t i = 0; i < entries.size();) {
    ulong64 position = 0;
    uint32 size = 0;
    if (!record_source(entries[i], false, position, size)) {
      ++i;
      continue;
    }
    // The entries after it whose records lie after it in the source, within
    // FILE_RECORD_RUN records of it (records of a size no volume has are
    // read alone): one read of the span from its record to the last one's.
    // A record that spans two runs of the $MFT is read alone, its pieces
    // where they lie, and ends a span.
    const auto in_one_run = [this](ulong64 entry, uint32 bytes) {
      ulong64 lcn = 0, left = 0;
      uint32 in_cluster = 0;
      return m_use_memory_mft || !m_disk || !m_disk->m_opened || entry == 0 ||
             !get_lcn_for_inode(entry, lcn, in_cluster, left) || left >= bytes;
    };
    const size_t most = size <= FILE_RECORD_RUN_SIZE_MAX && in_one_run(entries[i], size) ? FILE_RECORD_RUN : 1;
    const ulong64 window = ulong64(most) * size;
    ulong64 offsets[FILE_RECORD_RUN] = {0};
    size_t end = i + 1;
    for (ulong64 next_position = 0; end < entries.size() && end - i < most; ++end) {
      uint32 next_size = 0;
      if (!record_source(entries[end], false, next_position, next_size) || next_size != size ||
          !in_one_run(entries[end], size) || next_position <= position + offsets[end - i - 1] ||
          next_position - position > window - size)
        break;
      offsets[end - i] = next_position - position;
    }
    const size_t bytes = size_t(offsets[end - i - 1]) + size;
    byte* const run = end - i > 1 ? room.room().at_least(bytes) : nullptr;
    uint32 got = uint32(bytes);
    if (run && read_record_bytes(position, run, got) && got == bytes) {
      for (size_t k = i; k < end; ++k) {
        byte* record = run + offsets[k - i];
        if (fix_up_file_record(entries[k], record, size) && !visit(entries[k], record, size)) return;
      }
    } else {
      // One at a time: a lone record, or a run that did not read whole.
      for (size_t k = i; k < end; ++k)
        if (read_file_record(entries[k], single, position) && !visit(entries[k], single.data(), uint32(single.size())))
          return;
    }
    i = end;
  }
}

// The entry point with a caller's buffer or an array the caller releases
// with delete[]; both read and fix up as the owned form does.
bool CNtfs::read_file_record(ulong64 inode, byte*& buffer, ulong64& position, uint32& length, bool allocate) {
  if (!allocate) return read_record_into(inode, buffer, position, length) && fix_up_file_record(inode, buffer, length);
  buffer = nullptr;
  byte_array record;
  if (!read_file_record(inode, record, position)) return false;
  std::unique_ptr<byte[]> copy(new (std::nothrow) byte[record.size()]);
  if (!copy) return false;
  std::memcpy(copy.get(), record.data(), record.size());
  length = uint32(record.size());
  buffer = copy.release();
  return true;
}

bool CNtfs::read_record_raw(byte_array& out, ulong64& position, ulong64 inode) {
  out.clear();
  uint32 size = 0;
  if (!m_Validated || !record_source(inode, true, position, size)) return false;
  if (inode == 0 && !m_use_memory_mft) position = m_mft_file_pos;
  out.assign(size, 0);
  uint32 len = size;
  if (!read_inode_bytes(inode, position, out.data(), len)) {
    out.clear();
    return false;
  }
  out.resize(len);
  return true;
}

bool CNtfs::slot_holds_no_record(ulong64 entry) {
  byte_array bytes;
  ulong64 position = 0;
  uint32 size = 0;
  if (!record_source(entry, false, position, size) || !read_record_raw(bytes, position, entry) || bytes.size() != size)
    return false;
  return read_slot_content(bytes.data(), uint32(bytes.size())) != slot_content::record;
}

bool CNtfs::read_record_fixed(byte_array& out, ulong64& position, int32& kind, ulong64 inode) {
  kind = RECORD_KIND_NONE;
  if (!read_record_raw(out, position, inode)) return false;
  if (log_on(m_log)) note_torn_record("record " + std::to_string(inode), out.data(), uint32(out.size()));
  // A FILE record by the one rule of a slot's bytes; other kinds as before.
  if (record_kind_of(out.data(), uint32(out.size())) == RECORD_KIND_FILE) {
    const bool read = read_slot_content(out.data(), uint32(out.size())) == slot_content::record;
    if (read) kind = RECORD_KIND_FILE;
    return read;
  }
  return apply_record_fixups(kind, out.data(), int32(out.size()), int32(get_bytes_per_sector()));
}

bool CNtfs::read_record_vector(byte_array& out, ulong64 inode) {
  ulong64 position;
  int32 kind;
  return read_record_fixed(out, position, kind, inode);
}

bool read_volume_range(CNtfs& v, byte_array& out, ulong64 position, uint32 length) {
  if (!v.m_Validated || length == 0) return false;
  out.assign(length, 0);
  uint32 len = length;
  if (!v.read_record_bytes(position, out.data(), len)) {
    out.clear();
    return false;
  }
  return true;
}

bool CNtfs::read_record_at_offset(byte_array& out, int32& kind, ulong64 volume_position) {
  kind = RECORD_KIND_NONE;
  if (m_bytes_per_record <= 0 || !read_volume_range(*this, out, volume_position, uint32(m_bytes_per_record)))
    return false;
  byte* r = out.data();
  const uint32 n = uint32(out.size());
  kind = record_kind_of(r, n);
  if (kind == RECORD_KIND_NONE) return false;
  if (log_on(m_log)) {
    char what[48];
    std::snprintf(what, sizeof what, "record at 0x%llx", (unsigned long long)volume_position);
    note_torn_record(what, r, n);
  }
  return restore_sector_tails(r, n);
}

// ---- clusters --------------------------------------------------------------

bool CNtfs::read_clusters(ulong64 lcn, void* buffer, uint32& length) {
  if (!m_Validated || !m_disk || !m_disk->m_opened || m_cluster_size <= 0 || length == 0) return false;
  if (length % uint32(m_cluster_size) != 0) return false;
  if (lcn > ~0ull / ulong64(m_cluster_size)) return false;
  return read_volume_bytes(m_disk.get(), lcn * ulong64(m_cluster_size), m_volume_offset, buffer, length);
}

bool CNtfs::read_clusters_alloc(ulong64 lcn, byte*& buffer, uint32& length, ulong64& position) {
  buffer = nullptr;
  position = 0;
  if (!m_Validated || !m_disk || !m_disk->m_opened || m_cluster_size <= 0) return false;
  if (lcn > ~0ull / ulong64(m_cluster_size)) return false;
  position = lcn * ulong64(m_cluster_size);
  if (length < uint32(m_cluster_size)) length = uint32(m_cluster_size);
  std::unique_ptr<byte[]> owned(new (std::nothrow) byte[length]);
  if (!owned || !read_volume_bytes(m_disk.get(), position, m_volume_offset, owned.get(), length)) return false;
  buffer = owned.release();
  return true;
}

bool CNtfs::read_mft_cluster(ulong64 vcn, void*& buffer, uint32& length, ulong64& lcn, ulong64& position) {
  buffer = nullptr;
  lcn = 0;
  position = 0;
  if (!m_Validated || !m_disk || !m_disk->m_opened || m_cluster_size <= 0) return false;
  ulong64 clusters_left = 0;
  if (!mft_vcn_to_lcn(m_mft_stats.m_data_runs, vcn, m_total_clusters, lcn, clusters_left)) return false;
  byte* b = nullptr;
  length = uint32(m_cluster_size);
  if (!read_clusters_alloc(lcn, b, length, position)) return false;
  buffer = b;
  return true;
}

bool CNtfs::get_base_record_ref(ulong64 inode, ulong64& reference) {
  reference = 0;
  byte_array record;
  ulong64 pos;
  ulong64 base = 0;
  if (!read_file_record(inode, record, pos) || !byte_span(record).read_u64(MFT_REC_BASE, base)) return false;
  reference = base;
  return true;
}

bool CNtfs::is_directory(ulong64 inode) {
  byte_array record;
  ulong64 pos;
  if (!read_file_record(inode, record, pos)) return false;
  return (byte_span(record).u16(MFT_REC_FLAGS) & MFT_REC_FLAG_DIRECTORY) != 0;
}

// ---- in-memory image ---------------------------------------------------------

bool CNtfs::use_memory_mft() {
  if (m_memory_mft.size() <= 4096 || m_mft_record_size == 0) return false;
  m_use_memory_mft = true;
  m_record_count = uint32(m_memory_mft.size() / m_mft_record_size);
  return true;
}

bool CNtfs::set_memory_mft(const byte_array& image) {
  m_memory_mft = image;
  m_memory_mft_copies.clear();
  return use_memory_mft();
}

bool CNtfs::memory_mft_copy(ulong64 n, ulong64& position) const {
  position = 0;
  if (!m_use_memory_mft) return false;
  const auto it = m_memory_mft_copies.find(n);
  if (it == m_memory_mft_copies.end()) return false;
  position = it->second;
  return true;
}

void CNtfs::use_disk_mft() {
  m_use_memory_mft = false;
  if (m_disk) {
    m_record_count = disk_record_count();
  } else if (m_mft_file && m_bytes_per_record > 0) {
    m_record_count = m_mft_file->get_size() / ulong64(m_bytes_per_record);
  }
}

void CNtfs::drop_memory_mft() {
  m_memory_mft.clear();
  m_memory_mft.shrink_to_fit();
  m_memory_mft_copies.clear();
  use_disk_mft();
}

// ---- exported $MFT -------------------------------------------------------------

bool CNtfs::load_exported_record0(ulong64 file_size) {
  for (int pass = 0; pass < 2; ++pass) {
    m_record0.assign(m_mft_record_size, 0);
    uint32 len = m_mft_record_size;
    // The record size its update sequence gives, 0 when its header is no
    // FILE header.
    const uint32 r = m_mft_file->read_at(m_record0.data(), len, 0) && len == m_mft_record_size
                         ? mft_record_size_from_usa(m_record0.data(), len)
                         : 0;
    if (r == 0) {
      refuse(m_mft_path + ": record 0 is not a valid FILE record");
      m_record0.clear();
      return false;
    }
    if (log_on(m_log)) note_torn_record(m_mft_path + ": record 0", m_record0.data(), len);
    if (r > m_mft_record_size) {
      if (pass == 1 || !ntfs_record_size_valid(r) || r > file_size) {
        refuse(m_mft_path + ": record 0 gives a record size of " + std::to_string(r) + " bytes");
        return false;
      }
      m_mft_record_size = r;
      continue;
    }
    // Record 0 is a record by the one rule of a slot's bytes, as on a
    // volume (fix_up_file_record).
    if (read_slot_content(m_record0.data(), len) != slot_content::record) {
      refuse(m_mft_path + ": record 0 is not a valid FILE record");
      m_record0.clear();
      return false;
    }
    break;
  }
  uint32 allocated = byte_span(m_record0).u32(MFT_REC_ALLOCATED);
  if (!ntfs_record_size_valid(allocated)) {
    refuse(m_mft_path + ": record 0 gives an allocated size of " + std::to_string(allocated) + " bytes");
    return false;
  }
  m_bytes_per_record = int32(allocated);
  parse_file_record(m_record0.data(), m_mft_stats, 0, false, m_mft_record_size);
  m_record_count = file_size / ulong64(m_bytes_per_record);
  m_Validated = true;
  return true;
}
