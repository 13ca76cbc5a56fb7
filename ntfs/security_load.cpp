// The volume's security-id map: the $SDS stream of $Secure read into memory
// and scanned for its descriptor entries.
#include <algorithm>

#include "ntfs/ntfs.h"
#include "ntfs/security_descriptor.h"
#include "util/cmd_params.h"
#include "util/text_case.h"

namespace {

const ulong64 SECURE_ENTRY = 9;
const uint32 SDS_READ_CHUNK = 1u << 20;

// The bytes of a named $DATA stream given by its runs and size: resident
// bytes as they are, clusters through the run table with sparse clusters as
// zeros. False for a stream above SDS_DATA_MAX and for a read that fails or
// comes short.
bool read_stream_bytes(CNtfs& volume, const named_data_stream& stream, byte_array& out) {
  out.clear();
  if (stream.m_data_size == 0 || stream.m_data_size > SDS_DATA_MAX || stream.m_runs.empty()) return false;
  const data_run& first = stream.m_runs.front();
  if (first.resident) {
    if (stream.m_data_size > first.resident_length || first.resident_bytes.size() < stream.m_data_size) return false;
    out.assign(first.resident_bytes.begin(), first.resident_bytes.begin() + long64(stream.m_data_size));
    return true;
  }
  std::vector<cluster_run> table;
  if (!run_list_to_cluster_table(stream.m_runs, table) || table.empty()) return false;
  // The runs must map every byte of the data before the buffer is sized.
  const uint32 cluster = uint32(volume.m_cluster_size);
  const ulong64 mapped = run_list_total_bytes(table, cluster, false);
  if (mapped < stream.m_data_size) return false;
  // No descriptor lies past the last byte the runs place inside the source.
  std::vector<unit_range> held;
  stream_units_inside(stream.m_runs, cluster, volume.source_bytes(), 1, held);
  const ulong64 size = std::min(stream.m_data_size, held.empty() ? 0 : held.back().end);
  if (size < stream.m_data_size)
    debug_printf(volume.m_log, "err: $SDS of %llu bytes: only its first %llu lie inside the source\n",
                 (unsigned long long)stream.m_data_size, (unsigned long long)size);
  if (size == 0 || !allocation_fits_source(size, volume.source_bytes(), volume.m_log, "$SDS")) return false;
  out.resize(size_t(size));
  for (ulong64 at = 0; at < size;) {
    uint32 length = uint32(std::min<ulong64>(SDS_READ_CHUNK, size - at));
    const uint32 asked = length;
    if (!volume.read_data_range(table, at, out.data() + at, length, false) || length != asked) {
      out.clear();
      return false;
    }
    at += length;
  }
  return true;
}

}  // namespace

bool read_sds_data(CNtfs& volume, byte_array& out, bool ignore_case) {
  out.clear();
  if (!volume.is_valid()) return false;
  byte_array record;
  ulong64 position = 0;
  if (!volume.read_file_record(SECURE_ENTRY, record, position)) return false;
  // $Secure's own security id must not start a load from inside this one.
  const int32 state = volume.m_security_state;
  if (state == 0) volume.m_security_state = 2;
  INODE_STATS stats;
  volume.parse_file_record(record.data(), stats, SECURE_ENTRY, false, uint32(record.size()));
  volume.m_security_state = state;
  for (const named_data_stream& s : stats.m_named_streams) {
    const bool named = ignore_case ? compare_text(s.m_name.c_str(), "$SDS", true) == 0 : s.m_name == "$SDS";
    if (named) return read_stream_bytes(volume, s, out);
  }
  return false;
}

bool CNtfs::load_security() {
  if (is_valid() && m_security_map.empty()) read_sds(m_security_map);
  return !m_security_map.empty();
}

bool CNtfs::read_sds(std::map<ulong64, security_descriptor_info>& map) {
  byte_array data;
  if (!read_sds_data(*this, data, false)) return !map.empty();
  const byte_span all(data);
  for_each_sds_entry(all, [&](ulong64, byte_span entry) {
    security_descriptor_info info;
    if (info.build(entry.data(), uint32(entry.size()))) map.emplace(info.m_security_id, std::move(info));
  });
  return !map.empty();
}

bool CNtfs::ensure_security_loaded() {
  // The state is set before the load: a record parse inside it (that of
  // $Secure itself) finds it taken and does not start another.
  if (m_security_state == 0) {
    m_security_state = 2;
    m_security_state = load_security() ? 1 : 2;
  }
  return m_security_state == 1;
}

bool collect_sds_entries(CNtfs* volume, std::vector<byte_array>& out) {
  out.clear();
  byte_array data;
  if (!volume || !read_sds_data(*volume, data, true)) return false;
  for_each_sds_entry(byte_span(data), [&](ulong64, byte_span entry) {
    const uint32 length = entry.u32(SDS_LENGTH);
    out.emplace_back(entry.data(), size_t(length));
  });
  return !out.empty();
}
