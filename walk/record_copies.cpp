#include "walk/record_copies.h"

#include <algorithm>
#include <map>
#include <string>

#include "ntfs/attr_file_name.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/data_runs.h"
#include "ntfs/index_entries.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "util/byte_span.h"
#include "walk/carved_record.h"

namespace {

// Calls claim(first, end) for each run of clusters the mapping pairs give,
// cut at clusters.
template <typename F>
void for_each_run(const byte_span& pairs, ulong64 clusters, F claim) {
  for_each_cluster_run(pairs, [&](ulong64 lcn, ulong64 count) {
    if (lcn < clusters && count > 0) claim(lcn, lcn + std::min(count, clusters - lcn));
  });
}

// A copy of the record bytes at bytes, fixed up, when they hold a record
// by the one rule of a slot's bytes (read_slot_content).
bool record_at(byte_array& out, const byte* bytes, uint32 record) {
  out.assign(bytes, bytes + record);
  return read_slot_content(out.data(), record) == slot_content::record;
}

// The same, only for a record in use.
bool record_in_use(byte_array& out, const byte* bytes, uint32 record) {
  return record_at(out, bytes, record) && (byte_span(out).u16(MFT_REC_FLAGS) & MFT_REC_FLAG_IN_USE);
}

const ulong64 ENTRY_BITS = 0xFFFFFFFFFFFFull;

// One name of a record: the folder its $FILE_NAME names as its parent (the
// entry number) and the name's UTF-16 units.
struct record_name {
  ulong64 parent = 0;
  std::vector<ushort16> units;
};

// The names of the resident $FILE_NAME attributes of the record bytes;
// empty unless they hold a record.
void record_names(const byte_array& bytes, std::vector<record_name>& out) {
  out.clear();
  byte_array fixed;
  if (!record_at(fixed, bytes.data(), uint32(bytes.size()))) return;
  file_name_value value;
  for (attribute_iter a(fixed.data(), uint32(fixed.size())); a.valid(); a.next()) {
    if (a->m_type != ATTR_FILE_NAME || a->m_non_resident || !parse_file_name(a->value_span(), value) ||
        !value.m_name_whole)
      continue;
    out.push_back({value.m_parent & ENTRY_BITS, value.m_name});
  }
}

// A file reference: the entry number, the sequence number in the top 16
// bits.
ulong64 reference_of(const record_copy& copy) {
  return (copy.number & ENTRY_BITS) | ulong64(copy.sequence & 0xFFFF) << 48;
}

}  // namespace

bool newer_copy(const record_copy& a, const record_copy& b) {
  if (a.sequence != b.sequence) return a.sequence > b.sequence;
  if (a.changed != b.changed) return a.changed > b.changed;
  return a.lsn > b.lsn;
}

record_copy copy_evidence(const carved_record& record) {
  record_copy copy;
  copy.number = record.m_number;
  copy.sequence = record.m_sequence;
  copy.changed = record.m_si_times.m_changed;
  copy.lsn = record.m_lsn;
  return copy;
}

void cluster_ranges::add(ulong64 first, ulong64 end) {
  if (first < end) m_ranges.emplace_back(first, end);
}

void cluster_ranges::done() {
  std::sort(m_ranges.begin(), m_ranges.end());
  size_t kept = 0;
  for (const auto& r : m_ranges) {
    if (kept > 0 && r.first <= m_ranges[kept - 1].second)
      m_ranges[kept - 1].second = std::max(m_ranges[kept - 1].second, r.second);
    else
      m_ranges[kept++] = r;
  }
  m_ranges.resize(kept);
}

bool cluster_ranges::contains(ulong64 cluster) const {
  auto after = std::upper_bound(m_ranges.begin(), m_ranges.end(), std::make_pair(cluster, ~ulong64(0)));
  return after != m_ranges.begin() && cluster < (after - 1)->second;
}

void add_run_clusters(cluster_ranges& out, const data_run_list& runs, ulong64 clusters) {
  for (const data_run& r : runs) {
    if (r.resident || r.sparse || r.missing || r.lcn >= clusters) continue;
    out.add(r.lcn, r.lcn + std::min<ulong64>(r.cluster_count, clusters - r.lcn));
  }
}

