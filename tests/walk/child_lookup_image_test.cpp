// Every lookup of a path takes a child of a folder by the name it has in
// that folder, and each step as it stands: on pathnames.img (hard links
// whose names in other folders are other files' names here, a case twin
// across folders, names with a blank at their start or end) each lookup
// finds the entry ifind finds, and nothing where ifind finds nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/dir_tree.h"
#include "ntfs/ntfs.h"
#include "ntfs/path_lookup.h"
#include "ntfs/volume_children.h"
#include "tests/support/test_support.h"
#include "util/name_case.h"
#include "walk/entry_walk.h"
#include "walk/mft_entries_ctx.h"
#include "walk/record_children.h"

namespace {

const ulong64 NONE = 0;

std::string img() { return nesk_test::image_path("pathnames.img"); }

// The entry ifind gives for a "/" path of the image; NONE when it finds none.
ulong64 ifind_entry(const std::string& path) {
  std::string out;
  if (nesk_test::run_oracle_cached({"ifind", "-n", path, img()}, out) != 0 || out.empty() ||
      !isdigit(static_cast<unsigned char>(out[0])))
    return NONE;
  return std::stoull(out);
}

// Each text looked up on source as one list.
std::vector<path_request> look_up_list(children_source& source, const std::vector<std::wstring>& texts) {
  std::vector<path_request> list(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) list[i].m_path = texts[i];
  look_up_paths(source, list, nullptr);
  return list;
}

std::string with_backslashes(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// The paths, as the kit names them ("/" from the root): each step a name in
// its folder, or a name the entry holds in another folder, with blanks at
// the edges of a step or not.
const char* const PATHS[] = {
    "/X/a.txt",      "/Y/a.txt", "/Y/b.txt",  "/X/b.txt",       "/Y/c.txt",        "/X/c.txt",
    "/Y/d.txt",      "/X/d.txt", "/Q/m.txt",  "/Q/M.TXT",       "/P/m.txt",        "/Q/other.txt",
    "/P/other.txt",  "/Z/t.txt", "/Z/t.txt ", "/Z/lead.txt",    "/Z/ lead.txt",    "/Z/sub /in.txt",
    "/Z/sub/in.txt", "/Z/sub ",  "/Z/sub",    "/Z/ sub/in.txt", "/Z/sub  /in.txt",
};

// The entries that must differ from what a lookup by any name of a child,
// or by trimmed steps, would give: the table is not one a faulty lookup
// passes.
TEST(ChildLookupImage, TheKitHoldsTheNamesThatTellLookupsApart) {
  EXPECT_NE(ifind_entry("/Y/a.txt"), ifind_entry("/X/a.txt"));
  EXPECT_NE(ifind_entry("/Y/a.txt"), NONE);
  EXPECT_EQ(ifind_entry("/X/b.txt"), NONE);
  EXPECT_NE(ifind_entry("/Q/m.txt"), ifind_entry("/P/M.TXT"));
  EXPECT_NE(ifind_entry("/Z/t.txt "), ifind_entry("/Z/t.txt"));
  EXPECT_NE(ifind_entry("/Z/ lead.txt"), ifind_entry("/Z/lead.txt"));
  EXPECT_NE(ifind_entry("/Z/sub /in.txt"), ifind_entry("/Z/sub/in.txt"));
}

// The lookup over a volume's indexes, through its folder cache and without
// it, of whole paths and of the last step asked of the folder the rest
// names.
TEST(ChildLookupImage, VolumeLookupsFindWhatIfindFinds) {
  CNtfs* raw = nullptr;
  ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(img()), 0, raw));
  std::unique_ptr<CNtfs> v(raw);
  std::vector<std::wstring> texts;
  for (const char* path : PATHS) texts.push_back(utf8_to_wide(with_backslashes(path)));
  volume_children uncached(*v, false);
  const std::vector<path_request> list = look_up_list(uncached, texts);
  for (size_t i = 0; i < std::size(PATHS); ++i) {
    const std::string path = PATHS[i], back = with_backslashes(path);
    SCOPED_TRACE("[" + path + "]");
    const ulong64 want = ifind_entry(path);
    EXPECT_EQ(list[i].m_found ? list[i].m_entry : NONE, want);

    ulong64 entry = 0, parent = 0;
    std::wstring resolved, wide = utf8_to_wide(back);
    EXPECT_EQ(resolve_path(entry, parent, resolved, v.get(), wide, false, nullptr) ? entry : NONE, want);
    if (want != NONE) {
      EXPECT_EQ(resolved, utf8_to_wide(back));
    }

    // A folder that is not there holds nothing.
    const size_t last = path.rfind('/');
    const ulong64 folder = ifind_entry(path.substr(0, last));
    if (folder == NONE) {
      EXPECT_EQ(want, NONE);
      continue;
    }
    ulong64 child = NONE;
    EXPECT_EQ(v->find_child_by_name(folder, path.substr(last + 1), child) ? child : NONE, want);
  }
}

