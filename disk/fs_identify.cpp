/*
 * Recognises a file system by testing signatures in a fixed order, where the first match wins, and
 * fills one partition_stats item with type code, name, geometry, serial number and size.
 * Boot-sector formats are matched in the first 512 bytes, while ext and HFS+ need 2048 because
 * their structures start at byte 1024. Sizes pass through fs_unit_of and to_table_sectors, so that
 * a count in the file system's sectors or blocks ends up in the partition table's unit.
 */
#include "disk/fs_identify.h"

#include <cstring>

#include "util/le_bytes.h"

namespace {

// An on-disk text field that is completely filled has no terminating zero, so the scan also stops
// at max.
std::string field_text(const byte* p, size_t max) {
  size_t n = 0;
  while (n < max && p[n]) ++n;
  return std::string((const char*)p, n);
}

// A count of file-system sectors of fs_unit bytes, in sectors of the table.
ulong64 to_table_sectors(ulong64 count, ulong64 fs_unit, uint32 table_unit) {
  // A zero unit means the geometry is unknown, and the count then passes unchanged. Otherwise 1000
  // sectors of 4096 bytes become 8000 table sectors of 512.
  if (fs_unit == 0 || table_unit == 0 || fs_unit == table_unit) return count;
  if (count > ~0ULL / fs_unit) return count;  // nonsense geometry: keep the raw value
  return count * fs_unit / table_unit;
}

// The last test holds only for powers of two: 4096 passes, 520 does not. Zero would pass it too,
// but the lower bound excludes it.
bool sane_sector_size(ulong64 s) { return s >= 128 && s <= 65536 && (s & (s - 1)) == 0; }

// The file system's sector size, and the unit a boot-record count is in.
ulong64 fs_unit_of(partition_stats& item, ulong64 fs_sector) {
  // The item records the size as found, even an implausible one; only the returned unit becomes 0,
  // which turns the conversion off.
  item.m_fs_sector_size = (uint32)fs_sector;
  return sane_sector_size(fs_sector) ? fs_sector : 0;
}

}  // namespace

// Reads bytes 82 to 86 without a null or length check, so the caller must supply at least 87
// bytes.
bool is_fat32_boot_sector(const byte* p) { return memcmp(p + 82, "FAT32", 5) == 0; }

bool is_fat16_boot_sector(const byte* p) { return memcmp(p + 54, "FAT16", 5) == 0; }

bool is_fat12_boot_sector(const byte* p) { return memcmp(p + 54, "FAT12", 5) == 0; }

bool detect_file_system(partition_stats& item, const byte* p, uint32 len) {
  if (!p || len < 512) return false;
  // Set before any format is known, so the item can change even when the result is false.
  if (p[13]) item.m_sectors_per_cluster = p[13];

  static const byte zero8[8] = {0};
  // Bytes 3 to 10 hold the OEM name in a boot sector. All zero means there is none, leaving ext
  // and HFS+ as the candidates.
  if (memcmp(p + 3, zero8, 8) == 0) {
    if (len < 2048) return false;
    if (le16_at(p + 1080) == 0xEF53) {
      item.m_type = 0x83;
      item.m_file_system = "ext";
      item.m_volume_name = field_text(p + 1144, 16);
      item.m_mount_point = field_text(p + 1160, 64);
      return true;
    }
    if (p[1024] == 'H') {
      item.m_type = 0xAF;
      ushort16 sig = le16_at(p + 1024);
      // Read little-endian, the bytes 'H' '+' give 0x2B48 and 'H' 'X' give 0x5848.
      if (sig == 0x2B48) {
        item.m_file_system = "hfs+";
        return true;
      }
      if (sig == 0x5848) {
        item.m_file_system = "hfsx";
        return true;
      }
    }
    return false;
  }

  if (memcmp(p + 3, "EXFAT   ", 8) == 0) {
    item.m_type = 7;
    item.m_file_system = "exfat";
    // exFAT stores both sizes as powers of two: 9 at byte 108 means 512-byte sectors, 3 at byte
    // 109 means 8 sectors per cluster. The limit of 32 keeps the shift defined.
    item.m_sectors_per_cluster = p[109] < 32 ? (1u << p[109]) : 0;
    ulong64 unit = fs_unit_of(item, p[108] < 32 ? (1u << p[108]) : 0);
    item.m_has_file_system = 1;
    item.m_serial = le32_at(p + 100);
    // A size already in the item, such as one from the partition table, is kept.
    if (item.m_sector_count == 0) item.m_sector_count = to_table_sectors(le64_at(p + 72), unit, item.m_sector_size);
    return true;
  }

  bool ntfs = memcmp(p + 3, "NTFS    ", 8) == 0;
  if (ntfs || memcmp(p + 3, "-FVE-FS-", 8) == 0) {
    item.m_has_file_system = 1;
    item.m_type = 7;
    item.m_file_system = ntfs ? "ntfs" : "bitlocker container";
    item.m_sectors_per_cluster = p[13];
    ulong64 unit = fs_unit_of(item, le16_at(p + 11));
    item.m_serial = le32_at(p + 72);
    if (item.m_sector_count == 0) item.m_sector_count = to_table_sectors(le64_at(p + 40), unit, item.m_sector_size);
    return true;
  }

  if (is_fat32_boot_sector(p)) {
    ulong64 unit = fs_unit_of(item, le16_at(p + 11));
    item.m_sector_count = to_table_sectors(le32_at(p + 32), unit, item.m_sector_size);
    item.m_has_file_system = 1;
    item.m_type = 0x0C;
    item.m_file_system = "fat32";
    item.m_flags = le16_at(p + 40);
    item.m_serial = le32_at(p + 67);
    item.m_sectors_per_cluster = p[13];
    return true;
  }

  const bool fat12 = is_fat12_boot_sector(p);
  if (fat12 || is_fat16_boot_sector(p)) {
    item.m_has_file_system = 1;
    item.m_serial = le32_at(p + 39);
    item.m_sectors_per_cluster = p[13];
    item.m_type = fat12 ? 1 : 4;
    ulong64 unit = fs_unit_of(item, le16_at(p + 11));
    item.m_file_system = fat12 ? "fat12" : "fat16";
    // Below 65536 sectors the size is in the 16-bit count and the 32-bit
    // one is 0.
    const ulong64 count = le16_at(p + 19) ? le16_at(p + 19) : le32_at(p + 32);
    if (item.m_sector_count == 0) item.m_sector_count = to_table_sectors(count, unit, item.m_sector_size);
    return true;
  }

  // Reached by ext volumes whose first sector is not blank, for example because it holds boot
  // code.
  if (len >= 2048 && le16_at(p + 1080) == 0xEF53) {
    item.m_has_file_system = 1;
    item.m_serial = le32_at(p + 1128);
    uint32 log = le32_at(p + 1048);
    // A stored value of 2 gives 4096-byte blocks, hence 8 units of 512 bytes. From 22 on the block
    // size is 0, and the block count below stays unconverted.
    ulong64 block = log < 22 ? (1024ULL << log) : 0;  // ext block sizes stop at 64 KiB
    item.m_sectors_per_cluster = (uint32)(block / 512);
    item.m_fs_sector_size = 512;
    item.m_type = 0x83;
    item.m_file_system = "ext2/3";
    item.m_description = "ext2/3";
    item.m_sector_count = to_table_sectors(le32_at(p + 1028), block, item.m_sector_size);
    return true;
  }
  return false;
}

bool detect_partition_file_system(partition_stats& item, const byte* p, uint32 len) {
  return detect_file_system(item, p, len);
}
