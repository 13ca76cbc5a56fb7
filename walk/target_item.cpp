#include "walk/target_item.h"

#include <cstring>

void target_item::reset() {
  m_inode = ~0ull;
  m_whole_path = false;
  m_inode_stream = false;
  m_has_stream = false;
  m_partial_flag1 = false;
  m_partial_flag2 = false;
  m_name.clear();
  m_names.clear();
  m_kind = TARGET_UNSET;
  m_path_text.clear();
  m_name_text.clear();
  m_match_text.clear();
  std::memset(m_reserved, 0, sizeof m_reserved);
  m_note.clear();
}
