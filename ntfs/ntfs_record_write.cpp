// CNtfs: writing records and attribute data back through a writable reader.
#include <cstring>
#include <new>

#include "util/le_bytes.h"
#include "disk/raw_disk_io.h"
#include "ntfs/ntfs.h"

bool write_volume_bytes(RAW_DISK_IO* disk, ulong64 position, ulong64 volume_offset, const void* buffer,
                        uint32& length) {
  if (!disk || !disk->m_opened || !disk->m_writable || !buffer || length == 0) return false;
  if (position + volume_offset < position) return false;
  if (!disk->write_at(buffer, length, position + volume_offset)) return false;
  return length > 0;
}

bool CNtfs::write_clusters(ulong64 lcn, const void* buffer, uint32& length) {
  if (!m_Validated || !m_disk || !m_disk->m_opened || m_cluster_size <= 0 || length == 0) return false;
  if (length % uint32(m_cluster_size) != 0 || lcn > ~0ull / ulong64(m_cluster_size)) return false;
  return write_volume_bytes(m_disk, lcn * ulong64(m_cluster_size), m_volume_offset, buffer, length);
}

bool CNtfs::write_record_at(ulong64 volume_position, byte* record, uint32& length, bool protect) {
  if (!m_disk || !m_disk->m_opened || !m_disk->m_writable || !record || length == 0) return false;
  if (protect && is_protected_signature(record, length) && !protect_record(record, length)) return false;
  return write_volume_bytes(m_disk, volume_position, m_volume_offset, record, length);
}

bool CNtfs::write_file_record(ulong64 inode, byte* record, uint32& length) {
  if (!record || m_bytes_per_record <= 0 || length < uint32(m_bytes_per_record)) return false;
  if (inode == 0) {
    if (m_mft_record_size == 0 || length < m_mft_record_size) return false;
    length = m_mft_record_size;
    return write_record_at(m_mft_file_pos, record, length, true);
  }
  if (!m_Validated) return false;
  ulong64 position = get_inode_volume_offset(inode);
  if (position == 0) return false;
  length = uint32(m_bytes_per_record);
  return write_record_at(position, record, length, true);
}

bool CNtfs::rewrite_file_record(ulong64 inode) {
  if (!m_disk || !m_disk->m_opened || !m_disk->m_writable) return false;
  byte* record = nullptr;
  ulong64 position;
  uint32 length = 0;
  if (!read_file_record(inode, record, position, length, true)) return false;
  uint32 write_length = length;
  bool ok = write_file_record(inode, record, write_length);
  delete[] record;
  return ok;
}

bool CNtfs::write_attribute_clusters(const data_run_list& runs, const void* data, uint32& length, uint32 offset) {
  if (runs.empty() || !data || length == 0 || m_cluster_size <= 0) return false;
  std::vector<cluster_run> clusters;
  if (!run_list_to_cluster_list(runs, clusters)) return false;
  const uint32 cs = uint32(m_cluster_size);
  size_t index = offset / cs;
  uint32 inner = offset % cs;
  if (index >= clusters.size()) return false;
  const byte* src = static_cast<const byte*>(data);
  uint32 left = length;
  std::vector<byte> cluster(cs);
  for (; index < clusters.size() && left > 0; ++index) {
    const cluster_run& c = clusters[index];
    if (c.m_sparse || c.m_lcn == 0) return false;
    uint32 n = cs;
    if (!read_clusters(c.m_lcn, cluster.data(), n) || n != cs) return false;
    uint32 take = cs - inner < left ? cs - inner : left;
    std::memcpy(cluster.data() + inner, src, take);
    n = cs;
    if (!write_clusters(c.m_lcn, cluster.data(), n)) return false;
    src += take;
    left -= take;
    inner = 0;
  }
  length -= left;
  return true;
}

bool CNtfs::write_attribute_data(ulong64 inode, const void* data, uint32& length, uint32 offset) {
  if (!data || length == 0 || !m_disk || !m_disk->m_opened || !m_disk->m_writable) return false;
  byte* record = nullptr;
  ulong64 position;
  uint32 rec_len = 0;
  if (!read_file_record(inode, record, position, rec_len, true)) return false;
  bool ok = false;
  const byte* cursor = nullptr;
  attribute_view v;
  if (find_attribute(record, ATTR_DATA, cursor, rec_len) &&
      read_attribute_view(cursor, uint32(rec_len - (cursor - record)), v)) {
    if (v.m_non_resident) {
      data_run_list runs;
      ok = decode_mapping_pairs(cursor, v.m_length, runs) && write_attribute_clusters(runs, data, length, offset);
    } else if (v.m_value_length != 0 && offset < v.m_value_length) {
      if (length > v.m_value_length - offset) length = v.m_value_length - offset;
      std::memcpy(record + (cursor - record) + v.m_value_offset + offset, data, length);
      uint32 write_length = rec_len;
      ok = write_file_record(inode, record, write_length);
    }
  }
  delete[] record;
  return ok;
}
