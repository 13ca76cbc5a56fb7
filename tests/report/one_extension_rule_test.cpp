// A name's extension has one rule, util/name_extension: every listing and
// output of a volume's names asks it. This test reads the product's
// sources (not tests/ or bench/) and fails on another road to the
// question: text taken after the last dot found with rfind or
// find_last_of. The few places that read a host file's name so are listed
// with the reason; a new one fails until it asks the rule or is listed.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct allowed_place {
  const char* file;
  const char* reason;
};
const allowed_place ALLOWED[] = {
    {"util/engine_options.cpp", "the program's own file name loses what follows its last dot"},
    {"util/signature_db.cpp", "a host file's identity line, no name of a volume"},
    {"fileio/file_tree.cpp", "a host folder's listing pattern"},
    {"fileio/jx_portable_dir.cpp", "a host folder's entries"},
};

const char* const PRODUCT_FOLDERS[] = {"util", "time",   "fileio",  "disk", "ntfs",
                                       "walk", "report", "widgets", "gui",  "script"};

// The lines of a source outside comments that look for the last dot.
std::vector<size_t> last_dot_lines(const std::string& text) {
  static const std::regex road(R"((rfind|find_last_of)\s*\(\s*L?('\.'|"\."))");
  std::vector<size_t> lines;
  std::istringstream in(text);
  std::string line;
  bool in_block = false;
  for (size_t n = 1; std::getline(in, line); ++n) {
    std::string code;
    for (size_t i = 0; i < line.size(); ++i) {
      if (in_block) {
        if (line.compare(i, 2, "*/") == 0) {
          in_block = false;
          ++i;
        }
        continue;
      }
      if (line.compare(i, 2, "//") == 0) break;
      if (line.compare(i, 2, "/*") == 0) {
        in_block = true;
        ++i;
        continue;
      }
      code += line[i];
    }
    if (std::regex_search(code, road)) lines.push_back(n);
  }
  return lines;
}

void sources_in(const std::string& root, const std::string& folder, std::vector<std::string>& out) {
  DIR* dir = opendir((root + "/" + folder).c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string rel = folder + "/" + name;
    struct stat st;
    if (stat((root + "/" + rel).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      sources_in(root, rel, out);
    } else if (name.size() > 2 &&
               (name.compare(name.size() - 4, 4, ".cpp") == 0 || name.compare(name.size() - 2, 2, ".h") == 0)) {
      out.push_back(rel);
    }
  }
  closedir(dir);
}

TEST(OneExtensionRule, NoOtherRoadTakesTheTextAfterALastDot) {
  const std::string root = NESK_SOURCE_DIR;
  std::vector<std::string> files;
  for (const char* folder : PRODUCT_FOLDERS) sources_in(root, folder, files);
  ASSERT_GT(files.size(), 100u) << "the sources were not found under " << root;
  std::set<std::string> allowed, used;
  for (const allowed_place& a : ALLOWED) allowed.insert(a.file);
  for (const std::string& file : files) {
    std::ifstream in(root + "/" + file);
    std::stringstream text;
    text << in.rdbuf();
    for (size_t line : last_dot_lines(text.str())) {
      if (allowed.count(file)) {
        used.insert(file);
        continue;
      }
      ADD_FAILURE() << file << ":" << line
                    << " takes the text after a last dot: ask util/name_extension for a name's extension";
    }
  }
  // A listed place that no longer reads so is taken off the list.
  EXPECT_EQ(used, allowed);
}

// The check itself finds the roads it is for, and not a comment.
TEST(OneExtensionRule, TheCheckFindsTheRoads) {
  EXPECT_EQ(last_dot_lines("size_t d = name.rfind('.');\n"), std::vector<size_t>{1});
  EXPECT_EQ(last_dot_lines("x;\nsize_t d = key.find_last_of(L'.');\n"), std::vector<size_t>{2});
  EXPECT_EQ(last_dot_lines("auto d = s.rfind(\".\");\n"), std::vector<size_t>{1});
  EXPECT_EQ(last_dot_lines("// name.rfind('.')\n/* key.rfind('.') */\nname.rfind('/');\n"), std::vector<size_t>{});
}

}  // namespace
