#include "walk/substring_finder.h"

#include <algorithm>
#include <deque>

namespace {

bool edge_before(wchar_t c, wchar_t d) { return c < d; }

}  // namespace

void substring_finder::add(const std::wstring& needle, uint32 id) {
  if (needle.empty()) return;
  if (m_pending.empty()) m_pending.emplace_back();
  uint32 state = 0;
  for (const wchar_t c : needle) {
    uint32 to = NONE;
    for (const edge& e : m_pending[state].edges)
      if (e.c == c) {
        to = e.to;
        break;
      }
    if (to == NONE) {
      to = uint32(m_pending.size());
      m_pending[state].edges.push_back({c, to});
      m_pending.emplace_back();
    }
    state = to;
  }
  m_pending[state].ids.push_back(id);
}

uint32 substring_finder::child(uint32 state, wchar_t c) const {
  if (state == 0 && c >= 0 && uint32(c) < ROOT_DIRECT) return m_root_direct[c];
  const node& n = m_nodes[state];
  const edge* first = m_edges.data() + n.edges_first;
  const edge* last = first + n.edges_count;
  const edge* at = std::lower_bound(first, last, c, [](const edge& e, wchar_t d) { return edge_before(e.c, d); });
  return at != last && at->c == c ? at->to : NONE;
}

uint32 substring_finder::next(uint32 state, wchar_t c) const {
  for (;;) {
    const uint32 to = child(state, c);
    if (to != NONE) return to;
    if (state == 0) return 0;
    state = m_nodes[state].fail;
  }
}

void substring_finder::build() {
  m_nodes.clear();
  m_edges.clear();
  m_ids.clear();
  std::fill(std::begin(m_root_direct), std::end(m_root_direct), NONE);
  if (m_pending.empty()) m_pending.emplace_back();
  m_nodes.resize(m_pending.size());
  for (size_t i = 0; i < m_pending.size(); ++i) {
    pending_node& p = m_pending[i];
    std::sort(p.edges.begin(), p.edges.end(), [](const edge& a, const edge& b) { return edge_before(a.c, b.c); });
    node& n = m_nodes[i];
    n.edges_first = uint32(m_edges.size());
    n.edges_count = uint32(p.edges.size());
    m_edges.insert(m_edges.end(), p.edges.begin(), p.edges.end());
    n.ids_first = uint32(m_ids.size());
    n.ids_count = uint32(p.ids.size());
    m_ids.insert(m_ids.end(), p.ids.begin(), p.ids.end());
  }
  for (const edge& e : m_pending[0].edges)
    if (e.c >= 0 && uint32(e.c) < ROOT_DIRECT) m_root_direct[e.c] = e.to;
  for (uint32& to : m_root_direct)
    if (to == NONE) to = 0;
  m_pending.clear();
  m_pending.shrink_to_fit();

  // Breadth first: each state's failure is the longest proper suffix of its
  // text that is a state too, found from its parent's.
  std::deque<uint32> queue;
  for (uint32 i = 0; i < m_nodes[0].edges_count; ++i) {
    const uint32 to = m_edges[m_nodes[0].edges_first + i].to;
    m_nodes[to].fail = 0;
    queue.push_back(to);
  }
  while (!queue.empty()) {
    const uint32 state = queue.front();
    queue.pop_front();
    const node n = m_nodes[state];
    for (uint32 i = 0; i < n.edges_count; ++i) {
      const edge e = m_edges[n.edges_first + i];
      const uint32 fail = next(n.fail, e.c);
      m_nodes[e.to].fail = fail;
      m_nodes[e.to].output = m_nodes[fail].ids_count ? fail : m_nodes[fail].output;
      queue.push_back(e.to);
    }
  }
}
