// The record numbers a walk is given: those of "-filter_inode" and the
// entries the paths of "-filter_file" resolve to. The numbers lie in one
// sorted array with two bits each (taken whole; given in the list rather
// than resolved from a path) and the place of the path item that named it,
// a few bytes a number; the streams named of a number are kept beside them,
// for the few numbers that name streams.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "util/jx_types.h"
#include "walk/target_item.h"

class inode_targets {
 public:
  // No item: a number the list named itself.
  static const uint32 NO_ITEM = ~0u;

  // Room for count more numbers before the next finish.
  void reserve(size_t count) { m_added.reserve(m_added.size() + count); }
  // A number taken whole (stream empty) or for one stream of it; given:
  // named by the list itself, else by the item at place item of the
  // "-filter_file" list (the first item naming a number is kept for it).
  // Lookups see it after finish().
  void add(ulong64 number, const std::wstring& stream, bool given, uint32 item = NO_ITEM);
  // Sorts what was added since the last finish in among the numbers.
  void finish();
  void clear();

  bool empty() const { return m_numbers.empty() && m_added.empty(); }
  // The numbers, each once.
  size_t size() const { return m_numbers.size(); }
  ulong64 number_at(size_t i) const { return m_numbers[i]; }
  bool whole_at(size_t i) const { return m_whole[i]; }
  bool given_at(size_t i) const { return m_given[i]; }

  // The place of number among the numbers; false when it is not one.
  bool find(ulong64 number, size_t& at) const;
  bool whole(ulong64 number) const;
  // The streams named of number (m_names, with m_has_stream and
  // m_inode_stream set), or null when it names none.
  const target_item* streams(ulong64 number) const;
  bool any_streams() const { return !m_streams.empty(); }
  // The place of the first item that named number without the list naming
  // it itself; false when none did.
  bool item(ulong64 number, uint32& place) const;
  // The same of the number at i.
  bool item_at(size_t i, uint32& place) const {
    if (m_items[i] == NO_ITEM) return false;
    place = m_items[i];
    return true;
  }

 private:
  struct added {
    ulong64 number;
    uint32 item;
    bool whole, given;
  };
  std::vector<added> m_added;  // since the last finish
  std::vector<ulong64> m_numbers;
  std::vector<uint32> m_items;  // NO_ITEM when none
  std::vector<bool> m_whole, m_given;
  std::map<ulong64, target_item> m_streams;
};
