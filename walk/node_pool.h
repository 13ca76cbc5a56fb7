// node_pool: the nodes of a map kept from one entry to the next. An entry's
// reset hands its nodes back and the parser takes them again, values and
// their buffers included, so a walk allocates only while its entries grow.
// A pool keeps at most NODE_POOL_MAX nodes; more are freed.
#pragma once

#include <cstddef>
#include <iterator>
#include <tuple>
#include <utility>
#include <vector>

const size_t NODE_POOL_MAX = 64;

template <typename Map>
class node_pool {
 public:
  using node = typename Map::node_type;

  // Kept nodes are no part of a value: a copy starts with none.
  node_pool() = default;
  node_pool(const node_pool&) {}
  node_pool(node_pool&&) = default;
  node_pool& operator=(const node_pool&) { return *this; }
  node_pool& operator=(node_pool&&) = default;

  // Moves every node of map into the pool; map ends empty. The last node
  // goes in first, so that take hands the nodes out in the map's order: an
  // entry made like the last one gets each node back for the same kind of
  // value, whose texts and buffers then mostly fit as they are.
  void keep_all(Map& map) {
    while (!map.empty()) {
      if (m_spare.size() >= NODE_POOL_MAX) {
        map.clear();
        return;
      }
      m_spare.push_back(map.extract(std::prev(map.end())));
    }
  }

  // A kept node (its value as the last entry left it) or a new one with a
  // default value; false only when no node could be had.
  bool take(node& out) {
    if (!m_spare.empty()) {
      out = std::move(m_spare.back());
      m_spare.pop_back();
      return true;
    }
    Map one;
    one.emplace(std::piecewise_construct, std::forward_as_tuple(), std::forward_as_tuple());
    out = one.extract(one.begin());
    return !out.empty();
  }

  // Keeps n (when it holds a node and there is room).
  void give(node& n) {
    if (!n.empty() && m_spare.size() < NODE_POOL_MAX) m_spare.push_back(std::move(n));
    n = node();
  }

 private:
  std::vector<node> m_spare;
};

// Inserts n under key as emplace would: nothing when key is there already,
// and then n is left holding its node. True when inserted.
template <typename Map, typename Key>
bool insert_node(Map& map, Key&& key, typename Map::node_type& n) {
  n.key() = std::forward<Key>(key);
  auto done = map.insert(std::move(n));
  if (done.inserted) return true;
  n = std::move(done.node);
  return false;
}
