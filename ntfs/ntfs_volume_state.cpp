/*
 * Zeroes the volume's geometry, sizes and record count, leaving its reader, offset and validated
 * flag alone.
 */
#include "ntfs/ntfs.h"

void CNtfs::reset_volume_state() {
  m_source_kind = -1;
  m_cluster_size = 0;
  m_total_clusters = 0;
  m_mft_cluster_per_record_fixed = 0;
  m_mft_file_pos = 0;
  m_sectors_per_cluster = 0;
  m_mft_record_size = 0;
  m_record_count = 0;
  m_bytes_per_record = 0;
  m_boot.clear_range(BOOT_HEAD_SIZE, BOOT_HEAD_SIZE + 428);
}
