// The drive scan and the drive records.
#include "disk/drive_stats.h"

#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "disk/fs_identify.h"
#include "disk/partition_list.h"
#include "disk/raw_disk_io.h"
#include "fileio/path_status.h"
#include "util/guid_text.h"
#include "util/le_bytes.h"

namespace {

const uint32 first_sector_bytes = 512;
const uint32 disk_signature_at = 440;
// The MBR's four 16-byte entries start at byte 446 and hold their type at offset 4, hence 450 and
// then steps of 16.
const uint32 mbr_entry_types[] = {450, 466, 482, 498};
const uint32 gpt_disk_guid_at = 56;  // in the header sector
const uint32 max_scanned_drives = 20;

bool has_boot_signature(const byte* p, size_t len) {
  return len >= first_sector_bytes && p[510] == 0x55 && p[511] == 0xAA;
}

// Type 0xEE is the protective entry that a GPT disk keeps in its MBR. One such entry in any of the
// four places is enough, and places past the end of a short buffer are skipped.
bool has_gpt_entry(const byte* p, size_t len) {
  for (uint32 at : mbr_entry_types)
    if (at < len && p[at] == 0xEE) return true;
  return false;
}

// Signature and MBR flag from the first sector's bytes.
void take_first_sector(drive_stats& drive, const byte* p, size_t len) {
  drive.m_sector0.assign(p, p + len);
  // The signature takes bytes 440 to 443, so a buffer under 444 bytes gives 0.
  drive.m_disk_signature = len >= disk_signature_at + 4 ? le32_at(p + disk_signature_at) : 0;
  drive.m_has_mbr_signature = has_boot_signature(p, len);
}

bool path_exists(const std::string& path) {
  struct stat64 st;
  return stat_path(st, path);
}

// Judges by the first listed partition alone, and only ever sets the mark; it does not clear one
// set earlier.
void mark_gpt_from_list(drive_stats& drive) {
  if (!drive.m_partitions.empty() && drive.m_partitions.front().m_is_gpt) drive.m_is_gpt = 1;
}

// Steps shared by the numbered scans: the record of an open drive.
void fill_numbered_drive(drive_stats& drive, RAW_DISK_IO& reader, uint32 number, bool search, bool add_regions) {
  // Clearing has to come first, as it would wipe the partition list and everything filled in
  // below.
  drive.clear();
  build_partition_list(reader, drive.m_partitions, search, add_regions);
  drive.m_type_text = "disk";
  drive.m_drive_number = (ushort16)number;
  drive.m_device_path = reader.m_path;
  drive.m_size = reader.get_disk_size();
  drive.m_media_type = reader.m_geometry.m_media_type;
  drive.m_bytes_per_sector = reader.get_bytes_per_sector();
  // The result is not used: a drive whose first sector cannot be read keeps the fields set above.
  read_disk_partition_headers(drive, reader);
}

}  // namespace

drive_stats::drive_stats() { clear(); }

void drive_stats::clear() {
  m_type_text = "<unk>";
  // 0xFFFF means no drive number; the scans that find drives by path pass the same value.
  m_drive_number = 0xFFFF;
  m_device_path.clear();
  m_size = 0;
  m_media_type = 0;
  m_bytes_per_sector = 0;
  m_partitions.clear();
  m_sector0.clear();
  m_disk_signature = 0;
  m_has_mbr_signature = 0;
  m_is_image = 0;
  m_is_gpt = 0;
  m_gpt_header = gpt_header();
  m_gpt_sector_size = 0;
  m_disk_guid.clear();
  m_gpt_entries.clear();
  m_spare_flag = 0;
}

// Fills the record from an open reader but leaves the device path and the GPT fields cleared, so
// callers that need them set them afterwards. After a failed sector read it returns false with the
// partitions, sizes and type text already filled in.
bool fill_drive_record(drive_stats& drive, RAW_DISK_IO& reader, ushort16 drive_number, const std::string& type_text) {
  drive.clear();
  if (!reader.m_opened) return false;
  build_partition_list(reader, drive.m_partitions, true, true);
  drive.m_type_text = type_text;
  drive.m_drive_number = drive_number;
  drive.m_size = reader.get_disk_size();
  drive.m_media_type = reader.m_geometry.m_media_type;
  drive.m_bytes_per_sector = reader.get_bytes_per_sector();
  // Falls back to 512 bytes when the reader reports no sector size.
  const uint32 want = drive.m_bytes_per_sector ? drive.m_bytes_per_sector : first_sector_bytes;
  byte_array sector(want);
  if (sector.size() != want) return false;
  uint32 n = want;
  if (!reader.read_at(sector.data(), n, 0, false)) return false;
  drive.m_sector0 = sector;
  drive.m_disk_signature = le32_at(sector.data() + disk_signature_at);
  drive.m_has_mbr_signature = n == want && sector[want - 2] == 0x55 && sector[want - 1] == 0xAA;
  return true;
}

