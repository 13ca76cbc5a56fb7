// The items of a text list found by their keys, a key being the item's
// text folded as the volume folds names (name_case_fold, the one key of a
// name, whatever the locale): the way name and extension targets are
// compared with the names on the volume. Open
// addressing over the items' places, two slots of 8 bytes an item; the keys
// are not stored, each is made again from its item when compared.
#pragma once

#include <string_view>
#include <vector>

#include "util/jx_types.h"
#include "util/name_case.h"
#include "util/text_list.h"

class folded_key_set {
 public:
  static constexpr uint32 NONE = 0xFFFFFFFFu;

  // Every item of items by its key, folded by fold; of items of one key
  // the first is kept.
  void build(const text_list& items, const name_case_fold& fold);
  void clear();
  bool empty() const { return m_slots.empty(); }

  // The first item of items (those the set was built from) whose key is
  // key, a text folded already; NONE when there is none.
  uint32 find(const text_list& items, std::wstring_view key) const;

 private:
  struct slot {
    uint32 item = NONE;
    uint32 hash = 0;
  };
  uint32 key_hash_of_item(std::wstring_view item) const;
  bool item_has_key(std::wstring_view item, std::wstring_view key) const;
  bool same_keys(std::wstring_view a, std::wstring_view b) const;

  name_case_fold m_fold;
  std::vector<slot> m_slots;
};
