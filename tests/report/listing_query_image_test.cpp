// Directories below a directory on feature.img, and the engine's folder
// filters, against fls.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "report/listing_query.h"
#include "tests/support/console_capture.h"
#include "tests/support/test_support.h"
#include "walk/engine_options.h"
#include "walk/entry_walk.h"
#include "walk/mft_entries_ctx.h"

namespace {

using nesk_test::image_path;

// Directory entry number to path ("a/b") as fls -r -p -D lists them.
std::map<ulong64, std::string> fls_directories(const std::string& image) {
  std::string out;
  std::map<ulong64, std::string> dirs;
  if (nesk_test::run_oracle_cached({"fls", "-r", "-p", "-D", image}, out) != 0) return dirs;
  for (const std::string& line : nesk_test::split_lines(out)) {
    const size_t tab = line.find('\t');
    if (line.compare(0, 4, "d/d ") != 0 || tab == std::string::npos || line.find(':', tab) != std::string::npos)
      continue;
    const std::string path = line.substr(tab + 1);
    if (line.find("-144-") == std::string::npos) continue;
    dirs[std::stoull(line.substr(4))] = path;
  }
  return dirs;
}

// The folders of fls at most depth levels below top (depth 0: top only).
std::set<ulong64> below(const std::map<ulong64, std::string>& dirs, const std::string& top, size_t depth) {
  std::set<ulong64> out;
  for (const auto& d : dirs) {
    if (d.second != top && d.second.compare(0, top.size() + 1, top + "/") != 0) continue;
    const size_t levels = size_t(std::count(d.second.begin() + top.size(), d.second.end(), '/'));
    if (levels <= depth) out.insert(d.first);
  }
  return out;
}

// The folders whose own entries the item selects: the folder inodes it
// resolves to, and the folders of dirs that the climb of the walk places
// under one of its folder targets.
std::set<ulong64> dir_filter(const std::string& item, const std::map<ulong64, std::string>& dirs,
                             std::vector<std::wstring>* rewritten = nullptr) {
  mft_entries_ctx ctx;
  std::vector<std::wstring> words = {L"-image", utf8_to_wide(image_path("feature.img")), L"-filter_dir",
                                     utf8_to_wide(item)};
  std::wstring text;
  if (ctx.parse_options(text, words) != 0 || !ctx.open_source()) return {};
  std::set<ulong64> out;
  for (const auto& t : ctx.m_filter_dir_inodes) {
    EXPECT_TRUE(t.second.m_whole_path);
    out.insert(t.first);
  }
  std::map<ulong64, carved_node> cache;
  parent_climb climb;
  for (const auto& d : dirs) {
    climb_parent_reference(climb, d.first, ctx, cache);
    if (any_folder_target_holds(ctx.m_folder_targets, climb, ctx.m_name_fold)) out.insert(d.first);
  }
  if (rewritten) *rewritten = ctx.m_filter_dir;
  return out;
}

TEST(DirectoryFilters, DepthsAgainstFls) {
  const auto dirs = fls_directories(image_path("feature.img"));
  ASSERT_FALSE(dirs.empty());
  struct row {
    std::string item, top;
    size_t depth;
  } rows[] = {{"\\Users", "Users", 0},    {"\\Users*", "Users", 1}, {"\\users*2", "Users", 2},
              {"\\Users*?", "Users", 99}, {"\\deep*3", "deep", 3},  {"\\deep*?", "deep", 99}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.item);
    EXPECT_EQ(below(dirs, r.top, r.depth), dir_filter(r.item, dirs));
  }
  std::vector<std::wstring> rewritten;
  dir_filter("\\Users*2", dirs, &rewritten);
  EXPECT_EQ(std::vector<std::wstring>{L"\\Users\\*2"}, rewritten);
  // An item that does not resolve stays as it is and adds nothing.
  EXPECT_TRUE(dir_filter("\\nowhere*", dirs).empty());
}

