/*
 * Gathers record numbers in an unsorted list and merges them on demand into parallel arrays sorted
 * by number, which binary search then reads. add() only queues a number, so find(), whole() and
 * item() miss it until finish() has run. Stream names bypass the queue: they go straight into a
 * map, where streams() sees them at once.
 */
#include "walk/inode_targets.h"

#include <algorithm>

void inode_targets::add(ulong64 number, const std::wstring& stream, bool given, uint32 item) {
  m_added.push_back({number, given ? NO_ITEM : item, stream.empty(), given});
  if (stream.empty()) return;
  auto it = m_streams.find(number);
  if (it == m_streams.end()) it = m_streams.emplace(number, target_item(number, std::wstring(), TARGET_INODE)).first;
  target_item& target = it->second;
  target.m_names.insert(stream);
  target.m_has_stream = true;
  target.m_inode_stream = true;
  target.describe();
}

void inode_targets::finish() {
  if (m_added.empty()) return;
  // The numbers held so far go first, so that a number keeps the item that
  // named it first.
  const size_t held = m_numbers.size();
  m_added.resize(m_added.size() + held);
  // Moved from the back because source and destination can overlap; the slots freed at the front
  // take the held numbers.
  std::move_backward(m_added.begin(), m_added.end() - long(held), m_added.end());
  for (size_t i = 0; i < held; ++i) m_added[i] = {m_numbers[i], m_items[i], m_whole[i], m_given[i]};
  // The sort must be stable: among equal numbers the earliest added stays first, and the merge
  // below keeps its item.
  std::stable_sort(m_added.begin(), m_added.end(), [](const added& a, const added& b) { return a.number < b.number; });
  size_t count = 0;
  for (size_t i = 0; i < m_added.size(); ++i) count += i == 0 || m_added[i].number != m_added[i - 1].number;
  m_numbers.clear();
  m_items.clear();
  m_whole.clear();
  m_given.clear();
  m_numbers.reserve(count);
  m_items.reserve(count);
  m_whole.reserve(count);
  m_given.reserve(count);
  for (const added& a : m_added) {
    if (!m_numbers.empty() && m_numbers.back() == a.number) {
      m_whole.back() = m_whole.back() || a.whole;
      m_given.back() = m_given.back() || a.given;
      // Flags add up, but an item only fills a gap: 5 queued with NO_ITEM, then item 2, then item
      // 7 ends with item 2.
      if (m_items.back() == NO_ITEM) m_items.back() = a.item;
      continue;
    }
    m_numbers.push_back(a.number);
    m_items.push_back(a.item);
    m_whole.push_back(a.whole);
    m_given.push_back(a.given);
  }
  m_numbers.shrink_to_fit();
  m_items.shrink_to_fit();
  // Swapping with an empty vector gives the memory back, which clear() need not do.
  std::vector<added>().swap(m_added);
}

void inode_targets::clear() {
  std::vector<added>().swap(m_added);
  std::vector<ulong64>().swap(m_numbers);
  std::vector<uint32>().swap(m_items);
  m_whole.clear();
  m_given.clear();
  m_streams.clear();
}

bool inode_targets::find(ulong64 number, size_t& at) const {
  const auto it = std::lower_bound(m_numbers.begin(), m_numbers.end(), number);
  if (it == m_numbers.end() || *it != number) return false;
  at = size_t(it - m_numbers.begin());
  return true;
}

bool inode_targets::whole(ulong64 number) const {
  size_t at = 0;
  return find(number, at) && m_whole[at];
}

// The pointer leads into the map, so it holds across later add() calls but not past clear().
const target_item* inode_targets::streams(ulong64 number) const {
  const auto it = m_streams.find(number);
  return it == m_streams.end() ? nullptr : &it->second;
}

bool inode_targets::item(ulong64 number, uint32& place) const {
  size_t at = 0;
  return find(number, at) && item_at(at, place);
}
