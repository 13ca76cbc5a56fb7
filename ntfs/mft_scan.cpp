/*
 * Walks a range of MFT records chunk by chunk and hands out each slot with its entry number, byte
 * position and kind. start picks the source (memory image, volume or file) and fixes the slot,
 * unit and chunk sizes, so it has to succeed before next can deliver anything. next drains the
 * current chunk and calls load_chunk for another, which has the source's fill method load the
 * shared buffer, flag the slots it could not read and note their positions. classify then judges a
 * record and restores its tails inside that buffer.
 */
#include "ntfs/mft_scan.h"

#include <algorithm>
#include <cstring>

#include "fileio/fileio.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"

namespace {

// v & (v - 1) clears the lowest set bit, leaving 0 only when there was a single one; 0 itself
// would pass and is excluded.
bool power_of_two(ulong64 v) { return v != 0 && (v & (v - 1)) == 0; }

// For 5000 and unit 4096 the result is 8192. unit must not be 0, and v + unit - 1 must fit in 64
// bits.
ulong64 round_up(ulong64 v, ulong64 unit) { return (v + unit - 1) / unit * unit; }

// The largest multi-sector count apply_record_fixups accepts on a "BAAD"
// record.
const uint32 BAAD_USA_COUNT_MAX = 10;

}  // namespace

mft_record_reader::mft_record_reader(CNtfs& volume, uint32 chunk_bytes)
    : m_volume(volume), m_requested_chunk(chunk_bytes) {}

bool mft_record_reader::start(ulong64 first, ulong64 end) {
  // The source is cleared first and set again only at the very end, so after a failed start next
  // returns false.
  m_source = SOURCE_NONE;
  m_end = m_next_load = m_chunk_first = 0;
  m_chunk_slots = m_cursor = 0;
  m_run_index = 0;
  m_run_first_vcn = 0;
  if (!m_volume.m_Validated) return false;
  source_kind source;
  uint32 slot;
  ulong64 unit;
  const uint32 per_record = m_volume.m_bytes_per_record > 0 ? uint32(m_volume.m_bytes_per_record) : 0;
  if (m_volume.m_use_memory_mft) {
    source = SOURCE_MEMORY;
    slot = m_volume.m_mft_record_size;
    unit = slot;
  } else if (m_volume.get_disk()) {
    source = SOURCE_VOLUME;
    slot = per_record;
    const ulong64 cs = m_volume.m_cluster_size > 0 ? ulong64(m_volume.m_cluster_size) : 0;
    // The cluster size becomes a divisor in fill_from_volume, so 0 has to be refused here.
    if (!power_of_two(cs) || cs > NTFS_CLUSTER_MAX) return false;
    // A unit holds whole clusters and whole records: 4096-byte clusters with 1024-byte records
    // give 4096, and 512-byte clusters give 1024.
    unit = std::max<ulong64>(cs, slot);
  } else if (m_volume.m_mft_file && m_volume.m_mft_file->is_open()) {
    source = SOURCE_FILE;
    slot = per_record;
    unit = slot;
  } else {
    return false;
  }
  if (!ntfs_record_size_valid(slot)) return false;
  ulong64 chunk = 1;
  while (chunk < m_requested_chunk && chunk < MAX_CHUNK) chunk <<= 1;
  // Even a request of 0 bytes gets room for one whole unit.
  chunk = std::max(chunk, unit);
  if (m_buffer.size() != chunk) m_buffer = byte_array(size_t(chunk));
  if (m_buffer.size() != chunk) return false;
  m_slot = slot;
  m_unit = uint32(unit);
  m_chunk = uint32(chunk);
  m_unreadable.assign(m_chunk / m_slot, 0);
  m_positions.assign(m_chunk / m_slot, 0);
  // Keep every byte position of the pass (entry x slot + a chunk) in 64 bits.
  const ulong64 entry_limit = (~0ull - 2ull * MAX_CHUNK) / m_slot;
  m_end = std::min(std::min(end, m_volume.get_record_count()), entry_limit);
  m_first = first;
  // A chunk starts on a cluster of the $MFT (and on a record).
  const ulong64 per_unit = unit / m_slot;
  // With four records to a unit and first = 5, loading starts at entry 4 and load_chunk later
  // skips one slot. An empty range puts the next load at the end, so nothing is read.
  m_next_load = first < m_end ? first / per_unit * per_unit : m_end;
  m_source = source;
  return true;
}

