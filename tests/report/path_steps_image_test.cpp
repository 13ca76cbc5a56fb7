// Each step of a path target names a child of its folder by the name the
// child has in that folder, and as it stands: on pathnames.img (hard links
// whose names in other folders are other files' names here, a case twin
// across folders, names with a blank at their start or end) brimlock32
// selects exactly the record ifind finds for each path, alone or in a
// list, quoted or not, on the command line or in a script, on the volume
// or on its exported $MFT, and says "no such file or folder" where ifind
// finds nothing; nesk_probe's resolve finds the same record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/bodyfile_rows.h"
#include "tests/support/test_support.h"

namespace {

using walker_test::run_result;

const char* const k_nothing = "brimlock32: no target resolved: nothing to walk\n";

std::string img() { return nesk_test::image_path("pathnames.img"); }

// The record ifind gives for a "\" path of the image; "" when it finds none.
std::string ifind_record(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  std::string out;
  if (nesk_test::run_oracle_cached({"ifind", "-n", path, img()}, out) != 0 || out.empty() ||
      !isdigit(static_cast<unsigned char>(out[0])))
    return "";
  return out.substr(0, out.find('\n'));
}

// The records of the rows of a bodyfile.
std::set<std::string> records_of(const std::string& body) {
  std::set<std::string> records;
  for (const std::string& row : nesk_test::bodyfile_rows(body)) records.insert(row.substr(0, row.find('|')));
  return records;
}

// A path target as typed, and whether it must be quoted to keep it whole
// (a blank at its end).
struct step_case {
  std::string item;
  bool quoted_only = false;
};

const std::vector<step_case> k_cases = {
    {"\\X\\a.txt"},
    // Y lists X\a.txt's record first: its name b.txt, not its a.txt in X.
    {"\\Y\\a.txt"},
    {"\\Y\\b.txt"},
    // a.txt's record is named b.txt in Y only.
    {"\\X\\b.txt"},
    {"\\Y\\c.txt"},
    {"\\Y\\d.txt"},
    {"\\X\\d.txt"},
    // Q\other.txt's record is M.TXT in P, m.txt's case twin.
    {"\\Q\\m.txt"},
    {"\\Q\\M.TXT"},
    {"\\Q\\other.txt"},
    {"\\P\\other.txt"},
    {"\\Z\\t.txt"},
    {"\\Z\\t.txt ", true},
    {"\\Z\\lead.txt"},
    {"\\Z\\ lead.txt"},
    {"\\Z\\sub \\in.txt"},
    {"\\Z\\sub\\in.txt"},
    {"\\Z\\ sub\\in.txt"},
};

class PathSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = nesk_test::make_temp_dir("path_steps");
    m_mft = m_dir + "/pathnames.mft";
    ASSERT_EQ(nesk_test::run_to_files({"icat", "-f", "ntfs", img(), "0"}, m_mft, "/dev/null"), 0);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // The walker on source ("-image" the image, "-mftfile" its exported
  // $MFT) with the option and its value, given on the command line or, with
  // script, as the words of a script; in a folder of its own.
  run_result walk(const std::string& source, const std::string& option, const std::string& value, bool script,
                  const std::string& slot) const {
    const std::string dir = m_dir + "/" + slot;
    std::filesystem::create_directories(dir);
    const std::string file = source == "-image" ? img() : m_mft;
    if (!script) return walker_test::walker({source, file, "-bodyfile", option, value}, dir);
    // A script's own double quotes hold the value, quoted items and all.
    std::ofstream(dir + "/script.txt") << source << " \"" << file << "\" -bodyfile " << option << " \"" << value
                                       << "\"\n";
    return walker_test::walker({"-script", dir + "/script.txt"}, dir);
  }

  // The value of a list of cases: each quoted when quoted or when it must
  // be, joined by "|".
  static std::string list_value(const std::vector<step_case>& cases, bool quoted) {
    std::string value;
    for (const step_case& c : cases)
      value += (value.empty() ? "" : "|") + (quoted || c.quoted_only ? "\"" + c.item + "\"" : c.item);
    return value;
  }

  // What the walker must give for the cases as one value of -filter_file:
  // the records ifind finds for them, a line for each that finds nothing,
  // in order, and whether nothing is walked.
  static void expected(const std::vector<step_case>& cases, std::set<std::string>& records, std::string& lines,
                       bool& nothing) {
    records.clear();
    lines.clear();
    nothing = true;
    for (const step_case& c : cases) {
      const std::string record = ifind_record(c.item);
      if (record.empty()) {
        lines += "brimlock32: -filter_file \"" + c.item + "\": no such file or folder\n";
        continue;
      }
      records.insert(record);
      nothing = false;
    }
  }

  void check(const run_result& r, const std::vector<step_case>& cases) const {
    std::set<std::string> records;
    std::string lines;
    bool nothing = true;
    expected(cases, records, lines, nothing);
    EXPECT_EQ(records_of(r.out), records);
    EXPECT_EQ(r.err, lines + (nothing ? k_nothing : ""));
    EXPECT_EQ(r.status, nothing ? 1 : 0) << r.err;
  }

  std::string m_dir, m_mft;
};

