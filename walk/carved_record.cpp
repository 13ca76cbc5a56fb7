#include "walk/carved_record.h"

void carved_node_reset(carved_node& node) {
  node.m_number = 0;
  node.m_sequence = 0;
  node.m_parents.clear();
  node.m_name.clear();
  node.m_wname.clear();
  node.m_is_dir = false;
  node.m_flags = 0;
  node.m_children.clear();
  node.m_alt_name.clear();
}

void inode_store_entry_init(inode_store_entry& entry) {
  entry.m_record_number = entry.m_reference = entry.m_disk_offset = 0;
  entry.m_parent_reference = entry.m_index = 0;
  entry.m_flags = entry.m_reserved = 0;
  entry.m_text.clear();
}
