/*
 * Puts non-default values into a carved record and an inode store entry, then checks what the
 * reset calls undo: the record loses its number, parents and both names but keeps its path, and
 * the entry returns to zeros and empty text.
 */
#include <gtest/gtest.h>

#include "walk/carved_record.h"

TEST(CarvedRecord, Resets) {
  carved_record r;
  r.m_number = 9;
  r.m_parents.insert(5);
  r.m_name = "x";
  r.m_alt_name = "y";
  r.m_path = "kept";
  carved_node_reset(r);
  EXPECT_EQ(r.m_number, 0u);
  EXPECT_TRUE(r.m_parents.empty() && r.m_name.empty() && r.m_alt_name.empty());
  EXPECT_EQ(r.m_path, "kept");
  inode_store_entry ie;
  ie.m_record_number = 3;
  ie.m_text = "t";
  inode_store_entry_init(ie);
  EXPECT_EQ(ie.m_record_number, 0u);
  EXPECT_TRUE(ie.m_text.empty());
  ie.m_index = 9;
  ie.m_flags = 2;
  ie.m_text = "u";
  inode_store_entry_ctor(ie);
  EXPECT_EQ(ie.m_index, 0u);
  EXPECT_EQ(ie.m_flags, 0u);
  EXPECT_TRUE(ie.m_text.empty());
}
