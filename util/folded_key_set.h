// The items of a list found by their keys, a key being the item's text
// folded as the volume folds names (name_case_fold, the one key of a name,
// whatever the locale): the way name and extension targets, and the names a
// path lookup looks for in a folder, are compared with the names on the
// volume. Open addressing over the keys' first items, two slots of 8 bytes
// an item (and 8 bytes more an item when every item of a key is kept, the
// others chained behind the first); the keys are not stored, each is made
// again from its item when compared. The items are any list of texts with size() and an operator[]
// giving a std::wstring_view (a text_list, a vector of views); they are
// read, never kept, and must be the same list at build and at each search.
#pragma once

#include <string_view>
#include <vector>

#include "util/jx_types.h"
#include "util/name_case.h"

class folded_key_set {
 public:
  static constexpr uint32 NONE = 0xFFFFFFFFu;
  // Of items of one key, the first is kept, or every one.
  enum class keep { first, every };

  // A set built again reuses the room of the one before (clear gives it
  // back).
  template <class Items>
  void build(const Items& items, const name_case_fold& fold, keep which = keep::first) {
    m_slots.clear();
    m_next.clear();
    m_last.clear();
    m_fold = fold;
    if (items.empty()) return;
    size_t capacity = 16;
    while (capacity < 2 * items.size()) capacity *= 2;
    m_slots.assign(capacity, slot());
    // Every item of a key: the later ones chained behind the first, so that
    // a key of many items costs no longer probe than one of one.
    if (which == keep::every) {
      m_next.assign(items.size(), NONE);
      m_last.assign(items.size(), NONE);
    }
    const size_t mask = capacity - 1;
    for (size_t i = 0; i < items.size() && i < NONE; ++i) {
      const std::wstring_view item = items[i];
      const uint32 hash = key_hash_of_item(item);
      for (size_t at = hash & mask;; at = (at + 1) & mask) {
        slot& s = m_slots[at];
        if (s.item == NONE) {
          s.item = uint32(i);
          s.hash = hash;
          if (which == keep::every) m_last[i] = uint32(i);
          break;
        }
        if (s.hash == hash && same_keys(items[s.item], item)) {
          if (which == keep::every) {
            m_next[m_last[s.item]] = uint32(i);
            m_last[s.item] = uint32(i);
          }
          break;
        }
      }
    }
  }
  void clear();
  bool empty() const { return m_slots.empty(); }

  // The first item of items whose key is key, a text folded already; NONE
  // when there is none.
  template <class Items>
  uint32 find(const Items& items, std::wstring_view key) const {
    uint32 found = NONE;
    each(items, key, [&](uint32 item) {
      found = item;
      return false;
    });
    return found;
  }
  // The first item of items whose key is text's, text as it is (folded
  // here, a character at a time, with no copy made); NONE when none.
  template <class Items>
  uint32 find_folding(const Items& items, std::wstring_view text) const {
    uint32 found = NONE;
    each_of_key(items, text, true, [&](uint32 item) {
      found = item;
      return false;
    });
    return found;
  }
  // Each item whose key is key (a text folded already) handed to
  // visit(item), in the order they were added, until visit returns false.
  template <class Items, class Visit>
  void each(const Items& items, std::wstring_view key, Visit visit) const {
    each_of_key(items, key, false, visit);
  }
  // each, of the key of text as it is (folded here, with no copy made).
  template <class Items, class Visit>
  void each_folding(const Items& items, std::wstring_view text, Visit visit) const {
    each_of_key(items, text, true, visit);
  }

 private:
  // each, of key folded already or of a text folded here.
  template <class Items, class Visit>
  void each_of_key(const Items& items, std::wstring_view key, bool fold_key, Visit visit) const {
    if (m_slots.empty()) return;
    const uint32 hash = fold_key ? key_hash_of_item(key) : key_hash(key);
    const size_t mask = m_slots.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      const slot& s = m_slots[at];
      if (s.item == NONE) return;
      if (s.hash != hash || s.item >= items.size()) continue;
      if (fold_key ? !same_keys(items[s.item], key) : !item_has_key(items[s.item], key)) continue;
      for (uint32 item = s.item; item != NONE && visit(item);) item = m_next.empty() ? NONE : m_next[item];
      return;
    }
  }

  struct slot {
    uint32 item = NONE;
    uint32 hash = 0;
  };
  // The keys' hash: FNV-1a over their characters. Written here, as the
  // comparisons below, so that a search compiles into one loop.
  static constexpr uint32 HASH_START = 2166136261u;
  static uint32 hash_step(uint32 hash, wchar_t c) { return (hash ^ uint32(c)) * 16777619u; }
  static uint32 key_hash(std::wstring_view key) {
    uint32 hash = HASH_START;
    for (wchar_t c : key) hash = hash_step(hash, c);
    return hash;
  }
  uint32 key_hash_of_item(std::wstring_view item) const {
    uint32 hash = HASH_START;
    for (wchar_t c : item) hash = hash_step(hash, m_fold.fold(c));
    return hash;
  }
  bool item_has_key(std::wstring_view item, std::wstring_view key) const {
    if (item.size() != key.size()) return false;
    for (size_t i = 0; i < item.size(); ++i)
      if (m_fold.fold(item[i]) != key[i]) return false;
    return true;
  }
  bool same_keys(std::wstring_view a, std::wstring_view b) const {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (m_fold.fold(a[i]) != m_fold.fold(b[i])) return false;
    return true;
  }

  name_case_fold m_fold;
  std::vector<slot> m_slots;
  // With every item kept: the next item of an item's key, and the last of
  // a key's first item (NONE for none).
  std::vector<uint32> m_next, m_last;
};
