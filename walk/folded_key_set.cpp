/*
 * Finds the place of the first list item with a given folded text, by linear probing in a table
 * whose size is a power of two. build() folds characters while hashing but find() hashes its key
 * as it comes, so the key must have been folded the same way. Slots hold places and hashes, not
 * text, so find() needs the list given to build().
 */
#include "walk/folded_key_set.h"

namespace {

// FNV-1a over the key's characters.
const uint32 HASH_START = 2166136261u;
uint32 hash_step(uint32 hash, wchar_t c) { return (hash ^ uint32(c)) * 16777619u; }

}  // namespace

void folded_key_set::clear() {
  m_slots.clear();
  m_slots.shrink_to_fit();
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

void folded_key_set::build(const text_list& items, const name_case_fold& fold) {
  clear();
  m_fold = fold;
  if (items.empty()) return;
  // At most half the slots fill, so each probe reaches an empty slot and ends: 8 items get 16
  // slots, 9 items get 32.
  size_t capacity = 16;
  while (capacity < 2 * items.size()) capacity *= 2;
  m_slots.assign(capacity, slot());
  const size_t mask = capacity - 1;
  for (size_t i = 0; i < items.size() && i < NONE; ++i) {
    const std::wstring_view item = items[i];
    const uint32 hash = key_hash_of_item(item);
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      slot& s = m_slots[at];
      if (s.item == NONE) {
        s.item = uint32(i);
        s.hash = hash;
        break;
      }
      // An item of a key taken already: the first one stays.
      if (s.hash == hash && same_keys(items[s.item], item)) break;
    }
  }
}

uint32 folded_key_set::find(const text_list& items, std::wstring_view key) const {
  // With no slots the mask would wrap to all ones and index outside the table.
  if (m_slots.empty()) return NONE;
  uint32 hash = HASH_START;
  for (wchar_t c : key) hash = hash_step(hash, c);
  const size_t mask = m_slots.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const slot& s = m_slots[at];
    if (s.item == NONE) return NONE;
    if (s.hash == hash && s.item < items.size() && item_has_key(items[s.item], key)) return s.item;
  }
}