// A record with names in two folders is known in each by its name there.
TEST(ChildLookupImage, ARecordIsKnownInAFolderByItsNamesThere) {
  CNtfs* raw = nullptr;
  ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(img()), 0, raw));
  std::unique_ptr<CNtfs> v(raw);
  const ulong64 linked = ifind_entry("/X/a.txt"), x = ifind_entry("/X"), y = ifind_entry("/Y");
  volume_children source(*v, false);
  const auto names_of = [&](ulong64 folder) {
    std::vector<std::wstring> names;
    folder_place place;
    place.m_entry = folder;
    source.each_child(
        place,
        [&](const child_name& c) {
          if (c.m_entry == linked) names.emplace_back(c.m_name);
          return true;
        },
        name_wanted(), nullptr);
    return names;
  };
  EXPECT_EQ(names_of(x), std::vector<std::wstring>{L"a.txt"});
  EXPECT_EQ(names_of(y), std::vector<std::wstring>{L"b.txt"});
  EXPECT_TRUE(names_of(5).empty());
}

// A reading that says which names it wants is handed every name of each
// child one of whose names there is wanted, and nothing of the others: the
// index tells which children to read, their records give all their names
// in the folder (DOS names with long ones).
TEST(ChildLookupImage, AWantedNameReadsTheChildrenItNames) {
  CNtfs* raw = nullptr;
  ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(img()), 0, raw));
  std::unique_ptr<CNtfs> v(raw);
  volume_children source(*v, false);
  typedef std::vector<std::pair<ulong64, std::wstring>> named_children;
  const auto children_of = [&](ulong64 folder, const name_wanted& wanted, bool& given) {
    named_children names;
    folder_place place;
    place.m_entry = folder;
    given = source.each_child(
        place,
        [&](const child_name& c) {
          names.emplace_back(c.m_entry, std::wstring(c.m_name));
          return true;
        },
        wanted, nullptr);
    std::sort(names.begin(), names.end());
    return names;
  };
  size_t tried = 0;
  for (const char* path : {"/", "/X", "/Y", "/Q", "/Z"}) {
    SCOPED_TRACE(path);
    const ulong64 folder = std::string(path) == "/" ? 5 : ifind_entry(path);
    bool given = false;
    const named_children all = children_of(folder, name_wanted(), given);
    ASSERT_TRUE(given);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(children_of(
                  folder, [](std::wstring_view) { return true; }, given),
              all);
    EXPECT_TRUE(children_of(
                    folder, [](std::wstring_view) { return false; }, given)
                    .empty());
    EXPECT_TRUE(given);
    for (const auto& one : all) {
      named_children want;
      for (const auto& other : all)
        if (std::find(all.begin(), all.end(), std::make_pair(other.first, one.second)) != all.end())
          want.push_back(other);
      EXPECT_EQ(children_of(
                    folder, [&](std::wstring_view name) { return name == one.second; }, given),
                want)
          << wide_to_utf8(one.second);
      ++tried;
    }
  }
  EXPECT_GE(tried, 10u);
}