TEST(DirectoryFilters, FileWithStream) {
  mft_entries_ctx ctx;
  std::vector<std::wstring> words = {L"-image", utf8_to_wide(image_path("feature.img")), L"-filter_file",
                                     L"\\ads\\host.txt:big|\\Users\\bob\\notes.txt|\\missing.txt"};
  std::wstring text;
  ASSERT_EQ(0, ctx.parse_options(text, words));
  ASSERT_TRUE(ctx.open_source());
  ASSERT_EQ(2u, ctx.m_filter_inodes.size());
  const target_item* host = ctx.m_filter_inodes.streams(118);
  ASSERT_NE(nullptr, host);
  EXPECT_TRUE(host->m_inode_stream);
  EXPECT_FALSE(ctx.m_filter_inodes.whole(118));
  EXPECT_EQ(std::set<std::wstring>{L"big"}, host->m_names);
  EXPECT_TRUE(ctx.m_filter_inodes.whole(69));
}

TEST(ResolvePathEntries, PathsAndLevels) {
  CNtfs* volume = nullptr;
  ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(image_path("feature.img")), 0, volume));
  std::unique_ptr<CNtfs> owned(volume);
  std::map<ulong64, dir_record_entry> found;
  ASSERT_TRUE(resolve_path_entries(found, 64, 0, volume, L"[root]"));
  std::map<ulong64, std::wstring> paths;
  for (const auto& f : found) {
    EXPECT_EQ(f.first, f.second.m_entry);
    EXPECT_FALSE(f.second.m_record.empty());
    paths[f.first] = f.second.m_path;
  }
  EXPECT_EQ((std::map<ulong64, std::wstring>{
                {64, L"[root]\\Users\\"}, {65, L"[root]\\Users\\alice\\"}, {67, L"[root]\\Users\\bob\\"}}),
            paths);
  EXPECT_FALSE(resolve_path_entries(found, 68, 0, volume, L""));  // a file
  EXPECT_TRUE(found.empty());
  EXPECT_FALSE(resolve_path_entries(found, 64, 0, nullptr, L""));
}

// A folder whose index leads back to its parent: every folder once, with
// the path it was first reached by.
TEST(ResolvePathEntries, FolderCycleVisitedOnce) {
  const std::string dir = nesk_test::make_temp_dir("cycle");
  const std::string copy = dir + "/cycle.img";
  std::filesystem::copy_file(image_path("feature.img"), copy);
  {
    CNtfs* volume = nullptr;
    ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(copy), 0, volume));
    std::unique_ptr<CNtfs> owned(volume);
    byte_array record;
    ulong64 position = 0;
    ASSERT_TRUE(volume->read_file_record(67, record, position));
    // bob's index entry of notes.txt now names Users (64, sequence 1).
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<char> raw(record.size());
    f.seekg(std::streamoff(position));
    f.read(raw.data(), std::streamsize(raw.size()));
    const char name[] = {'n', 0, 'o', 0, 't', 0, 'e', 0, 's', 0, '.', 0, 't', 0, 'x', 0, 't', 0};
    const auto at = std::search(raw.begin(), raw.end(), name, name + sizeof name);
    ASSERT_NE(raw.end(), at);
    size_t found_at = size_t(at - raw.begin());
    // The record's only "notes.txt" is its index entry's key, 82 bytes past
    // the entry's start.
    ASSERT_GE(found_at, 82u);
    const size_t entry = found_at - 82;
    ASSERT_LT(entry % 512, 504u);  // clear of a sector's fix-up bytes
    char reference[8] = {64, 0, 0, 0, 0, 0, 1, 0};
    f.seekp(std::streamoff(position + entry));
    f.write(reference, 8);
  }
  CNtfs* volume = nullptr;
  ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(copy), 0, volume));
  std::unique_ptr<CNtfs> owned(volume);
  std::map<ulong64, dir_record_entry> found;
  ASSERT_TRUE(resolve_path_entries(found, 64, 98, volume, L"[root]"));
  std::map<ulong64, std::wstring> paths;
  for (const auto& f : found) paths[f.first] = f.second.m_path;
  EXPECT_EQ((std::map<ulong64, std::wstring>{{64, L"[root]\\Users\\"},
                                             {65, L"[root]\\Users\\alice\\"},
                                             {66, L"[root]\\Users\\alice\\Documents\\"},
                                             {67, L"[root]\\Users\\bob\\"}}),
            paths);
  owned.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
