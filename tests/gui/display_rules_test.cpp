// Display-free rules of the main window: the Data Format radios, the
// program folder, the readme search and starting the browser.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gui/display_settings.h"
#include "gui/program_paths.h"
#include "tests/support/test_support.h"

using namespace nesk_gui;

namespace {

TEST(DisplaySettings, RadioPatterns) {
  struct {
    int id;
    const char* date;
    const char* time;
  } cases[] = {
      {74, "mm/dd/yyyy", nullptr}, {75, "dd/mm/yyyy", nullptr},   {76, "yyyy-mm-dd", nullptr},
      {77, nullptr, "hh:mm:ss"},   {78, nullptr, "hh:mm:ss.xxx"}, {79, nullptr, "hh:mm:ss.xxxxxx"},
      {73, nullptr, nullptr},      {80, nullptr, nullptr},
  };
  for (auto& c : cases) {
    std::string date = "keep", time = "keep";
    EXPECT_EQ(date_pattern_for(c.id, date), c.date != nullptr) << c.id;
    EXPECT_EQ(date, c.date ? c.date : "keep") << c.id;
    EXPECT_EQ(time_pattern_for(c.id, time), c.time != nullptr) << c.id;
    EXPECT_EQ(time, c.time ? c.time : "keep") << c.id;
  }
}

TEST(DisplaySettings, ExactlyTheStoredRadioIsChecked) {
  for (int stored = 74; stored <= 76; ++stored) {
    int checked = 0;
    for (int id = 74; id <= 76; ++id) checked += radio_checked(id, stored, 74, 76);
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(radio_checked(stored, stored, 74, 76));
  }
  EXPECT_FALSE(radio_checked(80, 80, 74, 76));  // outside the group
}

TEST(DisplaySettings, OutputFormatsAndTheWalkerOptions) {
  // What each output writes, as the walker's writers have it: copies go
  // with the default, CSV and per-path CSV rows; the hash file has room
  // for neither offset nor cluster runs, the bodyfile for no cluster runs.
  const struct {
    int id;
    bool copies, record_offset, cluster_runs;
  } cases[] = {
      {vorm_command_ids::ID_FORMAT_DEFAULT, true, true, true},
      {vorm_command_ids::ID_FORMAT_CSV, true, true, true},
      {vorm_command_ids::ID_FORMAT_L2T, false, true, true},
      {vorm_command_ids::ID_FORMAT_BODYFILE, false, true, false},
      {vorm_command_ids::ID_FORMAT_HASHFILE, false, false, false},
      {vorm_command_ids::ID_FORMAT_CSV_PER_PATH, true, true, true},
  };
  for (const auto& c : cases) {
    walker_output_writes writes;
    ASSERT_TRUE(walker_writes_for_format(c.id, writes)) << c.id;
    EXPECT_EQ(writes.copies, c.copies) << c.id;
    EXPECT_EQ(writes.record_offset, c.record_offset) << c.id;
    EXPECT_EQ(writes.cluster_runs, c.cluster_runs) << c.id;
  }
  walker_output_writes none;
  EXPECT_FALSE(walker_writes_for_format(vorm_command_ids::ID_DATE_MDY, none));
  EXPECT_FALSE(none.copies || none.record_offset || none.cluster_runs);
}

// The program folder is the executable's own: a link to it or a name a
// launcher gives as argv[0] ("./nesk" from a case folder) never moves it.
TEST(ProgramFolder, FromTheExecutableElseArgv0) {
  struct {
    const char* argv0;
    const char* exe;
    const char* folder;
  } cases[] = {
      {"./bin/x", "/opt/nesk/nesk", "/opt/nesk"},
      {"./nesk", "/opt/nesk/bin/nesk", "/opt/nesk/bin"},
      {"/cases/links/nesk", "/opt/nesk/bin/nesk", "/opt/nesk/bin"},
      {"./bin/x", "", "./bin"},
      {"./bin/x", "nesk", "./bin"},
      {"C:\\tools\\x", "", "."},
      {"C:\\tools\\x", "/opt/nesk/nesk", "/opt/nesk"},
      {"./b\\in/x", "", "./b\\in"},
      {"/x", "", ""},
      {"nesk", "/usr/local/bin/nesk", "/usr/local/bin"},
      {"nesk", "", "."},
      {"", "nesk", "."},
  };
  for (auto& c : cases) EXPECT_EQ(derive_program_folder(c.argv0, c.exe), c.folder) << c.argv0;
}

TEST(Readme, CandidatesInOrder) {
  std::vector<std::string> expected = {"/p/nesk_readme.htm", "/p/../readme/nesk_readme.htm",
                                       "/p/readme/nesk_readme.htm"};
  EXPECT_EQ(readme_candidates("/p"), expected);
  EXPECT_EQ(readme_candidates("")[0], "/nesk_readme.htm");
}

// Runs the test body in a folder of its own, which holds a readme of its
// own that is never the program's.
struct in_temp_folder {
  char old_cwd[4096];
  in_temp_folder() {
    if (!getcwd(old_cwd, sizeof old_cwd)) old_cwd[0] = 0;
    EXPECT_EQ(chdir(nesk_test::make_temp_dir("readme_cwd").c_str()), 0);
    std::ofstream("nesk_readme.htm") << "the working folder's";
  }
  ~in_temp_folder() {
    if (old_cwd[0]) {
      EXPECT_EQ(chdir(old_cwd), 0);
    }
  }
};

TEST(Readme, BesideTheProgramFolderBeforeInsideIt) {
  in_temp_folder cwd;
  std::string root = nesk_test::make_temp_dir("readme");
  std::string prog = root + "/bin";
  ASSERT_EQ(mkdir(prog.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/readme").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((prog + "/readme").c_str(), 0755), 0);
  std::string found;
  EXPECT_FALSE(find_readme(prog, found));
  std::ofstream(prog + "/readme/nesk_readme.htm") << "inside";
  ASSERT_TRUE(find_readme(prog, found));
  EXPECT_EQ(found, prog + "/readme/nesk_readme.htm");
  std::ofstream(root + "/readme/nesk_readme.htm") << "beside";
  ASSERT_TRUE(find_readme(prog, found));
  EXPECT_EQ(found, prog + "/../readme/nesk_readme.htm");
}

// The text of the file at path.
std::string text_of(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The build writes the readme page beside the program, from the manual's
// pages: the search from the program's own folder finds it there, every
// heading of the manual's index and of each page it links is in it, in the
// index's order, and every link of the page leads to a heading of it.
TEST(Readme, BuiltBesideTheProgramFromTheManual) {
  const std::string folder = derive_program_folder(NESK_PROGRAM, "");
  std::string found;
  {
    in_temp_folder cwd;
    ASSERT_TRUE(find_readme(folder, found));
  }
  EXPECT_EQ(found, folder + "/nesk_readme.htm");
  const std::string html = text_of(found);
  EXPECT_EQ(html.compare(0, 15, "<!DOCTYPE html>"), 0);

  const std::string manual = NESK_MANUAL_DIR;
  const std::string index = text_of(manual + "/README.md");
  std::vector<std::string> pages = {"README.md"};
  for (size_t at = index.find("](");; at = index.find("](", at + 2)) {
    if (at == std::string::npos) break;
    const size_t end = index.find(')', at);
    const std::string target = index.substr(at + 2, end - at - 2);
    if (target.find('#') == std::string::npos && target.find('/') == std::string::npos) pages.push_back(target);
  }
  EXPECT_GE(pages.size(), 8u);
  size_t last = 0;
  int headings = 0;
  for (const std::string& page : pages) {
    const std::string text = text_of(manual + "/" + page);
    ASSERT_FALSE(text.empty()) << page;
    for (const std::string& line : nesk_test::split_lines(text)) {
      size_t level = 0;
      while (level < line.size() && line[level] == '#') ++level;
      if (level == 0 || level > 3 || line.size() <= level || line[level] != ' ') continue;
      ++headings;
      const std::string tag = "h" + std::to_string(level);
      const size_t at = html.find(">" + line.substr(level + 1) + "</" + tag + ">", last);
      EXPECT_NE(at, std::string::npos) << page << ": " << line;
      if (at != std::string::npos) last = at + 1;
    }
  }
  EXPECT_GE(headings, 40);
  EXPECT_NE(html.find("<h1 id=\"README\">nesk manual</h1>"), std::string::npos);

  int links = 0;
  for (size_t at = html.find("href=\"#");; at = html.find("href=\"#", at + 1)) {
    if (at == std::string::npos) break;
    ++links;
    const size_t end = html.find('"', at + 7);
    const std::string id = html.substr(at + 7, end - at - 7);
    EXPECT_NE(html.find("id=\"" + id + "\""), std::string::npos) << "a link to #" << id << " leads nowhere";
  }
  EXPECT_GE(size_t(links), pages.size());
}

}  // namespace
