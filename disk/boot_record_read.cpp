// Reading one partition's boot record through the raw disk reader.
#include <cstdio>
#include <cstring>

#include "disk/boot_records.h"
#include "disk/mbr_records.h"
#include "disk/raw_disk_io.h"

// The sector goes through a local buffer, so rec changes only after a complete read. A missing or
// closed disk fails silently; a failed or short read is reported on stderr.
bool read_boot_record(boot_sector_bytes& rec, RAW_DISK_IO* disk, ulong64 offset) {
  if (!disk || !disk->m_opened) return false;
  byte buf[BOOT_RECORD_SIZE];
  // Goes in as the wanted size and is checked again afterwards, since a read can succeed with
  // fewer bytes.
  uint32 len = BOOT_RECORD_SIZE;
  if (!disk->read(buf, len, offset) || len < BOOT_RECORD_SIZE) {
    std::fprintf(stderr, "prob reading disk at offset 0x%08llx\n", (unsigned long long)offset);
    return false;
  }
  return rec.load(buf, len);
}

bool read_exfat_boot(EXFAT_BOOT& boot, RAW_DISK_IO* disk, ulong64 offset) {
  // A successful read overwrites the whole record, so the clearing matters on failure: the fields
  // from 36 up to 106 then read as zero instead of keeping an earlier volume's values.
  boot.clear_tail();
  if (!read_boot_record(boot, disk, offset)) return false;
  // The remainder keeps the shift below the width of the type; a shift of 9 gives 512, the
  // smallest size accepted.
  return (1ull << (boot.bytes_per_sector_shift() % 32)) >= 512 && boot.m_bytes[510] == 0x55 &&
         boot.m_bytes[511] == 0xAA;
}

bool read_fat16_boot(FAT_BOOT& boot, RAW_DISK_IO* disk, ulong64 offset) {
  boot.clear_tail();
  if (!read_boot_record(boot, disk, offset)) return false;
  // The record serves FAT12 and FAT16 alike.
  return std::memcmp(boot.m_bytes + 54, "FAT16", 5) == 0 || std::memcmp(boot.m_bytes + 54, "FAT12", 5) == 0;
}

bool read_fat32_boot(FAT32_BOOT& boot, RAW_DISK_IO* disk, ulong64 offset) {
  boot.clear_tail();
  if (!read_boot_record(boot, disk, offset)) return false;
  // Only five characters are compared, so the padding after the name does not matter. A false
  // result can still leave a loaded record behind.
  return std::memcmp(boot.m_bytes + 82, "FAT32", 5) == 0;
}

// Partition-type families on a partition entry.
bool is_fat12_type(const mbr_partition_entry& e) { return is_fat12_type(e.m_partition_type); }
// Passing the type member selects the byte overload, which holds the actual list, so these
// wrappers do not call themselves.
bool is_fat16_type(const mbr_partition_entry& e) { return is_fat16_type(e.m_partition_type); }
bool is_efi_system_type(const mbr_partition_entry& e) { return is_efi_system_type(e.m_partition_type); }
bool is_fat32_type(const mbr_partition_entry& e) { return is_fat32_type(e.m_partition_type); }
bool is_ntfs_type(const mbr_partition_entry& e) { return is_ntfs_type(e.m_partition_type); }
bool is_apple_type(const mbr_partition_entry& e) { return is_apple_type(e.m_partition_type); }
bool is_hfs_type(const mbr_partition_entry& e) { return is_hfs_type(e.m_partition_type); }
bool is_vmware_type(const mbr_partition_entry& e) { return is_vmware_type(e.m_partition_type); }
bool is_linux_type(const mbr_partition_entry& e) { return is_linux_type(e.m_partition_type); }
bool is_extended_type(const mbr_partition_entry& e) { return is_extended_type(e.m_partition_type); }
