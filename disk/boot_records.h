// In-memory forms of the boot sectors of NTFS, FAT12/16, FAT32 and exFAT
// volumes and the arithmetic that turns their fields into offsets and sizes.
// Each record keeps the 512 sector bytes; fields are read little-endian from
// their fixed offsets, so a record never reads outside its own bytes.
#pragma once

#include <string>

#include "util/byte_span.h"
#include "util/jx_types.h"

class RAW_DISK_IO;
struct mbr_partition_entry;

enum { BOOT_RECORD_SIZE = 512, BOOT_HEAD_SIZE = 36 };

// Zeroes the shared 36-byte head (jump, OEM id, BIOS parameter block).
void boot_head_init(byte* head);

// Common storage and accessors of the four boot records.
struct boot_sector_bytes {
  byte m_bytes[BOOT_RECORD_SIZE];

  boot_sector_bytes();
  // Copies the first 512 bytes of data; false (record untouched) when fewer
  // are given.
  bool load(const byte* data, ulong64 length);
  // Zeroes bytes [from, to) of the record (clipped to the record).
  void clear_range(uint32 from, uint32 to);
  // The record's bytes; every field below is read through it (0 or an
  // empty text outside the 512 bytes).
  byte_span span() const { return byte_span(m_bytes, BOOT_RECORD_SIZE); }
  uint32 u8(uint32 off) const { return span().u8(off); }
  uint32 u16(uint32 off) const { return span().u16(off); }
  uint32 u32(uint32 off) const { return span().u32(off); }
  ulong64 u64(uint32 off) const { return span().u64(off); }
  // len bytes at off, clipped to the record.
  std::string text(uint32 off, uint32 len) const;
  uint32 signature() const { return u16(510); }
};

// NTFS boot sector.
struct NTFS_BOOT : boot_sector_bytes {
  std::string oem_id() const { return text(3, 8); }
  uint32 bytes_per_sector() const { return u16(11); }
  uint32 sectors_per_cluster_byte() const { return u8(13); }
  uint32 media_descriptor() const { return u8(21); }
  uint32 sectors_per_track() const { return u16(24); }
  uint32 number_of_heads() const { return u16(26); }
  uint32 hidden_sectors() const { return u32(28); }
  uint32 drive_num() const { return u32(36); }
  ulong64 total_sectors() const { return u64(40); }
  ulong64 mft_cluster() const { return u64(48); }
  ulong64 mft_mirror_cluster() const { return u64(56); }
  int clusters_per_file_record() const { return int(static_cast<signed char>(m_bytes[64])); }
  int clusters_per_index_record() const { return int(static_cast<signed char>(m_bytes[68])); }
  ulong64 volume_serial() const { return u64(72); }
  uint32 checksum() const { return u32(80); }

  // Bytes per cluster; a sectors-per-cluster byte n above 0x80 means
  // 2^((256 - n) mod 32) sectors. 0 when the product does not fit 32 bits.
  uint32 cluster_size() const;
  // Sectors-per-cluster byte times bytes per sector, without the power rule.
  uint32 raw_cluster_size() const;
  uint32 bytes_per_file_record() const;
  uint32 bytes_per_index_record() const;
};

// FAT12/FAT16 boot sector.
struct FAT_BOOT : boot_sector_bytes {
  uint32 bytes_per_sector() const { return u16(11); }
  uint32 sectors_per_cluster() const { return u8(13); }
  uint32 reserved_sectors() const { return u16(14); }
  uint32 number_of_fats() const { return u8(16); }
  uint32 root_entries() const { return u16(17); }
  uint32 total_sectors16() const { return u16(19); }
  uint32 media_descriptor() const { return u8(21); }
  uint32 sectors_per_fat() const { return u16(22); }
  uint32 sectors_per_track() const { return u16(24); }
  uint32 number_of_heads() const { return u16(26); }
  uint32 hidden_sectors() const { return u32(28); }
  uint32 total_sectors32() const { return u32(32); }
  uint32 volume_serial() const { return u32(39); }
  std::string fs_type() const { return text(54, 8); }

