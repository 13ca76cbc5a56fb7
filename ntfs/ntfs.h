// CNtfs: one NTFS volume opened for reading. The boot-sector copy is the
// first member; the boot-record reader of the disk layer fills it.
#pragma once

#include "disk/boot_records.h"
#include "util/jx_types.h"

class RAW_DISK_IO;

class CNtfs {
 public:
  NTFS_BOOT m_boot;  // first member
  RAW_DISK_IO* m_disk = nullptr;
  bool m_disk_not_owned = false;
  int32 m_source_kind = -1;
  bool m_Validated = false;
  int32 m_bytes_per_record = 0;
  ulong64 m_record_count = 0;
  int32 m_cluster_size = 0;
  ulong64 m_total_clusters = 0;
  int32 m_mft_cluster_per_record_fixed = 0;
  ulong64 m_mft_file_pos = 0;
  uint32 m_sectors_per_cluster = 0;
  ulong64 m_volume_offset = 0;
  uint32 m_mft_record_size = 0;

  // Marks the volume state unknown (-1), zeroes the geometry and the
  // boot-sector copy from its byte 36 on (428 bytes).
  void reset_volume_state();
};
