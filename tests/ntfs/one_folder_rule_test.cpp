// Which folder a name lies in is answered by one rule (ntfs/name_folder.h:
// parent_names_folder, name_folder), asked by every road that relates a
// $FILE_NAME to a folder. This test reads the product's sources (not tests/
// or bench/) and fails on any other road to that question: a line that cuts
// a parent reference down to its entry number (the sequence number, which
// tells an older folder of that entry from the one there now, dropped), or
// an accessor that gives only the entry of a parent. The places that do so
// for anything but relating a name to a folder (a number shown in a row,
// the key the rule's answer is then looked up by, index entries compared
// with each other) are listed with how often and why; a new one anywhere
// else, or one more in a listed place, fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/source_text.h"

namespace {

using nesk_test::code_only;
using nesk_test::file_text;

// Where the rule lives.
const char* const RULE[] = {"ntfs/name_folder.cpp", "ntfs/name_folder.h"};

// The words that keep the 48 bits of an entry number.
const std::set<std::string> MASK_WORDS = {"ENTRY_MASK", "ENTRY_BITS", "NUMBER_MASK", "k_entry_mask", "ENTRY_BITS_48"};

// A word that names a parent reference, or something of it.
bool parent_word(const std::string& word) {
  std::string lower = word;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("parent") != std::string::npos;
}

// A literal that keeps the low 48 bits (0xFFFFFFFFFFFF, leading zeros and a
// suffix allowed).
bool mask_literal(const std::string& word) {
  if (word.size() < 14 || word[0] != '0' || (word[1] != 'x' && word[1] != 'X')) return false;
  size_t i = 2;
  while (i < word.size() && word[i] == '0') ++i;
  size_t f = 0;
  while (i < word.size() && (word[i] == 'F' || word[i] == 'f')) ++i, ++f;
  return f == 12 && word.find_first_not_of("uUlL", i) == std::string::npos;
}

// The lines of a source's code that cut a parent reference to its entry: a
// mask beside a word of a parent on one line, or an accessor of a parent's
// entry.
std::vector<size_t> parent_cuts(const std::string& text) {
  std::vector<std::pair<size_t, std::string>> literals;
  const std::string code = code_only(text, literals);
  std::map<size_t, std::pair<bool, bool>> lines;  // line: a mask, a parent word
  std::set<size_t> accessors;
  // Words come in order: the line is counted on from the last word's.
  size_t line = 1, counted = 0;
  nesk_test::each_code_word(code, [&](const std::string& word, size_t start, size_t) {
    line += size_t(std::count(code.begin() + long(counted), code.begin() + long(start), '\n'));
    counted = start;
    if (MASK_WORDS.count(word) || mask_literal(word)) lines[line].first = true;
    // The rule's own name is no road.
    if (parent_word(word) && word != "parent_names_folder") lines[line].second = true;
    if ((word == "parent_entry" || word == "indx_parent_entry") &&
        nesk_test::next_char(code, start + word.size()) == '(')
      accessors.insert(line);
  });
  std::set<size_t> cuts = accessors;
  for (const auto& [line, seen] : lines)
    if (seen.first && seen.second) cuts.insert(line);
  return std::vector<size_t>(cuts.begin(), cuts.end());
}

struct allowed_place {
  const char* file;
  int lines;
  const char* reason;
};
const allowed_place ALLOWED[] = {
    {"ntfs/file_entry.cpp", 5,
     "the 48-bit parent in a name's key and in the parent sets of the name readers, shown, never compared"},
    {"ntfs/file_entry_volume.cpp", 2,
     "an entry's m_parent (its first name's folder, shown), and the key the free entries' folders are read by "
     "before the rule answers"},
    {"ntfs/dir_tree.cpp", 3,
     "the keys the tree cache and the folder climbs read a folder's record by, the rule answering for the name; the "
     "root, reached by its entry as the walk reaches it"},
    {"ntfs/index_carve.cpp", 2, "an index's own folder, as its entries give it, for an index read apart"},
    {"ntfs/ntfs_parse.cpp", 1, "the parent of a record's first name, shown beside its streams"},
    {"walk/entry_walk.cpp", 2,
     "the rows' climb: each folder read by the entry its name names, the rule asked of it before it is taken"},
    {"walk/entry_filters.cpp", 1, "the key a folder target is found by, its record then asked by the rule"},
    {"walk/record_children.cpp", 3, "the names kept by their parent's entry, the rule answering for each"},
    {"walk/carved_lookup.cpp", 1, "the parent of a carved record's first name, shown"},
    {"walk/record_copies.cpp", 2,
     "the folders whose indexes are read first for a copy's names (the index entry, naming the copy's number and "
     "sequence, vouches), and an extension record's base"},
    {"walk/indx_analysis.h", 1, "an index entry's parent, for index entries compared with each other"},
    {"walk/indx_analysis.cpp", 3, "index entries compared with each other and with their own index"},
    {"walk/indx_file_entries.cpp", 1, "the entries of a file of INDX blocks compared with each other"},
    {"report/indx_report.cpp", 1, "an index entry's parent, shown"},
    {"report/record_store.cpp", 1, "the parent of a stored record's name, shown"},
    {"report/csv_per_path.cpp", 1, "the parent of a row's name, shown"},
};

// The check knows a cut when it sees one, and takes no comment, text, whole
// reference or other mask for one.
TEST(OneFolderRule, TheCheckFindsEveryCutOfAParentReference) {
  const struct {
    const char* code;
    size_t cuts;
  } cases[] = {
      {"const ulong64 p = kv.second.m_parent & ENTRY_MASK;", 1},
      {"if ((fn.parent_ref() & 0xFFFFFFFFFFFFull) == folder) {}", 1},
      {"if ((parent & 0x0000FFFFFFFFFFFFull) != dir) {}", 1},
      {"if (a.fn_parent() & ENTRY_BITS) {}", 1},
      {"if (x.parent_entry() == 5) {}", 1},
      {"const ulong64 dir = indx_parent_entry(e);", 1},
      {"parents.insert(ref & k_entry_mask);", 1},
      {"if (fn.parent_ref() == folder_ref) {}", 0},
      {"const ulong64 entry = key & ENTRY_BITS;", 0},
      {"// m_parent & ENTRY_MASK\nint x;", 0},
      {"const char* t = \"parent & ENTRY_MASK\";", 0},
      {"ulong64 p = m_parent & 0xFFFFFFFFull;", 0},
      {"holds(parent);", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(parent_cuts(c.code).size(), c.cuts);
  }
}

TEST(OneFolderRule, NoProductFileButTheRuleCutsAParentReference) {
  const std::string root = NESK_SOURCE_DIR;
  const std::vector<std::string> sources = nesk_test::product_sources(root);
  ASSERT_GT(sources.size(), 100u) << "the product's sources were not found under " << root;
  std::map<std::string, std::vector<size_t>> found;
  for (const std::string& path : sources) {
    if (std::find(std::begin(RULE), std::end(RULE), path) != std::end(RULE)) continue;
    const std::vector<size_t> lines = parent_cuts(file_text(root + "/" + path));
    if (!lines.empty()) found[path] = lines;
  }
  std::string roads;
  for (const auto& [path, lines] : found) {
    int allowed = 0;
    for (const allowed_place& a : ALLOWED)
      if (path == a.file) allowed = a.lines;
    if (int(lines.size()) <= allowed) continue;
    roads += "\n  " + path + ": " + std::to_string(lines.size()) + " lines (" + std::to_string(allowed) + " allowed):";
    for (const size_t line : lines) roads += " " + std::to_string(line);
  }
  EXPECT_TRUE(roads.empty()) << "which folder a name lies in is asked of the one rule (ntfs/name_folder.h: "
                                "name_folder::holds, parent_names_folder), never by a parent's entry alone:"
                             << roads;
  // The table keeps to what is there.
  for (const allowed_place& a : ALLOWED) {
    const auto it = found.find(a.file);
    const int there = it == found.end() ? 0 : int(it->second.size());
    EXPECT_EQ(there, a.lines) << a.file << " cuts a parent reference on " << there << " lines: set ALLOWED to that";
  }
}

}  // namespace
