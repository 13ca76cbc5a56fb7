// Paths the walk prints, given back: on roundtrip.img and on its exported
// $MFT, live and in deleted mode, every path a row prints selects, as a file
// and (for a folder) as a folder, exactly the entries fls lists at that path:
// case twins by the hundred, deleted namesakes by the hundred, a name that
// holds a colon, one-letter names with streams, links in the forms Windows
// writes, and a child its folder's index names otherwise. A path an index
// misses is found among the records by the names its steps fold to, under
// the volume's $UpCase, alone or with others. Links on the way are followed
// for files and folders alike, or the item says where they lead; a name
// whose parent reference is of another sequence than the folder's is in no
// folder, on both sources; and a target that names nothing while an
// attribute list could not be read leaves the run incomplete.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::split_fields;
using nesk_test::split_lines;
using nesk_test::starts_with;
using walker_test::run_result;

typedef std::set<std::string> entries;  // decimal entry numbers

// One row of the walker's CSV: its entry, whether it is a folder, the
// target that selected it ("other info") and the path it prints.
struct printed_row {
  std::string entry;
  bool folder = false;
  std::string info;
  std::string path;
};

// The rows of the walker's CSV whose path is a path ("[root]" and the
// name): rows of no path ("<no path>", "<path corrupted>") and the root's
// own are left out.
std::vector<printed_row> printed_rows(const std::string& csv) {
  std::vector<printed_row> rows;
  for (const std::string& line : split_lines(csv)) {
    const std::vector<std::string> f = split_fields(line, ',');
    if (f.size() < 13 || !starts_with(f[0], "0x")) continue;
    const std::string& name = f[11];
    const std::string& folder = f[12];
    if (!starts_with(folder, "[root]\\") || folder.find('<') != std::string::npos || name == ".") continue;
    printed_row row;
    row.entry = std::to_string(std::stoull(f[0], nullptr, 16));
    row.folder = f[4] == "dir";
    row.info = f[10];
    row.path = folder.substr(6) + name;
    rows.push_back(row);
  }
  return rows;
}

entries entries_of(const std::vector<printed_row>& rows) {
  entries out;
  for (const printed_row& r : rows) out.insert(r.entry);
  return out;
}

// What fls -r -p lists of the image: the entries at each path (written with
// "\"), live and deleted apart (as ils tells whether a record is in use:
// fls marks some names of free records in a folder's index blocks as live).
// A stream line (a name with ":" whose part before it is listed for the same
// entry, or not at all, as for "$Secure:$SDS") counts for the entry's path.
// seq/s.txt is left out: fls lists it by its folder's index, while its own
// name was patched out of the folder.
struct fls_paths {
  std::map<std::string, entries> live, deleted;

  explicit fls_paths(const std::string& image) {
    std::string out;
    EXPECT_EQ(nesk_test::run_oracle_cached({"ils", "-e", image}, out), 0);
    entries free;
    for (const std::string& line : split_lines(out)) {
      const std::vector<std::string> f = split_fields(line, '|');
      if (f.size() == 11 && f[1] == "f") free.insert(f[0]);
    }
    EXPECT_EQ(nesk_test::run_oracle_cached({"fls", "-r", "-p", image}, out), 0);
    std::map<std::string, std::string> entry_at;
    std::vector<nesk_test::fls_name> names;
    for (const std::string& line : split_lines(out)) {
      nesk_test::fls_name n;
      if (starts_with(line, "V/V") || !nesk_test::parse_fls_line(line, n)) continue;
      if (starts_with(n.path, "$OrphanFiles") || n.path == "seq/s.txt") continue;
      std::string path = "\\" + n.path;
      for (char& c : path)
        if (c == '/') c = '\\';
      n.path = path;
      names.push_back(n);
      entry_at[path] = n.entry;
    }
    for (const nesk_test::fls_name& n : names) {
      const size_t slash = n.path.rfind('\\'), colon = n.path.find(':', slash);
      std::string path = n.path;
      if (colon != std::string::npos) {
        const auto base = entry_at.find(n.path.substr(0, colon));
        if (base == entry_at.end() || base->second == n.entry) path = n.path.substr(0, colon);
      }
      (free.count(n.entry) ? deleted : live)[path].insert(n.entry);
    }
  }
  const std::map<std::string, entries>& of(bool deleted_mode) const { return deleted_mode ? deleted : live; }
  // The entries directly in folder.
  entries children(const std::string& folder, bool deleted_mode) const {
    entries out;
    const std::string prefix = folder == "\\" ? folder : folder + "\\";
    for (const auto& kv : of(deleted_mode))
      if (starts_with(kv.first, prefix) && kv.first.find('\\', prefix.size()) == std::string::npos &&
          kv.first.size() > prefix.size())
        out.insert(kv.second.begin(), kv.second.end());
    return out;
  }
  entries at(const std::string& path) const {
    const auto it = live.find(path);
    return it == live.end() ? entries() : it->second;
  }
};

