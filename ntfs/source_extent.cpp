/*
 * Works out how much of a volume's claimed structures its source can really supply, so that
 * buffers and counts follow bytes that exist. Runs become stream_piece entries at their stream
 * offsets; units_inside clips each piece at the volume's byte limit and joins neighbours, and
 * add_region rounds the result inward to whole units. The CNtfs methods derive that limit from the
 * disk size, the volume offset and the cluster count, and disk_record_count uses records_in_source
 * to lower a claimed MFT record count to what the runs hold.
 */
#include "ntfs/source_extent.h"

#include <algorithm>

#include "disk/raw_disk_io.h"
#include "fileio/fileio.h"
#include "ntfs/ntfs.h"
#include "util/cmd_params.h"

namespace {

const ulong64 INDEX_BLOCK = 4096;

// a * b, or the top of the 64-bit range when that does not fit.
ulong64 times_or_top(ulong64 a, ulong64 b) { return b != 0 && a > ~0ull / b ? ~0ull : a * b; }

// The whole units of the byte region [begin, end) appended to out, joined to
// the last range when they meet it.
void add_region(ulong64 begin, ulong64 end, uint32 unit, std::vector<unit_range>& out) {
  // The start rounds up and the end down, so a unit held only in part is left out: with unit 1024,
  // bytes [1000, 5000) give first 1 and last 4, which is units 1 to 3.
  const ulong64 first = begin / unit + (begin % unit ? 1 : 0), last = end / unit;
  if (first >= last) return;
  if (!out.empty() && out.back().end == first) {
    out.back().end = last;
    return;
  }
  unit_range r;
  r.first = first;
  r.end = last;
  out.push_back(r);
}

}  // namespace

// Sizes below the limit pass whatever the source holds. A claim of 300 MiB is refused for a source
// of 100 MiB and allowed for one of 400 MiB.
bool allocation_fits_source(ulong64 bytes, ulong64 source_bytes, cmd_params* log, const char* what) {
  if (bytes < SOURCE_ALLOCATION_LIMIT || bytes <= source_bytes) return true;
  debug_printf(log, "err: %s of %llu bytes refused: the source holds %llu bytes\n", what, (unsigned long long)bytes,
               (unsigned long long)source_bytes);
  return false;
}

void units_inside(const std::vector<stream_piece>& pieces, uint32 cluster, ulong64 limit, uint32 unit,
                  std::vector<unit_range>& out) {
  out.clear();
  if (cluster == 0 || unit == 0) return;
  // The byte region of the stream held so far, still open to a piece that
  // continues it.
  bool open = false;
  ulong64 begin = 0, end = 0;
  for (const stream_piece& p : pieces) {
    // The piece's bytes from its first cluster up to the limit.
    const ulong64 start = times_or_top(p.lcn, cluster), whole = times_or_top(p.count, cluster);
    // Testing start against limit first keeps the subtraction from wrapping. With 4096-byte
    // clusters and a limit of 10240, a piece of 2 clusters at lcn 1 starts at 4096 and keeps 6144
    // of its 8192 bytes.
    const ulong64 held = start < limit ? std::min(whole, limit - start) : 0;
    // The region is handed over only when the next piece holds nothing or does not start where the
    // last one ended, so a unit split over two pieces that meet is still counted.
    if (open && (held == 0 || p.position != end)) {
      add_region(begin, end, unit, out);
      open = false;
    }
    if (held == 0) continue;
    if (!open) begin = p.position;
    end = p.position > ~0ull - held ? ~0ull : p.position + held;
    // A piece cut by the limit has lost its tail, so no later piece can continue it and the region
    // closes here.
    open = held == whole;
    if (!open) add_region(begin, end, unit, out);
  }
  if (open) add_region(begin, end, unit, out);
}