// The spellings a list may give a path: "/" or "\" between steps (one "/"
// makes it the separator), doubled and trailing separators, a drive letter,
// the root alone, a step past a file, a stream after the last step. Each
// path of a list finds the entry and the resolved text the lookup of that
// path alone finds.
TEST(ChildLookupImage, AListReadsEachSpellingAsOnePathIsRead) {
  CNtfs* raw = nullptr;
  ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(img()), 0, raw));
  std::unique_ptr<CNtfs> v(raw);
  const std::vector<std::wstring> texts = {
      L"\\X\\a.txt",
      L"/X/a.txt",
      L"X/a.txt",
      L"\\\\X\\\\a.txt",
      L"\\X\\a.txt\\",
      L"C:\\X\\a.txt",
      L"C:/Y/b.txt",
      L"C:",
      L"C:\\",
      L"\\",
      L"/",
      L"\\Z\\sub \\in.txt",
      L"\\Y/b.txt",
      L"\\X\\nothing.txt",
      L"\\X\\a.txt\\more",
      L"\\X\\a.txt:nosuch",
      L"\\Q\\M.TXT",
      L"\\X\\.\\a.txt",
      L"",
      L"\\Z\\sub",
  };
  std::vector<std::wstring> resolved(texts.size());
  std::vector<path_request> list(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    list[i].m_path = texts[i];
    list[i].m_resolved = &resolved[i];
  }
  volume_children uncached(*v, false);
  look_up_paths(uncached, list, nullptr);
  size_t found = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE("[" + wide_to_utf8(texts[i]) + "]");
    ulong64 entry = 0, parent = 0;
    std::wstring alone, text = texts[i];
    const bool want = resolve_path(entry, parent, alone, v.get(), text, false, nullptr);
    EXPECT_EQ(list[i].m_found, want);
    if (!want) continue;
    ++found;
    EXPECT_EQ(list[i].m_entry, entry);
    EXPECT_EQ(resolved[i], alone);
  }
  EXPECT_GE(found, 12u);
}

// The exported $MFT of the image: the lookup over its records, and the
// resolution of a path on it, find what ifind finds on the image.
TEST(ChildLookupImage, ExportedMftLookupsFindWhatIfindFinds) {
  const std::string dir = nesk_test::make_temp_dir("child_lookup");
  const std::string mft = dir + "/pathnames.mft";
  ASSERT_EQ(nesk_test::run_to_files({"icat", "-f", "ntfs", img(), "0"}, mft, "/dev/null"), 0);
  mft_entries_ctx ctx;
  ctx.m_progress = false;
  ctx.m_mft_file = utf8_to_wide(mft);
  ASSERT_TRUE(ctx.open_source());
  record_children tree(ctx, record_children::records::in_use);
  ASSERT_TRUE(tree.build());
  std::vector<std::wstring> texts;
  for (const char* path : PATHS) texts.push_back(utf8_to_wide(with_backslashes(path)));
  const std::vector<path_request> list = look_up_list(tree, texts);
  for (size_t i = 0; i < std::size(PATHS); ++i) {
    const std::string path = PATHS[i];
    SCOPED_TRACE("[" + path + "]");
    const ulong64 want = ifind_entry(path);
    EXPECT_EQ(list[i].m_found ? list[i].m_entry : NONE, want);
    mft_entries_ctx alone;
    alone.m_progress = false;
    alone.m_mft_file = utf8_to_wide(mft);
    ulong64 entry = 0;
    ushort16 sequence = 0;
    EXPECT_EQ(resolve_path_to_inode(entry, sequence, utf8_to_wide(path), alone, true) ? entry : NONE, want);
  }
  ctx.release_source();
  std::filesystem::remove_all(dir);
}

}  // namespace
