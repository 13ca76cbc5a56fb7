/*
 * Reads a GUID partition table and turns it into a partition_list. read_gpt_header finds the
 * sector size by trial, first with the primary header at LBA 1 and then with the backup in the
 * last sector, and accepts only a header that passes checked_header_at. build_partition_list_gpt
 * relies on the limits checked there when it loads the entry array, and passes each used entry
 * with the first bytes of its partition to gpt_entry_to_partition, which has the file system
 * identified. A separate table maps type GUIDs, in their on-disk byte order, to readable names.
 */
#include "disk/gpt.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "util/le_bytes.h"
#include "util/console_status.h"
#include "util/digests.h"
#include "disk/fs_identify.h"
#include "disk/partition_list.h"
#include "disk/raw_disk_io.h"
#include "fileio/text_conversions.h"

// Decodes the little-endian fields at their fixed offsets and judges none of them; that is left to
// valid(). The minimum of 92 bytes is the end of the last field, 88 + 4.
bool gpt_header::parse(const byte* p, size_t len) {
  if (!p || len < 92) return false;
  memcpy(m_signature, p, 8);
  m_revision = le32_at(p + 8);
  m_header_size = le32_at(p + 12);
  m_header_crc32 = le32_at(p + 16);
  m_reserved = le32_at(p + 20);
  m_my_lba = le64_at(p + 24);
  m_alternate_lba = le64_at(p + 32);
  m_first_usable_lba = le64_at(p + 40);
  m_last_usable_lba = le64_at(p + 48);
  memcpy(m_disk_guid, p + 56, 16);
  m_entries_lba = le64_at(p + 72);
  m_num_entries = le32_at(p + 80);
  m_entry_size = le32_at(p + 84);
  m_entries_crc32 = le32_at(p + 88);
  return true;
}

// Call parse() first and pass the same bytes here, since the signature, size and checksum compared
// are the parsed members.
bool gpt_header::valid(const byte* p, size_t len) const {
  if (!p || memcmp(m_signature, "EFI PART", 8) != 0) return false;
  // The lower bound keeps the write to bytes 16 to 19 inside the copy, and the upper bound keeps
  // the copy inside the caller's buffer.
  if (m_header_size < 92 || m_header_size > len) return false;
  std::vector<byte> copy(p, p + m_header_size);
  // The stored CRC was computed with its own field set to zero, so that field is blanked in a copy
  // and the input stays untouched.
  memset(copy.data() + 16, 0, 4);
  return crc32_buffer(copy.data(), static_cast<int32>(copy.size())) == m_header_crc32;
}

bool gpt_partition_entry::parse(const byte* p, size_t len) {
  if (!p || len < size) return false;
  memcpy(m_type_guid, p, 16);
  memcpy(m_unique_guid, p + 16, 16);
  m_first_lba = le64_at(p + 32);
  m_last_lba = le64_at(p + 40);
  m_attributes = le64_at(p + 48);
  // The name: UTF-16 units up to the first zero unit.
  std::vector<ushort16> units;
  // The name field is 72 bytes, or 36 units, and ends at byte 128 of the entry. A name that fills
  // it has no zero unit, and the loop below then cuts nothing.
  utf16_units_from_bytes(units, p + 56, 72);
  for (size_t i = 0; i < units.size(); ++i)
    if (units[i] == 0) {
      units.resize(i);
      break;
    }
  m_name = utf8_string_from_utf16(units);
  return true;
}

// An all-zero type GUID marks an unused slot. A null pointer counts as unused too.
bool gpt_entry_in_use(const byte* entry) {
  static const byte zero[16] = {0};
  return entry && memcmp(entry, zero, 16) != 0;
}

bool gpt_entry_in_use(const gpt_partition_entry& e) { return gpt_entry_in_use(e.m_type_guid); }

