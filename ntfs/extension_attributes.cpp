/*
 * Gathers the attributes an entry keeps outside its base record. gather_extension_attributes finds
 * the list in the base record, notes which ids and attributes that record already has, then walks
 * the list and matches each entry with an attribute in an extension record. All reading goes
 * through the callbacks of an extension_reader; volume_extension_reader builds them for a volume,
 * with read_attribute_list_value behind the one for non-resident lists. The result keeps the
 * records its views point into, so it must outlive any use of those views.
 */
#include "ntfs/extension_attributes.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "ntfs/attr_list_entry.h"
#include "ntfs/data_runs.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "util/cmd_params.h"

namespace {

// The low 48 bits of a file reference are the record number; the 16 bits above hold the sequence
// number.
const ulong64 ENTRY_MASK = 0xFFFFFFFFFFFFull;
const uint32 ID_COUNT = 0x10000;

// An attribute a later piece may continue: its type, name and id.
struct started_attribute {
  uint32 type;
  byte_span name;
  uint32 id;
};

// Compares names byte for byte, so a difference in case is a difference. memcmp is skipped for
// empty spans, whose data pointer may be null.
bool same_bytes(byte_span a, byte_span b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// The first piece of a split non-resident attribute starts at VCN 0, so a lowest VCN past 0 marks
// a continuation.
bool is_later_piece(const attribute_view& a) { return a.m_non_resident && a.m_lowest_vcn != 0; }

// A record read for a list entry: a FILE record with attributes whose base
// reference names base (a reference, never 0, even for the base record 0).
bool usable_extension(const byte_array& record, ulong64 base) {
  const byte_span r(record);
  const ulong64 reference = r.u64(MFT_REC_BASE);
  // A base record has 0 in this field. Testing the whole reference, not only its low bits, keeps
  // other base records out when base is 0: a reference to record 0 with sequence 1 is
  // 0x0001000000000000 and passes.
  return r.has(0, MFT_REC_SELF) && r.matches(0, "FILE", 4) && r.u16(MFT_REC_FIRST_ATTR) != 0 && reference != 0 &&
         (reference & ENTRY_MASK) == base;
}

}  // namespace

void extension_attributes::clear() {
  m_has_list = false;
  m_list_nonresident = false;
  m_list_short = false;
  m_attributes.clear();
  m_records.clear();
}

bool gather_extension_attributes(byte_span base, ulong64 entry, const extension_reader& reader,
                                 extension_attributes& out) {
  out.clear();
  const ulong64 self = entry & ENTRY_MASK;
  const uint32 bound = uint32(std::min<size_t>(base.size(), 0xFFFFFFFFu));
  attribute_view list;
  for (attribute_iter it(base.data(), bound); it.valid(); it.next()) {
    if (it->m_type != ATTR_ATTRIBUTE_LIST) continue;
    list = it.view();
    out.m_has_list = true;
    break;
  }
  // m_has_list is set before the early returns, so a caller that gets false can tell a record
  // without a list from one whose list could not be read.
  if (!out.m_has_list) return false;
  out.m_list_nonresident = list.m_non_resident;
  byte_array owned;
  byte_span value;
  if (list.m_non_resident) {
    const ulong64 wanted = std::min<ulong64>(list.m_data_size, NTFS_ATTRIBUTE_LIST_MAX);
    const bool read = reader.read_list && reader.read_list(list, owned);
    // Set before the failure return, so a failed read shows in the result too. A reader that
    // returns true with fewer bytes than wanted still has those bytes followed.
    out.m_list_short = owned.size() < wanted;
    if (!read) return false;
    value = byte_span(owned);
  } else {
    value = list.value_span();
  }
  if (value.empty()) return false;

  // The ids the base record uses and the attributes it starts.
  std::vector<bool> used(ID_COUNT, false);
  std::vector<started_attribute> started;
  uint32 top = 0;
  for (attribute_iter it(base.data(), bound); it.valid(); it.next()) {
    const attribute_view& a = it.view();
    used[a.m_instance & 0xFFFF] = true;
    top = std::max(top, a.m_instance & 0xFFFF);
    if (!is_later_piece(a)) started.push_back({a.m_type, a.name_span(), a.m_instance & 0xFFFF});
  }
  uint32 next = top + 1;
  // With base ids 0, 1 and 5 the first new id is 6, then 7. If the base record uses 0xFFFF, next
  // starts at 0x10000 and wraps to the lowest free id. The count of tries ends the search after
  // one full round.
  const auto new_id = [&used, &next]() {
    for (uint32 tried = 0; tried < ID_COUNT && used[next % ID_COUNT]; ++tried) ++next;
    const uint32 id = next % ID_COUNT;
    used[id] = true;
    ++next;
    return id;
  };
  const bool base_in_use = (base.u16(MFT_REC_FLAGS) & MFT_REC_FLAG_IN_USE) != 0;

  // Record number and offset of each attribute gathered, so a list that names one twice adds it
  // once.
  std::set<std::pair<ulong64, uint32>> taken;
  attr_list_view le;
  for (ulong64 pos = 0; parse_attr_list_entry(value.from(pos), le); pos += le.m_length) {
    // Attributes in the base record itself were noted by the walk above.
    if (le.entry() == self) continue;
    debug_printf(reader.log, "primary entry %llu pointing to ref entry %llu\n", (unsigned long long)entry,
                 (unsigned long long)le.entry());
    auto found = out.m_records.find(le.entry());
    if (found == out.m_records.end()) {
      byte_array record;
      if (!reader.read_record || !reader.read_record(le.entry(), record) || !usable_extension(record, self))
        record.clear();
      // An unusable record is stored empty, so later list entries naming it do not read it again.
      // Map nodes stay in place as others are added, which keeps the spans taken from earlier
      // records valid.
      found = out.m_records.emplace(le.entry(), std::move(record)).first;
    }
    const byte_array& record = found->second;
    if (record.empty() || (base_in_use && byte_span(record).u16(MFT_REC_SEQUENCE) != le.sequence())) {
      debug_printf(reader.log,
                   "err: record %llu: extension record %llu (sequence %u) cannot be used; its attribute of type 0x%x "
                   "from VCN %llu is left out\n",
                   (unsigned long long)self, (unsigned long long)le.entry(), le.sequence(), le.m_type,
                   (unsigned long long)le.m_start_vcn);
      continue;
    }
    for (attribute_iter it(record.data(), uint32(record.size())); it.valid(); it.next()) {
      const attribute_view& a = it.view();
      // Ids repeat between records, so type and id are matched only inside the record the list
      // entry names.
      if (a.m_type != le.m_type || a.m_instance != le.m_instance) continue;
      if (a.m_non_resident && a.m_lowest_vcn != le.m_start_vcn) {
        debug_printf(reader.log,
                     "err: record %llu: extension record %llu holds type 0x%x from VCN %llu where the attribute "
                     "list says VCN %llu; piece left out\n",
                     (unsigned long long)self, (unsigned long long)le.entry(), le.m_type,
                     (unsigned long long)a.m_lowest_vcn, (unsigned long long)le.m_start_vcn);
        break;
      }
      if (!taken.emplace(le.entry(), it.offset()).second) break;
      extension_attribute x;
      x.m_record = le.entry();
      x.m_offset = it.offset();
      x.m_record_bytes = byte_span(record);
      x.m_view = a;
      const started_attribute* continued = nullptr;
      // The loop runs to its end, so of several started attributes with this type and name the
      // last one is continued.
      if (is_later_piece(a))
        for (const started_attribute& s : started)
          if (s.type == a.m_type && same_bytes(s.name, a.name_span())) continued = &s;
      if (continued) {
        x.m_id = continued->id;
        x.m_piece = true;
      } else {
        // A later piece whose start was left out also comes here: it gets an id of its own, and
        // further pieces of that type and name then join it.
        x.m_id = new_id();
        started.push_back({a.m_type, a.name_span(), x.m_id});
      }
      out.m_attributes.push_back(x);
      break;
    }
  }
  return true;
}

bool read_attribute_list_value(CNtfs& volume, const attribute_view& list, ulong64 entry, byte_array& out) {
  out.clear();
  if (!list.m_non_resident) return false;
  const ulong64 claimed = std::max(list.m_data_size, list.m_allocated_size);
  if (claimed > NTFS_ATTRIBUTE_LIST_MAX)
    debug_printf(volume.m_log, "err: record %llu: attribute list of %llu bytes; no more than %u are read\n",
                 (unsigned long long)entry, (unsigned long long)claimed, NTFS_ATTRIBUTE_LIST_MAX);
  if (volume.m_cluster_size <= 0) return false;
  data_run_list runs;
  std::vector<cluster_run> table;
  if (!decode_mapping_pairs(list.m_ptr, list.m_length, runs) || !run_list_to_cluster_table(runs, table) ||
      table.empty())
    return false;
  // No more than the list's initialized bytes, the cap and what its runs map.
  ulong64 mapped = 0;
  // Adding stops at the cap, which keeps the sum bounded whatever the runs claim. Three clusters
  // of 4096 bytes map 12288, so a list of 5000 initialized bytes is read as 5000.
  for (const cluster_run& r : table)
    if (mapped < NTFS_ATTRIBUTE_LIST_MAX) mapped += ulong64(r.m_count) * ulong64(volume.m_cluster_size);
  const ulong64 wanted =
      std::min({list.m_data_size, list.m_initialized_size, mapped, ulong64(NTFS_ATTRIBUTE_LIST_MAX)});
  if (wanted == 0) return false;
  out = byte_array(size_t(wanted));
  if (out.empty()) return false;
  uint32 got = uint32(out.size());
  // A read that fails part way leaves got at the good bytes before the
  // failure; one that fails at once keeps nothing.
  if (!volume.read_data_range(table, 0, out.data(), got, false) && got == out.size()) got = 0;
  out.resize(std::min<size_t>(got, out.size()));
  return !out.empty();
}

// Both callbacks hold volume by reference, so it must outlive the reader. entry is copied and used
// only in log lines.
extension_reader volume_extension_reader(CNtfs& volume, ulong64 entry) {
  extension_reader reader;
  reader.log = volume.m_log;
  reader.read_record = [&volume](ulong64 number, byte_array& record) {
    ulong64 position;
    int32 kind;
    return volume.read_record_fixed(record, position, kind, number) && kind == RECORD_KIND_FILE;
  };
  // Without a disk read_list stays empty, and gather_extension_attributes then returns false for a
  // non-resident list.
  if (volume.get_disk())
    reader.read_list = [&volume, entry](const attribute_view& list, byte_array& value) {
      return read_attribute_list_value(volume, list, entry, value);
    };
  return reader;
}