// Each path alone, unquoted (when it can be) and quoted, on the command
// line and in a script, on the volume and on its exported $MFT.
TEST_F(PathSteps, EachPathSelectsTheRecordIfindFinds) {
  struct run {
    std::string source;
    bool quoted, script;
  };
  const std::vector<run> runs = {{"-image", false, false}, {"-image", true, false},   {"-image", false, true},
                                 {"-image", true, true},   {"-mftfile", true, false}, {"-mftfile", false, true}};
  for (size_t i = 0; i < k_cases.size(); ++i) {
    const step_case& c = k_cases[i];
    std::vector<std::future<run_result>> pending;
    for (size_t k = 0; k < runs.size(); ++k) {
      const run& how = runs[k];
      const std::string value = list_value({c}, how.quoted);
      pending.push_back(std::async(std::launch::async, [&, value, k] {
        return walk(how.source, "-filter_file", value, how.script, std::to_string(i) + "_" + std::to_string(k));
      }));
    }
    for (size_t k = 0; k < runs.size(); ++k) {
      SCOPED_TRACE("[" + c.item + "] " + runs[k].source + (runs[k].quoted ? " quoted" : "") +
                   (runs[k].script ? " in a script" : ""));
      check(pending[k].get(), {c});
    }
  }
}

// All the paths as one list: the records of those found, the others named
// in order.
TEST_F(PathSteps, AListSelectsTheRecordsIfindFinds) {
  size_t slot = 0;
  for (const std::string source : {"-image", "-mftfile"})
    for (const bool quoted : {false, true})
      for (const bool script : {false, true}) {
        SCOPED_TRACE(source + (quoted ? " quoted" : "") + (script ? " in a script" : ""));
        check(walk(source, "-filter_file", list_value(k_cases, quoted), script, "list" + std::to_string(slot++)),
              k_cases);
      }
}

// A folder target's steps are taken the same way: the folder whose name
// ends in a blank is not the one without it.
TEST_F(PathSteps, FolderTargetsTakeTheFolderIfindFinds) {
  const struct {
    std::string value, child;
  } cases[] = {
      {"\"\\Z\\sub \"", "\\Z\\sub \\in.txt"},
      {"\\Z\\sub", "\\Z\\sub\\in.txt"},
      {"\"\\Z\\sub\"", "\\Z\\sub\\in.txt"},
  };
  for (const auto& c : cases)
    for (const bool script : {false, true}) {
      SCOPED_TRACE(c.value + (script ? " in a script" : ""));
      const run_result r = walk("-image", "-filter_dir", c.value, script, "dir" + std::to_string(script));
      const std::string record = ifind_record(c.child);
      ASSERT_FALSE(record.empty());
      EXPECT_EQ(records_of(r.out), std::set<std::string>{record});
      EXPECT_EQ(r.err, "");
    }
  const run_result none = walk("-image", "-filter_dir", "\\Z\\ sub", false, "nodir");
  EXPECT_EQ(none.err, "brimlock32: -filter_dir \"\\Z\\ sub\": no such folder\n" + std::string(k_nothing));
}

// Blanks at the ends of an unquoted item are not part of it, alone or in a
// list: the item is the path inside them. Quoted, they are kept to the
// volume, where they name other files.
TEST_F(PathSteps, AnUnquotedItemIsTrimmedAQuotedOneKeptWhole) {
  const struct {
    std::string value, path;
  } cases[] = {
      {"\\Z\\t.txt ", "\\Z\\t.txt"},       {"  \\Z\\t.txt  ", "\\Z\\t.txt"},      {"\"\\Z\\t.txt \"", "\\Z\\t.txt "},
      {" \\Z\\lead.txt", "\\Z\\lead.txt"}, {"\\Z\\ lead.txt ", "\\Z\\ lead.txt"},
  };
  size_t slot = 0;
  for (const auto& c : cases)
    for (const bool script : {false, true})
      for (const bool listed : {false, true}) {
        SCOPED_TRACE("[" + c.value + "]" + (script ? " in a script" : "") + (listed ? " in a list" : ""));
        const std::string value = listed ? c.value + "|\\X\\a.txt" : c.value;
        const run_result r = walk("-image", "-filter_file", value, script, "trim" + std::to_string(slot++));
        const std::string record = ifind_record(c.path);
        ASSERT_FALSE(record.empty()) << c.path;
        std::set<std::string> records{record};
        if (listed) records.insert(ifind_record("\\X\\a.txt"));
        EXPECT_EQ(records_of(r.out), records) << r.err;
        EXPECT_EQ(r.err, "");
      }
}

// nesk_probe's resolve: the record ifind finds, or none.
TEST_F(PathSteps, ProbeResolvesToTheRecordIfindFinds) {
  for (const step_case& c : k_cases) {
    SCOPED_TRACE("[" + c.item + "]");
    std::string out, err;
    const int status = nesk_test::run_program({nesk_test::probe_path(), "resolve", img(), c.item}, out, err);
    const std::string record = ifind_record(c.item);
    if (record.empty()) {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(err, "err: " + c.item + " not found\n");
      continue;
    }
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(out.substr(0, out.find('\n')), "entry: " + record);
  }
}

}  // namespace
