// A name lies in one folder by one rule, whichever word relates it to one:
// on reused.img (and its exported $MFT), whose folder sq\new took the record
// of an older sq\new deleted with its x.txt, x.txt's parent reference names
// the record with the older folder's sequence number, so x.txt lies in no
// folder (fls lists it among its orphans): no folder target at any depth,
// no path, no copy folder puts it under the new folder, while a name takes
// it with the row it always printed. And every path the unfiltered walk
// prints, in use or not, given back as a file target in the same mode,
// selects exactly the entries printed there.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::split_fields;
using nesk_test::split_lines;
using nesk_test::starts_with;
using walker_test::run_result;

typedef std::set<std::string> entries;  // decimal entry numbers

// One row of the walker's CSV: its entry, the word that took it and the
// path it prints (folder and name).
struct row {
  std::string entry, info, path;
};

std::vector<row> rows_of(const std::string& csv) {
  std::vector<row> out;
  for (const std::string& line : split_lines(csv)) {
    const std::vector<std::string> f = split_fields(line, ',');
    if (f.size() < 13 || !starts_with(f[0], "0x")) continue;
    out.push_back({std::to_string(std::stoull(f[0], nullptr, 16)), f[10], f[12] + f[11]});
  }
  return out;
}

entries entries_of(const std::vector<row>& rows) {
  entries out;
  for (const row& r : rows) out.insert(r.entry);
  return out;
}

class ReusedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = nesk_test::make_temp_dir("reused_folder");
    m_image = nesk_test::image_path("reused.img");
    m_mft = nesk_test::image_path("reused.mft");
    std::string out;
    ASSERT_EQ(nesk_test::run_oracle_cached({"fls", "-r", "-p", m_image}, out), 0);
    for (const std::string& line : split_lines(out)) {
      nesk_test::fls_name n;
      if (nesk_test::parse_fls_line(line, n)) m_fls[n.path] = n.entry;
    }
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  run_result walk(const std::string& source, const std::vector<std::string>& args) {
    const std::string dir = m_dir + "/" + std::to_string(m_runs++);
    std::filesystem::create_directories(dir);
    std::vector<std::string> all{source, source == "-image" ? m_image : m_mft};
    all.insert(all.end(), args.begin(), args.end());
    return walker_test::walker(all, dir);
  }
  std::string fls(const std::string& path) const {
    const auto it = m_fls.find(path);
    return it == m_fls.end() ? std::string() : it->second;
  }

  std::string m_dir, m_image, m_mft;
  std::map<std::string, std::string> m_fls;
  size_t m_runs = 0;
};

TEST_F(ReusedFolder, AnOldChildLiesUnderNoNewFolder) {
  const std::string x = fls("$OrphanFiles/x.txt"), y = fls("sq/new/y.txt"), folder = fls("sq/new");
  ASSERT_FALSE(x.empty()) << "fls lists x.txt among the orphans";
  ASSERT_FALSE(y.empty());
  const std::string no_path = "[root]\\<path corrupted>\\x.txt";
  const struct {
    std::vector<std::string> words;
    std::map<std::string, std::string> want;  // entry: the word that took it
    std::string err;
  } cases[] = {
      {{"-filter_dir", "\\sq\\new"}, {{y, "-filter_dir(\\sq\\new)"}}, ""},
      {{"-filter_dir", "\\sq\\new\\*1"}, {{y, "-filter_dir(\\sq\\new\\*1)"}}, ""},
      {{"-filter_dir_recurse", "\\sq\\new"}, {{y, "-filter_dir_recurse(\\sq\\new)"}}, ""},
      {{"-filter_dir_inode", folder}, {{y, "-filter_dir_inode(" + folder + ")"}}, ""},
      {{"-filter_dir", "\\sq\\*?"}, {{folder, "-filter_dir(\\sq\\*?)"}, {y, "-filter_dir(\\sq\\*?)"}}, ""},
      {{"-filter_file", "\\sq\\new\\x.txt"},
       {},
       "brimlock32: -filter_file \"\\sq\\new\\x.txt\": no such file or folder\n"
       "brimlock32: no target resolved: nothing to walk\n"},
      // A name takes it, beside the folder, with its own mark.
      {{"-filter_fullname", "x.txt", "-filter_dir", "\\sq\\new"},
       {{y, "-filter_dir(\\sq\\new)"}, {x, "-filter_fullname(x.txt)"}},
       ""},
  };
  for (const std::string source : {"-image", "-mftfile"})
    for (const auto& c : cases) {
      std::string words;
      for (const std::string& w : c.words) words += " " + w;
      SCOPED_TRACE(source + words);
      std::vector<std::string> args{"-csv"};
      args.insert(args.end(), c.words.begin(), c.words.end());
      const run_result r = walk(source, args);
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
      std::map<std::string, std::string> taken;
      for (const row& w : rows_of(r.out)) {
        taken[w.entry] = w.info;
        // Its row prints the path it always printed: in no folder.
        if (w.entry == x) {
          EXPECT_EQ(w.path, no_path);
        }
      }
      EXPECT_EQ(taken, c.want);
    }
}

