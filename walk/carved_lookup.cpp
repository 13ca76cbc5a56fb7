// Lookups in the inode store, records added from other sources (parsed
// records and change-journal entries), and small carving utilities.
#include <algorithm>
#include <memory>

#include "disk/boot_records.h"
#include "disk/fat_records.h"
#include "disk/raw_disk_io.h"
#include "disk/volume_select.h"
#include "fileio/text_conversions.h"
#include "ntfs/name_folder.h"
#include "ntfs/mft_record.h"
#include "util/byte_span.h"
#include "util/paths_env.h"
#include "util/utf16_text.h"
#include "walk/carved_record.h"

namespace {
// A reference holds the entry number in its low 48 bits and the sequence number in the top 16:
// 0x0005000000000123 is entry 0x123 with sequence 5.
const ulong64 NUMBER_MASK = 0xFFFFFFFFFFFFull;
}

// Reads and parses one record from the source without adding it to the store. out is left as it
// was when the read fails, because it is cleared only after the bytes have arrived.
bool _inode_collection::read_from_source(carved_record& out, ulong64 number) {
  if (!m_reader || !m_reader->m_opened || m_record_size == 0 || number > NUMBER_MASK) return false;
  const uint32 rs = m_record_size;
  std::unique_ptr<byte[]> buf(new (std::nothrow) byte[rs]);
  if (!buf) return false;
  uint32 len = rs;
  ulong64 pos = number * rs;
  bool runs = m_reader->m_use_runs;
  // With runs the position counts from the start of the table: record 5 of 1024 bytes is at 5120.
  // Without them the read is direct, so the volume's offset is added.
  if (!m_reader->read_at(buf.get(), len, runs ? pos : m_volume_offset + pos, runs) || len != rs) return false;
  out.clear();
  // Set after the clear and before the parse, which is to work with the settings of this
  // collection.
  out.m_parse_mode = m_parse_mode;
  out.m_wanted_name = m_wanted_name;
  out.m_wanted_stream = m_wanted_stream;
  return out.parse(buf.get(), rs, m_reader, m_volume_offset, rs, false, runs ? nullptr : &m_mft_map);
}

// Looks in the store for directories only, through m_dirs; other numbers are read from the source
// even when a record of theirs is stored.
bool _inode_collection::get_by_number(carved_record& out, ulong64 number) {
  auto it = m_dirs.find(number);
  if (it != m_dirs.end() && it->second < m_records.size()) {
    out = m_records[it->second];
    return true;
  }
  return read_from_source(out, number);
}

bool _inode_collection::get_by_reference(carved_record& out, ulong64 reference) {
  // The record a reference names is that entry's by the one rule of which
  // folder a name lies in (parent_names_folder): of the reference's sequence
  // number, or of the one above it when no longer in use (deleted with the
  // names that name it).
  const ulong64 number = reference & NUMBER_MASK;
  const uint32 seq = uint32(reference >> 48);
  // Finds a record by its full reference, but hands it out only if the index is valid and the
  // sequence rule accepts the record for the reference asked for.
  const auto stored = [&](ulong64 key) -> const carved_record* {
    const auto it = m_by_ref.find(key);
    if (it == m_by_ref.end() || it->second >= m_records.size()) return nullptr;
    const carved_record& r = m_records[it->second];
    return parent_names_folder(reference, number, r.m_sequence, (r.m_flags & 0x0001) != 0) ? &r : nullptr;
  };
  const carved_record* found = stored(reference);
  // 0xFFFF is left out because 0x10000 shifted by 48 falls out of the 64 bits and would look up
  // sequence 0.
  if (!found && seq != 0 && seq < 0xFFFF) found = stored(number | (ulong64(seq + 1) << 48));
  if (found) {
    out = *found;
    return true;
  }
  if (!read_from_source(out, number)) return false;
  if (!parent_names_folder(reference, number, out.m_sequence, (out.m_flags & 0x0001) != 0)) {
    // The entry now belongs to something else, so its content must not reach the caller.
    out.clear();
    return false;
  }
  return true;
}

