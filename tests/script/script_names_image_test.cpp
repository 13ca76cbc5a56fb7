// The walker tab's script carries every value byte for byte that the
// walker's reader of script words gives back. On a volume made here (names
// with runs of blanks, tabs, list separators and double quotes, in an image
// whose own path holds a run of blanks, a tab and double quotes), the script
// Generate writes for a row of each kind (a full name, a typed partial
// name, a file and a folder picked in the tree) is run by brimlock32
// -script: its rows are those the same words give on the command line, and
// they are the named file's as fls lists it. A value the reader cannot
// give back is refused with why, and no script is written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "script/brimlock_script.h"
#include "script/brimlock_tab.h"
#include "tests/script/image_script.h"
#include "tests/support/bodyfile_rows.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::entry_rows;

class ScriptNames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = nesk_test::make_temp_dir("script_names");
    s_image = s_dir + "/vol  two\tblanks \"q\".img";
    if (geteuid() != 0) return;
    std::string out;
    if (nesk_test::run_capture({NESK_SOURCE_DIR "/tests/fixtures/make-script-names-volume.sh", s_image}, out) != 0)
      s_image.clear();
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(s_dir); }

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount the volume it makes";
    ASSERT_FALSE(s_image.empty()) << "the volume was not made";
    m_dir = nesk_test::make_temp_dir("script_names_run");
  }
  void TearDown() override {
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
  }

  static std::string s_dir, s_image;
  std::string m_dir;
};

std::string ScriptNames::s_dir, ScriptNames::s_image;

// The kinds of row a name becomes.
enum class row_kind { full_name, typed_name, tree_file, tree_folder };

struct row_case {
  row_kind kind;
  std::string text;                // the name, or the path below the root
  bool quote;                      // the command line writes the item between double quotes
  std::string refused;             // the start of Generate's refusal; empty when carried
  std::vector<std::string> paths;  // what the rows name, as fls lists them
};

// The words of a row on the command line.
std::vector<std::string> command_words(const row_case& c) {
  std::string item = c.text;
  if (c.quote) {
    item = "\"";
    for (char ch : c.text) item += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    item += "\"";
  }
  switch (c.kind) {
    case row_kind::full_name:
      return {"-filter_fullname", item};
    case row_kind::typed_name:
      return {"-filter_name", item};
    case row_kind::tree_file:
      return {"-filter_file", item};
    case row_kind::tree_folder:
      return {"-filter_dir", item};
  }
  return {};
}

// Puts the row into the tab as the window does; false, with why, when the
// tab refuses it.
bool put_row(brimlock_tab& tab, const row_case& c, std::string& why) {
  const std::wstring text = utf8_to_wide(c.text);
  switch (c.kind) {
    case row_kind::full_name:
      tab.m_fullname_targets.emplace(text, target_item(text, int32(TARGET_FULL_NAME)));
      return true;
    case row_kind::typed_name:
      return tab.add_typed_target(c.text, 1, &why);
    case row_kind::tree_file:
      return tab.add_tree_target(text, false, 165, &why);
    case row_kind::tree_folder:
      return tab.add_tree_target(text, true, 165, &why);
  }
  return false;
}

const char* const CANNOT_CARRY = ", which a walker script cannot carry";

std::vector<row_case> row_cases() {
  using K = row_kind;
  std::vector<row_case> cases;
  const struct {
    std::string name;
    bool quote;
    std::string fault;  // as a name; empty when carried
  } names[] = {
      {"two  blanks.txt", false, ""},
      {"three   blanks.txt", false, ""},
      {"tab\there.txt", false, ""},
      {"tab at end\t", true, ""},
      {"blank at end ", true, ""},
      {"a,b.txt", true, ""},
      {"p|q.txt", true, ""},
      {"s;c.txt", true, ""},
      {"say \"hi\".txt", true, ""},
      {"\"quoted\".txt", true, ""},
      {"all  ,|;\t\"x\".txt", true, ""},
      {" lead.txt", true, "holds a blank at its start"},
      {"odd\" one.txt", true, "holds a double quote before a blank"},
  };
  for (const auto& n : names) {
    const std::string path = "n/" + n.name;
    // A path's item begins with the folder: only a double quote before a
    // blank stays a fault.
    const std::string path_fault = n.fault == "holds a blank at its start" ? "" : n.fault;
    const auto refusal = [](const std::string& text, const std::string& fault) {
      return fault.empty() ? std::string() : "the search target [" + text + "] " + fault + CANNOT_CARRY;
    };
    cases.push_back({K::full_name, n.name, n.quote, refusal(n.name, n.fault), {path}});
    cases.push_back({K::typed_name, n.name, n.quote, refusal(n.name, n.fault), {path}});
    cases.push_back({K::tree_file, path, n.quote, refusal(path, path_fault), {path}});
  }
  cases.push_back({K::tree_folder, "n/a  b", false, "", {"n/a  b/in.txt"}});
  return cases;
}

