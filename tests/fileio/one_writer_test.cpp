// Every file the programs write is made through one module
// (fileio/output_file.{h,cpp}): a new file beneath a held folder after the
// write guard was asked, or an append to an existing output under its
// lock. This test reads the product's sources (not tests/ or bench/) and
// fails on any other road to writing a file: an open with a write flag (or
// flags given as a number, which hide what they ask), a write-mode fopen, a
// stream opened in a write mode (out, app, trunc), an output file stream, a
// rename, a link, a truncate, a temporary-file maker, the toolkit's file
// classes. The few places that may hold such a word for another reason are
// listed with the reason. The calls themselves, however spelled, are held
// to their place by tests/objects/host_file_calls_test.cpp, which reads
// the built objects' symbols; this check sees what symbols cannot: the
// flags and modes a call is given.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/source_text.h"

namespace {

using nesk_test::code_only;
using nesk_test::file_text;
using nesk_test::is_word_char;
using nesk_test::line_of;
using nesk_test::next_char;

// Where the one writer lives: every word below is its own.
const char* const WRITER[] = {"fileio/output_file.cpp", "fileio/output_file.h"};

// The other places that hold one of the words, and why each is no road to
// writing a file.
struct allowed_place {
  const char* file;
  const char* word;
  const char* reason;
};
const allowed_place ALLOWED[] = {
    {"fileio/streams.cpp", "ios::out", "the reader's stream names the write modes to refuse them"},
    {"fileio/streams.cpp", "ios::app", "the reader's stream names the write modes to refuse them"},
    {"fileio/streams.cpp", "ios::trunc", "the reader's stream names the write modes to refuse them"},
    {"ntfs/attribute_export_file.cpp", "ios::out",
     "a stream buffer over the new file's descriptor, which the writer made (create_new_file_at)"},
    {"ntfs/attribute_export_report.cpp", "ios::out",
     "a stream buffer over the new file's descriptor, which the writer made (create_new_file_at)"},
    {"report/entry_walks.cpp", "ios::out", "a stream buffer's seek, told which of its positions it moves"},
};

// The classes a stream's open mode is named through ("std::ios::out").
const std::set<std::string> STREAM_CLASSES = {"ios",     "ios_base", "basic_ios", "istream", "ostream",      "iostream",
                                              "fstream", "ifstream", "ofstream",  "filebuf", "basic_filebuf"};

// The text of the argument-th argument (from 0) of the call whose '('
// is at open; empty when it has fewer.
std::string argument_text(const std::string& code, size_t open, size_t argument) {
  int depth = 0;
  size_t index = 0, start = open + 1;
  for (size_t k = open; k < code.size(); ++k) {
    const char c = code[k];
    if (c == '(') ++depth;
    if ((c == ')' && --depth == 0) || (c == ',' && depth == 1)) {
      if (index == argument) return code.substr(start, k - start);
      if (c == ')') break;
      ++index;
      start = k + 1;
    }
  }
  return std::string();
}

struct hit {
  std::string word;
  size_t line = 0;
};

// The mode literal of a call of the fopen family starting at the '(' at
// open: its second argument; empty when it is not
// one string literal.
std::string mode_literal(const std::string& code, size_t open, size_t argument,
                         const std::vector<std::pair<size_t, std::string>>& literals) {
  int depth = 0;
  size_t index = 0, start = open + 1;
  for (size_t k = open; k < code.size(); ++k) {
    const char c = code[k];
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) break;
    if (c == ',' && depth == 1) {
      if (++index == argument) start = k + 1;
      if (index > argument) break;
    }
  }
  if (index < argument) return std::string();
  while (start < code.size() && std::isspace(static_cast<unsigned char>(code[start]))) ++start;
  for (const auto& l : literals)
    if (l.first == start) {
      // The literal must be the whole argument.
      size_t after = start + 1 + l.second.size() + 1;
      while (after < code.size() && std::isspace(static_cast<unsigned char>(code[after]))) ++after;
      if (after < code.size() && (code[after] == ',' || code[after] == ')')) return "\"" + l.second + "\"";
    }
  return std::string();
}

// Whether the word starting at start is written after prefix ("FXIO::"),
// itself not the tail of a longer word.
bool written_after(const std::string& code, size_t start, const std::string& prefix) {
  if (start < prefix.size() || code.compare(start - prefix.size(), prefix.size(), prefix) != 0) return false;
  const size_t before = start - prefix.size();
  return before == 0 || !is_word_char(code[before - 1]);
}