bool mft_record_reader::next(mft_slot& slot) {
  while (m_cursor >= m_chunk_slots) {
    if (!load_chunk()) return false;
  }
  const uint32 i = m_cursor++;
  slot.entry = m_chunk_first + i;
  slot.position = m_positions[i];
  // An unreadable slot is still delivered, with no bytes, so the entry numbers a caller sees have
  // no gaps.
  if (m_unreadable[i]) {
    slot.kind = MFT_SLOT_UNREADABLE;
    slot.bytes = byte_span();
    return true;
  }
  byte* record = m_buffer.data() + size_t(i) * m_slot;
  slot.kind = classify(record);
  // The span is made over m_buffer, which the next load_chunk refills, so a slot's bytes have to
  // be used before the scan moves on.
  slot.bytes = byte_span(record, m_slot);
  return true;
}

bool mft_record_reader::load_chunk() {
  if (m_source == SOURCE_NONE || m_next_load >= m_end) return false;
  const ulong64 n = std::min<ulong64>(m_chunk / m_slot, m_end - m_next_load);
  const ulong64 first_byte = m_next_load * m_slot;
  // Whole units are read even when the range ends inside one: 5 records of 1024 bytes with a
  // 4096-byte unit read 8192 bytes, though only 5 slots are delivered.
  const uint32 length = uint32(round_up(n * m_slot, m_unit));
  m_chunk_first = m_next_load;
  m_chunk_slots = uint32(n);
  m_next_load += n;
  std::fill(m_unreadable.begin(), m_unreadable.begin() + n, byte(0));
  std::fill(m_positions.begin(), m_positions.begin() + n, 0ull);
  switch (m_source) {
    case SOURCE_VOLUME:
      fill_from_volume(first_byte, length);
      break;
    case SOURCE_FILE:
      fill_from_file(first_byte, length);
      break;
    case SOURCE_MEMORY:
      fill_from_memory(first_byte, length);
      break;
    default:
      return false;
  }
  // Only the first chunk can begin before m_first; its leading slots were loaded for alignment and
  // are passed over.
  m_cursor = m_chunk_first < m_first ? uint32(m_first - m_chunk_first) : 0;
  return true;
}

// Takes a half-open byte range of the chunk and flags every slot it touches, even in part. With
// 1024-byte slots, 1536 to 2048 flags slot 1.
void mft_record_reader::mark_unreadable(ulong64 from, ulong64 to) {
  if (from >= to) return;
  const ulong64 last = std::min<ulong64>((to - 1) / m_slot, m_chunk_slots ? m_chunk_slots - 1 : 0);
  for (ulong64 s = from / m_slot; s <= last && s < m_chunk_slots; ++s) m_unreadable[s] = 1;
}

// Sets the position only of slots whose first byte lies in the range, so a record split over two
// runs keeps the place where it starts. With 1024-byte slots and from = 512, slot 1 gets at + 512.
void mft_record_reader::set_positions(ulong64 from, ulong64 to, ulong64 at) {
  for (ulong64 s = round_up(from, m_slot) / m_slot; s < m_chunk_slots && s * m_slot < to; ++s)
    m_positions[s] = at + (s * m_slot - from);
}