class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = nesk_test::make_temp_dir("roundtrip");
    m_image = nesk_test::image_path("roundtrip.img");
    m_mft = nesk_test::image_path("roundtrip.mft");
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // The walker over a source ("-image" or "-mftfile") with args, writing
  // CSV, in a folder of its own.
  run_result walk(const std::string& source, const std::vector<std::string>& args) {
    const std::string dir = m_dir + "/" + std::to_string(m_runs++);
    std::filesystem::create_directories(dir);
    std::vector<std::string> all{source, source == "-image" ? m_image : m_mft, "-csv"};
    all.insert(all.end(), args.begin(), args.end());
    return walker_test::walker(all, dir);
  }
  // Many runs at once, each with its own folder.
  std::vector<run_result> walk_all(const std::string& source, const std::vector<std::vector<std::string>>& runs) {
    std::vector<std::future<run_result>> pending;
    std::vector<std::string> dirs;
    for (const std::vector<std::string>& args : runs) {
      const std::string dir = m_dir + "/" + std::to_string(m_runs++);
      std::filesystem::create_directories(dir);
      std::vector<std::string> all{source, source == "-image" ? m_image : m_mft, "-csv"};
      all.insert(all.end(), args.begin(), args.end());
      pending.push_back(std::async(std::launch::async, [all, dir] { return walker_test::walker(all, dir); }));
    }
    std::vector<run_result> results;
    for (std::future<run_result>& f : pending) results.push_back(f.get());
    return results;
  }

  std::string m_dir, m_image, m_mft;
  size_t m_runs = 0;
};

// The folders whose rows are links, and the folder each leads to ("" when
// it leads to another volume).
const std::map<std::string, std::string> k_links = {
    {"\\lnk", "\\d"}, {"\\plain", "\\d"},   {"\\rel", "\\d"}, {"\\deep\\up", "\\d"},
    {"\\far", "\\d"}, {"\\d\\back", "\\d"}, {"\\vol", ""},
};

