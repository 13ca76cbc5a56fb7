// Every name lookup of a volume compares names through the volume's own
// $UpCase (names.img's fold/: s.txt beside the long s, k.txt beside the
// Kelvin sign, which Unicode's case folding joins): paths resolved with and
// without the folder cache, a path walked from a folder, a child found by
// name, a record's names and a path's stream. A table that is not sound
// gives way to the built-in folding, and the volume says why. Entries are
// fls's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/dir_tree.h"
#include "ntfs/ntfs.h"
#include "ntfs/path_lookup.h"
#include "ntfs/volume_children.h"
#include "tests/support/test_support.h"

namespace {

const std::string LONG_S = "\u017f", KELVIN = "\u212a";

std::string img() { return nesk_test::image_path("names.img"); }

std::unique_ptr<CNtfs> open_volume(const std::string& path) {
  CNtfs* v = nullptr;
  open_ntfs_from_source(utf8_to_wide(path), 0, v);
  return std::unique_ptr<CNtfs>(v);
}

// fls -r -p: path to entry number.
std::map<std::string, ulong64> fls_entries() {
  std::string out;
  EXPECT_EQ(nesk_test::run_oracle_cached({"fls", "-r", "-p", img()}, out), 0);
  std::map<std::string, ulong64> entries;
  nesk_test::fls_name n;
  for (const std::string& line : nesk_test::split_lines(out))
    if (nesk_test::parse_fls_line(line, n) && !n.deleted) entries[n.path] = std::stoull(n.entry);
  return entries;
}

// The entry the lookup finds for path (0 for none): through the folder
// cache, without it, and the last name looked for in the folder the rest
// resolves to.
struct found_by {
  ulong64 cached = 0, uncached = 0, child = 0;
};
found_by look_up(CNtfs& v, const std::string& path) {
  found_by f;
  ulong64 parent = 0;
  std::wstring resolved, wide = utf8_to_wide(path);
  if (!resolve_path(f.cached, parent, resolved, &v, wide, false, nullptr)) f.cached = 0;
  wide = utf8_to_wide(path);
  volume_children source(v, false);
  std::vector<path_request> one(1);
  one[0].m_path = wide;
  look_up_paths(source, one, nullptr);
  f.uncached = one[0].m_found ? one[0].m_entry : 0;
  const size_t last = path.rfind('\\');
  std::wstring folder = utf8_to_wide(path.substr(0, last));
  ulong64 dir = 5;
  if (!folder.empty() && !resolve_path(dir, parent, resolved, &v, folder, false, nullptr)) return f;
  if (!v.find_child_by_name(dir, path.substr(last + 1), f.child)) f.child = 0;
  return f;
}

TEST(NameFold, LookupsCompareNamesAsTheVolume) {
  const std::map<std::string, ulong64> fls = fls_entries();
  std::unique_ptr<CNtfs> v = open_volume(img());
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->name_fold().from_volume());
  EXPECT_EQ(v->m_name_fold_why, "");

  const struct {
    std::string path, fls_path;
  } cases[] = {
      {"\\fold\\s.txt", "fold/s.txt"},
      {"\\FOLD\\S.TXT", "fold/s.txt"},
      {"\\fold\\" + LONG_S + ".txt", "fold/" + LONG_S + ".txt"},
      {"\\Fold\\" + LONG_S + ".TXT", "fold/" + LONG_S + ".txt"},
      {"\\fold\\k.TXT", "fold/k.txt"},
      {"\\fold\\K.txt", "fold/k.txt"},
      {"\\fold\\" + KELVIN + ".txt", "fold/" + KELVIN + ".txt"},
      {"\\FOLD\\" + KELVIN + ".TXT", "fold/" + KELVIN + ".txt"},
      {"\\fold\\" + LONG_S + "\\IN.TXT", "fold/" + LONG_S + "/in.txt"},
      {"\\fold\\S\\in.txt", "fold/s/in.txt"},
      {"\\fold\\" + KELVIN + "\\in.txt", "fold/" + KELVIN + "/in.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto it = fls.find(c.fls_path);
    ASSERT_NE(it, fls.end());
    const found_by f = look_up(*v, c.path);
    EXPECT_EQ(f.cached, it->second);
    EXPECT_EQ(f.uncached, it->second);
    EXPECT_EQ(f.child, it->second);
  }

  // The long s's name is not s.txt's.
  const ulong64 long_s = fls.at("fold/" + LONG_S + ".txt"), fold = fls.at("fold");
  ulong64 child = 0;
  EXPECT_TRUE(v->find_child_by_name(fold, utf8_to_wide(LONG_S + ".TXT"), child));
  EXPECT_EQ(child, long_s);
  EXPECT_TRUE(v->find_child_by_name(fold, std::wstring(L"s.txt"), child));
  EXPECT_NE(child, long_s);

  // A path's stream, its name in any case.
  ulong64 entry = 0, parent = 0;
  std::wstring resolved, path = L"\\streams\\MANY.BIN:S01";
  EXPECT_TRUE(resolve_path(entry, parent, resolved, v.get(), path, false, nullptr));
  EXPECT_EQ(entry, fls.at("streams/many.bin"));
  path = L"\\streams\\many.bin:s99";
  EXPECT_FALSE(resolve_path(entry, parent, resolved, v.get(), path, false, nullptr));
}

// A table whose ASCII letters do not map to their capitals is not the
// volume's word: the built-in folding stands in, which joins the long s to
// "s", and the volume says why. A name typed exactly finds its own entry;
// one that only folds to both finds both (the lowest is the one entry).
TEST(NameFold, UnsoundTableGivesWayToTheBuiltInFolding) {
  const std::map<std::string, ulong64> fls = fls_entries();
  std::string table;
  ASSERT_EQ(nesk_test::run_capture({"icat", img(), "10"}, table), 0);
  ASSERT_EQ(table.size(), 0x20000u);
  std::string image = nesk_test::file_contents(img());
  const size_t at = image.find(table);
  ASSERT_NE(at, std::string::npos);
  const std::string dir = nesk_test::make_temp_dir("namefold");
  const std::string copy = dir + "/names.img";
  image[at + 2 * 'q'] = 'q';
  std::ofstream(copy, std::ios::binary) << image;

  std::unique_ptr<CNtfs> v = open_volume(copy);
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->name_fold().from_volume());
  EXPECT_EQ(v->m_name_fold_why, "a unit below 0x80 does not map to its ASCII capital");
  const ulong64 s = fls.at("fold/s.txt"), long_s = fls.at("fold/" + LONG_S + ".txt");
  ASSERT_LT(s, long_s);
  for (const auto& c :
       {std::make_pair("\\fold\\" + LONG_S + ".txt", long_s), std::make_pair(std::string("\\fold\\S.TXT"), s)}) {
    SCOPED_TRACE(c.first);
    const found_by f = look_up(*v, c.first);
    EXPECT_EQ(f.cached, c.second);
    EXPECT_EQ(f.uncached, c.second);
    EXPECT_EQ(f.child, c.second);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