// The entry must hold at least gpt_partition_entry::size readable bytes, because that size is
// handed to parse() without knowing the real length. first may be null, in which case the item
// gets only what the table says.
void gpt_entry_to_partition(partition_stats& item, const byte* entry, const byte* first, uint32 len,
                            uint32 sector_size) {
  gpt_partition_entry e;
  if (!e.parse(entry, gpt_partition_entry::size)) return;
  memcpy(item.m_type_guid, e.m_type_guid, 16);
  memcpy(item.m_unique_guid, e.m_unique_guid, 16);
  item.m_sector_size = sector_size;
  item.m_is_gpt = 1;
  // Both LBAs are inclusive: first 2048 and last 4095 give 2048 sectors. A zero LBA leaves the
  // item's existing value in place, so the start must be set before the length is worked out from
  // it.
  if (e.m_first_lba) item.m_start_sector = e.m_first_lba;
  // A last LBA before the first gives no length rather than a wrapped one.
  if (e.m_last_lba)
    item.m_sector_count = e.m_last_lba >= item.m_start_sector ? e.m_last_lba + 1 - item.m_start_sector : 0;
  // The cast keeps the low 32 of the 64 attribute bits.
  item.m_flags = (uint32)e.m_attributes;
  item.m_description = e.m_name;
  if (first && len >= 512) {
    // A placeholder type for partitions whose content is not recognised; detect_file_system
    // overwrites it when it finds a known format. The sector size set above must already be in the
    // item, as detection converts sizes into that unit.
    item.m_type = 0xEE;
    detect_file_system(item, first, len);
  }
}

namespace {

// The header sits at LBA 1, so its byte offset is the sector size itself: byte 512 on one disk,
// byte 4096 on another. Trying each size therefore also reveals which one the table uses.
const uint32 gpt_probe_sizes[] = {512, 1024, 2048, 4096, 8192, 16384};

// The header in the sector at lba (sectors of ss bytes) when it is whole:
// signature, size and CRC, its own LBA field equal to lba, an entry size
// within the limits and an entry-array offset that fits 64 bits.
bool checked_header_at(RAW_DISK_IO& disk, ulong64 lba, uint32 ss, gpt_header& out) {
  // Keeps the product lba * ss below from wrapping around 64 bits.
  if (lba > ~0ULL / ss) return false;
  std::vector<byte> sector(ss);
  uint32 n = ss;
  if (!disk.read_at(sector.data(), n, lba * ss, false) || n < 512) return false;
  gpt_header h;
  // The LBA comparison rejects a header that is intact but stands in the wrong place, such as a
  // copy of the primary, which names LBA 1, found in the last sector.
  if (!h.parse(sector.data(), n) || !h.valid(sector.data(), n) || h.m_my_lba != lba) return false;
  const uint32 esize = h.m_entry_size;
  if (esize < gpt_min_entry_size || esize > gpt_max_entry_size || esize % 8 != 0) return false;
  if (h.m_entries_lba > ~0ULL / ss) return false;
  // Written only after every check has passed, so a failed probe leaves the caller's header as it
  // was.
  out = h;
  return true;
}

// Adds a row for a structure of the table itself rather than for a partition; the label serves as
// both description and file system name.
void append_region(partition_list& out, const char* label, ulong64 start, ulong64 count, uint32 ss) {
  partition_stats region(start, count, 0xEE, ss);
  region.m_is_gpt = 1;
  region.m_description = region.m_file_system = label;
  out.push_back(region);
}

}  // namespace

bool read_gpt_header(RAW_DISK_IO& disk, gpt_header& hdr, uint32& sector_size) {
  hdr = gpt_header();
  sector_size = 0;
  if (!disk.m_opened) return false;
  for (uint32 ss : gpt_probe_sizes) {
    if (!checked_header_at(disk, 1, ss, hdr)) continue;
    sector_size = ss;
    return true;
  }
  // The primary header is damaged or gone: the backup in the disk's last
  // sector describes the same table.
  const ulong64 size = disk.get_disk_size();
  for (uint32 ss : gpt_probe_sizes) {
    // With at least three sectors the last LBA is 2 or higher, so the backup probe never repeats
    // LBA 1.
    if (size / ss < 3) continue;
    const ulong64 last = size / ss - 1;
    if (!checked_header_at(disk, last, ss, hdr)) continue;
    std::fprintf(console().err, "gpt primary header unusable, read the backup header at LBA %llu (sector size %u)\n",
                 (unsigned long long)last, ss);
    sector_size = ss;
    return true;
  }
  hdr = gpt_header();
  return false;
}

