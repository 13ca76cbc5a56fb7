// Directory indexes and paths of the kit images against The Sleuth Kit and
// ntfs-3g: the listing of every directory (ntfsls, fls), the slack of
// bigdir/ (fls -d), the paths of every in-use entry and their resolution
// (fls -r -p), the tree built from the exported $MFT, and patched copies
// with a parent loop and a self-naming base reference.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "fileio/text_conversions.h"
#include "ntfs/dir_tree.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "ntfs/path_lookup.h"
#include "ntfs/volume_children.h"
#include "tests/ntfs/ntfs_image_util.h"
#include "tests/support/test_support.h"
#include "util/cmd_params.h"
#include "util/le_bytes.h"

using nesk_test::image_path;
using nesk_test::run_capture_quiet;
using nesk_test::split_lines;

namespace {

const ulong64 ENTRY_MASK = 0xFFFFFFFFFFFFull;
typedef std::set<std::pair<std::string, ulong64>> name_set;

std::unique_ptr<CNtfs> open_volume(const std::string& path) {
  CNtfs* v = nullptr;
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".mft") == 0)
    open_ntfs_mft_file(path, v);
  else
    open_ntfs_from_source(utf8_to_wide(path), 0, v);
  return std::unique_ptr<CNtfs>(v);
}

ulong64 full_reference(CNtfs& v, ulong64 n) {
  byte_array rec;
  ulong64 pos;
  if (!v.read_file_record(n, rec, pos)) return n;
  return n | ulong64(byte_span(rec).u16(MFT_REC_SEQUENCE)) << 48;
}

// One line of fls -r -p.
struct fls_line {
  bool deleted;
  bool directory;
  ulong64 entry;
  std::string path;
};

bool in_use(CNtfs& v, ulong64 n) {
  byte_array rec;
  ulong64 pos;
  return v.read_file_record(n, rec, pos) && (byte_span(rec).u16(MFT_REC_FLAGS) & MFT_REC_FLAG_IN_USE);
}

std::vector<fls_line> fls_recursive(const std::string& img) {
  std::string out;
  std::vector<fls_line> lines;
  if (run_capture_quiet({"fls", "-r", "-p", img}, out) != 0) return lines;
  static const std::regex re(R"(^(\S)/(\S) (\* )?(\d+)(?:\(realloc\))?(?:-\d+-\d+)?:\t(.*)$)");
  for (const std::string& l : split_lines(out)) {
    std::smatch m;
    if (!std::regex_match(l, m, re)) continue;
    if (m[5].str().find("$OrphanFiles") != std::string::npos) continue;
    // A deleted name's own type is "-": its record tells.
    lines.push_back({m[3].matched, m[1].str() == "d" || m[2].str() == "d", std::stoull(m[4].str()), m[5].str()});
  }
  return lines;
}

// The in-use directories: entry to path ("/" for the root).
std::map<ulong64, std::string> directories(const std::vector<fls_line>& lines) {
  std::map<ulong64, std::string> dirs{{5, "/"}};
  for (const fls_line& l : lines)
    if (l.directory && !l.deleted && l.path.find(':') == std::string::npos) dirs[l.entry] = "/" + l.path;
  return dirs;
}

name_set our_listing(CNtfs& v, ulong64 dir) {
  indx_valid_map valid;
  indx_slack_map slack;
  v.collect_index_entries(valid, slack, full_reference(v, dir), false);
  name_set out;
  for (const auto& kv : valid)
    if (kv.second.m_name != ".") out.emplace(kv.second.m_name, kv.second.entry());
  return out;
}

name_set ntfsls_listing(const std::string& img, const std::string& path) {
  std::string out;
  name_set names;
  run_capture_quiet({"ntfsls", "-a", "-s", "-i", "-p", path, img}, out);
  static const std::regex re(R"(^\s*(\d+) (.*)$)");
  for (const std::string& l : split_lines(out)) {
    std::smatch m;
    if (!std::regex_match(l, m, re) || m[2] == "." || m[2] == "..") continue;
    names.emplace(m[2].str(), std::stoull(m[1].str()));
  }
  return names;
}

