// Reading the product's sources from a test: the checks that hold a rule
// of the whole code (one writer of files, one rule for what an input is)
// read every file of the product's folders (not tests/ or bench/) as
// code, with comments, literals and included names blanked, and look for
// the words that break the rule.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace nesk_test {

// The folders of the product's code, as the build lists them
// (NESK_PRODUCT_FOLDERS of CMakeLists.txt, given as "util,time,...").
inline std::vector<std::string> product_folders() {
  std::vector<std::string> folders;
  std::string folder;
  for (const char* c = NESK_PRODUCT_FOLDERS;; ++c) {
    if (*c == ',' || *c == 0) {
      if (!folder.empty()) folders.push_back(folder);
      folder.clear();
      if (*c == 0) break;
    } else {
      folder += *c;
    }
  }
  return folders;
}

// The code of a source with comments blanked and the insides of string and
// character literals blanked (their quotes kept), and the names of included
// headers blanked, lines kept where they were; literals gets the text of
// each string literal, by its offset, for the fopen family.
inline std::string code_only(const std::string& text, std::vector<std::pair<size_t, std::string>>& literals) {
  std::string out = text;
  size_t i = 0;
  const size_t n = text.size();
  const auto blank = [&](size_t from, size_t to) {
    for (size_t k = from; k < to && k < n; ++k)
      if (out[k] != '\n') out[k] = ' ';
  };
  while (i < n) {
    const char c = text[i];
    const bool line_start = i == 0 || text[i - 1] == '\n';
    if (line_start && text.compare(i, 8, "#include") == 0) {
      // The name of a header is no road: <fstream> brings ifstream too.
      const size_t end = text.find('\n', i);
      blank(i, end == std::string::npos ? n : end);
      i = end == std::string::npos ? n : end;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      const size_t end = text.find('\n', i);
      blank(i, end == std::string::npos ? n : end);
      i = end == std::string::npos ? n : end;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const size_t end = text.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? n : end + 2;
      blank(i, stop);
      i = stop;
    } else if (c == 'R' && i + 1 < n && text[i + 1] == '"' &&
               (i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_'))) {
      // A raw string: R"delim( ... )delim".
      const size_t open = text.find('(', i + 2);
      if (open == std::string::npos) break;
      const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
      const size_t end = text.find(close, open + 1);
      const size_t stop = end == std::string::npos ? n : end + close.size();
      literals.push_back({i, text.substr(open + 1, (end == std::string::npos ? n : end) - open - 1)});
      blank(i + 1, stop);
      i = stop;
    } else if (c == '"' || c == '\'') {
      size_t k = i + 1;
      std::string inside;
      while (k < n && text[k] != c && text[k] != '\n') {
        if (text[k] == '\\' && k + 1 < n) inside += text[k++];
        inside += text[k++];
      }
      if (c == '"') literals.push_back({i, inside});
      blank(i + 1, k);
      i = k + 1;
    } else {
      ++i;
    }
  }
  return out;
}

inline size_t line_of(const std::string& text, size_t at) {
  return size_t(std::count(text.begin(), text.begin() + long(std::min(at, text.size())), '\n')) + 1;
}

inline bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The name a word at start is qualified by ("ios" of "std::ios::out"), or
// "" for a word with no "::" before it.
inline std::string qualifier(const std::string& code, size_t start) {
  size_t at = start;
  while (at > 0 && std::isspace(static_cast<unsigned char>(code[at - 1]))) --at;
  if (at < 2 || code.compare(at - 2, 2, "::") != 0) return "";
  at -= 2;
  while (at > 0 && std::isspace(static_cast<unsigned char>(code[at - 1]))) --at;
  const size_t end = at;
  while (at > 0 && is_word_char(code[at - 1])) --at;
  return code.substr(at, end - at);
}

// Calls found(word, start, end) for each whole word of code (letters,
// digits and '_'), start and end its offsets.
template <typename Found>
void each_code_word(const std::string& code, Found found) {
  size_t i = 0;
  while (i < code.size()) {
    if (!is_word_char(code[i]) || (i > 0 && is_word_char(code[i - 1]))) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < code.size() && is_word_char(code[end])) ++end;
    found(code.substr(i, end - i), i, end);
    i = end;
  }
}

// The first character after at that is not white space; 0 at the end.
inline char next_char(const std::string& code, size_t at) {
  while (at < code.size() && std::isspace(static_cast<unsigned char>(code[at]))) ++at;
  return at < code.size() ? code[at] : 0;
}

inline bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

inline void list_sources(const std::string& root, const std::string& relative, std::vector<std::string>& out) {
  DIR* dir = opendir((root + "/" + relative).c_str());
  if (!dir) return;
  while (const struct dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = relative + "/" + name;
    struct stat st;
    if (stat((root + "/" + path).c_str(), &st) != 0) continue;
    // Every file is read, whatever its name ends in: a header or an
    // included piece of any kind is code the build compiles.
    if (S_ISDIR(st.st_mode))
      list_sources(root, path, out);
    else if (S_ISREG(st.st_mode))
      out.push_back(path);
  }
  closedir(dir);
}

inline std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The product's sources under root, sorted: "fileio/fileio.cpp", ...
inline std::vector<std::string> product_sources(const std::string& root) {
  std::vector<std::string> sources;
  for (const std::string& folder : product_folders()) list_sources(root, folder, sources);
  std::sort(sources.begin(), sources.end());
  return sources;
}

}  // namespace nesk_test
