// The walker tab's scripts run by the walker itself: for every kind of row
// the tab's table and categories can hold, and for every scan mode, a
// script is written from the tab's record (no display), brimlock32 runs it
// on targets.img, and the entries its bodyfile holds are exactly those that
// fls -r -p lists for the folders concerned (ils for records without a
// name; the records planted in free clusters as the kit made them).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "script/brimlock_script.h"
#include "script/brimlock_tab.h"
#include "tests/support/bodyfile_rows.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::split_fields;
using nesk_test::split_lines;
using nesk_test::starts_with;

typedef std::set<std::string> entry_set;  // "inode|path", the path without a stream

std::string lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string without_stream(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t colon = path.find(':', slash == std::string::npos ? 0 : slash);
  return colon == std::string::npos ? path : path.substr(0, colon);
}

// One name that fls -r -p lists.
struct listed {
  std::string inode;
  std::string path;
};

// fls -r -p of the image (deleted names too), without TSK's $OrphanFiles.
std::vector<listed> fls_names(const std::string& image) {
  std::string out;
  EXPECT_EQ(nesk_test::run_oracle_cached({"fls", "-r", "-p", image}, out), 0);
  std::vector<listed> names;
  nesk_test::fls_name name;
  for (const std::string& line : split_lines(out)) {
    if (starts_with(line, "V/V") || !nesk_test::parse_fls_line(line, name)) continue;
    const std::string path = without_stream(name.path);
    if (starts_with(path, "$OrphanFiles")) continue;
    names.push_back({name.entry, path});
  }
  return names;
}

// Every record ils knows that was ever used: inode to whether it is free.
std::map<std::string, bool> ils_records(const std::string& image) {
  std::string out;
  EXPECT_EQ(nesk_test::run_oracle_cached({"ils", "-e", image}, out), 0);
  std::map<std::string, bool> records;
  for (const std::string& line : split_lines(out)) {
    const std::vector<std::string> f = split_fields(line, '|');
    if (f.size() == 11 && f[0] != "st_ino" && f[8] != "0") records[f[0]] = f[1] == "f";
  }
  return records;
}

// The entries of the walker's bodyfile rows.
entry_set body_entries(const std::string& body) {
  entry_set out;
  for (const std::string& row : nesk_test::bodyfile_rows(body)) out.insert(without_stream(row));
  return out;
}

class WalkerScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = nesk_test::make_temp_dir("walker_scripts");
    m_image = nesk_test::image_path("targets.img");
    m_names = fls_names(m_image);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // The entries fls lists whose path passes keep.
  entry_set fls_where(const std::function<bool(const std::string&)>& keep) const {
    entry_set out;
    for (const listed& n : m_names)
      if (keep(n.path)) out.insert(n.inode + "|" + n.path);
    return out;
  }
  entry_set fls_paths(const std::vector<std::string>& paths) const {
    const std::set<std::string> wanted(paths.begin(), paths.end());
    entry_set out = fls_where([&](const std::string& p) { return wanted.count(p) != 0; });
    EXPECT_EQ(out.size(), wanted.size()) << "a path the kit should hold is missing";
    return out;
  }
  // The entries in folder and in the folders depth levels below it.
  entry_set fls_below(const std::string& folder, size_t depth) const {
    return fls_where([&](const std::string& p) {
      if (!starts_with(p, folder + "/")) return false;
      const std::string rest = p.substr(folder.size() + 1);
      return size_t(std::count(rest.begin(), rest.end(), '/')) <= depth;
    });
  }
  std::string inode_of(const std::string& path) const {
    for (const listed& n : m_names)
      if (n.path == path) return n.inode;
    ADD_FAILURE() << path;
    return std::string();
  }

  // Writes the script of tab for the source and runs the walker on it; the
  // entries of its rows, with its standard error in err.
  entry_set run(brimlock_tab& tab, brimlock_script_input in, std::string& err, int expected_status = 0) {
    tab.m_results_folder = (m_dir + "/results").c_str();
    in.m_host_name = "lab";
    in.m_output_format = 71;
    std::ostringstream script;
    std::string run_folder, results_file, refused;
    EXPECT_TRUE(compose_brimlock_script(tab, in, script, run_folder, results_file, true, refused)) << refused;
    const std::string path = m_dir + "/script.txt";
    std::ofstream(path, std::ios::binary) << script.str();
    std::string out;
    const int status = nesk_test::run_program({NESK_WALKER, "-script", path, "-quiet"}, out, err);
    EXPECT_EQ(status, expected_status) << err << script.str();
    const entry_set entries = body_entries(nesk_test::file_contents(results_file));
    std::filesystem::remove_all(m_dir + "/results");
    return entries;
  }
  // One row (or rows) of the tab and the entries its script selects.
  struct row_case {
    std::string what;
    std::function<void(brimlock_tab&)> fill;
    entry_set want;
    std::string stop = "01/01/2100 00:00:00";
    std::string err = "";
  };
  void check_rows(const std::vector<row_case>& cases, const brimlock_script_input& in) {
    for (const row_case& c : cases) {
      SCOPED_TRACE(c.what);
      brimlock_tab tab;
      c.fill(tab);
      tab.m_stop_time = c.stop.c_str();
      std::string err;
      EXPECT_EQ(run(tab, in, err), c.want);
      EXPECT_EQ(err, c.err);
    }
  }

  brimlock_script_input image_source() const {
    brimlock_script_input in;
    in.m_source_type = 3;
    in.m_source_text = m_image;
    return in;
  }

  std::string m_dir, m_image;
  std::vector<listed> m_names;
};