namespace {

// Appends a record and indexes it by number. index must be the size of m_records before the call,
// and m_by_ref is left to the caller. The first record of a number stays in m_by_number, while in
// m_dirs a later directory takes over if it is in use.
void append_indexed(_inode_collection& store, const carved_record& record, ulong64 index) {
  store.m_records.push_back(record);
  if (record.m_is_dir) {
    auto d = store.m_dirs.find(record.m_number);
    if (d == store.m_dirs.end())
      store.m_dirs.emplace(record.m_number, index);
    else if (record.m_in_use)
      d->second = index;
  }
  store.m_by_number.emplace(record.m_number, index);
}

}  // namespace

ulong64 _inode_collection::add_record(const carved_record& record, bool& existed) {
  ulong64 index = m_records.size();
  // One emplace both tests for the reference and claims it. An existing record is left unchanged
  // and its index returned.
  auto ins = m_by_ref.emplace(carved_reference(record), index);
  if (!ins.second) {
    existed = true;
    return ins.first->second;
  }
  existed = false;
  append_indexed(*this, record, index);
  return index;
}

// Adds a record, or joins it to the one already stored under its reference as a second name or a
// further parent. The result is the index, ~0 for a refused record, or the index with the top bit
// set when no place is left for the name. Unless force is set, records without the in-use flag are
// refused.
ulong64 add_carved_record(_inode_collection& store, const carved_record& record, bool& duplicate, bool force) {
  const ulong64 refused = ~0ull;
  duplicate = false;
  if (!force && !(record.m_flags & 0x0001)) return refused;
  const ulong64 index = store.m_records.size();
  // The index must fit the low half of the packed result.
  if (index >= 0xFFFFFFFFull) return refused;
  // Without a sequence number there is no full reference to compare, so the entry number alone
  // decides and m_by_ref gets no entry.
  if (record.m_sequence == 0) {
    auto it = store.m_by_number.find(record.m_number);
    if (it != store.m_by_number.end()) {
      duplicate = true;
      return it->second;
    }
    append_indexed(store, record, index);
    return index;
  }
  auto ins = store.m_by_ref.emplace(carved_reference(record), index);
  if (ins.second) {
    append_indexed(store, record, index);
    return index;
  }
  const ulong64 i = ins.first->second;
  if (i >= store.m_records.size()) return i;
  carved_record& earlier = store.m_records[i];
  std::string name = record.m_name;
  if (name.empty() && !record.m_wname.empty()) assign_utf8_from_wide(name, record.m_wname);
  if (name != earlier.m_name) {
    if (earlier.m_alt_name.empty()) {
      earlier.m_alt_name = name;
    } else if (earlier.m_alt_name != name) {
      duplicate = true;
      // The earlier record already has two other names. Index 7 comes back as 0x8000000000000007,
      // and the parent is not added.
      return i | (ulong64(0x80000000u) << 32);
    }
  }
  if (record.m_parents.empty())
    duplicate = true;
  else
    duplicate = !earlier.m_parents.insert(*record.m_parents.begin()).second;
  return i;
}

bool collect_reference_values(std::vector<uint32>& out, uint32 reference_low, uint32 reference_high,
                              const reference_value_set& set) {
  out.clear();
  const ulong64 reference = (ulong64(reference_high) << 32) | reference_low;
  const ulong64 number = reference & NUMBER_MASK;
  auto it = set.lower_bound(std::make_pair(number, 0u));
  if (it == set.end() || it->first != reference) return false;
  auto end = set.lower_bound(std::make_pair(number | (0xFFFFull << 48), 0u));
  for (; it != end; ++it) out.push_back(it->second);
  return !out.empty();
}

bool collect_reference_set(std::set<uint32>& out, uint32 reference_low, uint32 reference_high,
                           const reference_value_set& set) {
  out.clear();
  std::vector<uint32> values;
  collect_reference_values(values, reference_low, reference_high, set);
  out.insert(values.begin(), values.end());
  return !out.empty();
}

bool select_volume_in_snapshot_list(std::ostream& out, const std::vector<std::string>& paths, ulong64& offset,
                                    bool& found, bool ignore_image_size) {
  // Set before the early return, so that an empty list cannot leave an earlier true standing.
  found = false;
  if (paths.empty()) return false;
  std::vector<std::wstring> wide;
  to_wide_list(paths, wide);
  return select_ntfs_volume_in_snapshots(out, wide, offset, found, ignore_image_size);
}