// fls of one directory; deleted: the "*" lines only, else the others.
name_set fls_listing(const std::string& img, ulong64 dir, bool deleted) {
  std::string out;
  name_set names;
  run_capture_quiet({"fls", img, std::to_string(dir)}, out);
  static const std::regex re(R"(^\S+ (\* )?(\d+)(?:\(realloc\))?(?:-\d+-\d+)?:\t(.*)$)");
  for (const std::string& l : split_lines(out)) {
    std::smatch m;
    if (!std::regex_match(l, m, re) || m[1].matched != deleted || m[3] == "$OrphanFiles") continue;
    // Streams name their file; those of the directory itself are left out.
    const std::string name = m[3].str().substr(0, m[3].str().find(':'));
    if (name != ".") names.emplace(name, std::stoull(m[2].str()));
  }
  return names;
}

TEST(IndexImage, ListingsEqualNtfslsAndFls) {
  for (const char* name : {"feature.img", "c512.img", "c65536.img", "r4096.img"}) {
    const std::string img = image_path(name);
    std::unique_ptr<CNtfs> v = open_volume(img);
    ASSERT_TRUE(v) << name;
    const std::map<ulong64, std::string> dirs = directories(fls_recursive(img));
    ASSERT_GE(dirs.size(), 4u) << name;
    for (const auto& d : dirs) {
      const name_set ours = our_listing(*v, d.first);
      EXPECT_EQ(ntfsls_listing(img, d.second), ours) << name << " " << d.second;
      name_set fls = fls_listing(img, d.first, false);
      if (d.second == "/fragmented") {
        // fls also walks the blocks the index bitmap marks free.
        for (const char* filler : {"filler_017.bin", "filler_035.bin", "filler_053.bin", "filler_071.bin"}) {
          auto it = std::find_if(fls.begin(), fls.end(), [&](const auto& p) { return p.first == filler; });
          ASSERT_NE(fls.end(), it) << filler;
          EXPECT_EQ(0u, ours.count(*it)) << filler;
          fls.erase(it);
        }
      }
      EXPECT_EQ(fls, ours) << name << " " << d.second;
    }
  }
}

TEST(IndexImage, LongNamesListed) {
  std::unique_ptr<CNtfs> v = open_volume(image_path("feature.img"));
  ASSERT_TRUE(v);
  const name_set names = our_listing(*v, 85);
  EXPECT_EQ(1u, names.count({std::string(255, 'L'), 86}));
  EXPECT_EQ(1u, names.count({"Ünïcödé_名前_файл_😀.txt", 87}));
}

