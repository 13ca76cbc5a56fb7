// The window's path targets on pathnames.img: files picked in the tree
// (each step the name the file has in its folder) and typed paths become
// the walker's words, and brimlock32 run on the script selects exactly the
// records ifind finds for them, a hard link's names in other folders and
// blanks at the edges of a name taken as they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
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

std::string img() { return nesk_test::image_path("pathnames.img"); }

std::string ifind_record(const std::string& path) {
  std::string out;
  if (nesk_test::run_oracle_cached({"ifind", "-n", path, img()}, out) != 0 || out.empty() ||
      !isdigit(static_cast<unsigned char>(out[0])))
    return "";
  return out.substr(0, out.find('\n'));
}

TEST(PathStepScripts, PickedAndTypedPathsSelectTheRecordsIfindFinds) {
  const std::string dir = nesk_test::make_temp_dir("path_step_scripts");
  // Tree picks ("/" paths of the names in their folders) and typed paths.
  const std::vector<std::string> picked = {"/Y/a.txt", "/Q/m.txt", "/Z/t.txt ", "/Z/ lead.txt", "/Z/sub /in.txt"};
  const std::vector<std::string> typed = {"\\Y\\b.txt", "\\Z\\t.txt "};
  brimlock_tab tab;
  std::set<std::string> want;
  for (const std::string& path : picked) {
    std::string why;
    EXPECT_TRUE(tab.add_tree_target(utf8_to_wide(path), false, 165, &why)) << path << why;
    want.insert(ifind_record(path));
  }
  for (const std::string& path : typed) {
    std::string why;
    EXPECT_TRUE(tab.add_typed_target(path, 2, &why)) << path << why;
    std::string slashed = path;
    for (char& c : slashed)
      if (c == '\\') c = '/';
    want.insert(ifind_record(slashed));
  }
  EXPECT_EQ(want.count(""), 0u);
  tab.m_results_folder = (dir + "/results").c_str();
  std::string text, run_folder, results_file, refused;
  ASSERT_TRUE(nesk_test::image_script(tab, img(), text, run_folder, results_file, refused)) << refused;
  const std::string script = dir + "/script.txt";
  std::ofstream(script, std::ios::binary) << text;
  std::string out, err;
  EXPECT_EQ(nesk_test::run_program({NESK_WALKER, "-script", script}, out, err), 0) << err << text;
  EXPECT_EQ(err, "");
  std::set<std::string> records;
  for (const std::string& row : nesk_test::bodyfile_rows(nesk_test::file_contents(results_file)))
    records.insert(row.substr(0, row.find('|')));
  EXPECT_EQ(records, want) << text;
  std::filesystem::remove_all(dir);
}

}  // namespace