  void clear_tail() { clear_range(BOOT_HEAD_SIZE, BOOT_RECORD_SIZE); }
  ulong64 reserved_bytes() const;
  ulong64 fat_bytes() const;
  ulong64 second_fat_offset() const;
  uint32 cluster_size() const;
  // Start of the fixed root directory (end of the FAT copies).
  ulong64 fat_area_end() const;
  // Total sectors: the 16-bit field, or the 32-bit one when that is 0.
  uint32 total_sectors() const { return total_sectors16() ? total_sectors16() : total_sectors32(); }
  // Byte offset at which cluster number 0 would lie (may lie before the
  // volume, so it is taken modulo 2^64 like the offsets derived from it).
  ulong64 cluster_base() const;
  // Cluster numbers including the two reserved ones; 0 for a record without
  // a cluster size.
  ulong64 cluster_count() const;
};

// FAT32 boot sector.
struct FAT32_BOOT : boot_sector_bytes {
  uint32 bytes_per_sector() const { return u16(11); }
  uint32 sectors_per_cluster() const { return u8(13); }
  uint32 reserved_sectors() const { return u16(14); }
  uint32 number_of_fats() const { return u8(16); }
  uint32 total_sectors32() const { return u32(32); }
  uint32 sectors_per_fat() const { return u32(36); }
  uint32 extended_flags() const { return u16(40); }
  uint32 root_cluster() const { return u32(44); }
  uint32 volume_serial() const { return u32(67); }
  std::string fs_type() const { return text(82, 8); }

  void clear_tail() { clear_range(BOOT_HEAD_SIZE, BOOT_RECORD_SIZE); }
  ulong64 reserved_bytes() const;
  ulong64 fat_bytes() const;
  ulong64 second_fat_offset() const;
  ulong64 data_start() const;
  uint32 cluster_size() const;
  ulong64 cluster_base() const;
  // 0 for cluster 0, else data start + (cluster - 2) x cluster size (64-bit).
  ulong64 cluster_offset(uint32 cluster) const;
  ulong64 root_dir_offset() const { return cluster_offset(root_cluster()); }
};

// exFAT main boot sector.
struct EXFAT_BOOT : boot_sector_bytes {
  std::string fs_name() const { return text(3, 8); }
  ulong64 volume_length() const { return u64(72); }
  uint32 fat_offset_sectors() const { return u32(80); }
  uint32 fat_length_sectors() const { return u32(84); }
  uint32 cluster_heap_sectors() const { return u32(88); }
  uint32 cluster_count() const { return u32(92); }
  uint32 root_dir_cluster() const { return u32(96); }
  uint32 volume_serial() const { return u32(100); }
  uint32 volume_flags() const { return u16(106); }
  uint32 bytes_per_sector_shift() const { return u8(108); }
  uint32 sectors_per_cluster_shift() const { return u8(109); }

  void clear_tail() { clear_range(BOOT_HEAD_SIZE, 106); }
  uint32 bytes_per_sector() const;
  uint32 sectors_per_cluster() const;
  uint32 cluster_size() const;
  static ulong64 offset_plus_boot_regions(ulong64 offset) { return offset + 0x3000; }
  ulong64 fat_offset(ulong64 volume_offset) const;
  ulong64 fat_bytes() const;
  ulong64 cluster_heap_offset(ulong64 volume_offset) const;
  ulong64 cluster_heap_rel_offset() const;
  // The cluster heap's distance from the volume start in bytes (the same
  // as cluster_heap_rel_offset).
  ulong64 cluster_heap_bytes() const { return cluster_heap_rel_offset(); }
};

// Start of the FAT12/16 data area (cluster 2).
ulong64 fat_root_area_end(const FAT_BOOT& boot);
// Cluster numbers of a FAT32 volume including the two reserved ones; 0 when
// the record has no cluster size.
ulong64 fat_cluster_count(const FAT32_BOOT& boot);
// a / b rounded up; 0 for b = 0.
ulong64 div_round_up64(ulong64 a, uint32 b);

