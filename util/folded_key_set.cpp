/*
 * Empties the set and asks its vectors to release their capacity.
 */
#include "util/folded_key_set.h"

void folded_key_set::clear() {
  for (std::vector<uint32>* v : {&m_next, &m_last}) {
    v->clear();
    v->shrink_to_fit();
  }
  m_slots.clear();
  m_slots.shrink_to_fit();
}