void index_blocks_inside(const std::vector<cluster_run>& runs, uint32 cluster, ulong64 limit,
                         std::vector<unit_range>& inside, ulong64& blocks) {
  inside.clear();
  blocks = 0;
  if (cluster == 0) return;
  std::vector<stream_piece> pieces;
  ulong64 position = 0;
  for (const cluster_run& r : runs) {
    // A skipped run does not advance position, so the runs after it move up: block numbers count
    // stored clusters, not VCNs.
    if (r.m_sparse || r.m_count == 0) continue;
    stream_piece p;
    p.position = position;
    p.lcn = r.m_lcn;
    p.count = r.m_count;
    pieces.push_back(p);
    position += ulong64(r.m_count) * cluster;
  }
  blocks = position / INDEX_BLOCK;
  units_inside(pieces, cluster, times_or_top(limit, cluster), INDEX_BLOCK, inside);
  // No more blocks than the clusters below limit hold.
  ulong64 room = times_or_top(limit, cluster) / INDEX_BLOCK;
  // The ranges use up room in stream order. With room for 10 blocks and ranges of 6 and 8, the
  // second is cut to 4 and any later one is dropped; with no room left, the range itself goes too.
  for (size_t i = 0; i < inside.size(); ++i) {
    const ulong64 n = inside[i].end - inside[i].first;
    if (n <= room) {
      room -= n;
      continue;
    }
    inside[i].end = inside[i].first + room;
    inside.resize(room ? i + 1 : i);
    break;
  }
}

void stream_units_inside(const data_run_list& runs, uint32 cluster, ulong64 limit, uint32 unit,
                         std::vector<unit_range>& out) {
  std::vector<stream_piece> pieces;
  for (const data_run& r : runs) {
    if (r.resident || r.is_sparse() || r.missing || r.cluster_count == 0) continue;
    stream_piece p;
    // Positions come from the VCN, so a skipped run leaves a gap and the units behind it keep
    // their numbers.
    p.position = times_or_top(r.vcn, cluster);
    p.lcn = r.lcn;
    p.count = r.cluster_count;
    if (!pieces.empty() && p.position < pieces.back().position) break;  // out of VCN order
    pieces.push_back(p);
  }
  units_inside(pieces, cluster, limit, unit, out);
}

// Counts whole clusters only, with m_total_clusters as a cap when it is set. Zero also stands for
// a disk that is not open.
ulong64 CNtfs::source_clusters() const {
  if (!m_disk || !m_disk->m_opened || m_cluster_size <= 0) return 0;
  const ulong64 size = m_disk->get_disk_size();
  if (size <= m_volume_offset) return 0;
  const ulong64 held = (size - m_volume_offset) / ulong64(m_cluster_size);
  return m_total_clusters && m_total_clusters < held ? m_total_clusters : held;
}

ulong64 CNtfs::source_bytes() const { return times_or_top(source_clusters(), ulong64(std::max(m_cluster_size, 0))); }

// Keeps a last partial cluster, which source_bytes drops: 10000 bytes held in 4096-byte clusters
// give 10000 here and 8192 there, when m_total_clusters sets no lower cap.
ulong64 CNtfs::source_end() const {
  if (!m_disk || !m_disk->m_opened || m_cluster_size <= 0) return 0;
  const ulong64 size = m_disk->get_disk_size();
  if (size <= m_volume_offset) return 0;
  const ulong64 held = size - m_volume_offset;
  const ulong64 volume = m_total_clusters ? times_or_top(m_total_clusters, ulong64(m_cluster_size)) : ~0ull;
  return std::min(held, volume);
}

void CNtfs::records_in_source(uint32 record, std::vector<unit_range>& out) const {
  out.clear();
  if (record == 0) return;
  ulong64 bytes = 0;
  // An $MFT in memory or in a file of its own is one unbroken stretch, so a single range from
  // record 0 describes it; only the disk path has to follow runs.
  if (m_use_memory_mft)
    bytes = m_memory_mft.size();
  else if (!m_disk && m_mft_file)
    bytes = m_mft_file->get_size();
  else {
    if (m_cluster_size > 0)
      stream_units_inside(m_mft_stats.m_data_runs, uint32(m_cluster_size), source_end(), record, out);
    return;
  }
  if (bytes / record == 0) return;
  unit_range all;
  all.end = bytes / record;
  out.push_back(all);
}

ulong64 CNtfs::disk_record_count() {
  const ulong64 count = mft_record_count_of(m_mft_stats, m_cluster_size, m_bytes_per_record);
  if (m_bytes_per_record <= 0) return count;
  std::vector<unit_range> held;
  records_in_source(uint32(m_bytes_per_record), held);
  // The end of the last range, not the sum of the ranges: record numbers run on across a gap, so
  // records behind it must stay within the count.
  const ulong64 in_source = held.empty() ? 0 : held.back().end;
  if (count <= in_source) return count;
  debug_printf(m_log, "err: the $MFT's size gives %llu records, its runs hold %llu inside the source\n",
               (unsigned long long)count, (unsigned long long)in_source);
  return in_source;
}
