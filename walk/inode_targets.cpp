#include "walk/inode_targets.h"

#include <algorithm>

void inode_targets::add(ulong64 number, const std::wstring& stream, bool given, const std::wstring& item) {
  m_added.push_back({number, stream.empty(), given});
  if (!given && !item.empty()) m_items.emplace(number, item);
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
  m_added.reserve(m_added.size() + m_numbers.size());
  for (size_t i = 0; i < m_numbers.size(); ++i) m_added.push_back({m_numbers[i], m_whole[i], m_given[i]});
  std::sort(m_added.begin(), m_added.end(), [](const added& a, const added& b) { return a.number < b.number; });
  m_numbers.clear();
  m_whole.clear();
  m_given.clear();
  for (const added& a : m_added) {
    if (!m_numbers.empty() && m_numbers.back() == a.number) {
      m_whole.back() = m_whole.back() || a.whole;
      m_given.back() = m_given.back() || a.given;
      continue;
    }
    m_numbers.push_back(a.number);
    m_whole.push_back(a.whole);
    m_given.push_back(a.given);
  }
  m_numbers.shrink_to_fit();
  std::vector<added>().swap(m_added);
}

void inode_targets::clear() {
  std::vector<added>().swap(m_added);
  std::vector<ulong64>().swap(m_numbers);
  m_whole.clear();
  m_given.clear();
  m_streams.clear();
  m_items.clear();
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

const target_item* inode_targets::streams(ulong64 number) const {
  const auto it = m_streams.find(number);
  return it == m_streams.end() ? nullptr : &it->second;
}

const std::wstring* inode_targets::item(ulong64 number) const {
  const auto it = m_items.find(number);
  return it == m_items.end() ? nullptr : &it->second;
}