// The copies of the new folder's entries hold none of the old one's, and a
// copy of the old child lands under no folder of the new one.
TEST_F(ReusedFolder, CopiesFileNoOldChildUnderTheNewFolder) {
  for (const std::string source : {"-image", "-mftfile"}) {
    SCOPED_TRACE(source);
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"-filter_dir", "\\sq\\new"}, {"-filter_fullname", "x.txt,y.txt"}, {"-filter_dir_inode", fls("sq/new")}}) {
      SCOPED_TRACE(words[0] + " " + words[1]);
      const std::string copies = m_dir + "/copies" + std::to_string(m_runs);
      std::vector<std::string> args{"-quiet", "-action_copy_files", copies, "-outfile", copies + ".csv"};
      args.insert(args.end(), words.begin(), words.end());
      const run_result r = walk(source, args);
      ASSERT_EQ(r.status, 0) << r.err;
      std::vector<std::string> made;
      for (const auto& f : std::filesystem::recursive_directory_iterator(copies))
        if (f.is_regular_file()) made.push_back(std::filesystem::relative(f.path(), copies).string());
      // One copy of each entry taken; the old child's, taken by its name,
      // in no folder of the new one.
      std::set<std::string> names;
      for (const std::string& m : made) {
        const std::string name = m.substr(m.rfind('_') + 1);
        names.insert(name);
        if (name == "x.txt.bin") {
          EXPECT_EQ(m.find("sq-new"), std::string::npos) << m;
        }
      }
      const std::set<std::string> want = words[0] == "-filter_fullname"
                                             ? std::set<std::string>{"x.txt.bin", "y.txt.bin"}
                                             : std::set<std::string>{"y.txt.bin"};
      EXPECT_EQ(made.size(), names.size());
      EXPECT_EQ(names, want);
    }
  }
}

// Every path the unfiltered walk of a mode prints, given back as a file
// target in that mode, selects exactly the entries printed at that path,
// deleted ones outside deleted mode too.
TEST_F(ReusedFolder, EveryPrintedPathSelectsTheEntriesPrintedThere) {
  for (const std::string source : {"-image", "-mftfile"})
    for (const bool deleted : {false, true}) {
      SCOPED_TRACE(source + (deleted ? " deleted" : ""));
      std::vector<std::string> mode{"-csv"};
      if (deleted) mode.push_back("-filter_deleted_files");
      const run_result all = walk(source, mode);
      ASSERT_EQ(all.status, 0) << all.err;
      std::map<std::string, entries> printed;
      for (const row& r : rows_of(all.out))
        if (starts_with(r.path, "[root]\\") && r.path.find('<') == std::string::npos && r.path != "[root]\\." &&
            r.path.find('$') == std::string::npos)
          printed[r.path.substr(6)].insert(r.entry);
      ASSERT_GE(printed.size(), deleted ? 3u : 8u);
      if (!deleted) {
        EXPECT_EQ(printed.at("\\live\\g"), entries{fls("live/g")});
        EXPECT_EQ(printed.at("\\dd\\f"), entries{fls("dd/f")});
      }
      for (const auto& [path, want] : printed) {
        SCOPED_TRACE(path);
        std::vector<std::string> args = mode;
        args.insert(args.end(), {"-filter_file", path});
        const run_result r = walk(source, args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(entries_of(rows_of(r.out)), want);
      }
    }
}

}  // namespace
