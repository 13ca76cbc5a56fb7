// Many needles looked for in one text at once: an automaton over code
// points built from all of them, so a text is read once whatever the number
// of needles (each place a needle ends is reported as it is passed).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "util/jx_types.h"

class substring_finder {
 public:
  // A needle and the number it is reported by; an empty needle is not
  // taken (it would be found everywhere: callers decide that for
  // themselves).
  void add(const std::wstring& needle, uint32 id);
  // Makes the automaton of the needles added; add() starts a new one.
  void build();
  bool empty() const { return m_nodes.size() <= 1; }

  // Calls found(id) for each needle in text, once for every place it ends
  // (so a needle found twice is reported twice).
  template <class Found>
  void each_found(const std::wstring& text, Found found) const {
    if (empty()) return;
    uint32 state = 0;
    for (const wchar_t c : text) {
      state = next(state, c);
      for (uint32 at = m_nodes[state].ids_count ? state : m_nodes[state].output; at != NONE; at = m_nodes[at].output) {
        const node& n = m_nodes[at];
        for (uint32 i = 0; i < n.ids_count; ++i) found(m_ids[n.ids_first + i]);
      }
    }
  }

 private:
  static constexpr uint32 NONE = 0xFFFFFFFFu;
  static constexpr uint32 ROOT_DIRECT = 128;  // the root's moves on these are a table

  struct edge {
    wchar_t c;
    uint32 to;
  };
  struct node {
    uint32 edges_first = 0, edges_count = 0;
    uint32 fail = 0;
    uint32 output = NONE;  // the longest proper suffix state that ends needles
    uint32 ids_first = 0, ids_count = 0;
  };

  uint32 child(uint32 state, wchar_t c) const;
  uint32 next(uint32 state, wchar_t c) const;

  // While needles are added: the trie, each node's moves unsorted.
  struct pending_node {
    std::vector<edge> edges;
    std::vector<uint32> ids;
  };
  std::vector<pending_node> m_pending;

  std::vector<node> m_nodes;
  std::vector<edge> m_edges;  // each node's moves, sorted by character
  std::vector<uint32> m_ids;
  uint32 m_root_direct[ROOT_DIRECT] = {};
};