bool build_partition_list_gpt(RAW_DISK_IO& disk, partition_list& out, bool add_regions) {
  out.clear();
  if (!disk.m_opened) return false;
  uint32 ss = 0;
  gpt_header hdr;
  if (!read_gpt_header(disk, hdr, ss)) return false;
  uint32 esize = hdr.m_entry_size;
  // The entry count comes from the disk, so it is capped before it determines an allocation.
  uint32 count = hdr.m_num_entries < gpt_max_entries ? hdr.m_num_entries : gpt_max_entries;
  ulong64 table_offset = hdr.m_entries_lba * ss;

  std::vector<byte> table;
  ulong64 table_bytes = (ulong64)count * esize;  // at most 16 MiB
  // Goes in as the number of bytes wanted and comes back as the number delivered.
  uint32 got = (uint32)table_bytes;
  if (count) {
    try {
      table.resize((size_t)table_bytes);
    } catch (...) {
      return false;
    }
    if (!disk.read_at(table.data(), got, table_offset, false)) return false;
  }
  // An incomplete last entry is dropped by the division: 10000 bytes of 128-byte entries give 78.
  uint32 readable = got / esize;  // a truncated table gives the entries that are there

  if (add_regions) {
    append_region(out, "protective_mbr", 0, 1, ss);
    append_region(out, "gpt header", 1, 1, ss);
    // The array's length is rounded up to whole sectors: 128 entries of 128 bytes take 32 sectors
    // of 512 bytes, or 4 of 4096.
    append_region(out, "gpt partition entries", hdr.m_entries_lba, (table_bytes + ss - 1) / ss, ss);
  }

  // One buffer serves all partitions. It has 2048 bytes because detect_file_system needs that many
  // to look for ext and HFS+.
  std::vector<byte> first(2048);
  for (uint32 i = 0; i < readable; ++i) {
    const byte* entry = table.data() + (size_t)i * esize;
    if (!gpt_entry_in_use(entry)) continue;
    gpt_partition_entry e;
    e.parse(entry, esize);
    ulong64 sectors = e.m_last_lba >= e.m_first_lba ? e.m_last_lba + 1 - e.m_first_lba : 0;
    // With 512-byte sectors the limit is 4: a partition of 5 sectors gets 2048 bytes read, one of
    // 4 only its first sector. With 4096-byte sectors the request is cut to 2048, so it never
    // exceeds the buffer.
    bool long_part = sectors > 2048 / ss;  // longer than 2048 bytes
    uint32 want = long_part || ss > 2048 ? 2048 : ss;
    uint32 delivered = 0;
    // A start whose byte offset would overflow is not read. delivered then stays 0, and the
    // partition is still listed from its table entry.
    if (e.m_first_lba <= ~0ULL / ss) {
      uint32 k = want;
      if (disk.read_at(first.data(), k, e.m_first_lba * ss, false)) delivered = k;
    }
    partition_stats item(0, 0, 0, 512);
    // A partition past the end of a truncated image is listed unidentified.
    gpt_entry_to_partition(item, entry, delivered ? first.data() : nullptr, delivered, ss);
    out.push_back(item);
  }

  // Without regions, a table with no used entry counts as failure. With them the list already
  // holds three rows, so the same table succeeds.
  if (out.empty()) return false;
  if (!add_regions) return true;
  partition_stats gap(0, 0, 0, 512);
  gap.m_description = "unalloc";
  gap.m_is_gpt = 1;
  // Runs last, when the rows for LBA 0, the header and the entry array are in the list beside the
  // partitions.
  add_unallocated_gaps(out, disk.get_disk_size(), ss, gap);
  return true;
}

// The first three groups are stored little-endian and the last eight bytes in written order:
// C12A7328-F81F-11D2-BA4B-... becomes 28 73 2A C1, 1F F8, D2 11, BA 4B and so on. out is written
// only when all eleven parts were read.
bool gpt_guid_from_text(const char* text, std::array<byte, 16>& out) {
  unsigned a, b, c, d[8];
  if (!text || sscanf(text, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &a, &b, &c, &d[0], &d[1], &d[2], &d[3], &d[4],
                      &d[5], &d[6], &d[7]) != 11)
    return false;
  for (int i = 0; i < 4; ++i) out[i] = (byte)(a >> (8 * i));
  out[4] = (byte)b;
  out[5] = (byte)(b >> 8);
  out[6] = (byte)c;
  out[7] = (byte)(c >> 8);
  for (int i = 0; i < 8; ++i) out[8 + i] = (byte)d[i];
  return true;
}

