// CNtfs: writing records and attribute data back through a writable reader.
#include <cstring>
#include <new>

#include "util/le_bytes.h"
#include "disk/raw_disk_io.h"
#include "ntfs/ntfs.h"

// Refuses a zero length up front, so the closing length > 0 test matters only when write_at has
// lowered the count to zero.
bool write_volume_bytes(RAW_DISK_IO* disk, ulong64 position, ulong64 volume_offset, const void* buffer,
                        uint32& length) {
  if (!disk || !disk->m_opened || !disk->m_writable || !buffer || length == 0) return false;
  // Unsigned addition wraps round instead of failing. A position near the top of the 64-bit range
  // would otherwise give a small sum, and the write would land near the start of the device.
  if (position + volume_offset < position) return false;
  if (!disk->write_at(buffer, length, position + volume_offset)) return false;
  return length > 0;
}

// Takes whole clusters only: with 4096-byte clusters a length of 8192 passes and 6000 is refused.
// The limit on lcn keeps the multiplication into a byte position from overflowing.
bool CNtfs::write_clusters(ulong64 lcn, const void* buffer, uint32& length) {
  if (!m_Validated || !m_disk || !m_disk->m_opened || m_cluster_size <= 0 || length == 0) return false;
  if (length % uint32(m_cluster_size) != 0 || lcn > ~0ull / ulong64(m_cluster_size)) return false;
  return write_volume_bytes(m_disk.get(), lcn * ulong64(m_cluster_size), m_volume_offset, buffer, length);
}

bool CNtfs::write_record_at(ulong64 volume_position, byte* record, uint32& length, bool protect) {
  if (!m_disk || !m_disk->m_opened || !m_disk->m_writable || !record || length == 0) return false;
  // protect_record works on the caller's own buffer, which is why record is not const. If it
  // fails, the disk has not been touched yet.
  if (protect && is_protected_signature(record, length) && !protect_record(record, length)) return false;
  return write_volume_bytes(m_disk.get(), volume_position, m_volume_offset, record, length);
}

bool CNtfs::write_file_record(ulong64 inode, byte* record, uint32& length) {
  if (!record || m_bytes_per_record <= 0 || length < uint32(m_bytes_per_record)) return false;
  // Record 0 is placed by the boot sector geometry alone, so this branch works without
  // m_Validated; other records need their position looked up.
  if (inode == 0) {
    if (m_mft_record_size == 0 || length < m_mft_record_size) return false;
    length = m_mft_record_size;
    return write_record_at(m_mft_file_pos, record, length, true);
  }
  if (!m_Validated) return false;
  ulong64 position = get_inode_volume_offset(inode);
  if (position == 0) return false;
  // A larger buffer is accepted, but exactly one record is written, and length tells the caller
  // so.
  length = uint32(m_bytes_per_record);
  return write_record_at(position, record, length, true);
}

bool CNtfs::rewrite_file_record(ulong64 inode) {
  if (!m_disk || !m_disk->m_opened || !m_disk->m_writable) return false;
  byte_array record;
  ulong64 position;
  if (!read_file_record(inode, record, position)) return false;
  // The position found by the read is not passed on: write_file_record works out the place again
  // from the inode number.
  uint32 write_length = uint32(record.size());
  return write_file_record(inode, record.data(), write_length);
}

namespace {

// Walks a run list in VCN order, one cluster at a time, without expanding
// it: resident runs are skipped, as the per-cluster list skips them.
class run_cursor {
 public:
  // Holds a reference, so the run list must outlive the cursor.
  explicit run_cursor(const data_run_list& runs) : m_runs(runs) {}
  // Moves to virtual cluster vcn (forward only); false past the last run.
  bool seek(ulong64 vcn) {
    for (; m_index < m_runs.size(); ++m_index) {
      const data_run& r = m_runs[m_index];
      if (r.resident) continue;
      // With runs of 4 and 8 clusters and vcn 6, the first test is 6 < 4; m_first becomes 4, then
      // 2 < 8 gives m_inner 2. A vcn below m_first would wrap to a huge value, hence forward only.
      if (vcn - m_first < r.cluster_count) {
        m_inner = vcn - m_first;
        return true;
      }
      m_first += r.cluster_count;
    }
    return false;
  }
  // LCN of the current cluster; 0 for a sparse cluster.
  ulong64 lcn() const {
    // Valid only after seek has returned true; before that m_index may be past the last run.
    const data_run& r = m_runs[m_index];
    return r.is_sparse() ? 0 : r.lcn + m_inner;
  }