// Every road to writing a file in the source text, found word by word.
std::vector<hit> writing_words(const std::string& text) {
  static const std::set<std::string> flags = {"O_WRONLY",         "O_RDWR",          "O_CREAT",
                                              "O_TRUNC",          "O_APPEND",        "O_TMPFILE",
                                              "RENAME_NOREPLACE", "RENAME_EXCHANGE", "RENAME_WHITEOUT"};
  static const std::set<std::string> types = {"ofstream",      "wofstream",     "basic_ofstream", "fstream",
                                              "wfstream",      "basic_fstream", "filebuf",        "wfilebuf",
                                              "basic_filebuf", "FXFile",        "FXFileStream"};
  static const std::set<std::string> calls = {"creat",       "creat64",  "truncate", "truncate64", "ftruncate",
                                              "ftruncate64", "rename",   "renameat", "renameat2",  "linkat",
                                              "mkstemp",     "mkstemps", "mkostemp", "mkostemps",  "tmpfile",
                                              "tmpfile64",   "tmpnam",   "tempnam",  "mktemp"};
  static const std::set<std::string> toolkit_modes = {"Writing", "ReadWrite", "Append", "Truncate", "Create"};
  static const std::set<std::string> filesystem_writes = {
      "copy",        "copy_file",      "copy_symlink",     "rename",
      "resize_file", "create_symlink", "create_hard_link", "create_directory_symlink"};
  static const std::set<std::string> system_calls = {"SYS_open",      "SYS_openat",   "SYS_openat2",   "SYS_creat",
                                                     "SYS_rename",    "SYS_renameat", "SYS_renameat2", "SYS_truncate",
                                                     "SYS_ftruncate", "SYS_link",     "SYS_linkat"};
  static const std::set<std::string> opens = {"fopen", "fopen64", "freopen", "freopen64", "fdopen", "popen"};
  // A stream's modes that make, empty or write a file.
  static const std::set<std::string> stream_modes = {"out", "app", "trunc"};
  // The open calls, by the argument their flags are: flags given as a
  // number hide what they ask.
  static const std::map<std::string, size_t> flag_arguments = {
      {"open", 1}, {"open64", 1}, {"openat", 2}, {"openat64", 2}, {"open_to_read", 1}, {"open_to_read_at", 2}};
  std::vector<std::pair<size_t, std::string>> literals;
  const std::string code = code_only(text, literals);
  std::vector<hit> hits;
  nesk_test::each_code_word(code, [&](const std::string& word, size_t i, size_t end) {
    const bool called = next_char(code, end) == '(';
    std::string found;
    if (flags.count(word) || types.count(word) || system_calls.count(word) || (called && calls.count(word)))
      found = word;
    else if (called && word == "link" && written_after(code, i, "::"))
      found = "::link";
    else if (toolkit_modes.count(word) && written_after(code, i, "FXIO::"))
      found = "FXIO::" + word;
    else if (filesystem_writes.count(word) && i >= 12 && code.compare(i - 12, 12, "filesystem::") == 0)
      found = "filesystem::" + word;
    else if (stream_modes.count(word) && STREAM_CLASSES.count(nesk_test::qualifier(code, i)))
      found = "ios::" + word;
    if (!found.empty()) hits.push_back({found, line_of(code, i)});
    if (called && flag_arguments.count(word)) {
      const std::string flags = argument_text(code, code.find('(', end), flag_arguments.at(word));
      bool number = false;
      nesk_test::each_code_word(flags, [&](const std::string& w, size_t, size_t) {
        number = number || (std::isdigit(static_cast<unsigned char>(w[0])) && w != "0");
      });
      if (number) hits.push_back({word + "(flags a number)", line_of(code, i)});
    }
    // The fopen family writes when its mode has 'w', 'a' or '+', or is not
    // a literal at all.
    if (called && opens.count(word)) {
      const size_t open = code.find('(', end);
      const std::string mode = mode_literal(code, open, 1, literals);
      if (mode.empty() || mode.find_first_of("wa+") != std::string::npos)
        hits.push_back({word + (mode.empty() ? "(mode not a literal)" : "(" + mode + ")"), line_of(code, i)});
    }
  });
  return hits;
}