copy_sources::copy_sources(CNtfs& volume, const byte_array& record_1)
    : m_volume(volume),
      m_disk(volume.get_disk()),
      m_cluster(volume.m_cluster_size > 0 ? ulong64(volume.m_cluster_size) : 0),
      m_clusters(volume.m_total_clusters) {
  add_run_clusters(m_own, volume.m_mft_stats.m_data_runs, m_clusters);
  // $MFTMirr's clusters: the runs of its record's unnamed $DATA.
  byte_array mirror;
  const uint32 record = uint32(record_1.size());
  if (record >= MFT_HEADER_SIZE && record_in_use(mirror, record_1.data(), record)) {
    for (attribute_iter a(mirror.data(), record); a.valid(); a.next()) {
      if (a->m_type != ATTR_DATA || a->named() || !a->m_non_resident) continue;
      for_each_run(a->pairs_span(), m_clusters, [this](ulong64 first, ulong64 end) { m_own.add(first, end); });
      break;
    }
  }
  m_own.done();
}

bool copy_sources::allows(ulong64 position, ulong64 length, record_copy& copy) {
  if (m_cluster == 0 || length == 0 || position > ~0ull - length) return false;
  copy.first_cluster = position / m_cluster;
  copy.last_cluster = (position + length - 1) / m_cluster;
  if (copy.last_cluster >= m_clusters) return false;
  copy.in_free = false;
  for (ulong64 c = copy.first_cluster; c <= copy.last_cluster; ++c) {
    if (own(c)) continue;
    if (!marked_free(c)) return false;
    copy.in_free = true;
  }
  return true;
}

bool copy_sources::marked_free(ulong64 cluster) {
  const ulong64 at = cluster / 8, vcn = at / m_cluster;
  if (vcn != m_bitmap_vcn) {
    m_bitmap_vcn = vcn;
    m_bitmap_read = false;
    const data_run_list& runs = m_volume.m_volume_bitmap_runs;
    if (!runs.empty() && runs.front().resident) {
      // A resident $Bitmap: its value, and no bit past it.
      const data_run& r = runs.front();
      const ulong64 held = std::min<ulong64>(r.resident_length, r.resident_bytes.size());
      m_bitmap_read = vcn == 0 && held > 0;
      if (m_bitmap_read) m_bitmap.assign(r.resident_bytes.begin(), r.resident_bytes.begin() + long64(held));
    } else {
      for (const data_run& r : runs) {
        if (r.resident || r.sparse || r.missing || vcn < r.vcn || vcn - r.vcn >= r.cluster_count) continue;
        const ulong64 lcn = r.lcn + (vcn - r.vcn);
        if (lcn >= m_clusters || !m_disk) break;
        m_bitmap.assign(m_cluster, 0);
        uint32 got = uint32(m_cluster);
        m_bitmap_read = m_bitmap.size() == m_cluster &&
                        read_volume_bytes(m_disk, lcn * m_cluster, m_volume.m_volume_offset, m_bitmap.data(), got) &&
                        got == m_cluster;
        break;
      }
    }
  }
  const ulong64 in_block = at - vcn * m_cluster;
  return m_bitmap_read && in_block < m_bitmap.size() && !(m_bitmap[in_block] >> (cluster % 8) & 1);
}

void copy_sources::refuse_claimed(std::vector<record_copy>& copies, const byte_array& image, uint32 record,
                                  ulong64 count) const {
  if (copies.empty() || record < MFT_HEADER_SIZE || count > image.size() / record) return;
  // The most clusters a copy spans, less one: a claim reaching cluster c
  // meets the copies that start from c - reach on.
  ulong64 reach = 0;
  for (const record_copy& c : copies) reach = std::max(reach, c.last_cluster - c.first_cluster);
  const auto claim = [&](ulong64 first, ulong64 end) {
    const ulong64 from = first > reach ? first - reach : 0;
    auto it = std::lower_bound(copies.begin(), copies.end(), from,
                               [](const record_copy& c, ulong64 cluster) { return c.first_cluster < cluster; });
    for (; it != copies.end() && it->first_cluster < end; ++it) {
      const ulong64 low = std::max(it->first_cluster, first), high = std::min(it->last_cluster + 1, end);
      for (ulong64 c = low; c < high && !it->refused; ++c)
        if (!own(c)) it->refused = true;
    }
  };
  byte_array bytes;
  for (ulong64 n = 0; n < count; ++n) {
    if (!record_in_use(bytes, image.data() + n * record, record)) continue;
    for (attribute_iter a(bytes.data(), record); a.valid(); a.next())
      if (a->m_non_resident) for_each_run(a->pairs_span(), m_clusters, claim);
  }
}