bool fill_gpt_type_map(gpt_type_map& map) {
  static bool filled_once = false;
  // The flag is shared by all calls, not kept per map: after the first fill, a map that holds
  // anything is left alone, while an empty one is filled.
  if (filled_once && !map.empty()) return true;
  static const char* const types[][2] = {
      {"024DEE41-33E7-11D3-9D69-0008C781F39F", "MBR partition scheme"},
      {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI System partition"},
      {"21686148-6449-6E6F-744E-656564454649", "BIOS boot partition"},
      {"D3BFE2DE-3DAF-11DF-BA40-E3A556D89593", "Intel Fast Flash (iFFS) partition"},
      {"F4019732-066E-4E12-8273-346C5641494F", "Sony boot partition"},
      {"BFBFAFE7-A34F-448A-9A5B-6213EB736C22", "Lenovo boot partition"},
      {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft Reserved Partition (MSR)"},
      {"4967D63B-2E29-4AD8-8399-F6A339E3D001", "Windows partition (4967D63B)"},
      {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Basic data partition"},
      {"796BADD3-6BBF-4D9F-B631-466EB71A4965", "Windows partition (796BADD3)"},
      {"5808C8AA-7E8F-42E0-85D2-E1E90434CFB3", "Logical Disk Manager (LDM) metadata partition"},
      {"AF9B60A0-1431-4F62-BC68-3311714A69AD", "Logical Disk Manager data partition"},
      {"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "Windows Recovery Environment"},
      {"37AFFC90-EF7D-4E96-91C3-2D7AE055B174", "IBM General Parallel File System (GPFS) partition"},
      {"E75CAF8F-F680-4CEE-AFA3-B001E56EFC2D", "Storage Spaces partition"},
      {"558D43C5-A1AC-43C0-AAC8-D1472B2923D1", "Storage Replica partition"},
      {"75894C1E-3AEB-11D3-B7C1-7B03A0000000", "HP-UX data partition"},
      {"E2A1E728-32E3-11D6-A682-7B03A0000000", "HP-UX service partition"},
      {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux filesystem data"},
      {"A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux RAID partition"},
      {"44479540-F297-41B2-9AF7-D131D5F0458A", "Linux root partition (x86)"},
      {"4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709", "Linux root partition (x86-64)"},
      {"69DAD710-2CE4-4E3C-B16C-21A1D49ABED3", "Linux root partition (32-bit ARM)"},
      {"B921B045-1DF0-41C3-AF44-4C6F280D3FAE", "Linux root partition (64-bit ARM)"},
      {"BC13C2FF-59E6-4262-A352-B275FD6F7172", "Linux /boot partition"},
      {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap partition"},
      {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux Logical Volume Manager (LVM) partition"},
      {"933AC7E1-2EB4-4F13-B844-0E14E2AEF915", "Linux /home partition"},
      {"3B8F8425-20E0-4F3B-907F-1A25A76F98E8", "Linux /srv (server data) partition"},
      {"7FFEC5C9-2D00-49B7-8941-3EA10A5586B7", "Linux plain dm-crypt partition"},
      {"CA7D7CCB-63ED-4C53-861C-1742536059CC", "Linux LUKS partition"},
      {"8DA63339-0007-60C0-C436-083AC8230908", "Linux reserved"},
      {"48465300-0000-11AA-AA11-00306543ECAC", "Apple HFS+ partition"},
      {"7C3457EF-0000-11AA-AA11-00306543ECAC", "Apple APFS container"},
      {"55465300-0000-11AA-AA11-00306543ECAC", "Apple UFS container"},
      {"6A898CC3-1DD2-11B2-99A6-080020736631", "ZFS partition"},
      {"52414944-0000-11AA-AA11-00306543ECAC", "Apple RAID partition"},
      {"52414944-5F4F-11AA-AA11-00306543ECAC", "Apple RAID partition, offline"},
      {"426F6F74-0000-11AA-AA11-00306543ECAC", "Apple Boot partition (Recovery HD)"},
      {"4C616265-6C00-11AA-AA11-00306543ECAC", "Apple Label"},
      {"5265636F-7665-11AA-AA11-00306543ECAC", "Apple TV Recovery partition"},
      {"53746F72-6167-11AA-AA11-00306543ECAC", "Apple Core Storage container"},
      {"69646961-6700-11AA-AA11-00306543ECAC", "Apple APFS Preboot partition"},
      {"52637672-7900-11AA-AA11-00306543ECAC", "Apple APFS Recovery partition"},
  };
  // Adding or removing a row means changing this number as well.
  static_assert(sizeof(types) / sizeof(types[0]) == 44, "44 partition types");
  map.clear();
  for (const auto& t : types) {
    std::array<byte, 16> key;
    // The keys have the byte order of m_type_guid, so an entry's GUID bytes can be looked up
    // without conversion. A row whose text does not parse is left out.
    if (gpt_guid_from_text(t[0], key)) map[key] = t[1];
  }
  filled_once = true;
  return true;
}