// The check knows a road when it sees one, in whatever form it comes, and
// takes no comment, text or reading open for one.
TEST(OneWriter, TheCheckFindsEveryRoadAndNothingElse) {
  const struct {
    const char* code;
    std::vector<std::string> found;
  } cases[] = {
      {"int fd = ::open(p, O_WRONLY | O_CREAT | O_TRUNC, 0644);", {"O_WRONLY", "O_CREAT", "O_TRUNC"}},
      {"int fd = openat(d, n, flags | O_RDWR);", {"O_RDWR"}},
      {"int fd = ::open(p, O_RDONLY | O_CLOEXEC);", {}},
      {"std::ofstream out(path, std::ios::trunc);", {"ofstream", "ios::trunc"}},
      {"std::fstream io(path);", {"fstream"}},
      {"std::ifstream in(path);", {}},
      {"FILE* f = std::fopen(p, \"w\");", {"fopen(\"w\")"}},
      {"FILE* f = fopen(p, \"rb\");", {}},
      {"FILE* f = fopen(p, mode);", {"fopen(mode not a literal)"}},
      {"FILE* f = fopen(p, \"r+\");", {"fopen(\"r+\")"}},
      {"FILE* f = freopen(p, \"a\", stdout);", {"freopen(\"a\")"}},
      {"::rename(a, b);", {"rename"}},
      {"renameat2(d, a, d, b, RENAME_NOREPLACE);", {"renameat2", "RENAME_NOREPLACE"}},
      {"ftruncate(fd, 0);", {"ftruncate"}},
      {"truncate (path, 0);", {"truncate"}},
      {"creat(path, 0644);", {"creat"}},
      {"linkat(d, a, d, b, 0);", {"linkat"}},
      {"::link(a, b); if (!::link(c, d)) {}", {"::link", "::link"}},
      {"xlib_link link(display); bool vmdk_disk::link(std::ostream* log);", {}},
      {"int t = mkstemp(name);", {"mkstemp"}},
      {"FX::FXFile file(path, FX::FXIO::Writing);", {"FXFile", "FXIO::Writing"}},
      {"std::filesystem::copy_file(a, b);", {"filesystem::copy_file"}},
      {"// rename(a, b) would replace; O_TRUNC empties\nint x;", {}},
      {"/* std::ofstream was here */ int y;", {}},
      {"const char* why = \"cannot rename(it): O_TRUNC\";", {}},
      {"const char* raw = R\"x(fopen(p, \"w\") O_RDWR)x\";", {}},
      {"bool renamed = m_rename_ok; auto relink = 1;", {}},
      {"bool stdio = __gnu_cxx::stdio_filebuf<char>::is_open;", {}},
      {"#include <fstream>\nstd::ifstream in(p);", {}},
      {"#define FLAGS (O_WRONLY | O_APPEND)", {"O_WRONLY", "O_APPEND"}},
      {"std::ifstream in(p, std::ios::in | std::ios::out | std::ios::trunc);", {"ios::out", "ios::trunc"}},
      {"uni::ifstream in(p, std::ios::out | std::ios_base::app);", {"ios::out", "ios::app"}},
      {"std::ifstream in(p, std::ios::binary | std::ios::in); int out = 0, app = out;", {}},
      {"int fd = ::open(p, 01101, 0644);", {"open(flags a number)"}},
      {"int fd = openat(d, n, 0x241 | O_CLOEXEC, 0644);", {"openat(flags a number)"}},
      {"int fd = open_to_read_at(d, n, O_RDONLY | (last ? 0 : O_DIRECTORY)); int g = ::open(p, O_RDONLY, 0);", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    std::vector<std::string> found;
    for (const hit& h : writing_words(c.code)) found.push_back(h.word);
    EXPECT_EQ(found, c.found);
  }
}

TEST(OneWriter, NoProductFileButTheWriterOpensAFileForWriting) {
  const std::string root = NESK_SOURCE_DIR;
  const std::vector<std::string> sources = nesk_test::product_sources(root);
  ASSERT_GT(sources.size(), 100u) << "the product's sources were not found under " << root;
  std::set<std::pair<std::string, std::string>> used;
  std::vector<std::string> roads;
  for (const std::string& path : sources) {
    if (std::find(std::begin(WRITER), std::end(WRITER), path) != std::end(WRITER)) continue;
    for (const hit& h : writing_words(file_text(root + "/" + path))) {
      bool allowed = false;
      for (const allowed_place& a : ALLOWED)
        if (path == a.file && h.word == a.word) {
          allowed = true;
          used.insert({a.file, a.word});
        }
      if (!allowed) roads.push_back(path + ":" + std::to_string(h.line) + ": " + h.word);
    }
  }
  std::string listed;
  for (const std::string& r : roads) listed += "\n  " + r;
  EXPECT_TRUE(roads.empty()) << "files are written only through fileio/output_file (make a new file with "
                                "create_new_file_at and the write guard, or append with output_file::open_append):"
                             << listed;
  // A place the table allows that no longer holds its word goes from it.
  for (const allowed_place& a : ALLOWED)
    EXPECT_TRUE(used.count({a.file, a.word})) << a.file << " no longer holds " << a.word << ": drop it from ALLOWED";
}

// Within the writer, a name is removed one way: remove_if_still, which
// removes it only while it is still the file or folder the program made.
TEST(OneWriter, TheWriterRemovesANameOnlyWhileItIsStillWhatItMade) {
  std::vector<std::pair<size_t, std::string>> literals;
  const std::string code = code_only(file_text(std::string(NESK_SOURCE_DIR) + "/fileio/output_file.cpp"), literals);
  const size_t body = code.find("bool remove_if_still(");
  ASSERT_NE(body, std::string::npos);
  const size_t end = code.find("\n}", body);
  std::vector<std::string> elsewhere;
  nesk_test::each_code_word(code, [&](const std::string& word, size_t i, size_t) {
    static const std::set<std::string> removals = {"unlink", "unlinkat", "rmdir", "remove"};
    if (removals.count(word) && (i < body || i > end))
      elsewhere.push_back(word + " at line " + std::to_string(line_of(code, i)));
  });
  EXPECT_TRUE(elsewhere.empty()) << "names are taken back through remove_if_still: "
                                 << ::testing::PrintToString(elsewhere);
}

}  // namespace