// Builds a record from a change-journal entry, which has a single time (stored as the modified
// one) and a single parent.
void carved_record_from_journal(carved_record& out, const journal_entry& entry) {
  out.clear();
  out.m_number = entry.m_reference & NUMBER_MASK;
  out.m_sequence = (unsigned short)(entry.m_reference >> 48);
  out.m_parents.insert(entry.m_parent_reference);
  out.m_si_times.m_modified = entry.m_timestamp;
  out.m_usn = entry.m_usn;
  if (!entry.m_name.empty()) {
    out.m_wname = entry.m_name;
    assign_utf8_from_wide(out.m_name, entry.m_name);
  }
  out.m_in_use = true;
  // The directory attribute becomes both the record flag 0x0002 and m_is_dir; append_indexed goes
  // by the latter when it fills m_dirs.
  if (entry.m_attributes & 0x0010) {
    out.m_flags |= 0x0002;
    out.m_is_dir = true;
  }
  if (entry.m_attributes & 0x0004) out.m_flags |= 0x0004;
  // Reason 0x200 is the deletion of the file. Any other entry gets the in-use flag, which
  // get_by_reference needs to judge the sequence number.
  if (!(entry.m_reason & 0x200)) out.m_flags |= 0x0001;
}

ulong64 _inode_collection::add_journal_entry(const journal_entry& entry, bool& skipped) {
  if (entry.m_valid == 0) {
    skipped = true;
    return m_records.size();
  }
  if (!(entry.m_attributes & 0x0001)) return ~0ull;
  skipped = false;
  ulong64 index = m_records.size();
  auto ins = m_by_ref.emplace(entry.m_reference, index);
  if (ins.second) {
    carved_record r;
    carved_record_from_journal(r, entry);
    append_indexed(*this, r, index);
    return index;
  }
  ulong64 i = ins.first->second;
  if (i >= m_records.size()) return i;
  carved_record& r = m_records[i];
  std::string name;
  assign_utf8_from_wide(name, entry.m_name);
  // Works as in add_carved_record: a second name becomes the alternative one, and a third is
  // refused with the top bit set in the result.
  if (name != r.m_name) {
    if (r.m_alt_name.empty()) {
      r.m_alt_name = name;
    } else if (r.m_alt_name != name) {
      skipped = true;
      return i | (ulong64(0x80000000u) << 32);
    }
  }
  // The same file seen under another folder, as after a move, gains that parent and is not counted
  // as skipped.
  skipped = !r.m_parents.insert(entry.m_parent_reference).second;
  return i;
}

bool carved_node_lookup(carved_node& out, ulong64 reference, const std::map<ulong64, carved_node>& nodes) {
  carved_node_reset(out);
  auto it = nodes.find(reference);
  if (it == nodes.end()) return false;
  out = it->second;
  return true;
}

// Takes the name, the parent's entry number and resident data out of one raw record in a single
// pass. data points into the record buffer and is valid only as long as that is. With need_data
// both name and data must be found, otherwise the name is enough.
bool record_quick_info(std::string& name, ulong64& parent, const byte*& data, uint32& data_length, byte si_copy[72],
                       byte* record, uint32 length, bool need_data) {
  name.clear();
  parent = 0;
  data = nullptr;
  data_length = 0;
  if (si_copy) std::fill(si_copy, si_copy + 72, 0);
  int32 kind = 0;
  if (!record || length < 48 || length > 0x7FFFFFFF || !apply_record_fixups(kind, record, int32(length), 512) ||
      kind != RECORD_KIND_FILE)
    return false;
  byte_span s(record, length);
  ulong64 p = s.u16(0x14);
  // Signed, so that a first attribute offset beyond the record gives a negative count and the loop
  // does not start.
  long64 remaining = long64(length) - long64(p);
  bool have_name = false, have_data = false;
  while (remaining >= 0 && s.has(p, 8) && s.u32(p) != 0xFFFFFFFFu) {
    uint32 alen = s.u32(p + 4);
    // A length below 16 could be 0, and the walk would then stay on the same attribute forever.
    if (alen < 16 || alen > ulong64(remaining)) break;
    byte_span a;
    s.sub(p, alen, a);
    if (a.u8(8) == 0) {
      uint32 type = a.u32(0);
      uint32 voff = a.u16(20);
      uint32 vlen = a.u32(16);
      byte_span v;
      bool have_value = voff && vlen && a.sub(voff, vlen, v);
      if (type == 0x30 && !have_name) {
        if (!voff || !vlen) break;
        // Namespace 2 is the short DOS name. It is passed over so that a later long name can be
        // taken.
        if (have_value && v.u8(65) != 2 && v.has(0, 66)) {
          parent = v.u64(0) & NUMBER_MASK;
          uint32 chars = v.u8(64);
          // The name is read inside the value only.
          std::vector<ushort16> units;
          if (chars && v.utf16_units(66, chars, units)) {
            utf8_from_utf16_vector(name, units);
            have_name = true;
          }
        }
      } else if (type == 0x80) {
        if (need_data && (!voff || !vlen)) return false;
        if (have_value) {
          data = v.data();
          data_length = vlen;
          have_data = true;
        }
        // Attributes stand in a record in ascending order of type, so no name (0x30) is left to
        // find after the data (0x80).
        break;
      } else if (type == 0x10 && si_copy && voff) {
        byte_span whole = a.from(voff);
        // Copies what the value and the attribute really hold, up to 72 bytes. A value of 48 bytes
        // fills the first 48, and the other 24 stay zero from the start of the method.
        uint32 n = uint32(std::min<ulong64>(std::min<ulong64>(72, vlen), whole.size()));
        for (uint32 i = 0; i < n; ++i) si_copy[i] = whole.u8(i);
      }
      if (have_name && have_data) break;
    }
    p += alen;
    remaining -= alen;
  }
  return need_data ? (have_data && have_name) : have_name;
}

