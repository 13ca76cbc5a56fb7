// The record numbers a walk is given: those of "-filter_inode" and the
// entries the paths of "-filter_file" resolve to. The numbers lie in one
// sorted array with two bits each (taken whole; given in the list rather
// than resolved from a path), a few bytes a number; the streams named of a
// number are kept beside them, for the few numbers that name streams.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "util/jx_types.h"
#include "walk/target_item.h"

class inode_targets {
 public:
  // A number taken whole (stream empty) or for one stream of it; given:
  // named by the list itself, else by item (a "-filter_file" path as its
  // list gave it; the first item naming a number is kept for it, an empty
  // one is none). Lookups see it after finish().
  void add(ulong64 number, const std::wstring& stream, bool given, const std::wstring& item = std::wstring());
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
  // The first item that named number without the list naming it itself;
  // null when none did.
  const std::wstring* item(ulong64 number) const;

 private:
  struct added {
    ulong64 number;
    bool whole, given;
  };
  std::vector<added> m_added;  // since the last finish
  std::vector<ulong64> m_numbers;
  std::vector<bool> m_whole, m_given;
  std::map<ulong64, target_item> m_streams;
  std::map<ulong64, std::wstring> m_items;
};