TEST_F(WalkerScripts, EveryKindOfRowSelectsItsEntries) {
  const auto ends_with = [](const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  };
  const auto name_of = [](const std::string& p) { return lower(p.substr(p.rfind('/') + 1)); };
  const std::string sub1 = inode_of("top/sub1"), data = inode_of("data"), stream_file = inode_of("data/stream.txt");
  entry_set root_entries = fls_where([](const std::string& p) { return p.find('/') == std::string::npos; });
  root_entries.insert("5|.");
  check_rows(
      {
          {"typed extension", [](brimlock_tab& t) { t.add_typed_target(".TXT", 0); },
           fls_where([&](const std::string& p) { return ends_with(lower(p), ".txt"); })},
          {"typed partial name", [](brimlock_tab& t) { t.add_typed_target("SUB", 1); },
           fls_where([&](const std::string& p) { return name_of(p).find("sub") != std::string::npos; })},
          {"typed path", [](brimlock_tab& t) { t.add_typed_target("\\Users\\bob\\mail.eml", 2); },
           fls_paths({"Users/bob/mail.eml"})},
          {"typed path, no stop time", [](brimlock_tab& t) { t.add_typed_target("/test.txt", 2); },
           fls_paths({"test.txt"}), ""},
          {"typed inode", [&](brimlock_tab& t) { t.add_typed_target(inode_of("test.txt"), 3); },
           fls_paths({"test.txt"})},
          {"typed inode with a stream", [&](brimlock_tab& t) { t.add_typed_target(stream_file + ":EXTRA", 3); },
           fls_paths({"data/stream.txt"})},
          {"typed folder", [](brimlock_tab& t) { t.add_typed_target("\\Users\\alice", 4); },
           fls_below("Users/alice", 0)},
          {"typed folder, all levels", [](brimlock_tab& t) { t.add_typed_target("\\Users\\*?", 4); },
           fls_below("Users", 99)},
          {"typed folder inode", [&](brimlock_tab& t) { t.add_typed_target(sub1, 5); }, fls_below("top/sub1", 0)},
          // The files of the folder that hold a stream of that name.
          {"typed folder inode with a stream", [&](brimlock_tab& t) { t.add_typed_target(data + ":Extra", 5); },
           fls_paths({"data/stream.txt"})},
          {"tree file", [](brimlock_tab& t) { t.add_tree_target(L"/top/a.txt", false, 165); },
           fls_paths({"top/a.txt"})},
          {"tree folder", [](brimlock_tab& t) { t.add_tree_target(L"/top", true, 166); }, fls_below("top", 0)},
          {"tree folder, one level", [](brimlock_tab& t) { t.add_tree_target(L"/top", true, 167); },
           fls_below("top", 1)},
          {"tree folder, two levels", [](brimlock_tab& t) { t.add_tree_target(L"/top", true, 168); },
           fls_below("top", 2)},
          {"tree folder, all levels", [](brimlock_tab& t) { t.add_tree_target(L"/top", true, 169); },
           fls_below("top", 99)},
          {"tree folder, no stop time", [](brimlock_tab& t) { t.add_tree_target(L"/top", true, 167); },
           fls_below("top", 1), ""},
          // The root names itself as its folder.
          {"tree root", [](brimlock_tab& t) { t.add_tree_target(L"\\", true, 166); }, root_entries},
      },
      image_source());
}

