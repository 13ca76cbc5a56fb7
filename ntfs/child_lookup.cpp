// The child lookup of a path step (see child_lookup.h).
#include "ntfs/child_lookup.h"

#include "ntfs/attribute_iter.h"
#include "ntfs/dir_tree.h"
#include "ntfs/ntfs.h"
#include "util/name_case.h"

namespace {

// An NTFS file reference holds the entry number in its low 48 bits and a sequence number in the
// top 16.
const ulong64 ENTRY_MASK = 0xFFFFFFFFFFFFull;

}  // namespace

// Both sides are masked, so a folder may be given as a bare entry or a full reference:
// 0x0003000000000005 matches 5.
bool name_in_folder(ulong64 parent, ulong64 folder) { return (parent & ENTRY_MASK) == (folder & ENTRY_MASK); }

void child_keys_in_folder(const dir_entry_map& names, ulong64 folder, const name_case_fold& fold,
                          std::vector<std::string>& keys) {
  keys.clear();
  for (const auto& kv : names)
    if (name_in_folder(kv.second.m_parent, folder)) keys.push_back(fold_name(fold, kv.second.m_wname));
}

bool record_child_keys(CNtfs& v, ulong64 child, const byte* record, uint32 length, ulong64 folder,
                       const name_case_fold& fold, dir_entry_map& names, std::vector<std::string>& keys) {
  keys.clear();
  if (!record) return false;
  // Names in extension records come through the attribute list.
  for (attribute_iter it(record, length); it.valid(); it.next()) {
    // The first attribute list met decides the result, since the names in this record alone may be
    // incomplete.
    if (it->m_type != ATTR_ATTRIBUTE_LIST) continue;
    if (!v.collect_file_names(names, child, record, length, false, ANY_ENTRY)) return false;
    child_keys_in_folder(names, folder, fold, keys);
    return true;
  }
  bool any = false;
  for (attribute_iter it(record, length); it.valid(); it.next()) {
    const attribute_view& a = it.view();
    file_name_value fn;
    if (!file_name_kept(a, false, ANY_ENTRY, fn)) continue;
    // Set before the folder test, so an entry named only in other folders returns true with no
    // keys.
    any = true;
    // As dir_entry::fill reads it: nothing without the attribute's bytes.
    const bool read = !a.m_bytes.empty();
    // A name without bytes counts as an empty name under entry 0, so it can match only that
    // folder.
    if (name_in_folder(read ? fn.m_parent : 0, folder))
      keys.push_back(fold_name(fold, read ? fn.wide_name() : std::wstring()));
  }
  return any;
}

// Compares directly through fold.same and stops at the first match, building no keys.
bool child_has_name(const dir_entry_map& names, ulong64 folder, const name_case_fold& fold, const std::wstring& step) {
  for (const auto& kv : names)
    if (name_in_folder(kv.second.m_parent, folder) && fold.same(kv.second.m_wname, step)) return true;
  return false;
}