TEST_F(RoundTrip, EveryPrintedPathSelectsItsEntries) {
  const fls_paths fls(m_image);
  ASSERT_EQ(fls.children("\\many", false).size(), 1100u);
  ASSERT_EQ(fls.deleted.at("\\dups\\dup.txt").size(), 1100u);
  for (const std::string source : {"-image", "-mftfile"}) {
    for (const bool deleted_mode : {false, true}) {
      SCOPED_TRACE(source + (deleted_mode ? " deleted" : " live"));
      const std::vector<std::string> mode =
          deleted_mode ? std::vector<std::string>{"-filter_deleted_files"} : std::vector<std::string>{};
      const run_result all = walk(source, mode);
      ASSERT_EQ(all.status, 0) << all.err;
      // The paths the walk prints for the entries of this mode, each with
      // what fls lists there; the paths of deleted entries the live walk
      // prints too.
      std::map<std::string, bool> paths;  // path: a folder
      std::set<std::string> deleted_paths;
      for (const printed_row& row : printed_rows(all.out)) {
        const auto listed = fls.of(deleted_mode).find(row.path);
        if (listed == fls.of(deleted_mode).end()) {
          EXPECT_FALSE(deleted_mode) << row.path;
          EXPECT_TRUE(fls.deleted.count(row.path) && fls.deleted.at(row.path).count(row.entry)) << row.path;
          deleted_paths.insert(row.path);
          continue;
        }
        EXPECT_TRUE(listed->second.count(row.entry)) << row.path << " " << row.entry;
        paths[row.path] = row.folder;
      }
      EXPECT_EQ(paths.count("\\step\\1.txt"), deleted_mode ? 0u : 1u);
      EXPECT_EQ(paths.count("\\odd\\a:b.txt"), deleted_mode ? 0u : 1u);
      EXPECT_EQ(paths.count("\\dups\\dup.txt"), deleted_mode ? 1u : 0u);
      EXPECT_EQ(deleted_paths, deleted_mode ? std::set<std::string>() : std::set<std::string>{"\\dups\\dup.txt"});

      // Each path alone, as a file and (a folder) as a folder; the many
      // twins' paths in one list below.
      std::vector<std::vector<std::string>> runs;
      std::vector<std::pair<std::string, bool>> asked;  // path, as a folder
      std::vector<std::string> twins;
      for (const auto& p : paths) {
        if (starts_with(p.first, "\\many\\")) {
          twins.push_back(p.first);
          continue;
        }
        std::vector<std::string> args = mode;
        args.insert(args.end(), {"-filter_file", p.first});
        runs.push_back(args);
        asked.push_back({p.first, false});
        if (!p.second) continue;
        args = mode;
        args.insert(args.end(), {"-filter_dir", p.first});
        runs.push_back(args);
        asked.push_back({p.first, true});
      }
      // A path only deleted entries carry names them outside deleted mode
      // too, as the walk prints them there.
      for (const std::string& p : deleted_paths) {
        runs.push_back({"-filter_file", p});
        asked.push_back({p, false});
      }
      const std::vector<run_result> results = walk_all(source, runs);
      for (size_t i = 0; i < results.size(); ++i) {
        const std::string& path = asked[i].first;
        SCOPED_TRACE(path + (asked[i].second ? " as a folder" : ""));
        const run_result& r = results[i];
        if (!asked[i].second && deleted_paths.count(path)) {
          EXPECT_EQ(r.status, 0) << r.err;
          EXPECT_EQ(r.err, "");
          EXPECT_EQ(entries_of(printed_rows(r.out)), fls.deleted.at(path));
          continue;
        }
        if (!asked[i].second) {
          EXPECT_EQ(r.status, 0) << r.err;
          EXPECT_EQ(r.err, "");
          EXPECT_EQ(entries_of(printed_rows(r.out)), fls.of(deleted_mode).at(path));
          continue;
        }
        const auto link = k_links.find(path);
        if (link != k_links.end() && link->second.empty()) {
          EXPECT_EQ(r.err, "brimlock32: -filter_dir \"" + path +
                               "\": a link on the way leads to another volume\n"
                               "brimlock32: no target resolved: nothing to walk\n");
          EXPECT_EQ(r.status, 1);
          continue;
        }
        // A folder takes its deleted children outside deleted mode too.
        const std::string folder = link == k_links.end() ? path : link->second;
        entries want = fls.children(folder, true);
        if (!deleted_mode) {
          const entries live = fls.children(folder, false);
          want.insert(live.begin(), live.end());
        }
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(entries_of(printed_rows(r.out)), want);
      }

      // The twins' paths as one list: each row is selected by its own path,
      // and every twin is.
      if (deleted_mode) {
        EXPECT_TRUE(twins.empty());
        continue;
      }
      ASSERT_EQ(twins.size(), 1100u);
      std::string list;
      for (const std::string& t : twins) list += (list.empty() ? "" : ",") + t;
      std::vector<std::string> args = mode;
      args.insert(args.end(), {"-filter_file", list});
      const run_result r = walk(source, args);
      EXPECT_EQ(r.status, 0) << r.err;
      const std::vector<printed_row> rows = printed_rows(r.out);
      EXPECT_EQ(entries_of(rows), fls.children("\\many", false));
      for (const printed_row& row : rows)
        EXPECT_NE(row.info.find("-filter_file(" + row.path + ")"), std::string::npos) << row.path << " " << row.info;
    }
  }
}

