// Path texts of carved directories from their parent references.
#include <cstdio>

#include "ntfs/name_folder.h"
#include "walk/carved_record.h"

namespace {

const ulong64 NUMBER_MASK = 0xFFFFFFFFFFFFull;
const ulong64 ROOT_NUMBER = 5;

std::string unknown_text(ulong64 number) {
  char buf[40];
  snprintf(buf, sizeof buf, "[unk_inode_0x%08llx]", (unsigned long long)number);
  return buf;
}

struct chain_element {
  std::string text;
  ulong64 index;  // store index, or ~0 for an element that is not a store directory
  bool known;     // a named directory or the root / a built path
};

}  // namespace

bool build_carved_paths(_inode_collection& store) {
  if (store.m_dirs.empty()) return false;
  const ulong64 none = ~0ull;
  std::vector<chain_element> chain;
  std::set<ulong64> seen;
  for (const auto& dir : store.m_dirs) {
    if (dir.second >= store.m_records.size()) continue;
    carved_record& self = store.m_records[dir.second];
    if (dir.first == ROOT_NUMBER) {
      self.m_path = "[root]/";
      self.m_is_dir = self.m_path_rooted = self.m_path_known = true;
      continue;
    }
    if (self.m_path_known) continue;
    chain.clear();
    seen.clear();
    chain.push_back({self.m_name, dir.second, !self.m_name.empty()});
    seen.insert(dir.first);
    bool resolved = false;
    const carved_record* cur = &self;
    while (true) {
      if (cur->m_parents.empty()) break;
      const ulong64 reference = *cur->m_parents.begin();
      const ulong64 p = reference & NUMBER_MASK;
      if (p == ROOT_NUMBER) {
        chain.push_back({"[root]", none, true});
        resolved = true;
        break;
      }
      // The folder the name lies in by the one rule: a stored folder of that
      // entry whose record has moved on from the reference is not it.
      auto it = store.m_dirs.find(p);
      if (it == store.m_dirs.end() || it->second >= store.m_records.size() ||
          !parent_names_folder(reference, p, store.m_records[it->second].m_sequence,
                               (store.m_records[it->second].m_flags & 0x0001) != 0)) {
        chain.push_back({unknown_text(p), none, false});
        break;
      }
      if (!seen.insert(p).second) break;
      const carved_record& parent = store.m_records[it->second];
      if (parent.m_path_known) {
        chain.push_back({parent.m_path, none, parent.m_path_rooted});
        resolved = true;
        break;
      }
      chain.push_back({parent.m_name, it->second, !parent.m_name.empty()});
      cur = &parent;
    }
    // Assemble from the far end back to the directory.
    std::string text;
    bool all_known = true;
    for (size_t i = chain.size(); i-- > 0;) {
      chain_element& e = chain[i];
      std::string piece = e.text;
      if (piece.empty() && e.index != none) piece = unknown_text(store.m_records[e.index].m_number);
      text += piece;
      if (text.empty() || text.back() != '\\') text += '\\';
      all_known = all_known && e.known;
      if (e.index == none) continue;
      carved_record& r = store.m_records[e.index];
      if (r.m_path_known) continue;
      r.m_path = text;
      r.m_path_known = true;
      r.m_path_rooted = resolved && all_known;
    }
  }
  return true;
}
