/*
 * Counts an entry's distinct long names by sorting keys of parent reference and folded text, then
 * counting what remains once equal neighbours are dropped.
 */
#include "walk/name_count.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

size_t entry_name_count(const mft_entry_info& info, const name_case_fold& fold) {
  size_t long_names = 0;
  for (const auto* names : {&info.m_file_names, &info.m_names_left_out})
    for (const auto& kv : *names)
      if (!kv.second.m_is_dos) ++long_names;
  if (long_names < 2) return long_names;
  // Each name by its folder and its folded text, kept for their room.
  static thread_local std::vector<std::pair<ulong64, std::wstring>> keys;
  // Sized exactly, so the sort sees no keys left by an earlier call on this thread.
  keys.resize(long_names);
  size_t k = 0;
  for (const auto* names : {&info.m_file_names, &info.m_names_left_out}) {
    for (const auto& kv : *names) {
      if (kv.second.m_is_dos) continue;
      keys[k].first = kv.second.parent_ref();
      keys[k].second.assign(kv.second.m_wname);
      for (wchar_t& c : keys[k].second) c = fold.fold(c);
      ++k;
    }
  }
  std::sort(keys.begin(), keys.end());
  // Sorted keys (5, x), (5, x), (7, x) give 2.
  return size_t(std::unique(keys.begin(), keys.end()) - keys.begin());
}
