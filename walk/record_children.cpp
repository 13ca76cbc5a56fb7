// The children of folders as the records of a $MFT name them (see
// record_children.h).
#include "walk/record_children.h"

#include <algorithm>

#include "ntfs/dir_tree.h"
#include "ntfs/mft_record.h"
#include "util/console_status.h"
#include "walk/engine_options.h"
#include "walk/entry_walk.h"

namespace {

const ulong64 ENTRY_BITS = 0x0000FFFFFFFFFFFFull;
// Status lines of the pass go out every this many records.
const ulong64 PROGRESS_STEP = 37;

}  // namespace

bool record_children::build() {
  m_names.clear();
  m_text.clear();
  m_folders.clear();
  ulong64 count = 0;
  if (!held_record_count(m_ctx, count)) return false;
  byte_array spare;
  for (ulong64 n = 0; n < count; ++n) {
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
    m_ctx.end_record_view();
    mft_entry_info info;
    if (!info.parse(m_ctx, n, false)) continue;
    if (m_ctx.m_progress && n % PROGRESS_STEP == 0)
      print_status("analyzing entry %llu of %llu", (unsigned long long)n, (unsigned long long)count);
    for (const auto& kv : info.m_file_names) {
      const filename_info& fn = kv.second;
      held_name held;
      held.m_parent = fn.parent_ref();
      held.m_entry = n;
      held.m_from = m_text.size();
      held.m_size = uint32(fn.m_wname.size());
      held.m_directory = directory;
      held.m_in_use = in_use;
      m_text += fn.m_wname;
      m_names.push_back(held);
    }
  }
  clear_progress_line(m_ctx);
  std::stable_sort(m_names.begin(), m_names.end(), [](const held_name& a, const held_name& b) {
    return (a.m_parent & ENTRY_BITS) < (b.m_parent & ENTRY_BITS);
  });
  return true;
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