 private:
  const data_run_list& m_runs;
  size_t m_index = 0;
  ulong64 m_first = 0;  // VCN of the run at m_index
  ulong64 m_inner = 0;  // cluster within that run
};

}  // namespace

// Maps only the clusters the write touches, walking the runs once.
bool CNtfs::write_attribute_clusters(const data_run_list& runs, const void* data, uint32& length, uint32 offset) {
  if (runs.empty() || !data || length == 0 || m_cluster_size <= 0) return false;
  const uint32 cs = uint32(m_cluster_size);
  // Offset 5000 with 4096-byte clusters starts in cluster 1 at inner byte 904.
  ulong64 vcn = offset / cs;
  uint32 inner = offset % cs;
  run_cursor cursor(runs);
  if (!cursor.seek(vcn)) return false;
  const byte* src = static_cast<const byte*>(data);
  uint32 left = length;
  std::vector<byte> cluster(cs);
  while (left > 0) {
    const ulong64 lcn = cursor.lcn();
    if (lcn == 0) return false;  // sparse
    uint32 n = cs;
    // Writes go out in whole clusters, so the old content is read first to preserve the bytes
    // outside the caller's range.
    if (!read_clusters(lcn, cluster.data(), n) || n != cs) return false;
    // Continuing that example with 5000 bytes to write, the first pass takes 3192 and the second
    // 1808 from byte 0 of the next cluster.
    uint32 take = cs - inner < left ? cs - inner : left;
    std::memcpy(cluster.data() + inner, src, take);
    n = cs;
    if (!write_clusters(lcn, cluster.data(), n)) return false;
    src += take;
    left -= take;
    inner = 0;
    // Running out of runs is a partial success: length is cut to the bytes written and the result
    // is still true.
    if (left > 0 && !cursor.seek(++vcn)) break;  // the list ends
  }
  length -= left;
  return true;
}

// Overwrites existing content and never enlarges the attribute: a resident value is clipped to its
// size, a non-resident one to its runs.
bool CNtfs::write_attribute_data(ulong64 inode, const void* data, uint32& length, uint32 offset) {
  if (!data || length == 0 || !m_disk || !m_disk->m_opened || !m_disk->m_writable) return false;
  byte_array owned;
  ulong64 position;
  if (!read_file_record(inode, owned, position)) return false;
  byte* record = owned.data();
  const uint32 rec_len = uint32(owned.size());
  const byte* cursor = nullptr;
  attribute_view v;
  if (!find_attribute(record, ATTR_DATA, cursor, rec_len) ||
      !read_attribute_view(cursor, uint32(rec_len - (cursor - record)), v))
    return false;
  if (v.m_non_resident) {
    data_run_list runs;
    return decode_mapping_pairs(cursor, v.m_length, runs) && write_attribute_clusters(runs, data, length, offset);
  }
  if (v.m_value_length == 0 || offset >= v.m_value_length) return false;
  // The offset test above keeps this subtraction from wrapping. A 700-byte value, offset 600 and
  // length 200 leave 100 bytes to write.
  if (length > v.m_value_length - offset) length = v.m_value_length - offset;
  // cursor is a pointer to const, so the writable address is rebuilt from record and the cursor's
  // distance into it.
  std::memcpy(record + (cursor - record) + v.m_value_offset + offset, data, length);
  uint32 write_length = rec_len;
  return write_file_record(inode, record, write_length);
}
