// GUID partition tables: the header, the partition entries, the list
// builder and the names of the known partition-type GUIDs.
#pragma once

#include <array>
#include <map>
#include <string>

#include "disk/partition_stats.h"

class RAW_DISK_IO;

// Limits on what a header may ask for: more entries than this are not read,
// and an entry size outside [128, 4096] or not a multiple of 8 is refused.
const uint32 gpt_max_entries = 4096;
const uint32 gpt_min_entry_size = 128;
const uint32 gpt_max_entry_size = 4096;

struct gpt_header {
  byte m_signature[8] = {0};  // "EFI PART"
  uint32 m_revision = 0;
  uint32 m_header_size = 0;
  uint32 m_header_crc32 = 0;
  uint32 m_reserved = 0;
  ulong64 m_my_lba = 0;
  ulong64 m_alternate_lba = 0;
  ulong64 m_first_usable_lba = 0;
  ulong64 m_last_usable_lba = 0;
  byte m_disk_guid[16] = {0};
  ulong64 m_entries_lba = 0;
  uint32 m_num_entries = 0;
  uint32 m_entry_size = 0;
  uint32 m_entries_crc32 = 0;

  // Reads the first 92 bytes of the header sector; false when shorter.
  bool parse(const byte* p, size_t len);
  // "EFI PART", a header size of 92 to len bytes and its CRC-32 (computed
  // with the CRC field as zero) over the sector bytes at p.
  bool valid(const byte* p, size_t len) const;
};

struct gpt_partition_entry {
  byte m_type_guid[16] = {0};
  byte m_unique_guid[16] = {0};
  ulong64 m_first_lba = 0;
  ulong64 m_last_lba = 0;  // inclusive
  ulong64 m_attributes = 0;
  std::string m_name;  // UTF-8, up to the first zero unit of the 36 UTF-16 units

  static const size_t size = 128;
  bool parse(const byte* p, size_t len);
};

// The type GUID is not all zero.
bool gpt_entry_in_use(const byte* entry);
bool gpt_entry_in_use(const gpt_partition_entry& e);

// Fills item from the 128 bytes of an entry and, when first bytes of the
// partition are given (at least 512), identifies its file system.
void gpt_entry_to_partition(partition_stats& item, const byte* entry, const byte* first, uint32 len,
                            uint32 sector_size);

// The checked header of a GPT disk (signature, size, CRC, its own LBA, an
// entry size within the limits, an entry-array offset that fits 64 bits)
// and the sector size it was found at (probed: 512 to 16384). The primary
// header at LBA 1 is taken when it is whole; otherwise the backup header in
// the disk's last sector, with a line on standard error saying so.
bool read_gpt_header(RAW_DISK_IO& disk, gpt_header& hdr, uint32& sector_size);

bool build_partition_list_gpt(RAW_DISK_IO& disk, partition_list& out, bool add_regions);

// Partition-type GUIDs in their on-disk byte order, with their names.
typedef std::map<std::array<byte, 16>, std::string> gpt_type_map;
bool fill_gpt_type_map(gpt_type_map& map);
// Turns "C12A7328-F81F-11D2-BA4B-00A0C93EC93B" into its on-disk bytes.
bool gpt_guid_from_text(const char* text, std::array<byte, 16>& out);
