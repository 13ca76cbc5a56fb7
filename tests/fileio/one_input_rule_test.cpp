// What an input is (a file, a block device, a stream, a folder) and how
// large it is are asked by one rule (fileio/input_kind), at the input's one
// open (fileio/input_files); the readers of the input words ask that rule.
// This test reads the product's sources (not tests/ or bench/) and fails on
// any other question of a kind or a size: a file-type test of a status, a
// status's size, a device's size, a seek to the end (of a descriptor or of
// a C++ stream, or a stream opened at its end), and std::filesystem's
// questions (the size, the kind, the status, whether a file exists, of a
// path or of a directory entry). The places that ask
// such a question of something that is no input (an output, the folders
// an output is made in, what an input is stored on, a file the programs
// read for themselves) are listed with how often and why; a new question
// anywhere else, or one more in a listed place, fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/source_text.h"

namespace {

using nesk_test::code_only;
using nesk_test::file_text;
using nesk_test::line_of;

// Where the rule lives: every question below is its own.
const char* const RULE[] = {"fileio/input_kind.cpp", "fileio/input_kind.h"};

// The words that ask what a file is or how large it is.
const std::set<std::string> KIND_WORDS = {"S_ISREG", "S_ISBLK", "S_ISDIR",  "S_ISCHR",    "S_ISFIFO",     "S_ISSOCK",
                                          "S_IFMT",  "st_size", "stx_size", "BLKGETSIZE", "BLKGETSIZE64", "SEEK_END"};

// std::filesystem's questions of what a path is or how large, named as a
// hit names them ("filesystem::file_size").
const std::set<std::string> FILESYSTEM_WORDS = {
    "file_size",  "is_directory", "is_regular_file", "is_block_file", "is_character_file", "is_fifo", "is_socket",
    "is_symlink", "is_other",     "is_empty",        "status",        "symlink_status",    "exists"};

// The classes a seek direction or an open mode is named through
// ("std::ios::end", "std::ifstream::end").
const std::set<std::string> STREAM_CLASSES = {"ios",           "ios_base",      "basic_ios", "istream", "ostream",
                                              "iostream",      "ifstream",      "ofstream",  "fstream", "stringstream",
                                              "istringstream", "ostringstream", "streambuf", "filebuf", "stringbuf"};

// The calls that move a C++ stream: a bare "end" among their arguments (as
// "in.end") is a seek to the end too.
const std::set<std::string> SEEK_CALLS = {"seekg", "seekp", "pubseekoff"};

// The other places that ask, how often each word, and why none of them is
// a question about an input a word names.
struct allowed_place {
  const char* file;
  std::map<std::string, int> words;
  const char* reason;
};
const allowed_place ALLOWED[] = {
    {"disk/write_guard.cpp",
     {{"S_ISBLK", 5}, {"S_ISCHR", 1}, {"S_ISDIR", 7}, {"S_ISFIFO", 1}, {"S_ISREG", 1}, {"S_ISSOCK", 1}},
     "the write guard: which file, device or folder a path to be written is, against the identities of the "
     "inputs held"},
    {"disk/storage_beneath.cpp",
     {{"S_ISBLK", 7}, {"S_ISDIR", 2}, {"S_ISREG", 7}},
     "what an input is stored on, followed down (the file behind a loop device, an overlay's layers) for the "
     "write guard"},
    {"fileio/output_file.cpp",
     {{"S_ISCHR", 2}, {"S_ISDIR", 1}, {"S_ISFIFO", 2}, {"S_ISREG", 3}, {"S_ISSOCK", 2}, {"st_size", 4}},
     "the one writer: what an output is, and the length an append starts at"},
    {"report/held_place.cpp", {{"S_ISCHR", 1}, {"S_ISFIFO", 1}, {"S_ISSOCK", 1}}, "an output that is a stream"},
    {"report/walker_outputs.cpp",
     {{"S_ISCHR", 1}, {"S_ISFIFO", 1}, {"S_ISSOCK", 1}},
     "standard output that is a stream"},
    {"report/copy_folder.cpp", {{"S_ISREG", 2}, {"st_size", 3}}, "a copy already at a copy's name, compared"},
    {"walk/indx_analysis.cpp", {{"st_size", 1}}, "an INDX dump file this run made, removed when empty"},
    {"walk/filter_entry.cpp", {{"S_ISREG", 1}}, "a filter library, checked before it is loaded"},
    {"fileio/fileio.cpp",
     {{"SEEK_END", 3}, {"st_size", 1}},
     "uni::fileio's appends to a file it made, a move from the end, and the status it gives of bytes in memory"},
    {"fileio/dir_walk.cpp", {{"S_ISDIR", 2}, {"st_size", 2}}, "the entries of a host folder walk"},
    {"fileio/jx_portable_dir.cpp", {{"st_size", 3}}, "host folder listings"},
    {"fileio/path_status.cpp",
     {{"S_ISDIR", 1}, {"st_size", 1}},
     "a host file's status record, and whether a name typed in a file dialog is a folder"},
    {"util/file_info.cpp", {{"st_size", 1}}, "a host file's status record"},
    {"util/html_to_text.cpp", {{"st_size", 2}}, "the room of an HTML file read for its text"},
    {"util/signature_db.cpp", {{"S_ISREG", 1}, {"st_size", 7}}, "the signature database the programs load"},
    {"util/text_conveniences.cpp", {{"S_ISREG", 1}, {"st_size", 3}}, "a text file rewritten through a new file"},
    {"script/brimlock_script.cpp", {{"S_ISREG", 1}}, "the walker program to be started"},
    {"gui/scan_report.cpp", {{"S_ISBLK", 1}}, "the mounts the drive report lists"},
    {"util/printers.cpp", {{"ios::end", 1}}, "a text in memory (an ostringstream) added to at its end"},
    {"disk/vmdk_print.cpp",
     {{"ios::end", 1}},
     "the grain directory dump of a stream its caller holds, which no input word reads through (a test's file, "
     "the fuzzer's bytes in memory)"},
};

struct hit {
  std::string word;
  size_t line = 0;
};

// The offset just past the parenthesis that closes the one at open.
size_t closing(const std::string& code, size_t open) {
  int depth = 0;
  for (size_t at = open; at < code.size(); ++at) {
    if (code[at] == '(') ++depth;
    if (code[at] == ')' && --depth == 0) return at + 1;
  }
  return code.size();
}

// Every kind or size question in the source text.
std::vector<hit> kind_questions(const std::string& text) {
  std::vector<std::pair<size_t, std::string>> literals;
  const std::string code = code_only(text, literals);
  // The file names std::filesystem (a using-directive or declaration, an
  // alias, a qualified call): a call of one of its questions, qualified
  // or not (argument-dependent lookup finds them for a path), or on a
  // directory entry, asks it. The names the file gives the namespace.
  bool filesystem = false;
  // Where the arguments of each seek call lie.
  std::vector<std::pair<size_t, size_t>> seeks;
  nesk_test::each_code_word(code, [&](const std::string& word, size_t, size_t end) {
    filesystem = filesystem || word == "filesystem";
    if (!SEEK_CALLS.count(word) || nesk_test::next_char(code, end) != '(') return;
    const size_t open = code.find('(', end);
    seeks.push_back({open, closing(code, open)});
  });
  std::set<std::string> aliases = {"filesystem"};
  const std::regex alias(R"(\bnamespace\s+(\w+)\s*=\s*(::\s*)?(std\s*::\s*)?filesystem\b)");
  if (filesystem)
    for (std::sregex_iterator it(code.begin(), code.end(), alias), done; it != done; ++it) aliases.insert((*it)[1]);
  std::vector<hit> hits;
  nesk_test::each_code_word(code, [&](const std::string& word, size_t start, size_t end) {
    if (KIND_WORDS.count(word)) {
      hits.push_back({word, line_of(code, start)});
    } else if (FILESYSTEM_WORDS.count(word)) {
      // A using-declaration names a question without asking it.
      const std::string by = nesk_test::qualifier(code, start);
      const char after = nesk_test::next_char(code, end);
      const bool asked = by.empty() ? filesystem && after == '(' : aliases.count(by) && after != ';' && after != ',';
      if (asked) hits.push_back({"filesystem::" + word, line_of(code, start)});
    } else if (word == "end" || word == "ate") {
      const std::string by = nesk_test::qualifier(code, start);
      const char after = nesk_test::next_char(code, end);
      bool seek = STREAM_CLASSES.count(by) != 0;
      for (const auto& [open, close] : seeks)
        seek = seek || (word == "end" && by.empty() && start > open && start < close && after != '(');
      if (seek) hits.push_back({"ios::" + word, line_of(code, start)});
    }
  });
  return hits;
}

// The check knows a question when it sees one, and takes no comment, text
// or longer word for one.
TEST(OneInputRule, TheCheckFindsEveryKindQuestionAndNothingElse) {
  const struct {
    const char* code;
    std::vector<std::string> found;
  } cases[] = {
      {"if (S_ISREG(st.st_mode) && st.st_size > 0) {}", {"S_ISREG", "st_size"}},
      {"bool dir = S_ISDIR (st.st_mode);", {"S_ISDIR"}},
      {"const bool block = S_ISBLK(st.st_mode), chr = S_ISCHR(st.st_mode);", {"S_ISBLK", "S_ISCHR"}},
      {"if (S_ISFIFO(m) || S_ISSOCK(m)) return;", {"S_ISFIFO", "S_ISSOCK"}},
      {"if ((st.st_mode & S_IFMT) == S_IFBLK) {}", {"S_IFMT"}},
      {"ioctl(fd, BLKGETSIZE64, &bytes);", {"BLKGETSIZE64"}},
      {"ioctl(fd, BLKGETSIZE, &sectors);", {"BLKGETSIZE"}},
      {"off64_t end = lseek64(fd, 0, SEEK_END);", {"SEEK_END"}},
      {"if (sx.stx_size > limit) {}", {"stx_size"}},
      {"lseek64(fd, 0, SEEK_SET); lseek64(fd, 0, SEEK_CUR);", {}},
      {"// S_ISREG(st.st_mode) and st.st_size\nint x;", {}},
      {"/* lseek(fd, 0, SEEK_END) */ int y;", {}},
      {"const char* why = \"S_ISDIR: st_size\";", {}},
      {"ulong64 m_st_size = shape.size; bool MY_S_ISREG = true;", {}},
      {"if (shape.is_folder() || shape.is_random()) {}", {}},
      {"ulong64 n = std::filesystem::file_size(p);", {"filesystem::file_size"}},
      {"if (std::filesystem::is_directory(p) || ::std::filesystem::is_regular_file(p)) {}",
       {"filesystem::is_directory", "filesystem::is_regular_file"}},
      {"namespace fs = std::filesystem;\nbool b = fs::exists(p) && fs::is_block_file(fs::status(p));",
       {"filesystem::exists", "filesystem::is_block_file", "filesystem::status"}},
      {"using namespace std::filesystem;\nif (is_fifo(symlink_status(p)) || is_empty(p)) {}",
       {"filesystem::is_fifo", "filesystem::symlink_status", "filesystem::is_empty"}},
      {"using std::filesystem::exists;\nif (exists(p)) {}", {"filesystem::exists"}},
      {"std::filesystem::path p(name);\nif (is_character_file(p) || is_socket(p)) {}",
       {"filesystem::is_character_file", "filesystem::is_socket"}},
      {"for (const auto& e : std::filesystem::directory_iterator(d)) n += e.file_size() + e->is_symlink();",
       {"filesystem::file_size", "filesystem::is_symlink"}},
      {"if (volume->is_directory(entry) && out.status(st) && exists && file_size) {}", {}},
      {"std::filesystem::path p; if (status && other::exists(p) && fs::file_size) {}", {}},
      {"in.seekg(0, std::ios::end);", {"ios::end"}},
      {"in.seekg(-4, std::ios_base::end); out.seekp(0, std::ostream::end);", {"ios::end", "ios::end"}},
      {"in.seekg(0, in.end); buf->pubseekoff(0, end, std::ios::in);", {"ios::end", "ios::end"}},
      {"std::ifstream in(p, std::ios::binary | std::ios::ate);", {"ios::ate"}},
      {"in.seekg(0, std::ios::beg); auto e = v.end(); in.seekg(here); in.seekg(v.end() - v.begin());", {}},
      {"// in.seekg(0, std::ios::end)\nint z = end + ate;", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    std::vector<std::string> found;
    for (const hit& h : kind_questions(c.code)) found.push_back(h.word);
    EXPECT_EQ(found, c.found);
  }
}

TEST(OneInputRule, NoProductFileButTheRuleAsksWhatAFileIsOrHowLarge) {
  const std::string root = NESK_SOURCE_DIR;
  const std::vector<std::string> sources = nesk_test::product_sources(root);
  ASSERT_GT(sources.size(), 100u) << "the product's sources were not found under " << root;
  std::map<std::pair<std::string, std::string>, std::vector<size_t>> asked;
  for (const std::string& path : sources) {
    if (std::find(std::begin(RULE), std::end(RULE), path) != std::end(RULE)) continue;
    for (const hit& h : kind_questions(file_text(root + "/" + path))) asked[{path, h.word}].push_back(h.line);
  }
  std::string roads;
  for (const auto& [place, lines] : asked) {
    int allowed = 0;
    for (const allowed_place& a : ALLOWED)
      if (place.first == a.file && a.words.count(place.second)) allowed = a.words.at(place.second);
    if (int(lines.size()) <= allowed) continue;
    roads += "\n  " + place.first + ": " + place.second + " " + std::to_string(lines.size()) + " times (" +
             std::to_string(allowed) + " allowed), lines";
    for (const size_t line : lines) roads += " " + std::to_string(line);
  }
  EXPECT_TRUE(roads.empty()) << "what an input is and how large it is are asked of fileio/input_kind "
                                "(input_shape_of, descriptor_input_shape), at the input's one open:"
                             << roads;
  // A place the table allows that asks less than it says is told to say
  // so, so that the table keeps to what is there.
  for (const allowed_place& a : ALLOWED)
    for (const auto& [word, count] : a.words) {
      const auto found = asked.find({a.file, word});
      const int there = found == asked.end() ? 0 : int(found->second.size());
      EXPECT_EQ(there, count) << a.file << " asks " << word << " " << there << " times: set ALLOWED to that";
    }
}

}  // namespace