TEST(IndexImage, BigdirSlackHoldsEveryDeletedName) {
  const std::string img = image_path("feature.img");
  std::unique_ptr<CNtfs> v = open_volume(img);
  ASSERT_TRUE(v);
  indx_valid_map valid;
  indx_slack_map slack;
  ASSERT_TRUE(v->collect_index_entries(valid, slack, full_reference(*v, 121), true));
  std::set<std::string> carved;
  for (const auto& kv : slack) carved.insert(kv.second.m_name);
  const name_set deleted = fls_listing(img, 121, true);
  ASSERT_GT(deleted.size(), 100u);
  std::vector<attrib_info> list;
  ASSERT_TRUE(v->get_attributes_with_ctx(list, 121));
  const attrib_info* alloc = nullptr;
  for (const attrib_info& a : list)
    if (a.m_type == 0xA0) alloc = &a;
  ASSERT_TRUE(alloc);
  byte_array blocks;
  ASSERT_TRUE(v->read_index_buffers_simple(blocks, alloc->m_runs, 0xFFFFFFFFu));
  ASSERT_GT(blocks.size(), 33u * 4096);
  // fls also names deleted records that point at the folder; a name that is
  // nowhere in the index bytes cannot be carved.
  const std::string index_bytes(blocks.begin(), blocks.end());
  for (const auto& d : deleted) {
    if (carved.count(d.first)) continue;
    const std::u16string wide(d.first.begin(), d.first.end());
    const std::string units(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
    EXPECT_EQ(std::string::npos, index_bytes.find(units)) << d.first;
  }
  // Positions run on across batches of 32 blocks: each names its entry's
  // bytes in the allocation.
  uint32 beyond_first_batch = 0;
  for (const auto& kv : valid) {
    const indx_entry& e = kv.second;
    if (e.m_position == 0 || e.m_position + 16 > blocks.size()) continue;  // root entries start at 0
    EXPECT_EQ(e.reference(), le64_at(blocks.data() + e.m_position)) << e.m_name;
    if (e.m_position >= 131072) ++beyond_first_batch;
  }
  EXPECT_GT(beyond_first_batch, 0u);
}

TEST(IndexImage, PathsOfEveryEntryEqualFls) {
  const std::string img = image_path("feature.img");
  std::unique_ptr<CNtfs> v = open_volume(img);
  ASSERT_TRUE(v);
  std::map<ulong64, std::set<std::string>> expected;
  for (const fls_line& l : fls_recursive(img))
    if (!l.deleted && l.path.find(':') == std::string::npos && in_use(*v, l.entry)) expected[l.entry].insert(l.path);
  ASSERT_GT(expected.size(), 1000u);
  for (const auto& e : expected) {
    std::vector<std::wstring> paths;
    ASSERT_TRUE(v->get_all_paths(e.first, {}, paths)) << e.first;
    std::set<std::string> ours;
    for (const std::wstring& p : paths) {
      std::string s = wide_to_utf8(p);
      if (!s.empty() && s.back() == '\\') s.pop_back();
      std::replace(s.begin(), s.end(), '\\', '/');
      ours.insert(s);
    }
    EXPECT_EQ(e.second, ours) << e.first;
  }
  EXPECT_EQ(3u, expected[89].size());
  EXPECT_EQ(201u, expected[91].size());
  std::vector<std::wstring> root;
  ASSERT_TRUE(v->get_all_paths(5, {}, root));
  EXPECT_EQ(std::vector<std::wstring>{L""}, root);
}

TEST(IndexImage, EveryFlsPathResolves) {
  const std::string img = image_path("feature.img");
  std::unique_ptr<CNtfs> v = open_volume(img);
  ASSERT_TRUE(v);
  std::map<std::string, ulong64> entry_of{{"", 5}};
  // fls also shows the names of blocks the index bitmap marks free, whose
  // records are not in use: those are left out.
  const std::vector<fls_line> lines = fls_recursive(img);
  for (const fls_line& l : lines)
    if (!l.deleted && l.path.find(':') == std::string::npos && in_use(*v, l.entry)) entry_of[l.path] = l.entry;
  for (const auto& p : entry_of) {
    if (p.first.empty()) continue;
    const size_t slash = p.first.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : p.first.substr(0, slash);
    std::string path = "/" + p.first, resolved;
    ulong64 entry = 0, parent = 0;
    ASSERT_TRUE(find_inode_by_path(entry, parent, resolved, v.get(), path, false, nullptr)) << p.first;
    EXPECT_EQ(p.second, entry) << p.first;
    EXPECT_EQ(entry_of[folder], parent) << p.first;
  }
}

TEST(IndexImage, ResolveRootUnicodeLinksAndCache) {
  std::unique_ptr<CNtfs> v = open_volume(image_path("feature.img"));
  ASSERT_TRUE(v);
  ulong64 entry = 0, parent = 0;
  std::wstring resolved, path = L"\\";
  ASSERT_TRUE(resolve_path(entry, parent, resolved, v.get(), path, true, nullptr));
  EXPECT_EQ(5u, entry);
  EXPECT_EQ(~0ull, parent);
  EXPECT_EQ(L"\\", resolved);
  path.clear();
  EXPECT_FALSE(resolve_path(entry, parent, resolved, v.get(), path, true, nullptr));

  path = utf8_to_wide("\\names\\ÜNÏCÖDÉ_名前_ФАЙЛ_😀.TXT");
  ASSERT_TRUE(resolve_path(entry, parent, resolved, v.get(), path, false, nullptr));
  EXPECT_EQ(87u, entry);
  EXPECT_EQ(85u, parent);

  // The junction leads to C:\Users\alice, the relative symbolic link from
  // reparse\ to ..\Users\alice\Documents\hello.txt.
  ulong64 hello = 0;
  path = L"\\Users\\alice\\Documents\\hello.txt";
  ASSERT_TRUE(resolve_path(hello, parent, resolved, v.get(), path, false, nullptr));
  for (const wchar_t* linked : {L"\\reparse\\junction\\Documents\\hello.txt", L"\\reparse\\symlink_file.txt"}) {
    path = linked;
    ASSERT_TRUE(resolve_path(entry, parent, resolved, v.get(), path, true, nullptr)) << wide_to_utf8(linked);
    EXPECT_EQ(hello, entry) << wide_to_utf8(linked);
    EXPECT_NE(std::wstring::npos, resolved.find(L"hello.txt"));
  }

  // A second lookup in a folder uses the names kept in its node.
  const std::string dir = nesk_test::make_temp_dir("nesk_resolve");
  {
    std::ofstream log(dir + "/debug.txt");
    cmd_params params(0, false);
    params.m_debug = true;
    params.m_debug_log = &log;
    std::unique_ptr<CNtfs> fresh = open_volume(image_path("feature.img"));
    for (const wchar_t* p : {L"\\hardlink\\first.txt", L"\\hardlink\\second.txt"}) {
      path = p;
      ASSERT_TRUE(resolve_path(entry, parent, resolved, fresh.get(), path, false, &params));
      EXPECT_EQ(89u, entry);
    }
    params.m_debug_log = nullptr;
  }
  std::ifstream in(dir + "/debug.txt");
  std::stringstream text;
  text << in.rdbuf();
  const std::string lines = text.str();
  std::filesystem::remove_all(dir);
  const size_t second = lines.find("anal: \\hardlink\\second.txt");
  ASSERT_NE(std::string::npos, second) << lines;
  const std::string tail = lines.substr(second);
  EXPECT_NE(std::string::npos, tail.find("info: cache lookup")) << tail;
  EXPECT_EQ(std::string::npos, tail.find("get children")) << tail;
}

TEST(IndexImage, TreeOfTheExportedMft) {
  const std::string img = image_path("feature.img");
  std::unique_ptr<CNtfs> v = open_volume(image_path("feature.mft"));
  ASSERT_TRUE(v);
  ulong64 current = 0, total = 0;
  ASSERT_TRUE(v->build_directory_tree(current, total));
  EXPECT_EQ(total, current);
  EXPECT_TRUE(v->m_file_nodes.empty());
  ASSERT_EQ(1u, v->m_dir_nodes.count(5));
  EXPECT_EQ(1u, v->m_dir_nodes[5]->m_children.count(5));
  std::map<ulong64, std::set<ulong64>> expected;
  std::map<std::string, ulong64> entry_of{{"", 5}};
  std::unique_ptr<CNtfs> volume = open_volume(img);
  ASSERT_TRUE(volume);
  const std::vector<fls_line> lines = fls_recursive(img);
  for (const fls_line& l : lines)
    if (!l.deleted && l.path.find(':') == std::string::npos && in_use(*volume, l.entry)) entry_of[l.path] = l.entry;
  for (const auto& p : entry_of) {
    if (p.first.empty()) continue;
    const size_t slash = p.first.rfind('/');
    expected[entry_of[slash == std::string::npos ? "" : p.first.substr(0, slash)]].insert(p.second);
  }
  for (const auto& d : expected) {
    ASSERT_EQ(1u, v->m_dir_nodes.count(d.first)) << d.first;
    std::set<ulong64> live;
    for (ulong64 c : v->m_dir_nodes[d.first]->m_children) {
      auto dn = v->m_dir_nodes.find(c);
      if (c != d.first && (dn == v->m_dir_nodes.end() || !dn->second->m_deleted)) live.insert(c);
    }
    // File children carry no deleted flag here: those fls shows in use are
    // all present, and nothing else in use.
    for (ulong64 c : d.second) {
      // A record whose names sit behind a non-resident attribute list has
      // none in an exported $MFT (its clusters are not there).
      file_entry_info info;
      if (!v->read_file_info(c, info, name_folder()) || info.m_first_name.empty()) continue;
      EXPECT_EQ(1u, live.count(c)) << d.first << " child " << c;
    }
  }
}

using ntfs_image::image_copy;

// Sets the parent of every $FILE_NAME of the record.
void set_parents(byte_array& rec, ulong64 parent) {
  uint32 off = le16_at(rec.data() + MFT_REC_FIRST_ATTR);
  while (off + 24 <= rec.size() && le32_at(rec.data() + off) != 0xFFFFFFFFu) {
    const uint32 len = le32_at(rec.data() + off + 4);
    if (len == 0) break;
    if (le32_at(rec.data() + off) == 0x30) put_le64(rec.data() + off + le16_at(rec.data() + off + 0x14), parent);
    off += len;
  }
}

TEST(IndexImage, PatchedLoopsEnd) {
  image_copy copy("c512.img");
  std::unique_ptr<CNtfs> probe = open_volume(copy.path);
  ASSERT_TRUE(probe);
  ulong64 dir = 0, sub = 0, parent = 0;
  std::wstring resolved, path = L"\\dir\\sub";
  ASSERT_TRUE(resolve_path(sub, parent, resolved, probe.get(), path, false, nullptr));
  dir = parent;
  const ulong64 sub_ref = full_reference(*probe, sub), dir_ref = full_reference(*probe, dir);
  std::set<ulong64> children;
  ASSERT_TRUE(probe->read_directory(dir, children, false));
  probe.reset();
  // dir and dir\sub name each other as parent.
  ASSERT_TRUE(copy.edit_record(dir, [&](byte_array& rec) { set_parents(rec, sub_ref); }));
  std::unique_ptr<CNtfs> v = open_volume(copy.path);
  ASSERT_TRUE(v);
  std::vector<std::wstring> paths;
  v->get_all_paths(sub, {}, paths);
  EXPECT_TRUE(paths.empty());
  (void)dir_ref;
  // A directory whose base reference names itself.
  ASSERT_TRUE(copy.edit_record(dir, [&](byte_array& rec) { put_le64(rec.data() + MFT_REC_BASE, dir_ref); }));
  v = open_volume(copy.path);
  ASSERT_TRUE(v);
  children.clear();
  EXPECT_FALSE(v->read_directory(dir, children, false));
  EXPECT_TRUE(children.empty());
}

// The lookup without the folder cache finds what fls lists on sampled
// paths, and keeps the lookup's rules: no trimming, no root flag needed.
TEST(IndexImage, UncachedLookupAgreesAndKeepsItsRules) {
  const std::string img = image_path("feature.img");
  std::unique_ptr<CNtfs> v = open_volume(img);
  ASSERT_TRUE(v);
  volume_children source(*v, false);
  const auto look_up_uncached = [&](ulong64& entry, std::wstring& resolved, CNtfs*, std::wstring& path, bool follow) {
    std::vector<path_request> one(1);
    one[0].m_path = path;
    one[0].m_resolved = &resolved;
    one[0].m_follow_links = one[0].m_follow_last = follow;
    look_up_paths(source, one, nullptr);
    entry = one[0].m_entry;
    return one[0].m_found;
  };
  size_t n = 0, checked = 0;
  for (const fls_line& l : fls_recursive(img)) {
    if (l.deleted || l.path.find(':') != std::string::npos || !in_use(*v, l.entry) || n++ % 40 != 0) continue;
    std::wstring path = utf8_to_wide("/" + l.path), resolved;
    ulong64 entry = 0;
    ASSERT_TRUE(look_up_uncached(entry, resolved, v.get(), path, false)) << l.path;
    EXPECT_EQ(l.entry, entry) << l.path;
    // The segments joined by backslashes, whatever the path's separator.
    std::string joined = "\\" + l.path;
    std::replace(joined.begin(), joined.end(), '/', '\\');
    EXPECT_EQ(utf8_to_wide(joined), resolved) << l.path;
    ++checked;
  }
  EXPECT_GT(checked, 50u);

  ulong64 hello = 0, parent = 0;
  std::wstring resolved, path = L"\\Users\\alice\\Documents\\hello.txt";
  ASSERT_TRUE(resolve_path(hello, parent, resolved, v.get(), path, false, nullptr));
  struct {
    const wchar_t* path;
    bool follow;
    bool found;
    ulong64 entry;  // 0: hello.txt's
    const wchar_t* resolved;
  } cases[] = {
      {L"\\", false, true, 5, L"\\"},
      {L"/", false, true, 5, L"\\"},
      {L"Users\\alice\\Documents\\hello.txt", false, true, 0, L"Users\\alice\\Documents\\hello.txt"},
      {L"C:\\USERS\\ALICE\\documents\\HELLO.TXT", false, true, 0, L"C:\\USERS\\ALICE\\documents\\HELLO.TXT"},
      // A stream the entry lacks.
      {L"\\Users\\alice\\Documents\\hello.txt:side", false, false, 0, L""},
      {L"/Users/alice/Documents/hello.txt", false, true, 0, L"\\Users\\alice\\Documents\\hello.txt"},
      {L"\\Users\\ alice\\Documents\\hello.txt", false, false, 0, L""},
      {L"\\Users\\nobody", false, false, 0, L""},
      {L"\\reparse\\junction\\Documents\\hello.txt", true, true, 0, nullptr},
      {L"\\reparse\\symlink_file.txt", true, true, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wide_to_utf8(c.path));
    std::wstring p = c.path;
    ulong64 entry = 77;
    resolved = L"untouched";
    ASSERT_EQ(look_up_uncached(entry, resolved, v.get(), p, c.follow), c.found);
    if (!c.found) continue;
    EXPECT_EQ(entry, c.entry ? c.entry : hello);
    if (c.resolved) {
      EXPECT_EQ(resolved, c.resolved);
    }
  }
  // The cached resolver keeps a step's blank as the uncached one does.
  path = L"\\Users\\ alice\\Documents\\hello.txt";
  ulong64 entry = 0;
  EXPECT_FALSE(resolve_path(entry, parent, resolved, v.get(), path, false, nullptr));
  path.clear();
  EXPECT_FALSE(look_up_uncached(entry, resolved, v.get(), path, false));
  EXPECT_EQ(entry, 0u);
}

// The name test of one record and the child lookups built on it.
TEST(IndexImage, ChildLookupsByName) {
  std::unique_ptr<CNtfs> v = open_volume(image_path("feature.img"));
  ASSERT_TRUE(v);
  ulong64 users = 0, hello = 0, parent = 0;
  std::wstring resolved, path = L"\\Users";
  ASSERT_TRUE(resolve_path(users, parent, resolved, v.get(), path, false, nullptr));
  path = L"\\Users\\alice\\Documents\\hello.txt";
  ASSERT_TRUE(resolve_path(hello, parent, resolved, v.get(), path, false, nullptr));
  ulong64 alice = 0;
  path = L"\\Users\\alice";
  ASSERT_TRUE(resolve_path(alice, parent, resolved, v.get(), path, false, nullptr));
  ulong64 documents = 0;
  path = L"\\Users\\alice\\Documents";
  ASSERT_TRUE(resolve_path(documents, parent, resolved, v.get(), path, false, nullptr));

  ulong64 child = 42;
  ASSERT_TRUE(v->find_child_by_name(5, std::string("users"), child));
  EXPECT_EQ(child, users);
  ASSERT_TRUE(v->find_child_by_name(documents, std::wstring(L"HELLO.txt"), child));
  EXPECT_EQ(child, hello);
  child = 42;
  EXPECT_FALSE(v->find_child_by_name(5, std::string("nobody"), child));
  EXPECT_FALSE(v->find_child_by_name(documents, std::wstring(L"hello"), child));
  // Its name in another folder is no name of it here.
  EXPECT_FALSE(v->find_child_by_name(alice, std::wstring(L"HELLO.txt"), child));
  EXPECT_FALSE(v->find_child_by_name(5, std::wstring(), child));
  // A start that is no folder holds nothing.
  EXPECT_FALSE(v->find_child_by_name(hello, std::wstring(L"anything"), child));
  EXPECT_EQ(child, 42u);
  ulong64 entry = 0;

  // Names in UTF-8: the entry's first name and its folder's.
  std::string name, folder;
  ASSERT_TRUE(v->get_name_and_parent_name(hello, name, folder));
  EXPECT_EQ(name, "hello.txt");
  EXPECT_EQ(folder, "Documents");
  path = utf8_to_wide("\\names\\ÜNÏCÖDÉ_名前_ФАЙЛ_😀.TXT");
  ASSERT_TRUE(resolve_path(entry, parent, resolved, v.get(), path, false, nullptr));
  ASSERT_TRUE(v->get_name_and_parent_name(entry, name, folder));
  EXPECT_EQ(name, "Ünïcödé_名前_файл_😀.txt");  // as stored, whatever case it was found by
  EXPECT_EQ(folder, "names");
}

TEST(IndexImage, ProfileFolders) {
  std::unique_ptr<CNtfs> feature = open_volume(image_path("feature.img"));
  std::unique_ptr<CNtfs> corner = open_volume(image_path("corner.img"));
  std::unique_ptr<CNtfs> profiles = open_volume(image_path("profiles.img"));
  ASSERT_TRUE(feature && corner && profiles);
  // profiles.img has Users\Public and "Documents and Settings\Default User"
  // (found whatever the case of the text looked for); feature.img has Users
  // (alice and bob, no Public); corner.img has "Documents and Settings" with
  // olduser only.
  EXPECT_TRUE(has_users_public_folder(profiles.get()));
  EXPECT_TRUE(has_default_user_folder(profiles.get()));
  EXPECT_FALSE(has_users_public_folder(corner.get()));
  EXPECT_FALSE(has_users_public_folder(feature.get()));
  EXPECT_FALSE(has_default_user_folder(corner.get()));
  EXPECT_FALSE(has_default_user_folder(feature.get()));
  EXPECT_TRUE(has_folder_pair(feature.get(), L"USERS", L"Alice"));
  EXPECT_TRUE(has_folder_pair(corner.get(), L"documents and settings", L"olduser"));
  EXPECT_FALSE(has_folder_pair(corner.get(), L"documents and settings", L"Default User"));
  EXPECT_FALSE(has_users_public_folder(nullptr));
}

// The entries fls lists in its virtual $OrphanFiles folder.
std::set<ulong64> fls_orphans(const std::string& img) {
  std::string out;
  std::set<ulong64> entries;
  if (run_capture_quiet({"fls", "-r", "-p", img}, out) != 0) return entries;
  static const std::regex re(R"(^\S/\S (?:\* )?(\d+)(?:-\d+-\d+)?:\t\$OrphanFiles/.*$)");
  for (const std::string& l : split_lines(out)) {
    std::smatch m;
    if (std::regex_match(l, m, re)) entries.insert(std::stoull(m[1].str()));
  }
  return entries;
}

// The deleted-entry collectors rebuild both caches: every record not in use
// is filed under each folder its names link to, those linked to no folder
// (without a name, or naming a folder whose record has since gone to another
// entry) are the orphans, the ones fls lists in $OrphanFiles; the counters
// end at the record count + 4.
TEST(IndexImage, DeletedEntriesByParentAndOrphans) {
  for (const char* name : {"feature.img", "profiles.img"}) {
    SCOPED_TRACE(name);
    const std::string img = image_path(name);
    std::unique_ptr<CNtfs> v = open_volume(img);
    ASSERT_TRUE(v);
    ulong64 current = 0, total = 0;
    std::multimap<ulong64, dir_tree_node> by_parent;
    std::map<ulong64, dir_tree_node> orphans;
    ASSERT_TRUE(v->collect_deleted_by_parent(current, total, by_parent, orphans));
    EXPECT_EQ(total, v->get_record_count() + 4);
    EXPECT_EQ(current, total);
    EXPECT_FALSE(v->m_file_nodes.empty());
    EXPECT_FALSE(v->m_dir_nodes.empty());
    ASSERT_FALSE(by_parent.empty());
    for (const auto& kv : by_parent) {
      EXPECT_EQ(kv.second.m_deleted, 1) << kv.second.m_inode;
      EXPECT_FALSE(in_use(*v, kv.second.m_inode)) << kv.second.m_inode;
      bool named = false;
      for (ulong64 ref : kv.second.m_parents) named |= (ref & ENTRY_MASK) == kv.first;
      EXPECT_TRUE(named) << kv.second.m_inode;
    }
    // fls's orphans are ours; of ours, it leaves out the free records that
    // hold no attribute at all, so each one it does not list has no name.
    const std::set<ulong64> tsk_orphans = fls_orphans(img);
    for (const auto& kv : orphans) {
      EXPECT_EQ(kv.second.m_deleted, 1);
      EXPECT_EQ(kv.second.m_inode, kv.first);
      if (!tsk_orphans.count(kv.first)) {
        EXPECT_EQ(kv.second.m_parents, std::set<ulong64>{0}) << kv.first;
      }
    }
    for (ulong64 n : tsk_orphans) EXPECT_EQ(orphans.count(n), 1u) << n;
    for (const auto& kv : by_parent) EXPECT_EQ(orphans.count(kv.second.m_inode), 0u) << kv.second.m_inode;
    // fls's deleted files whose records are still free are filed under their
    // folder, a deleted one included.
    std::map<ulong64, std::string> dirs = directories(fls_recursive(img));
    for (const fls_line& l : fls_recursive(img))
      if (l.directory && l.deleted && !in_use(*v, l.entry)) dirs[l.entry] = "/" + l.path;
    size_t seen = 0;
    for (const fls_line& l : fls_recursive(img)) {
      if (!l.deleted || l.path.find(':') != std::string::npos || in_use(*v, l.entry)) continue;
      const size_t slash = l.path.rfind('/');
      const std::string folder = slash == std::string::npos ? "/" : "/" + l.path.substr(0, slash);
      ulong64 folder_entry = ~0ull;
      for (const auto& d : dirs)
        if (d.second == folder) folder_entry = d.first;
      if (folder_entry == ~0ull) continue;
      bool filed = false;
      const auto range = by_parent.equal_range(folder_entry);
      for (auto it = range.first; it != range.second; ++it) filed |= it->second.m_inode == l.entry;
      EXPECT_TRUE(filed) << l.path;
      ++seen;
    }
    EXPECT_GE(seen, 1u);

    // The orphan collector gives the same orphans.
    std::map<ulong64, dir_tree_node> only_orphans;
    EXPECT_EQ(v->collect_orphan_nodes(current, total, only_orphans), !orphans.empty());
    EXPECT_EQ(current, total);
    EXPECT_EQ(only_orphans.size(), orphans.size());
    for (const auto& kv : orphans) EXPECT_EQ(only_orphans.count(kv.first), 1u) << kv.first;
  }
}

// profiles.img: scratch.txt went with its folder Users/carol/Temp, whose
// record the new folder Downloads took later. It is an orphan, filed under
// no folder (Downloads least of all). old.txt went with its folder Old,
// whose record nothing took: it stays under Old.
TEST(IndexImage, DeletedEntryOfAReusedFolderIsAnOrphan) {
  const std::string img = image_path("profiles.img");
  std::unique_ptr<CNtfs> v = open_volume(img);
  ASSERT_TRUE(v);
  ulong64 downloads = 0, old_dir = 0, old_file = 0, scratch = 0;
  for (const fls_line& l : fls_recursive(img)) {
    if (l.path == "Users/carol/Downloads") downloads = l.entry;
    if (l.path == "Users/carol/Old" && l.deleted) old_dir = l.entry;
    if (l.path == "Users/carol/Old/old.txt" && l.deleted) old_file = l.entry;
  }
  const std::set<ulong64> tsk_orphans = fls_orphans(img);
  for (ulong64 n : tsk_orphans) {
    std::string file, folder;
    if (v->get_name_and_parent_name(n, file, folder) && file == "scratch.txt") scratch = n;
  }
  ASSERT_TRUE(downloads && old_dir && old_file && scratch);
  ASSERT_TRUE(in_use(*v, downloads));
  ASSERT_FALSE(in_use(*v, scratch));

  ulong64 current = 0, total = 0;
  std::multimap<ulong64, dir_tree_node> by_parent;
  std::map<ulong64, dir_tree_node> orphans;
  ASSERT_TRUE(v->collect_deleted_by_parent(current, total, by_parent, orphans));
  // Its one name still refers to the entry number Downloads holds now, with
  // the sequence number the record had before.
  ASSERT_EQ(orphans.count(scratch), 1u);
  const dir_tree_node& orphan = orphans.at(scratch);
  ASSERT_EQ(orphan.m_parents.size(), 1u);
  EXPECT_EQ(*orphan.m_parents.begin() & ENTRY_MASK, downloads);
  EXPECT_NE(*orphan.m_parents.begin(), full_reference(*v, downloads));
  for (const auto& kv : by_parent) EXPECT_NE(kv.second.m_inode, scratch) << "filed under " << kv.first;
  EXPECT_EQ(by_parent.count(downloads), 0u);
  std::set<ulong64> under_old;
  const auto range = by_parent.equal_range(old_dir);
  for (auto it = range.first; it != range.second; ++it) under_old.insert(it->second.m_inode);
  EXPECT_EQ(under_old, std::set<ulong64>{old_file});
  EXPECT_EQ(orphans.count(old_file), 0u);

  std::map<ulong64, dir_tree_node> only_orphans;
  ASSERT_TRUE(v->collect_orphan_nodes(current, total, only_orphans));
  EXPECT_EQ(only_orphans.count(scratch), 1u);
}

}  // namespace
