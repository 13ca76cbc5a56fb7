// The child lookup of a path step (see child_lookup.h).
#include "ntfs/child_lookup.h"

#include "ntfs/dir_tree.h"
#include "util/name_case.h"

namespace {

const ulong64 ENTRY_MASK = 0xFFFFFFFFFFFFull;

}  // namespace

bool name_in_folder(ulong64 parent, ulong64 folder) { return (parent & ENTRY_MASK) == (folder & ENTRY_MASK); }

void child_keys_in_folder(const dir_entry_map& names, ulong64 folder, const name_case_fold& fold,
                          std::vector<std::string>& keys) {
  keys.clear();
  for (const auto& kv : names)
    if (name_in_folder(kv.second.m_parent, folder)) keys.push_back(fold_name(fold, kv.second.m_wname));
}

bool child_has_name(const dir_entry_map& names, ulong64 folder, const name_case_fold& fold, const std::wstring& step) {
  for (const auto& kv : names)
    if (name_in_folder(kv.second.m_parent, folder) && fold.same(kv.second.m_wname, step)) return true;
  return false;
}
