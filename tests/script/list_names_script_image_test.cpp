// The walker tab's targets whose names hold list separators, double quotes
// or letters beyond ASCII: the script quotes them, and brimlock32 run on it
// selects exactly the entries fls lists for them on listnames.img.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "script/brimlock_script.h"
#include "script/brimlock_tab.h"
#include "tests/script/image_script.h"
#include "tests/support/bodyfile_rows.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::entry_rows;

// Fills a walker tab with one case's targets, writes its script, runs the walker on it and
// compares the rows read back with those the fls listing gives for the paths the case expects. The
// fixture holds the temporary folder, the image and its listing, and run() takes a filled tab to
// its rows. The test's table pairs each way of filling the tab with an option line and paths, so
// the script's text and its effect are both checked. The cases share one folder, so run() clears
// the results before the next case.
class ListNameScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = nesk_test::make_temp_dir("listname_scripts");
    // A fatal failure here keeps the test body from running against an empty listing.
    ASSERT_FALSE(m_fls.empty());
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // The script of tab on the image, its text in script, and the rows the
  // walker selects with it.
  entry_rows run(brimlock_tab& tab, std::string& script) {
    tab.m_results_folder = (m_dir + "/results").c_str();
    std::string run_folder, results_file, refused;
    EXPECT_TRUE(nesk_test::image_script(tab, m_image, script, run_folder, results_file, refused)) << refused;
    const std::string path = m_dir + "/script.txt";
    // Binary mode keeps the quoted bytes as composed, and the temporary stream closes at the end
    // of this statement, so the file is complete before the walker opens it.
    std::ofstream(path, std::ios::binary) << script;
    std::string out, err;
    EXPECT_EQ(nesk_test::run_program({NESK_WALKER, "-script", path}, out, err), 0) << err << script;
    EXPECT_EQ(err, "");
    const entry_rows rows = nesk_test::bodyfile_rows(nesk_test::file_contents(results_file));
    // The rows are in memory by now, and the next case writes below the same folder.
    std::filesystem::remove_all(m_dir + "/results");
    return rows;
  }

  std::string m_dir;
  const std::string m_image = nesk_test::image_path("listnames.img");
  // Built from m_image, so it must stay declared after it.
  const nesk_test::fls_listing m_fls{m_image};
};

TEST_F(ListNameScripts, QuotedTargetsSelectTheirEntries) {
  const std::vector<std::string> comma = {"lists/comma,name.txt", "lists/comma,name.txt:s,t"};
  const struct {
    std::string what;
    std::function<void(brimlock_tab&)> fill;
    std::string line;  // the option line the script holds
    std::vector<std::string> paths;
  } cases[] = {
      {"partial names",
       [](brimlock_tab& t) {
         t.add_typed_target("COMMA,NAME", 1);
         t.add_typed_target("SAY \"HI\"", 1);
         // Adds no path to those expected; the quotes around it in the line keep its last blank.
         t.add_typed_target("trail ", 1);
       },
       "-filter_name \"\"COMMA,NAME\"|\"SAY \"\"HI\"\"\"|\"trail \"\" \n",
       {"lists/comma,name.txt", "lists/comma,name.txt:s,t", "lists/say \"hi\".txt"}},
      {"a partial name that is a quoted word",
       [](brimlock_tab& t) { t.add_typed_target("\"QUOTED\"", 1); },
       "-filter_name \"\"\"\"QUOTED\"\"\"\" \n",
       {"lists/\"quoted\".txt"}},
      // Unquoted lists are written as before.
      {"plain partial names",
       [](brimlock_tab& t) {
         // Added in the other order than the line lists them: PLAIN comes first there.
         t.add_typed_target("semi", 1);
         t.add_typed_target("PLAIN", 1);
       },
       "-filter_name \"PLAIN | semi\" \n",
       {"lists/semi;colon.txt", "case/plain.txt"}},
      {"extension beyond ASCII",
       [](brimlock_tab& t) { t.add_typed_target(".\u00fcber", 0); },
       "-filter_ext \"\u00fcber\" \n",
       {"case/report.\u00dcBER"}},
      {"typed paths",
       [](brimlock_tab& t) {
         t.add_typed_target("\\lists\\a|b.txt", 2);
         t.add_typed_target("\\CASE\\\u00c9T\u00c9,HIVER.TXT", 2);
       },
       "-filter_file \"\"\\CASE\\\u00c9T\u00c9,HIVER.TXT\"|\"\\lists\\a|b.txt\"\" \n",
       {"lists/a|b.txt", "case/\u00e9t\u00e9,hiver.txt"}},
      {"typed folder",
       [](brimlock_tab& t) { t.add_typed_target("\\lists\\dir,with|seps", 4); },
       "-filter_dir \"\"\\lists\\dir,with|seps\"\" \n",
       {"lists/dir,with|seps/inner.txt"}},
      {"typed inode with a stream", [&](brimlock_tab& t) { t.add_typed_target(m_fls.entry_of(comma[0]) + ":s,t", 3); },
       "-filter_inode \"\"" + m_fls.entry_of(comma[0]) + ":s,t\"\" \n", comma},
      {"tree file and folder",
       [](brimlock_tab& t) {
         // Only the folder's line is compared as text; the file is checked through its row.
         t.add_tree_target(L"/lists/semi;colon.txt", false, 165);
         t.add_tree_target(L"/lists/dir,with|seps", true, 167);
       },
       "-filter_dir \"\"/lists/dir,with|seps\\*1\"\" \n",
       {"lists/semi;colon.txt", "lists/dir,with|seps/inner.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    brimlock_tab tab;
    c.fill(tab);
    std::string script;
    EXPECT_EQ(run(tab, script), m_fls.bodyfile_rows_of(c.paths));
    // The leading newline and the one ending c.line pin the whole line, so an extra item fails.
    EXPECT_NE(script.find("\n" + c.line), std::string::npos) << script;
  }
}

}  // namespace