// A step that names many entries takes every one of them: 1,100 case twins
// by a name none carries exactly, and 1,100 deleted namesakes.
TEST_F(RoundTrip, AStepTakesEveryEntryItNames) {
  const fls_paths fls(m_image);
  const entries twins = fls.children("\\many", false), dups = fls.deleted.at("\\dups\\dup.txt");
  ASSERT_EQ(twins.size(), 1100u);
  ASSERT_EQ(dups.size(), 1100u);
  const struct {
    std::vector<std::string> args;
    entries want;
  } cases[] = {
      {{"-filter_file", "\\many\\abcdefghijk"}, twins},
      {{"-filter_file", "\\MANY\\ABCDEFGHIJK"}, twins},
      {{"-filter_deleted_files", "-filter_file", "\\dups\\dup.txt"}, dups},
      {{"-filter_deleted_files", "-filter_file", "\\DUPS\\Dup.TXT"}, dups},
  };
  for (const std::string source : {"-image", "-mftfile"})
    for (const auto& c : cases) {
      SCOPED_TRACE(source + " " + c.args.back());
      const run_result r = walk(source, c.args);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(entries_of(printed_rows(r.out)), c.want);
    }
}

// Paths a folder's index misses, looked for again among the records, which
// keep only the names that fold to a step of such a path: step\1.txt, whose
// index entry reads 9.txt, in any case and with its stream named; the
// deleted namesakes of dups\dup.txt outside deleted mode; and on a copy
// whose twins\ index names none of its three case twins and whose $UpCase
// maps U+00B9 (superscript one) to "1", the twins a step names exactly or by
// folding, and the name of U+00B9 and ".txt" in step\, which folds to
// 1.txt's under that table alone. Each path alone and all of them in one
// list select exactly the entries fls lists at their paths on the volume;
// on its exported $MFT, which holds no $UpCase and whose records name the
// twins, the same, but the superscript one names nothing there.
TEST_F(RoundTrip, APathAnIndexMissesIsFoundAmongTheRecords) {
  const fls_paths fls(m_image);
  const entries one = fls.at("\\step\\1.txt"), dups = fls.deleted.at("\\dups\\dup.txt");
  const entries twin = fls.at("\\twins\\case.txt");
  const entries twins = fls.children("\\twins", false);
  ASSERT_EQ(one.size(), 1u);
  ASSERT_EQ(dups.size(), 1100u);
  ASSERT_EQ(twin.size(), 1u);
  ASSERT_EQ(twins.size(), 3u);

  std::string image = nesk_test::file_contents(m_image), table;
  ASSERT_EQ(nesk_test::run_capture({"icat", m_image, "10"}, table), 0);
  ASSERT_EQ(table.size(), 0x20000u);
  const size_t upcase = image.find(table);
  ASSERT_NE(upcase, std::string::npos);
  image[upcase + 2 * 0xB9] = '1';
  image[upcase + 2 * 0xB9 + 1] = 0;
  // The one record that holds all three twins' names is their folder's:
  // the first letter of each name its index root holds is changed.
  const auto units = [](const std::string& name) {
    std::string out;
    for (char c : name) out += {c, 0};
    return out;
  };
  const std::vector<std::string> names = {units("Case.txt"), units("case.txt"), units("CASE.TXT")};
  size_t folder = std::string::npos;
  for (size_t at = 0; at + 1024 <= image.size() && folder == std::string::npos; at += 1024) {
    const std::string_view record(image.data() + at, 1024);
    if (record.substr(0, 4) != "FILE") continue;
    bool all = true;
    for (const std::string& n : names) all = all && record.find(n) != std::string_view::npos;
    if (all) folder = at;
  }
  ASSERT_NE(folder, std::string::npos);
  for (const std::string& n : names) {
    const size_t at = image.find(n, folder);
    ASSERT_LT(at, folder + 1024);
    ASSERT_LT(at % 512, 510u);
    image[at] = image[at] == 'C' ? 'X' : 'x';
  }
  m_image = m_dir + "/patched.img";
  m_mft = m_dir + "/patched.mft";
  std::ofstream(m_image, std::ios::binary) << image;
  image.clear();
  ASSERT_EQ(nesk_test::run_to_files({"icat", "-f", "ntfs", m_image, "0"}, m_mft, "/dev/null"), 0);

  const std::string superscript = "\\step\\\u00b9.txt";
  const struct {
    std::string path;
    entries want;
    bool on_mft;  // the same there; else none
  } cases[] = {
      {"\\step\\1.txt", one, true},         // its index entry reads 9.txt
      {"\\STEP\\1.TXT", one, true},         // by folding
      {"\\step\\1.txt::$DATA", one, true},  // the name before the ":"
      {"\\Dups\\DUP.txt", dups, true},      // deleted namesakes alone
      {"\\twins\\case.txt", twin, true},    // the one of that name exactly
      {"\\TWINS\\case.TXT", twins, true},   // none exactly: all three
      {superscript, one, false},            // under the volume's table alone
  };
  for (const std::string source : {"-image", "-mftfile"}) {
    std::vector<std::vector<std::string>> runs;
    std::string list;
    entries every, every_on_mft;
    for (const auto& c : cases) {
      runs.push_back({"-filter_file", c.path});
      list += (list.empty() ? "" : ",") + c.path;
      every.insert(c.want.begin(), c.want.end());
      if (c.on_mft) every_on_mft.insert(c.want.begin(), c.want.end());
    }
    runs.push_back({"-filter_file", list});
    const std::vector<run_result> results = walk_all(source, runs);
    for (size_t i = 0; i < results.size(); ++i) {
      const bool listed = i == std::size(cases);
      SCOPED_TRACE(source + " " + (listed ? list : cases[i].path));
      const run_result& r = results[i];
      const bool none = source == "-mftfile" && !listed && !cases[i].on_mft;
      const entries want = listed ? (source == "-image" ? every : every_on_mft) : none ? entries() : cases[i].want;
      EXPECT_EQ(entries_of(printed_rows(r.out)), want);
      if (none) {
        EXPECT_EQ(r.status, 1);
        continue;
      }
      EXPECT_EQ(r.status, 0) << r.err;
      // In the list on the $MFT the superscript one alone names nothing.
      EXPECT_EQ(r.err, listed && source == "-mftfile"
                           ? "brimlock32: -filter_file \"" + superscript + "\": no such file or folder\n"
                           : "");
    }
  }
}