bool copy_sources::read_copy(const record_copy& copy, uint32 record, byte_array& bytes) const {
  bytes.assign(record, 0);
  uint32 got = record;
  return m_disk && bytes.size() == record &&
         read_volume_bytes(m_disk, copy.position, m_volume.m_volume_offset, bytes.data(), got) && got == record;
}

bool copy_sources::refuse_unvouched(std::vector<record_copy>& copies, const byte_array& image, uint32 record,
                                    ulong64 count, const std::atomic<bool>* running) {
  const auto stopped = [running] { return running && !running->load(); };
  // The copies asked about, their numbers and the folders their names say
  // they are in.
  std::vector<size_t> asked;
  std::vector<ulong64> numbers, parents;
  byte_array bytes;
  std::vector<record_name> names;
  for (size_t k = 0; k < copies.size(); ++k) {
    if (!copies[k].in_free || copies[k].refused) continue;
    asked.push_back(k);
    numbers.push_back(copies[k].number);
    if (!read_copy(copies[k], record, bytes)) continue;
    record_names(bytes, names);
    for (const record_name& n : names) parents.push_back(n.parent);
  }
  if (asked.empty()) return true;
  for (std::vector<ulong64>* list : {&numbers, &parents}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  // The names under which the valid index entries naming one of the
  // numbers name it, by the entries' file references.
  std::multimap<ulong64, std::vector<ushort16>> named;
  std::vector<ulong64> children;
  std::vector<ushort16> name;
  const index_entry_visitor visit = [&](ulong64 child, byte_span entry) {
    byte_span units;
    if (std::binary_search(numbers.begin(), numbers.end(), child) && index_entry_name(entry, units) &&
        units.utf16_units(0, units.size() / 2, name))
      named.emplace(entry.u64(IE_REFERENCE), name);
    return false;
  };
  // Takes out of asked the copies an entry read so far vouches for; a copy
  // whose reference no entry names is not read again.
  const auto settle = [&] {
    size_t left = 0;
    for (const size_t k : asked) {
      const auto found = named.equal_range(reference_of(copies[k]));
      bool vouched = false;
      if (found.first != found.second && read_copy(copies[k], record, bytes)) {
        record_names(bytes, names);
        for (auto it = found.first; it != found.second && !vouched; ++it)
          for (const record_name& n : names) vouched = vouched || n.units == it->second;
      }
      if (!vouched) asked[left++] = k;
    }
    asked.resize(left);
  };
  for (const ulong64 folder : parents) {
    if (stopped()) return false;
    m_volume.read_directory(folder, children, false, visit);
  }
  settle();
  if (!asked.empty() && record >= MFT_HEADER_SIZE && count <= image.size() / record) {
    for (ulong64 n = 0; n < count; ++n) {
      if (stopped()) return false;
      const byte_span slot(image.data() + n * record, record);
      const uint32 folder = MFT_REC_FLAG_IN_USE | MFT_REC_FLAG_DIRECTORY;
      if (!slot.matches(0, "FILE", 4) || (slot.u16(MFT_REC_FLAGS) & folder) != folder ||
          (slot.u64(MFT_REC_BASE) & ENTRY_BITS) != 0 || std::binary_search(parents.begin(), parents.end(), n))
        continue;
      m_volume.read_directory(n, children, false, visit);
    }
    settle();
  }
  for (const size_t k : asked) copies[k].refused = true;
  return true;
}
