// The children of folders as the records of a $MFT name them (see
// record_children.h).
#include "walk/record_children.h"

#include <algorithm>

#include "fileio/text_conversions.h"
#include "ntfs/attr_file_name.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/dir_tree.h"
#include "ntfs/file_entry.h"
#include "ntfs/mft_record.h"
#include "util/console_status.h"
#include "walk/engine_options.h"
#include "walk/entry_walk.h"

namespace {

const ulong64 ENTRY_BITS = 0x0000FFFFFFFFFFFFull;
// Status lines of the pass go out every this many records.
const ulong64 PROGRESS_STEP = 37;
// The run's stop is looked at every this many records.
const ulong64 STOP_STEP = 4096;

// A name of the record the pass stands on: its parent reference, its text
// and, in a record of more names than one, the key the entry parser files
// it under (assign_extract_name); whether it is kept.
struct record_name {
  ulong64 m_parent = 0;
  std::wstring m_text;
  std::string m_key;
  bool m_wanted = false;
};

// The names of one record, and the order they are kept in; their room is
// kept from record to record.
struct record_names {
  std::vector<record_name> m_names;
  size_t m_count = 0;
  std::vector<uint32> m_order;

  record_name& add() {
    if (m_count == m_names.size()) m_names.emplace_back();
    return m_names[m_count++];
  }
};

// A $FILE_NAME value's parent reference as the entry keeps it: from the
// copy of the value's first bytes, zeros past a shorter value
// (file_name_copy).
ulong64 kept_parent(byte_span value) {
  if (value.has(FN_PARENT, 8)) return value.u64(FN_PARENT);
  ulong64 parent = 0;
  for (uint32 i = 0; i < 8; ++i) parent |= ulong64(value.u8(FN_PARENT + i)) << (8 * i);
  return parent;
}

// A $FILE_NAME value's name as the entry parser reads it
// (filename_rec_from_raw): empty when its units run past the value.
void read_value_name(byte_span value, std::wstring& text) {
  const byte_span units = value.from(FN_NAME);
  const ulong64 bytes = 2ull * value.u8(FN_NAME_LENGTH);
  if (units.has(0, bytes))
    assign_wide_from_le_units(text, units.first(bytes));
  else
    text.clear();
}

// The $FILE_NAMEs of a record, read where they lie, into names: those the
// entry parser gives (mft_entry_info::parse), in record order. False when
// only the parser can give them: the record has an attribute list (its
// names may lie in its extension records), or the walk of its attributes
// stops where the parser's goes on (at an attribute whose header is
// unsound, or at the used size with attributes past it).
bool names_in_place(byte_span record, record_names& names) {
  names.m_count = 0;
  // A first attribute at 0: the parser reads none.
  if (record.u16(MFT_REC_FIRST_ATTR) == 0) return true;
  attribute_iter it(record.data(), uint32(record.size()));
  for (; it.valid(); it.next()) {
    const attribute_view& a = it.view();
    if (a.m_type == ATTR_ATTRIBUTE_LIST) return false;
    if (a.m_type != ATTR_FILE_NAME) continue;
    const byte_span value = a.value_span();
    if (a.m_non_resident || a.m_value_offset == 0 || a.m_value_length == 0 || value.empty()) continue;
    record_name& name = names.add();
    name.m_parent = kept_parent(value);
    read_value_name(value, name.m_text);
  }
  if (it.stopped_unsound()) return false;
  return !record.has(it.offset(), 8) || record.u32(it.offset()) == ATTR_END;
}

// names in the order the entry parser keeps them (m_file_names, by key),
// one of each key, the first met; entry is the record's.
void order_by_key(ulong64 entry, record_names& names) {
  std::vector<uint32>& order = names.m_order;
  order.clear();
  for (uint32 i = 0; i < names.m_count; ++i) {
    record_name& name = names.m_names[i];
    assign_extract_name(name.m_key, entry, name.m_text, name.m_parent);
    order.push_back(i);
  }
  const std::vector<record_name>& all = names.m_names;
  std::stable_sort(order.begin(), order.end(), [&](uint32 a, uint32 b) { return all[a].m_key < all[b].m_key; });
  size_t kept = 0;
  for (size_t k = 0; k < order.size(); ++k)
    if (kept == 0 || all[order[k]].m_key != all[order[kept - 1]].m_key) order[kept++] = order[k];
  order.resize(kept);
}

}  // namespace

bool record_children::build() { return read_names(nullptr, nullptr); }

bool record_children::build(const std::vector<std::wstring_view>& steps) {
  folded_key_set wanted;
  wanted.build(steps, fold());
  return read_names(&wanted, &steps);
}