// Links on the way, in the forms Windows writes them, for files and folders
// alike; a target on another volume, or on another drive than the path (or
// the first link on the way) names, is said.
TEST_F(RoundTrip, LinksOnTheWay) {
  const fls_paths fls(m_image);
  const entries c_txt = fls.at("\\d\\c.txt"), in_d = fls.children("\\d", false);
  ASSERT_EQ(c_txt.size(), 1u);
  const std::string elsewhere = "a link on the way leads to another volume";
  const struct {
    std::string option, path;
    entries want;
    std::string said;
  } cases[] = {
      {"-filter_file", "\\lnk\\c.txt", c_txt, ""},       // \??\C:\d
      {"-filter_file", "\\plain\\c.txt", c_txt, ""},     // C:\d
      {"-filter_file", "\\rel\\c.txt", c_txt, ""},       // d, relative
      {"-filter_file", "\\deep\\up\\c.txt", c_txt, ""},  // ..\d, relative
      {"-filter_file", "\\far\\c.txt", c_txt, ""},       // E:\d, the first drive named
      {"-filter_file", "C:\\lnk\\c.txt", c_txt, ""},
      {"-filter_file", "\\d\\back\\c.txt", c_txt, ""},        // E:\d
      {"-filter_file", "\\far\\back\\c.txt", c_txt, ""},      // E:\d, then E:\d again
      {"-filter_file", "\\lnk\\back\\c.txt", {}, elsewhere},  // C:\d, then E:\d
      {"-filter_file", "E:\\lnk\\c.txt", {}, elsewhere},
      {"-filter_file", "\\vol\\c.txt", {}, elsewhere},
      // A file target's last step names the link itself; a folder's is
      // followed.
      {"-filter_file", "\\lnk", fls.at("\\lnk"), ""},
      {"-filter_dir", "\\lnk", in_d, ""},
      {"-filter_dir", "\\deep\\up", in_d, ""},
      {"-filter_dir", "\\d\\back", in_d, ""},
      {"-filter_dir", "\\lnk\\back", {}, elsewhere},
      {"-filter_dir", "C:\\lnk\\back", {}, elsewhere},
      {"-filter_dir", "\\vol", {}, elsewhere},
  };
  for (const std::string source : {"-image", "-mftfile"})
    for (const auto& c : cases) {
      SCOPED_TRACE(source + " " + c.option + " " + c.path);
      const run_result r = walk(source, {c.option, c.path});
      EXPECT_EQ(entries_of(printed_rows(r.out)), c.want);
      if (c.said.empty()) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "brimlock32: " + c.option + " \"" + c.path + "\": " + c.said +
                             "\nbrimlock32: no target resolved: nothing to walk\n");
      }
    }
}

