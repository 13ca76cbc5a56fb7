// One partition, structural region or unallocated gap of a data source, and
// the ordered list of them as the table walk meets them; the names of
// partition type codes.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "util/byte_array.h"
#include "util/jx_types.h"

// Bit of m_type marking a partition guessed rather than read from a table.
const uint32 partition_type_guess = 0x8000;

struct partition_stats {
  ulong64 m_start_sector = 0;        // in units of m_sector_size
  ulong64 m_sector_count = 0;        // in units of m_sector_size
  ushort16 m_type = 0;               // MBR type byte, 0xEE for GPT items, or the file system's code
  uint32 m_sectors_per_cluster = 0;  // from the file system's boot record (its own sectors)
  uint32 m_sector_size = 512;        // the table's sector size: the unit of start and count
  uint32 m_fs_sector_size = 0;       // the file system's own sector size (0 = not known)
  byte_array m_boot_bytes;           // kept for the drive scan
  uint32 m_serial = 0;
  byte m_has_file_system = 0;
  byte m_is_gpt = 0;
  byte m_type_guid[16] = {0};
  byte m_unique_guid[16] = {0};
  std::string m_description;
  std::string m_file_system;
  std::string m_unused_text;
  std::string m_volume_name;
  std::string m_volume_label;
  std::string m_mount_point;
  std::string m_scan_mount_text;
  uint32 m_disk_number = 0xFFFFFFFFu;
  uint32 m_flags = 0;

  partition_stats() = default;
  partition_stats(ulong64 start, ulong64 count, ushort16 type, uint32 sector_size)
      : m_start_sector(start), m_sector_count(count), m_type(type), m_sector_size(sector_size) {}

  void reset();
  // Byte offset of the first sector (start x sector size), false on overflow.
  bool byte_offset(ulong64& offset) const;
};

typedef std::deque<partition_stats> partition_list;

// Name of a type code ("ntfs or exfat", "exten", ...); bit 0x8000 names the
// low byte and appends " [guess]".
std::string mbr_partition_type_name(ushort16 code);
std::string partition_type_name(ushort16 code);

// True for the type bytes of the known partition families.
bool is_known_partition_type_code(byte type);