TEST_F(WalkerScripts, CategoriesAndSignatures) {
  const std::string usn = "brimlock32: -filter_file \"$extend\\$usnjrnl:$j\": no such file or folder\n";
  const std::string recycler = "brimlock32: -filter_dir \"\\RECYCLER\\*?\": no such folder\n";
  const std::string bin = "$Recycle.Bin/S-1-5-21-1111-2222-3333-1001";
  struct category {
    uint32 id;
    std::vector<std::string> paths;
    std::string err;
  } categories[] = {
      {131, {"Windows/Prefetch/APP.EXE-12345678.pf"}, ""},
      {132, {"links/shortcut.lnk", "links/5f7b5f1e01b83767.automaticDestinations-ms"}, ""},
      {133, {"cache/index.dat"}, ""},
      {134, {"Users/bob/AppData/Local/Microsoft/Windows/Explorer/thumbcache_32.db"}, ""},
      {135, {"Users/alice/Documents/report.docx"}, ""},
      {136, {"Users/bob/mail.eml"}, ""},
      {137, {"Users/alice/Documents/photo.jpg"}, ""},
      {138, {"media/clip.mp4"}, ""},
      {139,
       {"Windows/System32/winevt/Logs/System.evtx", "Windows/System32/config/SOFTWARE", "Users/bob/NTUSER.DAT", "$Boot",
        "$MFT", "$LogFile"},
       usn},
      {141,
       {"$Recycle.Bin/S-1-5-21-1111-2222-3333-1001", bin + "/$IABC123.txt", bin + "/$RABC123.txt", bin + "/$RDEF456",
        bin + "/$RDEF456/inner", bin + "/$RDEF456/inner/deep.txt"},
       recycler},
  };
  // A category's script selects exactly its paths.
  const auto check = [&](bool signature, uint32 id, const std::vector<std::string>& paths, const std::string& want) {
    SCOPED_TRACE(id);
    brimlock_tab tab;
    if (signature)
      tab.set_signature_category(id, true);
    else
      tab.set_file_category(id, true);
    std::string err;
    EXPECT_EQ(run(tab, image_source(), err), fls_paths(paths));
    EXPECT_EQ(err, want);
  };
  std::vector<std::string> all;
  for (const category& c : categories) {
    all.insert(all.end(), c.paths.begin(), c.paths.end());
    check(false, c.id, c.paths, c.err);
  }
  // "All of the above": the targets of every name category.
  check(false, 142, all, recycler + usn);

  struct signature {
    uint32 id;
    std::vector<std::string> paths;
  } signatures[] = {
      {143, {"links/shortcut.lnk"}},
      {144, {"Windows/System32/winevt/Logs/System.evtx", "Windows/System32/app.dat"}},
      {145, {"Users/bob/NTUSER.DAT", "Windows/System32/config/SOFTWARE", "data/hive.bin"}},
      {146, {"db/places.sqlite", "data/blob.bin"}},
      {147, {"Windows/System32/notepad.exe"}},
  };
  all.clear();
  for (const signature& c : signatures) {
    all.insert(all.end(), c.paths.begin(), c.paths.end());
    check(true, c.id, c.paths, "");
  }
  check(true, 149, all, "");
}

TEST_F(WalkerScripts, EveryScanMode) {
  // The records the kit planted in free clusters: a copy of an entry in
  // use and one of a deleted entry.
  const entry_set live_stray = {inode_of("plant/original_a.txt") + "|plant/strayrec_a.txt"};
  const entry_set gone_stray = {inode_of("plant/original_b.txt") + "|plant/strayrec_b.txt"};
  const std::map<std::string, bool> records = ils_records(m_image);
  std::set<std::string> every, deleted;
  for (const auto& r : records) {
    every.insert(r.first);
    if (r.second) deleted.insert(r.first);
  }
  ASSERT_EQ(deleted.count(inode_of("gone/one.txt")), 1u);
  struct mode {
    uint32 id;
    std::set<std::string> mft;  // entries of the $MFT
    entry_set strays;           // records of free clusters
  } modes[] = {
      {150, every, {}},           {151, every, {*live_stray.begin(), *gone_stray.begin()}},
      {152, deleted, {}},         {153, {}, {*live_stray.begin(), *gone_stray.begin()}},
      {154, deleted, gone_stray},
  };
  for (const mode& m : modes) {
    SCOPED_TRACE(m.id);
    brimlock_tab tab;
    brimlock_script_input in = image_source();
    in.m_scan_mode = m.id;
    std::string err;
    const entry_set rows = run(tab, in, err);
    EXPECT_EQ(err, "");
    entry_set strays;
    std::set<std::string> mft;
    for (const std::string& r : rows)
      if (r.find("/strayrec_") != std::string::npos)
        strays.insert(r);
      else
        mft.insert(r.substr(0, r.find('|')));
    EXPECT_EQ(mft, m.mft);
    EXPECT_EQ(strays, m.strays);
    // Named entries carry the paths fls gives them.
    for (const std::string& r : rows) {
      const std::string path = r.substr(r.find('|') + 1);
      if (path.find('/') != std::string::npos && path.find("strayrec_") == std::string::npos) {
        EXPECT_EQ(inode_of(path), r.substr(0, r.find('|'))) << r;
      }
    }
  }
}