// seq\s.txt's name carries the folder's entry with a sequence number one
// above the folder's: it lies in no folder, on the volume as on its $MFT, so
// its row prints no path and no path selects it.
TEST_F(RoundTrip, ANameOfAnotherSequenceLiesInNoFolder) {
  const std::string entry = walker_test::record_of(m_image, "seq/s.txt");
  ASSERT_FALSE(entry.empty());
  std::string rows[2];
  int i = 0;
  for (const std::string source : {"-image", "-mftfile"}) {
    SCOPED_TRACE(source);
    const run_result by_path = walk(source, {"-filter_file", "\\seq\\s.txt"});
    EXPECT_EQ(by_path.status, 1);
    EXPECT_EQ(by_path.err,
              "brimlock32: -filter_file \"\\seq\\s.txt\": no such file or folder\n"
              "brimlock32: no target resolved: nothing to walk\n");
    const run_result in_folder = walk(source, {"-filter_dir", "\\seq"});
    EXPECT_TRUE(printed_rows(in_folder.out).empty());
    const run_result by_entry = walk(source, {"-filter_inode", entry});
    EXPECT_EQ(by_entry.status, 0) << by_entry.err;
    const std::vector<std::string> lines = split_lines(by_entry.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("[root]\\<path corrupted>\\"), std::string::npos) << lines[1];
    rows[i++] = lines[1];
  }
  EXPECT_EQ(rows[0], rows[1]);
}

// On the exported $MFT of feature.img, mft\keep.bin's names lie past an
// attribute list held in clusters the $MFT alone does not have: a target
// that names nothing then leaves the run incomplete, said and counted.
TEST_F(RoundTrip, AnUnreadableAttributeListLeavesTheRunIncomplete) {
  const std::string mft = nesk_test::image_path("feature.mft");
  const std::string unread = "brimlock32: 2 attribute lists could not be read whole (first of entry 91)\n";
  const struct {
    std::string targets;
    std::string err;
    bool rows;
  } cases[] = {
      {"\\mft\\keep.bin",
       "brimlock32: -filter_file \"\\mft\\keep.bin\": no such file or folder\n"
       "brimlock32: no target resolved: nothing to walk\n" +
           unread,
       false},
      {"\\mft\\keep.bin,\\Users", "brimlock32: -filter_file \"\\mft\\keep.bin\": no such file or folder\n" + unread,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.targets);
    const std::string dir = m_dir + "/" + std::to_string(m_runs++);
    std::filesystem::create_directories(dir);
    const run_result r = walker_test::walker({"-mftfile", mft, "-csv", "-filter_file", c.targets}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(printed_rows(r.out).empty(), !c.rows);
  }
}

}  // namespace
