#include "walk/substring_finder.h"

#include <algorithm>

namespace {

bool edge_before(wchar_t c, wchar_t d) { return c < d; }

}  // namespace

void substring_finder::reserve(size_t needles, size_t total_length) {
  m_pending.reserve(m_pending.size() + needles);
  m_pending_text.reserve(m_pending_text.size() + total_length);
}

void substring_finder::add(const wchar_t* needle, size_t length, uint32 id) {
  if (length == 0) return;
  m_pending.push_back({m_pending_text.size(), uint32(length), id});
  m_pending_text.append(needle, length);
}

uint32 substring_finder::child(uint32 state, wchar_t c) const {
  if (state == 0 && c >= 0 && uint32(c) < ROOT_DIRECT) return m_root_direct[c];
  const edge* first = m_edges.data() + m_nodes[state].edges_first;
  const edge* last = m_edges.data() + m_nodes[state + 1].edges_first;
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
  // The needles in the order of their texts (a needle before those it
  // begins; equal ones in the order added, as their texts lie), so each
  // state's needles are a run of them and the trie's size is known before
  // it is made.
  const wchar_t* text = m_pending_text.data();
  const auto before = [text](const pending_needle& x, const pending_needle& y) {
    const size_t shorter = std::min(x.length, y.length);
    const auto differ = std::mismatch(text + x.from, text + x.from + shorter, text + y.from);
    if (differ.first != text + x.from + shorter) return edge_before(*differ.first, *differ.second);
    return x.length != y.length ? x.length < y.length : x.from < y.from;
  };
  // Lists often come sorted already.
  if (!std::is_sorted(m_pending.begin(), m_pending.end(), before))
    std::sort(m_pending.begin(), m_pending.end(), before);
  build_trie();
  m_pending.clear();
  m_pending.shrink_to_fit();
  m_pending_text.clear();
  m_pending_text.shrink_to_fit();
  link_failures();
}

void substring_finder::build_trie() {
  const wchar_t* text = m_pending_text.data();
  const std::vector<pending_needle>& order = m_pending;
  // One state for the root and one for each character of a needle past
  // what it shares with the needle before it.
  size_t states = 1;
  for (size_t k = 0; k < order.size(); ++k) {
    const pending_needle& n = order[k];
    size_t shared = 0;
    if (k > 0) {
      const pending_needle& p = order[k - 1];
      const size_t most = std::min(n.length, p.length);
      while (shared < most && text[n.from + shared] == text[p.from + shared]) ++shared;
    }
    states += n.length - shared;
  }
  m_nodes.assign(states + 1, node());
  m_edges.clear();
  m_edges.reserve(states - 1);
  m_ids.clear();
  m_ids.reserve(order.size());

  // Breadth first: a state of depth d stands for the needles (a run of
  // order, kept in its fail and output until the failures are linked)
  // sharing its d characters; its children split them by the next one.
  m_nodes[0].fail = 0;
  m_nodes[0].output = uint32(order.size());
  uint32 made = 1, depth = 0, depth_end = 1;
  for (uint32 state = 0; state < states; ++state) {
    if (state == depth_end) {
      ++depth;
      depth_end = made;
    }
    node& n = m_nodes[state];
    const uint32 last = n.output;
    uint32 k = n.fail;
    n.edges_first = uint32(m_edges.size());
    n.ids_first = uint32(m_ids.size());
    for (; k < last && order[k].length == depth; ++k) m_ids.push_back(order[k].id);
    while (k < last) {
      const wchar_t c = text[order[k].from + depth];
      uint32 end = k + 1;
      while (end < last && text[order[end].from + depth] == c) ++end;
      m_nodes[made].fail = k;
      m_nodes[made].output = end;
      m_edges.push_back({c, made++});
      k = end;
    }
  }
  m_nodes[states].edges_first = uint32(m_edges.size());
  m_nodes[states].ids_first = uint32(m_ids.size());
  m_nodes[states].output = NONE;

  std::fill(std::begin(m_root_direct), std::end(m_root_direct), 0);
  for (uint32 i = m_nodes[0].edges_first; i < m_nodes[1].edges_first; ++i)
    if (m_edges[i].c >= 0 && uint32(m_edges[i].c) < ROOT_DIRECT) m_root_direct[m_edges[i].c] = m_edges[i].to;
}

void substring_finder::link_failures() {
  // Each state's failure is the longest proper suffix of its text that is
  // a state too, found from its parent's; in breadth-first order a parent
  // and every shorter state come first.
  const uint32 states = uint32(m_nodes.size() - 1);
  m_nodes[0].fail = 0;
  m_nodes[0].output = NONE;
  for (uint32 state = 0; state < states; ++state) {
    const uint32 fail = m_nodes[state].fail;
    for (uint32 i = m_nodes[state].edges_first; i < m_nodes[state + 1].edges_first; ++i) {
      const edge e = m_edges[i];
      const uint32 to_fail = state == 0 ? 0 : next(fail, e.c);
      m_nodes[e.to].fail = to_fail;
      m_nodes[e.to].output = ends_needles(to_fail) ? to_fail : m_nodes[to_fail].output;
    }
  }
}
