// The entries of a walker's bodyfile, and the same entries as fls -r -p
// lists them, in one form to compare: "N|PATH", N the entry number and PATH
// the path below the root with '/' between names and a stream after ':'.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace nesk_test {

typedef std::set<std::string> entry_rows;

// The bodyfile's rows: its name cell without "[root]\" and without the
// notes in parentheses after the name.
inline entry_rows bodyfile_rows(const std::string& body) {
  entry_rows rows;
  for (const std::string& line : split_lines(body)) {
    const std::vector<std::string> f = split_fields(line, '|');
    if (f.size() != 11 || f[2] == "inode") continue;
    std::string path = f[1].substr(0, f[1].rfind(" ("));
    if (starts_with(path, "[root]\\")) path = path.substr(7);
    for (char& c : path)
      if (c == '\\') c = '/';
    rows.insert(f[2] + "|" + path);
  }
  return rows;
}

// fls -r -p of image: each path (deleted names included) with its entry.
class fls_listing {
 public:
  explicit fls_listing(const std::string& image) {
    std::string out;
    if (run_oracle_cached({"fls", "-r", "-p", image}, out) != 0) return;
    fls_name name;
    for (const std::string& line : split_lines(out))
      if (parse_fls_line(line, name)) m_entries[name.path] = name.entry;
  }
  bool empty() const { return m_entries.empty(); }
  // The entry of path; "?" when fls does not list it.
  std::string entry_of(const std::string& path) const {
    const auto it = m_entries.find(path);
    return it == m_entries.end() ? std::string("?") : it->second;
  }
  // The rows a bodyfile gives for paths: a '|' in a name is written ';'
  // there. A path fls does not list gives "?|path".
  entry_rows bodyfile_rows_of(const std::vector<std::string>& paths) const {
    entry_rows rows;
    for (const std::string& path : paths) {
      std::string shown = path;
      for (char& c : shown)
        if (c == '|') c = ';';
      rows.insert(entry_of(path) + "|" + shown);
    }
    return rows;
  }

 private:
  std::map<std::string, std::string> m_entries;
};

}  // namespace nesk_test
