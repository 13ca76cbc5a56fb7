// Reading a partition's NTFS boot sector into a volume object.
#include "disk/boot_records.h"
#include "ntfs/ntfs.h"

bool read_ntfs_partition_boot(CNtfs& volume, RAW_DISK_IO* disk, ulong64 offset) {
  volume.reset_volume_state();
  if (!read_boot_record(volume.m_boot, disk, offset)) return false;
  return ntfs_boot_geometry_valid(volume.m_boot);
}
