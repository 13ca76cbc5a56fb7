// A volume with geometry but no source (4096-byte clusters, 1024-byte
// records, 512-byte sectors), for parsing records held in memory.
#pragma once

#include "ntfs/ntfs.h"
#include "util/le_bytes.h"

struct memory_volume : CNtfs {
  memory_volume() {
    m_cluster_size = 4096;
    m_mft_record_size = 1024;
    m_bytes_per_record = 1024;
    put_le16(m_boot.m_bytes + 11, 512);
  }
};