bool record_children::read_names(const folded_key_set* wanted, const std::vector<std::wstring_view>* steps) {
  m_names.clear();
  m_text.clear();
  m_folders.clear();
  ulong64 count = 0;
  if (!held_record_count(m_ctx, count)) return false;
  byte_array spare;
  record_names names;
  // For the few records only the parser reads.
  mft_entry_info info;
  for (ulong64 n = 0; n < count; ++n) {
    if (n % STOP_STEP == 0 && m_ctx.stop_asked()) {
      m_ctx.end_record_view();
      clear_progress_line(m_ctx);
      m_names.clear();
      m_text.clear();
      m_folders.clear();
      return false;
    }
    byte_span record;
    bool baad = false;
    uint32 flags = 0, sequence = 0;
    ulong64 base = 0;
    if (!m_ctx.read_record_view(record, spare, baad, n) || !record.read_u16(MFT_REC_FLAGS, flags) ||
        !record.read_u16(MFT_REC_SEQUENCE, sequence) || !record.read_u64(MFT_REC_BASE, base))
      continue;
    // An extension record's names are its base record's.
    if ((base & ENTRY_BITS) != 0) continue;
    const bool in_use = (flags & MFT_REC_FLAG_IN_USE) != 0;
    const bool directory = (flags & MFT_REC_FLAG_DIRECTORY) != 0;
    if (directory) m_folders.push_back(folder_record{n, ushort16(sequence), in_use});
    if ((m_which == records::in_use && !in_use) || (m_which == records::not_in_use && in_use)) continue;
    if (m_ctx.m_progress && n % PROGRESS_STEP == 0)
      print_status("analyzing entry %llu of %llu", (unsigned long long)n, (unsigned long long)count);
    const bool in_place = names_in_place(record, names);
    if (!in_place) {
      m_ctx.end_record_view();
      if (!info.parse(m_ctx, n, false)) continue;
      names.m_count = 0;
      for (const auto& kv : info.m_file_names) {
        record_name& name = names.add();
        name.m_parent = kv.second.parent_ref();
        name.m_text = kv.second.m_wname;
      }
    }
    bool any = false;
    for (size_t i = 0; i < names.m_count; ++i) {
      record_name& name = names.m_names[i];
      name.m_wanted = !wanted || wanted->find_folding(*steps, name.m_text) != folded_key_set::NONE;
      any = any || name.m_wanted;
    }
    if (!any) continue;
    // The parser's names come in its order already, one of each key.
    if (in_place && names.m_count > 1) {
      order_by_key(n, names);
    } else {
      names.m_order.clear();
      for (uint32 i = 0; i < names.m_count; ++i) names.m_order.push_back(i);
    }
    for (const uint32 i : names.m_order) {
      const record_name& name = names.m_names[i];
      if (name.m_wanted) hold(name.m_parent, n, name.m_text, directory, in_use);
    }
  }
  m_ctx.end_record_view();
  clear_progress_line(m_ctx);
  std::stable_sort(m_names.begin(), m_names.end(), [](const held_name& a, const held_name& b) {
    return (a.m_parent & ENTRY_BITS) < (b.m_parent & ENTRY_BITS);
  });
  return true;
}

void record_children::hold(ulong64 parent, ulong64 entry, std::wstring_view name, bool directory, bool in_use) {
  held_name held;
  held.m_parent = parent;
  held.m_entry = entry;
  held.m_from = m_text.size();
  held.m_size = uint32(name.size());
  held.m_directory = directory;
  held.m_in_use = in_use;
  m_text += name;
  m_names.push_back(held);
}

bool record_children::each_child(const folder_place& folder, const child_visitor& take, const name_wanted&,
                                 cmd_params*) {
  const ulong64 entry = folder.m_entry & ENTRY_BITS;
  const auto f = std::lower_bound(m_folders.begin(), m_folders.end(), entry,
                                  [](const folder_record& r, ulong64 e) { return r.m_entry < e; });
  if (f == m_folders.end() || f->m_entry != entry) return false;
  const auto first = std::lower_bound(m_names.begin(), m_names.end(), entry,
                                      [](const held_name& h, ulong64 e) { return (h.m_parent & ENTRY_BITS) < e; });
  bool any = false;
  for (auto it = first; it != m_names.end() && (it->m_parent & ENTRY_BITS) == entry; ++it) {
    if (!parent_names_folder(it->m_parent, entry, f->m_sequence, f->m_in_use) || it->m_entry == entry) continue;
    any = true;
    child_name c;
    c.m_entry = it->m_entry;
    c.m_name = std::wstring_view(m_text).substr(it->m_from, it->m_size);
    c.m_directory = it->m_directory;
    c.m_in_use = it->m_in_use;
    // Every name is handed on: records, unlike an index, may hold one name
    // in a folder more than once (deleted namesakes).
    take(c);
  }
  return any;
}

bool record_children::read_record(ulong64 entry, byte_array& record) {
  bool baad = false;
  return m_ctx.read_record(record, baad, entry) && !baad;
}

bool record_children::has_stream(ulong64 entry, const std::wstring& stream) {
  return entry_has_stream(m_ctx, entry, stream);
}

bool live_and_deleted_children::each_child(const folder_place& folder, const child_visitor& take,
                                           const name_wanted& wanted, cmd_params* sink) {
  // Every child is read: a live namesake found does not end the search for
  // deleted ones.
  const auto all = [&](const child_name& c) {
    take(c);
    return true;
  };
  bool any = false;
  if (folder.m_in_use) any = m_live.each_child(folder, all, wanted, sink);
  return m_deleted.each_child(folder, all, wanted, sink) || any;
}
