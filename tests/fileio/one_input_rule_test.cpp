// What an input is (a file, a block device, a stream, a folder) and how
// large it is are asked by one rule (fileio/input_kind), at the input's one
// open (fileio/input_files); the readers of the input words ask that rule.
// This test reads the product's sources (not tests/ or bench/) and fails on
// any other question of a kind or a size: a file-type test of a status, a
// status's size, a device's size, a seek to the end. The places that ask
// such a question of something that is no input (an output, the folders
// an output is made in, what an input is stored on, a file the programs
// read for themselves) are listed with how often and why; a new question
// anywhere else, or one more in a listed place, fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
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
    {"fileio/jx_portable_dir.cpp", {{"S_ISDIR", 1}, {"st_size", 3}}, "host folder listings"},
    {"fileio/path_status.cpp", {{"st_size", 1}}, "a host file's status record"},
    {"util/file_info.cpp", {{"st_size", 1}}, "a host file's status record"},
    {"util/engine_options.cpp", {{"S_ISDIR", 1}}, "an output path checked before the run"},
    {"util/html_to_text.cpp", {{"st_size", 2}}, "the room of an HTML file read for its text"},
    {"util/signature_db.cpp", {{"S_ISREG", 1}, {"st_size", 7}}, "the signature database the programs load"},
    {"util/text_conveniences.cpp", {{"S_ISREG", 1}, {"st_size", 3}}, "a text file rewritten through a new file"},
    {"script/brimlock_script.cpp", {{"S_ISREG", 1}}, "the walker program to be started"},
    {"gui/scan_report.cpp", {{"S_ISBLK", 1}}, "the mounts the drive report lists"},
};

struct hit {
  std::string word;
  size_t line = 0;
};

// Every kind or size question in the source text.
std::vector<hit> kind_questions(const std::string& text) {
  std::vector<std::pair<size_t, std::string>> literals;
  const std::string code = code_only(text, literals);
  std::vector<hit> hits;
  nesk_test::each_code_word(code, [&](const std::string& word, size_t start, size_t) {
    if (KIND_WORDS.count(word)) hits.push_back({word, line_of(code, start)});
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
