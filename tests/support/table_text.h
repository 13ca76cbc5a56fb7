// Reading the walker's tables back in tests: a line's cells, and the
// walker's wildcard over ASCII names as the README gives it, so models of
// the rows can be computed without the walker.
#pragma once

#include <string>
#include <vector>

namespace nesk_test {

inline std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

inline std::string trim_blanks(const std::string& s) {
  const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The cells of a table line split at separator, a cell in double quotes
// taken whole (a doubled quote inside standing for one). With padded, the
// table pads its cells with blanks: a quote may follow them, and each cell
// is trimmed of them.
inline std::vector<std::string> table_cells(const std::string& line, char separator, bool padded = false) {
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cells.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cells.back() += c;
      }
    } else if (c == '"' && (padded ? trim_blanks(cells.back()) : cells.back()).empty()) {
      quoted = true;
    } else if (c == separator) {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  if (padded)
    for (std::string& cell : cells) cell = trim_blanks(cell);
  return cells;
}

namespace table_text_detail {
inline bool glob_at(const std::string& p, size_t i, const std::string& s, size_t j) {
  if (i == p.size()) return true;
  if (p[i] == '*') {
    for (size_t k = j; k <= s.size(); ++k)
      if (glob_at(p, i + 1, s, k)) return true;
    return false;
  }
  return j < s.size() && (p[i] == '?' || p[i] == s[j]) && glob_at(p, i + 1, s, j + 1);
}
}  // namespace table_text_detail

// The walker's wildcard over an ASCII name: anywhere in the name, ignoring
// case, "?" one character, "*" any run of them.
inline bool ascii_wildcard_anywhere(const std::string& pattern, const std::string& name) {
  const std::string p = ascii_lower(pattern), s = ascii_lower(name);
  for (size_t j = 0; j <= s.size(); ++j)
    if (table_text_detail::glob_at(p, 0, s, j)) return true;
  return false;
}

// Where the cell titled title stands among a table's titles; -1 for an
// empty title or one the table lacks.
inline int cell_index(const std::vector<std::string>& titles, const std::string& title) {
  if (title.empty()) return -1;
  for (size_t i = 0; i < titles.size(); ++i)
    if (titles[i] == title) return int(i);
  return -1;
}

}  // namespace nesk_test
