/*
 * Checks that file_info takes over the fields of a stat record, both when it is given a path and
 * when it is given a ready record, and that its two resets clear different amounts. The expected
 * values come from a stat call made in the test itself, so no inode numbers or times are fixed
 * here. The last test sets the fields of a path_filter by hand and checks that reset brings them
 * back to zero, empty or false.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/support/test_support.h"
#include "util/file_info.h"
#include "util/path_filter.h"

TEST(FileInfo, FillFromPathEqualsStat) {
  std::string dir = nesk_test::make_temp_dir("nesk_fi");
  std::string file = dir + "/f.bin";
  { std::ofstream(file, std::ios::binary) << "12345"; }
  for (const std::string& path : {file, dir}) {
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    file_info fi;
    ASSERT_TRUE(fi.fill_from_path_narrow(path, "note"));
    EXPECT_EQ(fi.m_path, path);
    EXPECT_EQ(fi.m_index_number, static_cast<ulong64>(st.st_ino));
    EXPECT_EQ(fi.m_size, static_cast<ulong64>(st.st_size));
    EXPECT_EQ(fi.m_modified_time, static_cast<ulong64>(st.st_mtime));
    EXPECT_EQ(fi.m_changed_time, static_cast<ulong64>(st.st_ctime));
    EXPECT_EQ(fi.m_accessed_time, static_cast<ulong64>(st.st_atime));
    EXPECT_EQ(fi.m_attributes, static_cast<ulong64>(st.st_mode));
    EXPECT_EQ(fi.m_created_time, 0u);
    EXPECT_EQ(fi.m_time_kind, 8u);
    EXPECT_EQ(fi.m_comment, "note");
    bool is_dir = path == dir;
    EXPECT_EQ(fi.m_is_directory, is_dir);
    // A plain file gets 2; a directory gets 10, which is the same 2 with bit 8 added.
    EXPECT_EQ(fi.m_info_flags, is_dir ? 10u : 2u);
    // a second fill without reset gives the same bits; an empty comment keeps the old one
    ASSERT_TRUE(fi.fill_from_path_narrow(path, ""));
    EXPECT_EQ(fi.m_info_flags, is_dir ? 10u : 2u);
    EXPECT_EQ(fi.m_comment, "note");
    ASSERT_TRUE(fi.fill_from_path_narrow(path, "other"));
    EXPECT_EQ(fi.m_comment, "other");
  }
  file_info missing;
  EXPECT_FALSE(missing.fill_from_path_narrow(dir + "/nothing", ""));
  EXPECT_EQ(missing.m_size, 0u);
}

TEST(FileInfo, FillFromStatusAndBeforeEpoch) {
  std::string dir = nesk_test::make_temp_dir("nesk_fi");
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  file_info fi;
  ASSERT_TRUE(fi.fill_narrow(dir, &st, ""));
  EXPECT_TRUE(fi.m_is_directory);
  EXPECT_EQ(fi.m_info_flags, 10u);
  // A time before the epoch is still accepted: -100 is stored as 2^64 - 100, and the time kind
  // becomes 16 instead of the 8 seen in the test above.
  st.st_mtime = -100;
  ASSERT_TRUE(fi.fill_narrow(dir, &st, "c"));
  EXPECT_EQ(fi.m_time_kind, 16u);
  EXPECT_EQ(fi.m_modified_time, static_cast<ulong64>(-100LL));
  EXPECT_FALSE(fi.fill_narrow("", &st, ""));
  file_info ctor(dir, &st, "x");
  EXPECT_EQ(ctor.m_comment, "x");
}

TEST(FileInfo, NameListsAndReset) {
  file_info fi;
  // Two names against three: lists of unequal length are refused as a whole, so even the path
  // stays empty.
  fi.set_name_lists("p", {"a", "b"}, {"c", "d", "e"});
  EXPECT_FALSE(fi.m_name_lists_set);
  EXPECT_TRUE(fi.m_path.empty());
  fi.set_name_lists("p", {"a", "b"}, {"c", "d"});
  EXPECT_TRUE(fi.m_name_lists_set);
  EXPECT_EQ(fi.m_path, "p");
  fi.m_info_flags = 6;
  // reset_fields leaves the flags and the name list mark standing; the full reset below clears
  // both.
  fi.reset_fields();
  EXPECT_EQ(fi.m_info_flags, 6u);
  EXPECT_TRUE(fi.m_name_lists_set);
  fi.reset();
  EXPECT_EQ(fi.m_info_flags, 0u);
  EXPECT_FALSE(fi.m_name_lists_set);
  EXPECT_TRUE(fi.m_name_list_1.empty());
}

TEST(PathFilter, ResetClearsEverything) {
  path_filter f;
  f.m_path_len = 3;
  f.m_path = L"dir";
  f.m_signature = byte_array{1, 2};
  f.m_signature_offset = 9;
  f.m_name_lead_star = f.m_name_trail_star = f.m_anchored = f.m_any_stream = true;
  f.reset();
  EXPECT_EQ(f.m_path_len, 0u);
  EXPECT_TRUE(f.m_path.empty() && f.m_signature.empty());
  EXPECT_EQ(f.m_signature_offset, 0u);
  EXPECT_FALSE(f.m_name_lead_star || f.m_name_trail_star || f.m_anchored || f.m_any_stream);
}