// Returns false only when the reader is not open or memory runs out. A failed read, a disk without
// GPT or a header that is not accepted returns true with the remaining fields untouched, so true
// does not mean that a GPT was found.
bool read_disk_partition_headers(drive_stats& drive, RAW_DISK_IO& reader) {
  if (!reader.m_opened) return false;
  std::vector<byte> first;
  try {
    first.assign(first_sector_bytes, 0xCC);
  } catch (...) {
    return false;
  }
  uint32 n = first_sector_bytes;
  if (!reader.read_at(first.data(), n, 0, false)) return true;
  take_first_sector(drive, first.data(), n);
  if (has_gpt_entry(first.data(), n)) drive.m_is_gpt = 1;
  // Without a protective entry, or a mark set before the call, no GPT header is looked for.
  if (!drive.m_is_gpt) return true;

  // The header and the entries as the GPT reader finds them: at the probed
  // sector size and where the checked header puts the entry array.
  gpt_header hdr;
  uint32 ss = 0;
  if (!read_gpt_header(reader, hdr, ss)) return true;
  drive.m_gpt_header = hdr;
  drive.m_gpt_sector_size = ss;
  drive.m_disk_guid.assign(hdr.m_disk_guid, hdr.m_disk_guid + sizeof(hdr.m_disk_guid));
  const uint32 esize = hdr.m_entry_size;  // checked: 128 to 4096, a multiple of 8
  // The cap on the count is what bounds the table allocated below, whatever number the header
  // gives.
  const uint32 count = hdr.m_num_entries < gpt_max_entries ? hdr.m_num_entries : gpt_max_entries;
  // An entry array at block 2 with 512-byte sectors starts at byte 1024.
  const ulong64 table_offset = hdr.m_entries_lba * ss;  // checked not to overflow
  if (!count) return true;
  std::vector<byte> table;
  try {
    table.resize((size_t)count * esize);  // at most 16 MiB
  } catch (...) {
    return false;
  }
  uint32 got = (uint32)table.size();
  if (!reader.read_at(table.data(), got, table_offset, false)) return true;
  // Only entries that arrived whole are visited: 1000 bytes of 128-byte entries give 7.
  for (uint32 i = 0; i < got / esize; ++i) {
    const byte* entry = table.data() + (size_t)i * esize;
    // An entry starts with its partition type GUID, and all zeros there marks an unused slot.
    if (guid_is_zero(entry)) continue;
    // Stops before the sum could wrap past 2^64 and file an entry under a false low offset.
    if (table_offset > ~0ULL - (ulong64)i * esize) break;
    gpt_entry_raw raw;
    memcpy(raw.data(), entry, gpt_entry_bytes);
    // The key is the entry's byte offset on the disk, so its slot can still be told although
    // unused slots are left out. Slot 3 of 128-byte entries in a table at 1024 has key 1024 + 384
    // = 1408.
    drive.m_gpt_entries[table_offset + (ulong64)i * esize] = raw;
  }
  return true;
}

// Works like the disk version but from bytes in memory, and does not clear the record first. With
// force set, a buffer under 512 bytes is accepted and the GPT test is made at any length.
bool read_disk_headers_from_buffer(drive_stats& drive, const byte* buffer, uint32 length, bool force) {
  if (!buffer || (length < first_sector_bytes && !force)) return false;
  const uint32 first = length < first_sector_bytes ? length : first_sector_bytes;
  take_first_sector(drive, buffer, first);
  // Without force, a buffer of 1024 bytes or less ends here with the GPT mark unchanged.
  if (!force && length <= 2 * first_sector_bytes) return true;
  if (has_gpt_entry(buffer, first)) drive.m_is_gpt = 1;
  // Takes the header to be in the second 512-byte sector, which puts the disk GUID at bytes 568 to
  // 583; at least 584 bytes are needed.
  if (drive.m_is_gpt && length >= first_sector_bytes + gpt_disk_guid_at + 16)
    drive.m_disk_guid.assign(buffer + first_sector_bytes + gpt_disk_guid_at,
                             buffer + first_sector_bytes + gpt_disk_guid_at + 16);
  return true;
}

int set_partition_volume_names(drive_stats&) { return 0; }

bool scan_linux_drives(drive_stats_array& drives) {
  drives.clear();
  for (uint32 number = 0; number < max_scanned_drives; ++number) {
    const std::string path = physical_drive_path(number);
    if (path.empty() || !path_exists(path)) continue;
    RAW_DISK_IO reader(path, RAW_DISK_IO::kind_path);
    if (!reader.m_opened) continue;
    drive_stats drive;
    if (!fill_drive_record(drive, reader, 0xFFFF, "disk")) continue;
    // fill_drive_record does not look for a protective entry, so the mark comes from the partition
    // list.
    mark_gpt_from_list(drive);
    drive.m_type_text = "disk";
    drive.m_device_path = path;
    drives.push_back(drive);
  }
  return !drives.empty();
}

