// The data window of an attrib_info, pattern tests on it, compression-unit
// kinds and the zeros past the initialized size.
#include <algorithm>
#include <cstring>
#include <iomanip>
#include <ostream>

#include "ntfs/data_read.h"
#include "ntfs/inode_stats.h"
#include "ntfs/ntfs.h"
#include "util/le_bytes.h"
#include "util/path_filter.h"

namespace {

// The size check comes first, so the equal-offset shortcut needs no further test. In the last
// line, offset - start is bounded by size before it is subtracted, so nothing wraps. A window of
// 100 bytes at 1000 serves 40 bytes at 1060 (40 <= 100 - 60) but not at 1061.
bool window_serves(const attrib_info& info, ulong64 offset, uint32 length) {
  const ulong64 size = info.m_window.size();
  const ulong64 start = info.m_window_offset;
  if (size < length) return false;
  if (offset == start) return true;
  return start <= offset && offset - start <= size && length <= size - (offset - start);
}

// A request that crosses the end of the data is shortened, not refused: with a limit of 1000, 200
// bytes at 900 give a window of 100. Callers must therefore check m_window.size() even on true.
bool fill_non_resident(attrib_info& info, CNtfs& volume, ulong64 offset, uint32 length) {
  const ulong64 data_size = info.value_u64(AI_NR_DATA_SIZE);
  const ulong64 initialized = info.value_u64(AI_NR_INITIALIZED);
  const ulong64 limit = std::max(data_size, initialized);
  if (limit == 0 || offset >= limit) return false;
  const uint32 n = uint32(std::min<ulong64>(length, limit - offset));
  info.m_window.clear();
  try {
    info.m_window.assign(n, 0);
  } catch (...) {
    return false;
  }
  uint32 got = n;
  if (!volume.read_data_range(info.m_runs, offset, info.m_window.data(), got, false)) {
    // An emptied window serves no later request, as read_data_window refuses a length of 0, so the
    // old m_window_offset left here is not used.
    info.m_window.clear();
    return false;
  }
  // Bytes past the runs stay zero, as do those past the initialized size.
  zero_past_initialized(info.m_window.data(), n, offset, initialized);
  info.m_window_offset = offset;
  return true;
}

bool fill_resident(attrib_info& info, ulong64 offset, uint32 length) {
  // The length field is capped by the bytes actually held, which keeps the iterators below inside
  // m_resident_value.
  const ulong64 value_length =
      std::min<ulong64>(le32_at(info.m_value + AI_RESIDENT_LENGTH), info.m_resident_value.size());
  if (value_length == 0 || offset >= value_length) return false;
  const ulong64 n = std::min<ulong64>(length, value_length - offset);
  info.m_window.assign(info.m_resident_value.begin() + offset, info.m_resident_value.begin() + offset + n);
  info.m_window_offset = offset;
  return true;
}

}  // namespace

// Tries the present window before any read. True promises at least one byte at offset, not the
// full length.
bool read_data_window(attrib_info& info, CNtfs* volume, ulong64 offset, uint32 length) {
  if (length == 0 || !volume || !volume->has_source()) return false;
  if (window_serves(info, offset, length)) return true;
  if (info.m_non_resident) return fill_non_resident(info, *volume, offset, length);
  return fill_resident(info, offset, length);
}

// One matching signature is enough. Patterns without a signature are skipped, and if no pattern
// has one the result is true; a signature whose bytes cannot be read still counts as tried.
bool data_matches_patterns(attrib_info& info, CNtfs* volume, const std::vector<path_filter>& patterns) {
  if (!volume) return false;
  bool tried = false;
  for (const path_filter& p : patterns) {
    const byte_array& want = p.m_signature;
    if (want.empty()) continue;
    tried = true;
    if (want.size() > 0xFFFFFFFFu) continue;
    if (!read_data_window(info, volume, p.m_signature_offset, uint32(want.size()))) continue;
    // A reused window may start before the signature, and one cut at the end of the data may be
    // too short for it, hence the test that follows.
    const ulong64 at = p.m_signature_offset - info.m_window_offset;
    if (at > info.m_window.size() || info.m_window.size() - at < want.size()) continue;
    if (std::equal(want.begin(), want.end(), info.m_window.begin() + at)) return true;
  }
  return !tried;
}

void print_hex_bytes(const attrib_info& info, std::ostream& out) {
  out << std::hex << std::right << std::setfill('0');
  // The width lasts for one output only, so it is set for each byte; the cast prints a number
  // instead of a character.
  for (byte b : info.m_window) out << std::setw(2) << unsigned(b) << " ";
}

// Sums the unit's allocated and sparse clusters and judges by the mix: 5 allocated and 11 sparse
// of 16 mean compressed. On false, kind is left untouched.
bool compression_unit_kind_of(const std::vector<cluster_run>& table, ulong64 first_vcn, uint32 unit_clusters,
                              uint32 cluster_size, ulong64 bytes_left, compression_unit_kind& kind) {
  if (unit_clusters == 0 || cluster_size == 0 || bytes_left == 0) return false;
  if (first_vcn > ~0ull - unit_clusters) return false;
  const ulong64 unit_bytes = ulong64(unit_clusters) * cluster_size;
  const ulong64 wanted = std::min(bytes_left, unit_bytes);
  // Rounded up, so a partly used cluster must be mapped too: 5000 bytes at 4096 a cluster need 2.
  const ulong64 data_clusters = (wanted + cluster_size - 1) / cluster_size;
  ulong64 allocated = 0, sparse = 0;
  for (ulong64 vcn = first_vcn; vcn < first_vcn + unit_clusters;) {
    size_t index = 0;
    ulong64 lcn = 0;
    if (!find_cluster_run(table, vcn, index, lcn)) {
      // Clusters past the data need no mapping; inside it, a gap is lost.
      if (vcn - first_vcn < data_clusters) return false;
      ++vcn;
      continue;
    }
    const cluster_run& run = table[index];
    // Clipped to the run's end and the unit's end: for a run of 20 at VCN 10 and a unit from 16 to
    // 31, the first step takes 14.
    const ulong64 n = std::min<ulong64>(run.m_count - (vcn - run.m_vcn), first_vcn + unit_clusters - vcn);
    (run.m_sparse ? sparse : allocated) += n;
    vcn += n;
  }
  // A compressed unit is followed by sparse clusters inside the unit, even
  // when its clusters could hold the bytes left to it as they are (a last
  // unit whose chunks are stored within LZNT1).
  if (allocated == 0)
    kind = compression_unit_kind::zeros;
  else if (sparse == 0)
    kind = compression_unit_kind::stored;
  else
    kind = compression_unit_kind::compressed;
  return true;
}

void zero_past_initialized(byte* data, ulong64 length, ulong64 offset, ulong64 initialized_size) {
  if (!data || length == 0 || offset > ~0ull - length) return;
  if (offset + length <= initialized_size) return;
  // With 100 bytes read at 950 and 1000 initialized, bytes 50 to 99 are cleared; an offset past
  // the initialized size clears the whole buffer.
  const ulong64 from = initialized_size > offset ? initialized_size - offset : 0;
  std::memset(data + from, 0, size_t(length - from));
}