// The rows a bodyfile gives for paths, with the entries fls -r -p lists for
// them (fls writes a control character, a tab say, as '^'); a '|' in a
// name is written ';' there.
entry_rows fls_rows(const std::string& image, const std::vector<std::string>& paths) {
  std::string out;
  EXPECT_EQ(nesk_test::run_capture({"fls", "-r", "-p", image}, out), 0);
  std::map<std::string, std::string> entries;
  const std::regex line("^[-a-z]/[-a-z] (\\d+)-\\d+-\\d+:\\t(.*)$");
  for (const std::string& l : nesk_test::split_lines(out)) {
    std::smatch m;
    if (std::regex_match(l, m, line)) entries[m[2].str()] = m[1].str();
  }
  entry_rows rows;
  for (const std::string& path : paths) {
    std::string shown = path, listed = path;
    for (char& c : shown)
      if (c == '|') c = ';';
    for (char& c : listed)
      if (static_cast<unsigned char>(c) < 0x20) c = '^';
    rows.insert((entries.count(listed) ? entries[listed] : "?") + "|" + shown);
  }
  return rows;
}

TEST_F(ScriptNames, GeneratedScriptsGiveTheRowsOfTheSameWords) {
  for (const row_case& c : row_cases()) {
    SCOPED_TRACE("[" + c.text + "] as " + command_words(c)[0]);
    brimlock_tab tab;
    std::string why;
    const bool added = put_row(tab, c, why);
    tab.m_results_folder = (m_dir + "/results").c_str();
    std::string script, run_folder, results_file, refused;
    const bool written = added && nesk_test::image_script(tab, s_image, script, run_folder, results_file, refused);
    if (!c.refused.empty()) {
      // Refused when added, or when written (a full name is put in as is).
      EXPECT_FALSE(written);
      EXPECT_EQ(script, "");
      EXPECT_EQ(added ? refused : why, c.refused);
      continue;
    }
    ASSERT_TRUE(added) << why;
    ASSERT_TRUE(written) << refused;
    const std::string path = m_dir + "/script.txt";
    std::ofstream(path, std::ios::binary) << script;
    std::string out, err;
    ASSERT_EQ(nesk_test::run_program({NESK_WALKER, "-script", path, "-quiet"}, out, err), 0) << err << script;
    const std::string from_script = nesk_test::file_contents(results_file);
    std::filesystem::remove_all(m_dir + "/results");

    // The same words on the command line.
    std::vector<std::string> argv = {NESK_WALKER,  "-image",         s_image,        "-offset",         "0x0",
                                     "-bodyfile",  "-no_whitespace", "-hostname",    "script from lab", "-dateformat",
                                     "yyyy-mm-dd", "-timeformat",    "hh:mm:ss.xxx", "-use_orig_ext",   "-quiet"};
    for (const std::string& w : command_words(c)) argv.push_back(w);
    std::string command_err;
    std::string from_command;
    ASSERT_EQ(nesk_test::run_program(argv, from_command, command_err), 0) << command_err;

    EXPECT_EQ(nesk_test::split_lines(from_script), nesk_test::split_lines(from_command)) << script;
    EXPECT_EQ(nesk_test::bodyfile_rows(from_script), fls_rows(s_image, c.paths));
  }
}

}  // namespace