// The same rows from the exported $MFT of the image: folders and files
// resolved through the tree of its records.
TEST_F(WalkerScripts, ExportedMftResolvesFoldersAndFiles) {
  const std::string mft = m_dir + "/targets.mft";
  std::string bytes;
  ASSERT_EQ(nesk_test::run_capture({"icat", m_image, "0"}, bytes), 0);
  std::ofstream(mft, std::ios::binary) << bytes;
  brimlock_script_input in;
  in.m_source_type = 4;
  in.m_source_text = in.m_mft_file = mft;
  check_rows(
      {
          {"folder, one level", [](brimlock_tab& t) { t.add_tree_target(L"/top", true, 167); }, fls_below("top", 1)},
          {"folder, all levels", [](brimlock_tab& t) { t.set_file_category(141, true); }, fls_below("$Recycle.Bin", 99),
           "01/01/2100 00:00:00", "brimlock32: -filter_dir \"\\RECYCLER\\*?\": no such folder\n"},
          {"file", [](brimlock_tab& t) { t.add_typed_target("\\Users\\alice\\notes.txt", 2); },
           fls_paths({"Users/alice/notes.txt"})},
      },
      in);
}

// Links picked in the tree or typed, on linkways.img and its exported
// $MFT: a junction's folder is followed as Windows follows it, and a link
// that cannot be followed is said by the walker the script runs, the pick
// naming nothing.
TEST_F(WalkerScripts, PicksThroughLinks) {
  const std::string image = nesk_test::image_path("linkways.img");
  entry_set in_d;
  for (const listed& n : fls_names(image))
    if (starts_with(n.path, "d/")) in_d.insert(n.inode + "|" + n.path);
  ASSERT_EQ(in_d.size(), 1u);
  const std::string no_target = "brimlock32: no target resolved: nothing to walk\n";
  const struct {
    std::string what;
    std::function<void(brimlock_tab&)> fill;
    entry_set want;
    std::string err;
  } cases[] = {
      {"a folder 63 links away", [](brimlock_tab& t) { t.add_tree_target(L"/k01", true, 166); }, in_d, ""},
      {"a folder whose link leads to itself",
       [](brimlock_tab& t) { t.add_tree_target(L"/self", true, 166); },
       {},
       "brimlock32: -filter_dir \"/self\": the links on the way loop\n" + no_target},
      {"a folder 64 links away",
       [](brimlock_tab& t) { t.add_tree_target(L"/k00", true, 169); },
       {},
       "brimlock32: -filter_dir \"/k00\\*?\": more than 63 links on the way\n" + no_target},
      {"a typed path through a link above the root",
       [](brimlock_tab& t) { t.add_typed_target("\\x\\y\\up3\\f.txt", 2); },
       {},
       "brimlock32: -filter_file \"\\x\\y\\up3\\f.txt\": a link on the way leads above the root\n" + no_target},
  };
  for (const int source : {3, 4}) {
    brimlock_script_input in;
    in.m_source_type = source;
    in.m_source_text = image;
    if (source == 4) in.m_source_text = in.m_mft_file = nesk_test::image_path("linkways.mft");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what + (source == 4 ? " on the $MFT" : ""));
      brimlock_tab tab;
      c.fill(tab);
      std::string err;
      EXPECT_EQ(run(tab, in, err, c.err.empty() ? 0 : 1), c.want);
      EXPECT_EQ(err, c.err);
    }
  }
}

}  // namespace
