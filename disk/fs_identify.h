// File-system identification from a partition's first bytes (boot sector,
// and for ext and HFS+ the next kilobytes): type code, name, geometry,
// serial number and size.
#pragma once

#include "disk/partition_stats.h"

// True when a file system was recognised. The item's m_sector_size (the
// partition table's unit) is kept; the file system's own sector size goes to
// m_fs_sector_size, and a size taken from the boot record is converted into
// table sectors.
bool detect_file_system(partition_stats& item, const byte* p, uint32 len);
bool detect_partition_file_system(partition_stats& item, const byte* p, uint32 len);

bool is_fat32_boot_sector(const byte* p);  // "FAT32" at 82
bool is_fat16_boot_sector(const byte* p);  // "FAT16" at 54
bool is_fat12_boot_sector(const byte* p);  // "FAT12" at 54
