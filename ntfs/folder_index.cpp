#include "ntfs/folder_index.h"

#include <algorithm>

#include "ntfs/attribute_iter.h"
#include "ntfs/data_runs.h"
#include "ntfs/extension_attributes.h"
#include "ntfs/index_entries.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "util/cmd_params.h"

namespace {

const ulong64 ENTRY_MASK = 0xFFFFFFFFFFFFull;
// Largest $I30 bitmap read (a bit per 4096-byte block: 32 GiB of index).
const ulong64 INDEX_BITMAP_MAX = 1u << 20;

bool is_i30(const attribute_view& a) { return a.m_name_length == 4 && a.wide_name() == L"$I30"; }

// One non-resident piece of an attribute and the record that holds it.
struct piece {
  ulong64 record;
  attribute_view view;
};

// The pieces in VCN order joined into table, each where the ones before it
// end; initialized: the first piece's initialized size.
void join_pieces(CNtfs& volume, ulong64 entry, const char* what, std::vector<piece> pieces,
                 std::vector<cluster_run>& table, ulong64& initialized) {
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const piece& a, const piece& b) { return a.view.m_lowest_vcn < b.view.m_lowest_vcn; });
  ulong64 next = 0;
  for (const piece& p : pieces) {
    const attribute_view& a = p.view;
    data_run_list runs;
    if (a.m_lowest_vcn != next || !a.m_pairs_sound || !decode_mapping_pairs(a.m_ptr, a.m_length, runs)) {
      debug_printf(volume.m_log,
                   "err: record %llu: %s piece in record %llu starts at VCN %llu where VCN %llu was due, or does not "
                   "decode; it and the pieces after it are left out\n",
                   (unsigned long long)entry, what, (unsigned long long)p.record, (unsigned long long)a.m_lowest_vcn,
                   (unsigned long long)next);
      return;
    }
    if (next == 0) initialized = a.m_initialized_size;
    run_list_to_cluster_table(runs, table);
    for (const data_run& r : runs)
      if (!r.resident) next = r.vcn + r.cluster_count;
  }
}

// The whole value of the bitmap: resident, or read through its joined
// pieces (no more than INDEX_BITMAP_MAX bytes). Empty when unreadable.
void read_bitmap(CNtfs& volume, ulong64 entry, const std::vector<piece>& pieces, const attribute_view* resident,
                 byte_array& out) {
  out.clear();
  if (resident) {
    const byte_span v = resident->value_span();
    out.assign(v.data(), v.data() + v.size());
    return;
  }
  if (pieces.empty()) return;
  std::vector<cluster_run> table;
  ulong64 initialized = 0;
  join_pieces(volume, entry, "$I30 bitmap", pieces, table, initialized);
  if (table.empty() || initialized == 0 || initialized > INDEX_BITMAP_MAX) return;
  out.assign(size_t(initialized), 0);
  uint32 length = uint32(out.size());
  if (!volume.read_data_range(table, 0, out.data(), length, false)) {
    out.clear();
    return;
  }
  out.resize(length);
}

}  // namespace

void folder_index::clear() {
  m_entry = 0;
  m_has_root = false;
  m_root.clear();
  m_has_allocation = false;
  m_allocation_initialized = 0;
  m_allocation.clear();
  m_bitmap.clear();
}

bool folder_index::block_in_use(ulong64 block) const { return m_bitmap.empty() || index_bitmap_bit(m_bitmap, block); }

bool gather_folder_index(CNtfs& volume, byte_span record, ulong64 entry, folder_index& out) {
  out.clear();
  entry &= ENTRY_MASK;
  out.m_entry = entry;
  std::vector<piece> allocation, bitmap;
  const attribute_view* resident_bitmap = nullptr;
  bool has_list = false;
  // The base record's attributes, then those of the extension records.
  std::vector<piece> found;
  for (attribute_iter it(record.data(), uint32(std::min<size_t>(record.size(), 0xFFFFFFFFu))); it.valid(); it.next()) {
    if (it->m_type == ATTR_ATTRIBUTE_LIST) has_list = true;
    found.push_back({entry, it.view()});
  }
  extension_attributes extensions;
  if (has_list) {
    gather_extension_attributes(record, entry, volume_extension_reader(volume, entry), extensions);
    for (const extension_attribute& x : extensions.m_attributes) found.push_back({x.m_record, x.m_view});
  }
  // The root named $I30, else the first root of any name.
  const attribute_view* root = nullptr;
  for (const piece& p : found) {
    const attribute_view& a = p.view;
    if (a.m_type == ATTR_INDEX_ROOT && !a.m_non_resident && (!root || (is_i30(a) && !is_i30(*root)))) root = &a;
    if (!is_i30(a)) continue;
    if (a.m_type == ATTR_INDEX_ALLOCATION && a.m_non_resident) {
      allocation.push_back(p);
    } else if (a.m_type == ATTR_BITMAP) {
      if (a.m_non_resident)
        bitmap.push_back(p);
      else if (!resident_bitmap)
        resident_bitmap = &p.view;
    }
  }
  if (root) {
    const byte_span v = root->value_span();
    out.m_root.assign(v.data(), v.data() + v.size());
    out.m_has_root = true;
  }
  if (!allocation.empty()) {
    out.m_has_allocation = true;
    join_pieces(volume, entry, "$I30 index allocation", allocation, out.m_allocation, out.m_allocation_initialized);
  }
  read_bitmap(volume, entry, bitmap, resident_bitmap, out.m_bitmap);
  return out.m_has_root || out.m_has_allocation;
}

bool read_folder_index(CNtfs& volume, ulong64 entry, folder_index& out) {
  out.clear();
  byte_array record;
  ulong64 position;
  if (!volume.read_file_record(entry, record, position)) return false;
  const ulong64 base = byte_span(record).u64(MFT_REC_BASE) & ENTRY_MASK;
  if (base != 0) {
    // One hop to the base record; a base that names itself or another
    // extension record ends here.
    if (base == (entry & ENTRY_MASK) || !volume.read_file_record(base, record, position) ||
        (byte_span(record).u64(MFT_REC_BASE) & ENTRY_MASK) != 0)
      return false;
    entry = base;
  }
  return gather_folder_index(volume, byte_span(record), entry, out);
}
