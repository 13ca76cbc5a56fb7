// Many needles looked for in one text at once: an automaton over code
// points built from all of them, so a text is read once whatever the number
// of needles (each place a needle ends is reported as it is passed).
// A list may hold a hundred thousand needles: they are kept in one text
// until the automaton is built, and the automaton is laid out in a few
// arrays sized exactly from them (a state costs 16 bytes and its move 8).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "util/jx_types.h"

class substring_finder {
 public:
  // Room for needles needles of total_length characters in all, so that
  // adding them grows nothing.
  void reserve(size_t needles, size_t total_length);
  // A needle and the number it is reported by; an empty needle is not
  // taken (it would be found everywhere: callers decide that for
  // themselves). The text is copied: it need not outlive the call.
  void add(const std::wstring& needle, uint32 id) { add(needle.data(), needle.size(), id); }
  void add(const wchar_t* needle, size_t length, uint32 id);
  // Makes the automaton of the needles added; add() starts a new one.
  void build();
  bool empty() const { return m_nodes.size() <= 2; }

  // Calls found(id) for each needle in text, once for every place it ends
  // (so a needle found twice is reported twice).
  template <class Found>
  void each_found(const std::wstring& text, Found found) const {
    if (empty()) return;
    uint32 state = 0;
    for (const wchar_t c : text) {
      state = next(state, c);
      for (uint32 at = ends_needles(state) ? state : m_nodes[state].output; at != NONE; at = m_nodes[at].output)
        for (uint32 i = m_nodes[at].ids_first; i < m_nodes[at + 1].ids_first; ++i) found(m_ids[i]);
    }
  }

 private:
  static constexpr uint32 NONE = 0xFFFFFFFFu;
  static constexpr uint32 ROOT_DIRECT = 128;  // the root's moves on these are a table

  struct edge {
    wchar_t c;
    uint32 to;
  };
  // The states in breadth-first order, one more at the end: a state's moves
  // and needles run up to the next one's.
  struct node {
    uint32 edges_first = 0;
    uint32 fail = 0;
    uint32 output = NONE;  // the longest proper suffix state that ends needles
    uint32 ids_first = 0;
  };

  bool ends_needles(uint32 state) const { return m_nodes[state].ids_first != m_nodes[state + 1].ids_first; }
  uint32 child(uint32 state, wchar_t c) const;
  uint32 next(uint32 state, wchar_t c) const;
  void build_trie();
  void link_failures();

  // While needles are added: their texts one after another, and where each
  // lies with its number.
  struct pending_needle {
    size_t from;
    uint32 length, id;
  };
  std::wstring m_pending_text;
  std::vector<pending_needle> m_pending;

  std::vector<node> m_nodes;
  std::vector<edge> m_edges;  // each state's moves, sorted by character
  std::vector<uint32> m_ids;
  uint32 m_root_direct[ROOT_DIRECT] = {};
};
