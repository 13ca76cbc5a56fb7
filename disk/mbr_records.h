// The master boot record and its partition entries (also the layout of an
// extended boot record), with the sector tests of the table walk.
#pragma once

#include <ostream>
#include <string>

#include "util/jx_types.h"

class RAW_DISK_IO;

struct mbr_partition_entry {
  byte m_status = 0;  // non-zero = active
  byte m_chs_first_address[3] = {0, 0, 0};
  byte m_partition_type = 0;
  byte m_chs_last_address[3] = {0, 0, 0};
  uint32 m_LBA_first_sector = 0;
  uint32 m_num_sectors = 0;

  static const size_t size = 16;
  // Reads the 16 bytes at p (len bytes available); false when too short.
  bool parse(const byte* p, size_t len);
};

struct mbr_sector {
  uint32 m_disk_signature = 0;
  ushort16 m_reserved = 0;
  mbr_partition_entry m_entries[4];
  ushort16 m_mbr_signature = 0;

  static const size_t entries_offset = 446;
  // Reads the first 512 bytes at p; false when fewer are available.
  bool parse(const byte* p, size_t len);
};

std::string mbr_entry_type_name(const mbr_partition_entry& e);
bool is_known_partition_type(const mbr_partition_entry& e);
bool mbr_entry_in_use(const mbr_partition_entry& e);
// Known type and in use: the table walk lists the entry.
inline bool mbr_entry_accepted(const mbr_partition_entry& e) {
  return is_known_partition_type(e) && mbr_entry_in_use(e);
}

// Sector tests on the length bytes at sector; false when the fields tested
// do not lie inside them (or sector is null).
// "EXFA", "MSDO" or "NTFS" at offset 3.
bool is_volume_boot_sector(const byte* sector, ulong64 length);
// 0xAA55 at offset 510, and not a volume boot sector.
bool is_mbr_sector(const byte* sector, ulong64 length);
// The same on a whole 512-byte sector: the caller guarantees 512 readable
// bytes at sector.
bool is_volume_boot_sector(const byte* sector);
bool is_mbr_sector(const byte* sector);
// Bytes 3..10 of the 36 bytes at offset are "NTFS    ".
bool is_ntfs_boot_sector_at(RAW_DISK_IO& disk, ulong64 offset);

// Labelled field rows ("0x0001be : label : 0x.. [comment]"); the result is
// the field's size in bytes (4 for text). An all-ones offset prints blanks.
int print_hex_field(std::ostream& os, const std::string& label, byte value, const std::string& comment, ulong64 offset,
                    int width);
int print_hex_field(std::ostream& os, const std::string& label, ushort16 value, const std::string& comment,
                    ulong64 offset, int width);
int print_hex_field(std::ostream& os, const std::string& label, uint32 value, const std::string& comment,
                    ulong64 offset, int width);
int print_hex_field(std::ostream& os, const std::string& label, ulong64 value, const std::string& comment,
                    ulong64 offset, int width);
int print_hex_field(std::ostream& os, const std::string& label, const std::string& value, const std::string& comment,
                    ulong64 offset, int width);

void print_mbr_entry(const mbr_partition_entry& e, std::ostream& os, ulong64 offset, int width);
void print_mbr(const mbr_sector& m, std::ostream& os);
std::ostream& operator<<(std::ostream& os, const mbr_partition_entry& e);
std::ostream& operator<<(std::ostream& os, const mbr_sector& m);