// Tests a buffer slot by slot for plausible directory entries. entries and offsets grow together,
// so equal positions belong to each other, and the result counts only what this call added.
uint32 carve_fat_dir_entries(std::vector<fat_dir_entry>& entries, std::vector<ulong64>& offsets, const FAT32_BOOT& boot,
                             const byte* buffer, uint32 length, bool allow_no_cluster, ulong64 earliest, ulong64 latest,
                             bool append, ulong64 base_offset) {
  if (!append) {
    entries.clear();
    offsets.clear();
  }
  if (!buffer || length < FAT_DIR_ENTRY_SIZE) return 0;
  ulong64 count = fat_cluster_count(boot);
  uint32 bound = count > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32(count);
  uint32 added = 0;
  // Whole slots only: with entries of 32 bytes, a buffer of 100 gives 3 and the last 4 bytes are
  // ignored.
  for (uint32 slot = 0; slot < length / FAT_DIR_ENTRY_SIZE; ++slot) {
    fat_dir_entry e;
    fat_dir_entry_copy(e, buffer + ulong64(slot) * FAT_DIR_ENTRY_SIZE, FAT_DIR_ENTRY_SIZE);
    if (!check_fat_dir_entry(e, allow_no_cluster, earliest, latest, bound)) continue;
    entries.push_back(e);
    offsets.push_back(base_offset + ulong64(slot) * FAT_DIR_ENTRY_SIZE);
    ++added;
  }
  return added;
}

void file_entry_split_path(const fat_file_entry& entry, std::string& folder, std::string& name, bool parent_of_dir) {
  folder.clear();
  name.clear();
  const std::string& path = entry.m_name;
  if (path.empty()) return;
  if (!(entry.m_attributes & 0x10) || parent_of_dir) {
    split_parent_path(path, folder, name);
    return;
  }
  // A directory stands for itself as "." inside its own folder: "/a/b/" gives the folder "/a/b"
  // and the name ".".
  folder = path;
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  name = ".";
}

bool file_entry_clusters(const fat_file_entry& entry, std::vector<uint32>& clusters) {
  clusters.clear();
  if (entry.m_runs.m_spans.empty()) return false;
  std::vector<ulong64> all;
  entry.m_runs.expand_clusters(all);
  // FAT cluster numbers fit in 32 bits, so narrowing the 64-bit run values loses nothing.
  for (ulong64 c : all) clusters.push_back(uint32(c));
  return !clusters.empty();
}

bool file_entry_runs(const fat_file_entry& entry, std::vector<uint32>& starts, std::vector<uint32>& counts) {
  starts.clear();
  counts.clear();
  if (entry.m_runs.m_spans.empty()) return false;
  std::vector<ulong64> offs, s, c;
  // offs is filled because to_vectors delivers three lists; only the starts and the counts are
  // passed on.
  entry.m_runs.to_vectors(offs, s, c, 0);
  for (ulong64 v : s) starts.push_back(uint32(v));
  for (ulong64 v : c) counts.push_back(uint32(v));
  return true;
}
