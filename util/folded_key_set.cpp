#include "util/folded_key_set.h"

namespace {

// FNV-1a over the key's characters.
const uint32 HASH_START = 2166136261u;
uint32 hash_step(uint32 hash, wchar_t c) { return (hash ^ uint32(c)) * 16777619u; }

}  // namespace

void folded_key_set::clear() {
  for (std::vector<uint32>* v : {&m_next, &m_last}) {
    v->clear();
    v->shrink_to_fit();
  }
  m_slots.clear();
  m_slots.shrink_to_fit();
}

uint32 folded_key_set::key_hash(std::wstring_view key) {
  uint32 hash = HASH_START;
  for (wchar_t c : key) hash = hash_step(hash, c);
  return hash;
}

uint32 folded_key_set::key_hash_of_item(std::wstring_view item) const {
  uint32 hash = HASH_START;
  for (wchar_t c : item) hash = hash_step(hash, m_fold.fold(c));
  return hash;
}

bool folded_key_set::item_has_key(std::wstring_view item, std::wstring_view key) const {
  if (item.size() != key.size()) return false;
  for (size_t i = 0; i < item.size(); ++i)
    if (m_fold.fold(item[i]) != key[i]) return false;
  return true;
}

bool folded_key_set::same_keys(std::wstring_view a, std::wstring_view b) const {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (m_fold.fold(a[i]) != m_fold.fold(b[i])) return false;
  return true;
}