// Validity tests of boot records.
bool is_exfat_boot_record(const EXFAT_BOOT& boot);
bool ntfs_boot_geometry_valid(const NTFS_BOOT& boot);

// Largest cluster an NTFS volume is accepted with, and the range of its
// MFT record sizes.
const uint32 NTFS_CLUSTER_MAX = 2 * 1024 * 1024;
const uint32 NTFS_RECORD_SIZE_MIN = 256;
const uint32 NTFS_RECORD_SIZE_MAX = 65536;
// Geometry checks: powers of two within NTFS's ranges.
bool ntfs_sector_size_valid(uint32 bytes_per_sector);
bool ntfs_record_size_valid(ulong64 record_size);
bool ntfs_cluster_size_valid(ulong64 cluster_size, uint32 bytes_per_sector);

// What an NTFS boot sector gives a volume open.
struct ntfs_boot_geometry {
  uint32 m_sector_size = 0;
  ulong64 m_cluster_size = 0;
  ulong64 m_record_size = 0;
  // The signed clusters-per-record byte, or the clusters of one record.
  int32 m_clusters_per_record = 0;
  ulong64 m_total_clusters = 0;
  ulong64 m_mft_position = 0;  // byte offset of the $MFT in the volume
};
// The checks a volume open makes of its boot sector before it reads the
// $MFT: the OEM id "NTFS    ", the sector, cluster and record sizes, and a
// $MFT cluster inside the volume. False with the reason in refusal (which
// names volume_offset); true with the geometry.
bool ntfs_boot_sector_usable(const NTFS_BOOT& boot, ulong64 volume_offset, ntfs_boot_geometry& geometry,
                             std::string& refusal);

// MBR partition-type families (type byte of a partition entry).
bool is_fat12_type(byte type);
bool is_fat16_type(byte type);
bool is_efi_system_type(byte type);
bool is_fat32_type(byte type);
bool is_ntfs_type(byte type);
bool is_apple_type(byte type);
bool is_hfs_type(byte type);
bool is_vmware_type(byte type);
bool is_linux_native_type(byte type);
bool is_linux_type(byte type);
bool is_extended_type(byte type);
// The same tests on the type byte of a partition entry.
bool is_fat12_type(const mbr_partition_entry& e);
bool is_fat16_type(const mbr_partition_entry& e);
bool is_efi_system_type(const mbr_partition_entry& e);
bool is_fat32_type(const mbr_partition_entry& e);
bool is_ntfs_type(const mbr_partition_entry& e);
bool is_apple_type(const mbr_partition_entry& e);
bool is_hfs_type(const mbr_partition_entry& e);
bool is_vmware_type(const mbr_partition_entry& e);
bool is_linux_type(const mbr_partition_entry& e);
bool is_extended_type(const mbr_partition_entry& e);

// Signature tests.
bool has_ntfs_oem_id(const byte* data, ulong64 length);
// p points at two bytes holding a 16-bit little-endian value.
bool is_hfs_plus_signature(const byte* p);
bool is_hfsx_signature(const byte* p);
bool is_hfs_plus_only_signature(const byte* p);

// Reading one partition's boot record (512 bytes at the partition offset).
// The 512 bytes at offset into rec; false (with the disk layer's message on a
// failed read) when the disk is missing or not open, or the read fails or
// delivers less than a whole sector. The volume engine reads its NTFS boot
// sector through this (read_ntfs_partition_boot in ntfs/ntfs.h).
bool read_boot_record(boot_sector_bytes& rec, RAW_DISK_IO* disk, ulong64 offset);
bool read_exfat_boot(EXFAT_BOOT& boot, RAW_DISK_IO* disk, ulong64 offset);
// The FAT12/16 record: true when its type text is "FAT16" or "FAT12".
bool read_fat16_boot(FAT_BOOT& boot, RAW_DISK_IO* disk, ulong64 offset);
bool read_fat32_boot(FAT32_BOOT& boot, RAW_DISK_IO* disk, ulong64 offset);