void mft_record_reader::fill_from_volume(ulong64 first_byte, uint32 length) {
  const data_run_list& runs = m_volume.m_mft_stats.m_data_runs;
  const ulong64 cs = ulong64(m_volume.m_cluster_size);
  const ulong64 v0 = first_byte / cs;
  const ulong64 v_end = v0 + length / cs;
  const ulong64 volume_clusters = m_volume.m_total_clusters;
  // Runs that end before the chunk are behind every later chunk too.
  while (m_run_index < runs.size() && !runs[m_run_index].resident &&
         m_run_first_vcn + runs[m_run_index].cluster_count <= v0) {
    m_run_first_vcn += runs[m_run_index].cluster_count;
    ++m_run_index;
  }
  // The walk inside the chunk uses copies, since the last run may continue into the next chunk and
  // the members must still point at it.
  size_t i = m_run_index;
  ulong64 run_first = m_run_first_vcn;
  ulong64 v = v0;
  while (v < v_end) {
    const ulong64 from = (v - v0) * cs;
    // Beyond the runs, or at a resident stand-in (which maps no cluster and
    // ends the walk of the single-record reads too): nothing more to read.
    if (i >= runs.size() || runs[i].resident) {
      mark_unreadable(from, length);
      return;
    }
    const data_run& r = runs[i];
    const ulong64 run_end = run_first + r.cluster_count;
    if (v >= run_end) {
      ++i;
      run_first = run_end;
      continue;
    }
    const ulong64 take_end = std::min(run_end, v_end);
    const ulong64 to = (take_end - v0) * cs;
    if (r.is_sparse()) {
      mark_unreadable(from, to);
    } else {
      // A run at cluster 1000 that starts at file cluster 16 puts file cluster 20 at 1004.
      const ulong64 lcn = r.lcn + (v - run_first);
      const ulong64 wanted = take_end - v;
      // Clusters past the volume's end (or past 64 bits of position) belong
      // to no record of it.
      const ulong64 last = std::min(volume_clusters ? volume_clusters : ~0ull, ~0ull / cs);
      ulong64 inside = 0;
      // The first test catches a sum that wrapped past 64 bits.
      if (lcn >= r.lcn && lcn < last) {
        inside = std::min(wanted, last - lcn);
        set_positions(from, to, lcn * cs);
      }
      uint32 got = uint32(inside * cs);
      // A failed read counts as 0 bytes, so the whole stretch is flagged below, while the
      // positions set above remain.
      if (got == 0 || !m_volume.read_clusters(lcn, m_buffer.data() + from, got)) got = 0;
      mark_unreadable(from + got, to);
    }
    v = take_end;
  }
}

void mft_record_reader::fill_from_file(ulong64 first_byte, uint32 length) {
  uni::fileio* file = m_volume.m_mft_file.get();
  uint32 got = length;
  if (!file->read_at(m_buffer.data(), got, first_byte)) got = 0;
  // A short read leaves stale bytes from an earlier chunk behind it; flagging them keeps them from
  // being classified.
  mark_unreadable(std::min(got, length), length);
  set_positions(0, length, first_byte);
}

void mft_record_reader::fill_from_memory(ulong64 first_byte, uint32 length) {
  const byte_array& image = m_volume.m_memory_mft;
  ulong64 got = 0;
  if (first_byte < image.size()) got = std::min<ulong64>(length, image.size() - first_byte);
  if (got) std::memcpy(m_buffer.data(), image.data() + first_byte, size_t(got));
  mark_unreadable(got, length);
  set_positions(0, length, first_byte);
}

int32 mft_record_reader::classify(byte* r) const {
  const uint32 n = m_slot;
  // A FILE record by the one rule of a slot's bytes.
  if (is_valid_file_record(r, n))
    return read_slot_content(r, n) == slot_content::record ? MFT_SLOT_FILE : MFT_SLOT_OTHER;
  if (std::memcmp(r, "BAAD", 4) == 0) {
    const uint32 count = le16_at(r + MFT_REC_USA_COUNT);
    // The array may protect no more than the slot holds, so with 1024 bytes a count above 3 leaves
    // the tails alone. The slot is reported as BAAD either way.
    if (count >= 2 && count <= BAAD_USA_COUNT_MAX && ulong64(count - 1) * MFT_USA_STRIDE <= n)
      restore_sector_tails(r, n);
    return MFT_SLOT_BAAD;
  }
  // Comparing the record with itself shifted by one byte shows that all bytes are equal, and the
  // first one being 0 makes them all 0.
  if (r[0] == 0 && std::memcmp(r, r + 1, n - 1) == 0) return MFT_SLOT_EMPTY;
  return MFT_SLOT_OTHER;
}

// False means only that the reader could not start. A visitor that returns false ends the scan
// early, and the result is still true.
bool scan_mft_records(CNtfs& volume, ulong64 first, ulong64 end, const std::function<bool(const mft_slot&)>& visit,
                      uint32 chunk_bytes) {
  mft_record_reader reader(volume, chunk_bytes);
  if (!reader.start(first, end)) return false;
  mft_slot slot;
  while (reader.next(slot)) {
    if (!visit(slot)) break;
  }
  return true;
}