// The two flags have no effect: each call empties the list and scans again.
bool refresh_drive_stats(drive_stats_array& drives, bool, bool) { return scan_linux_drives(drives); }

// Adds to the list without emptying it, so a true result can come from records that were there
// before the call.
bool scan_cdrom_drives(drive_stats_array& drives) {
  for (uint32 number = 0; number < max_scanned_drives; ++number) {
    RAW_DISK_IO reader(number, false, RAW_DISK_IO::kind_number_only);
    if (!reader.m_opened) continue;
    drive_stats drive;
    if (fill_drive_record(drive, reader, (ushort16)number, "cdrom")) drives.push_back(drive);
  }
  return !drives.empty();
}

bool collect_all_drive_stats(drive_stats_array& drives) {
  drives.clear();
  for (uint32 n = 0; n < max_scanned_drives; ++n) {
    std::string path = "/dev/rdisk" + std::to_string(n);
    // The raw device is tried first and the block device second; a number with neither is skipped,
    // so gaps in the numbering do not end the scan.
    if (!path_exists(path)) {
      path = "/dev/disk" + std::to_string(n);
      if (!path_exists(path)) continue;
    }
    RAW_DISK_IO reader(path, RAW_DISK_IO::kind_path);
    if (!reader.m_opened) continue;
    drive_stats drive;
    // The result is ignored, so unlike in scan_linux_drives a drive that opens but cannot be read
    // is still listed with what was filled in.
    fill_drive_record(drive, reader, 0xFFFF, "disk");
    mark_gpt_from_list(drive);
    drive.m_type_text = "disk";
    drive.m_device_path = path;
    drives.push_back(drive);
  }
  return !drives.empty();
}

// Adds the record of one numbered drive to the list, with the first bytes and the detected file
// system of each partition. If the drive does not open or a buffer comes out short, it returns
// false and adds nothing.
bool scan_drives(drive_stats_array& drives, uint32 drive_number, bool search) {
  RAW_DISK_IO reader(drive_number, false, RAW_DISK_IO::kind_physical_drive);
  if (!reader.m_opened) return false;
  drive_stats drive;
  fill_numbered_drive(drive, reader, drive_number, search, false);
  // Each partition's first bytes at its own table's sector size.
  uint32 largest = first_sector_bytes;
  for (partition_stats& p : drive.m_partitions) {
    // The read size grows but never shrinks: after a partition with 4096-byte sectors, later ones
    // with 512 are also read at 4096. Sector sizes above 16384 are ignored.
    if (p.m_sector_size > largest && p.m_sector_size <= 16384) largest = p.m_sector_size;
    ulong64 at = 0;
    if (!p.byte_offset(at)) continue;
    byte_array bytes(largest);
    if (bytes.size() != largest) return false;
    uint32 n = largest;
    // A partition that cannot be read stays in the list, without boot bytes or a detected file
    // system.
    if (!reader.read_at(bytes.data(), n, at, false)) continue;
    p.m_boot_bytes.insert(p.m_boot_bytes.end(), bytes.begin(), bytes.begin() + n);
    detect_partition_file_system(p, bytes.data(), n);
  }
  drives.push_back(drive);
  return !drives.empty();
}

bool scan_drives_windows(drive_stats_array& drives, bool search, bool add_regions) {
  drives.clear();
  for (uint32 number = 0; number < max_scanned_drives; ++number) {
    RAW_DISK_IO reader(number, false, RAW_DISK_IO::kind_physical_drive);
    // Goes on to the next number, since drive numbers may have gaps.
    if (!reader.m_opened) continue;
    drive_stats drive;
    fill_numbered_drive(drive, reader, number, search, add_regions);
    drives.push_back(drive);
  }
  // The host's mount-point list, merged here elsewhere, is empty on this
  // platform.
  return !drives.empty();
}

uint32 record_size_estimate(const drive_stats& drive) {
  // Counts the two texts, 8 bytes for each partition and GPT entry, and a fixed 80; sector and
  // boot bytes are left out. Type "disk", an 8-character path, two partitions and two entries give
  // 4 + 8 + 32 + 80 = 124.
  const ulong64 size = ulong64(drive.m_type_text.size()) + drive.m_device_path.size() +
                       8 * (ulong64(drive.m_partitions.size()) + drive.m_gpt_entries.size()) + 80;
  // The sum is made in 64 bits so that a huge record is held at the 32-bit maximum instead of
  // wrapping to a small number.
  return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32(size);
}
