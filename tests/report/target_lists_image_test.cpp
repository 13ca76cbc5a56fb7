// Lists of targets select what their items select, each row once: a list of
// names, full names, extensions, wildcards or record numbers (or several
// kinds at once) gives exactly the rows its items give alone, in the walk's
// order, each row's filter mark (the word and the item as the list gave
// it: "-filter_name(s.t)") that of the item the rules put first:
// - a kind before the next in the order the walk checks them: wildcards,
//   names and full names, record numbers, extensions;
// - the items of -filter_name in the order given, then those of
//   -filter_fullname in the order given (their texts lowered in ASCII only:
//   the walker runs in the C locale), a text given in both lists taken as a
//   name (a part of names, which takes the full name too);
// - wildcards and extensions in the order given;
// - a record number taking the entry whole before any of its streams, and
//   of its streams the one the entry holds first (marked with the stream as
//   the item gave it).
// A list's rows are checked against the rows of a run of the walker for
// each item alone (in the hash table), and against a model of the volume
// read from the raw $MFT and folded through the volume's $UpCase (both from
// icat), the rows taken from the walk without a list (in the hash table and
// in the CSV timeline). Long generated lists (hundreds of items, a few of
// them matching) are checked against the model only.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/table_text.h"
#include "tests/support/test_support.h"

namespace {

typedef unsigned long long u64;

using nesk_test::code_points;
using nesk_test::image_path;
using nesk_test::run_oracle_cached;
using nesk_test::split_lines;
using walker_test::run_result;

// ---- text ------------------------------------------------------------------------

using nesk_test::ascii_lower;

// UTF-8 of code points, an unpaired surrogate in its 3-byte form.
std::string utf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18);
      out += char(0x80 | (c >> 12 & 0x3F));
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Whether name matches pattern whole: '*' any run of code points, '?' one,
// anything else itself (a star's match grown one at a time on a miss).
bool glob(const std::u32string& name, const std::u32string& pattern) {
  size_t n = 0, p = 0, star = std::u32string::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == U'?' || (pattern[p] != U'*' && pattern[p] == name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == U'*') {
      star = p++;
      resume = n;
    } else if (star != std::u32string::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}

// A cell's text as the tables write it: a line break as its mark.
std::string as_written(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? "[LF]" : c == '\r' ? "[CR]" : std::string(1, c);
  return out;
}

// ---- the tables --------------------------------------------------------------------

// A table the walker writes: its words, its separator, the cell that names
// the entry and the cell that names the filter.
struct table_kind {
  std::string what;
  std::vector<std::string> words;
  char separator;
  std::string entry_title, filter_title;
};
const table_kind k_hash_table{"hash table", {"-hashfile", "md5"}, '|', "inode", "filter"};
const table_kind k_csv_table{"CSV timeline", {"-csv"}, ',', "mft entry", "other info"};

// A run's table: its rows in order, each with its entry (the base record a
// row names as "refinode", else the row's own number).
struct table_rows {
  run_result run;
  std::string header;
  size_t entry_cell = 0, filter_cell = 0;
  std::vector<std::pair<u64, std::string>> rows;
};

bool read_table(const table_kind& kind, const run_result& run, table_rows& table) {
  table.run = run;
  const std::vector<std::string> lines = split_lines(run.out);
  if (lines.empty()) return true;
  table.header = lines[0];
  const std::vector<std::string> titles = nesk_test::table_cells(lines[0], kind.separator);
  for (size_t i = 0; i < titles.size(); ++i) {
    const size_t a = titles[i].find_first_not_of(' ');
    const std::string title = a == std::string::npos ? "" : titles[i].substr(a);
    if (title == kind.entry_title) table.entry_cell = i;
    if (title == kind.filter_title) table.filter_cell = i;
  }
  if (table.entry_cell == table.filter_cell) return false;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    size_t at = line.find("refinode");
    if (at != std::string::npos) at = line.find('[', at);
    const std::string number = at != std::string::npos
                                   ? line.substr(at + 1, line.find(']', at) - at - 1)
                                   : nesk_test::split_fields(line, kind.separator)[table.entry_cell];
    table.rows.push_back({std::stoull(number, nullptr, 16), line});
  }
  return true;
}

// The filter cell of a row.
std::string filter_of(const table_kind& kind, const table_rows& table, const std::string& line) {
  const std::vector<std::string> cells = nesk_test::table_cells(line, kind.separator);
  return table.filter_cell < cells.size() ? cells[table.filter_cell] : "?";
}

// A row without its filter cell.
std::string without_filter(const table_kind& kind, const table_rows& table, const std::string& line) {
  std::vector<std::string> cells = nesk_test::table_cells(line, kind.separator);
  if (table.filter_cell < cells.size()) cells.erase(cells.begin() + long(table.filter_cell));
  std::string out;
  for (const std::string& c : cells) out += c + '\x1f';
  return out;
}

std::string shown(const std::vector<std::pair<u64, std::string>>& rows) {
  std::string out;
  for (const auto& r : rows) out += "  " + std::to_string(r.first) + ": " + r.second + "\n";
  return out;
}

// ---- the model ---------------------------------------------------------------------

struct model_name {
  u64 parent = 0;
  std::u32string name, folded;
  std::string key;  // the order the entry keeps its names in
};

struct model_entry {
  bool in_use = false, base = false;
  std::vector<model_name> names;
  std::vector<std::pair<unsigned, std::u32string>> streams;  // named $DATA, by attribute id
};

// Every record of the volume's $MFT (records of 1024 bytes), the names and
// streams of extension records given to their base record.
struct volume_model {
  std::map<u64, model_entry> entries;
  std::string table;  // $UpCase

  std::u32string up(std::u32string text) const {
    for (char32_t& c : text)
      if (c < 0x10000 && 2 * c + 1 < table.size())
        c = char32_t(static_cast<unsigned char>(table[2 * c]) | static_cast<unsigned char>(table[2 * c + 1]) << 8);
    return text;
  }
  std::u32string up(const std::string& text) const { return up(code_points(text)); }
};

std::u32string from_utf16(const std::string& rec, size_t at, size_t units) {
  std::u32string out;
  for (size_t k = 0; k < units; ++k) {
    char32_t u =
        char32_t(static_cast<unsigned char>(rec[at + 2 * k]) | static_cast<unsigned char>(rec[at + 2 * k + 1]) << 8);
    if (u >= 0xD800 && u < 0xDC00 && k + 1 < units) {
      const char32_t low = char32_t(static_cast<unsigned char>(rec[at + 2 * k + 2]) |
                                    static_cast<unsigned char>(rec[at + 2 * k + 3]) << 8);
      if (low >= 0xDC00 && low < 0xE000) {
        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        ++k;
      }
    }
    out.push_back(u);
  }
  return out;
}

std::string hex8(u64 n) {
  char text[24];
  std::snprintf(text, sizeof text, "%08llx", n);
  return text;
}

bool build_model(const std::string& image, volume_model& model) {
  std::string mft;
  if (run_oracle_cached({"icat", image, "0"}, mft) != 0 || run_oracle_cached({"icat", image, "10"}, model.table) != 0)
    return false;
  const size_t size = 1024;
  for (u64 n = 0; n < mft.size() / size; ++n) {
    std::string rec = mft.substr(n * size, size);
    const auto le = [&rec](size_t at, int bytes) {
      u64 v = 0;
      for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(rec[at + size_t(i)]);
      return v;
    };
    if (rec.compare(0, 4, "FILE") != 0) continue;
    // The update sequence: the last two bytes of each sector back in place.
    const size_t usa = size_t(le(4, 2)), count = size_t(le(6, 2));
    bool torn = usa + 2 * count > size || count == 0;
    for (size_t k = 1; !torn && k < count && k * 512 <= size; ++k) {
      torn = rec.compare(k * 512 - 2, 2, rec, usa, 2) != 0;
      rec.replace(k * 512 - 2, 2, rec, usa + 2 * k, 2);
    }
    if (torn) continue;
    const u64 base = le(0x20, 6);
    const u64 owner = base ? base : n;
    model_entry& e = model.entries[owner];
    if (!base) {
      e.base = true;
      e.in_use = (le(0x16, 2) & 1) != 0;
    }
    for (size_t at = size_t(le(0x14, 2)); at + 16 <= size;) {
      const u64 type = le(at, 4), length = le(at + 4, 4);
      if (type == 0xFFFFFFFFull || length < 16 || at + length > size) break;
      const bool resident = rec[at + 8] == 0;
      if (type == 0x30 && resident) {
        const size_t value = at + size_t(le(at + 0x14, 2));
        if (value + 0x42 <= at + length) {
          const size_t units = static_cast<unsigned char>(rec[value + 0x40]);
          if (value + 0x42 + 2 * units <= at + length) {
            model_name name;
            name.parent = le(value, 6);
            name.name = from_utf16(rec, value + 0x42, units);
            name.key = hex8(name.parent) + "_" + utf8(name.name) + "_" + hex8(owner);
            e.names.push_back(name);
          }
        }
      }
      const size_t name_units = static_cast<unsigned char>(rec[at + 9]), name_at = at + size_t(le(at + 10, 2));
      if (type == 0x80 && name_units && name_at + 2 * name_units <= at + length)
        e.streams.push_back({unsigned(le(at + 14, 2)), from_utf16(rec, name_at, name_units)});
      at += size_t(length);
    }
  }
  for (auto& kv : model.entries) {
    for (model_name& nm : kv.second.names) nm.folded = model.up(nm.name);
    std::sort(kv.second.names.begin(), kv.second.names.end(),
              [](const model_name& a, const model_name& b) { return a.key < b.key; });
    std::stable_sort(kv.second.streams.begin(), kv.second.streams.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  return true;
}

// ---- lists ---------------------------------------------------------------------------

struct list_item {
  std::string option, value;
};

// The kind of an item, in the order the walk checks the kinds.
int rank_of(const std::string& option) {
  if (option == "-filter_wildcard") return 0;
  if (option == "-filter_name" || option == "-filter_fullname") return 1;
  if (option == "-filter_inode") return 2;
  return 3;
}

// The walker's words for a list: the items of one option joined into one
// value (by one separator: a list splits at the first of '|', ',' and ';'
// that it holds; the options take the three in turn), each wildcard an
// option of its own.
std::vector<std::string> list_words(const std::vector<list_item>& items, size_t first_separator) {
  std::vector<std::string> words, options;
  for (const list_item& i : items)
    if (i.option != "-filter_wildcard" && std::find(options.begin(), options.end(), i.option) == options.end())
      options.push_back(i.option);
  for (const std::string& option : options) {
    std::string value;
    size_t count = 0;
    for (const list_item& i : items) {
      if (i.option != option) continue;
      if (count) value += ",|;"[(first_separator + words.size() / 2) % 3];
      value += i.value;
      ++count;
    }
    words.insert(words.end(), {option, value});
  }
  for (const list_item& i : items)
    if (i.option == "-filter_wildcard") words.insert(words.end(), {i.option, i.value});
  return words;
}

// The filter cell of an entry the model takes, as the hash table and as
// the CSV timeline write it.
struct model_cell {
  std::string hash, csv;
};

// What the model selects for a list.
std::map<u64, model_cell> model_cells(const volume_model& v, const std::vector<list_item>& items, bool deleted) {
  struct name_target {
    bool partial;
    std::u32string folded;
    std::string text;   // lowered in ASCII: a text given again in another case is one target
    std::string given;  // the text of the mark: the item as given
  };
  std::vector<std::pair<std::u32string, std::string>> wildcards, extensions;
  // Names in the order the walk tries them: the items of -filter_name, then
  // the full names no name repeats, each text once.
  std::vector<name_target> names;
  struct inode_target {
    bool whole = false;
    std::vector<std::pair<std::u32string, std::string>> streams;  // folded, and the item's text
  };
  std::map<u64, inode_target> inodes;
  for (const char* option : {"-filter_wildcard", "-filter_name", "-filter_fullname", "-filter_ext", "-filter_inode"}) {
    for (const list_item& i : items) {
      if (i.option != option) continue;
      const std::string text = ascii_lower(i.value);
      if (i.option == "-filter_wildcard") wildcards.push_back({v.up(U"*" + code_points(i.value) + U"*"), i.value});
      if (i.option == "-filter_fullname" || i.option == "-filter_name") {
        bool repeated = false;
        for (const name_target& t : names) repeated = repeated || t.text == text;
        if (!repeated) names.push_back({i.option == "-filter_name", v.up(text), text, i.value});
      }
      if (i.option == "-filter_ext") {
        // Compared without its dots, marked as the list gave it.
        std::string kept;
        for (char c : text)
          if (c != '.') kept += c;
        extensions.push_back({v.up(kept), i.value});
      }
      if (i.option == "-filter_inode") {
        const size_t colon = text.find(':');
        inode_target& t = inodes[std::stoull(text.substr(0, colon))];
        if (colon == std::string::npos) {
          t.whole = true;
        } else {
          t.streams.push_back({v.up(text.substr(colon + 1)), i.value.substr(colon + 1)});
        }
      }
    }
  }
  std::map<u64, model_cell> cells;
  for (const auto& kv : v.entries) {
    const u64 n = kv.first;
    const model_entry& e = kv.second;
    if (!e.base || (deleted && e.in_use)) continue;
    const auto inode = inodes.find(n);
    // Outside deleted mode an entry a record number names whole carries
    // that number's mark from the start: the hash table shows it in place
    // of a name's, the CSV timeline beside a name's or a wildcard's.
    const bool numbered = !deleted && inode != inodes.end() && inode->second.whole;
    model_cell cell;
    for (size_t k = 0; cell.hash.empty() && k < wildcards.size(); ++k)
      for (const model_name& nm : e.names)
        if (cell.hash.empty() && !nm.name.empty() && glob(nm.folded, wildcards[k].first)) {
          cell.hash = "-filter_wildcard(" + wildcards[k].second + ")";
          cell.csv = cell.hash + (numbered ? "; -filter_inode(" + std::to_string(n) + ")" : "");
        }
    for (auto t = names.begin(); cell.hash.empty() && t != names.end(); ++t)
      for (const model_name& nm : e.names)
        if (cell.hash.empty() &&
            (t->partial ? nm.folded.find(t->folded) != std::u32string::npos : nm.folded == t->folded)) {
          const std::string mark = "-filter_inode(" + std::to_string(n) + ")";
          const std::string name = (t->partial ? "-filter_name(" : "-filter_fullname(") + t->given + ")";
          cell.hash = numbered ? mark : name;
          cell.csv = numbered ? mark + "; " + name : name;
        }
    if (cell.hash.empty() && inode != inodes.end()) {
      if (inode->second.whole) cell.hash = "-filter_inode(" + std::to_string(n) + ")";
      // The stream the entry holds first, marked with the item's text (the
      // least, when two items name it).
      for (const auto& s : e.streams) {
        std::string item;
        for (const auto& wanted : inode->second.streams)
          if (v.up(s.second) == wanted.first && (item.empty() || wanted.second < item)) item = wanted.second;
        if (cell.hash.empty() && !item.empty()) cell.hash = "-filter_inode(" + std::to_string(n) + ":" + item + ")";
      }
      cell.csv = cell.hash;
    }
    for (size_t k = 0; cell.hash.empty() && k < extensions.size(); ++k)
      for (const model_name& nm : e.names) {
        // The text after the last dot, when that has text before and after.
        const size_t dot = nm.name.rfind(U'.');
        if (cell.hash.empty() && dot != std::u32string::npos && dot != 0 && dot + 1 != nm.name.size() &&
            nm.folded.substr(dot + 1) == extensions[k].first)
          cell.hash = cell.csv = "-filter_ext(" + extensions[k].second + ")";
      }
    if (!cell.hash.empty()) cells[n] = {as_written(cell.hash), as_written(cell.csv)};
  }
  return cells;
}

// ---- the runs ------------------------------------------------------------------------

struct list_case {
  list_case(const std::string& what_, const std::string& image_, const std::vector<list_item>& items_,
            const std::vector<std::string>& words_ = {}, bool deleted_ = false)
      : what(what_), image(image_), items(items_), words(words_), deleted(deleted_) {}
  std::string what, image;
  std::vector<list_item> items;
  std::vector<std::string> words;  // given to every run of the case
  bool deleted;                    // the words ask for deleted records
};

// The walker's runs, each asked for once and all run together, a few at a
// time, each in a folder of its own.
class walker_runs {
 public:
  explicit walker_runs(const std::string& dir) : m_dir(dir) {}

  size_t ask(const std::vector<std::string>& args) {
    std::string key;
    for (const std::string& a : args) key += a + '\n';
    const auto it = m_asked.find(key);
    if (it != m_asked.end()) return it->second;
    m_args.push_back(args);
    return m_asked[key] = m_args.size() - 1;
  }
  void run() {
    m_results.resize(m_args.size());
    std::atomic<size_t> next{0};
    const auto work = [&] {
      for (size_t k = next++; k < m_args.size(); k = next++) {
        const std::string folder = m_dir + "/" + std::to_string(k);
        std::filesystem::create_directory(folder);
        m_results[k] = walker_test::walker(m_args[k], folder);
      }
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < 6; ++t) workers.emplace_back(work);
    for (std::thread& t : workers) t.join();
  }
  const run_result& operator[](size_t k) const { return m_results[k]; }

 private:
  std::string m_dir;
  std::map<std::string, size_t> m_asked;
  std::vector<std::vector<std::string>> m_args;
  std::vector<run_result> m_results;
};

std::vector<std::string> args_of(const list_case& c, const table_kind& kind, const std::vector<std::string>& more) {
  std::vector<std::string> args = {"-image", image_path(c.image), "-quiet"};
  args.insert(args.end(), kind.words.begin(), kind.words.end());
  args.insert(args.end(), c.words.begin(), c.words.end());
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The rows of a list in the hash table from the rows of its items alone:
// each entry any item takes, in the walk's order, with the rows of the item
// the rules put first; overlaps counts the entries more than one item took.
std::vector<std::pair<u64, std::string>> union_of_items(const list_case& c, const std::vector<table_rows>& singles,
                                                        const volume_model& v, size_t& overlaps) {
  std::map<u64, std::vector<size_t>> takers;
  for (size_t i = 0; i < singles.size(); ++i) {
    for (const auto& row : singles[i].rows) {
      std::vector<size_t>& t = takers[row.first];
      if (t.empty() || t.back() != i) t.push_back(i);
    }
  }
  std::vector<std::pair<u64, std::string>> rows;
  for (const auto& kv : takers) {
    const u64 n = kv.first;
    if (kv.second.size() > 1) ++overlaps;
    const auto before = [&](size_t a, size_t b) {
      const list_item &x = c.items[a], &y = c.items[b];
      if (rank_of(x.option) != rank_of(y.option)) return rank_of(x.option) < rank_of(y.option);
      // Names before full names, each in the order given.
      if (rank_of(x.option) == 1 && x.option != y.option) return x.option == "-filter_name";
      if (rank_of(x.option) == 2) {
        // The whole entry, else the stream the entry holds first.
        const size_t cx = x.value.find(':'), cy = y.value.find(':');
        if ((cx == std::string::npos) != (cy == std::string::npos)) return cx == std::string::npos;
        if (cx == std::string::npos) return a < b;
        const auto at = [&](const std::string& stream) {
          const model_entry& e = v.entries.at(n);
          for (size_t k = 0; k < e.streams.size(); ++k)
            if (v.up(e.streams[k].second) == v.up(stream)) return k;
          return e.streams.size();
        };
        return at(x.value.substr(cx + 1)) < at(y.value.substr(cy + 1));
      }
      return a < b;
    };
    size_t first = kv.second.front();
    bool numbered = false;
    for (size_t i : kv.second) {
      if (before(i, first)) first = i;
      numbered = numbered || (!c.deleted && c.items[i].option == "-filter_inode" &&
                              c.items[i].value.find(':') == std::string::npos);
    }
    for (const auto& row : singles[first].rows) {
      if (row.first != n) continue;
      std::string line = row.second;
      // An entry a record number names whole shows that number's mark in
      // place of a name's.
      if (numbered && rank_of(c.items[first].option) == 1) {
        const std::string cell = "|" + filter_of(k_hash_table, singles[first], line) + "|";
        line.replace(line.rfind(cell), cell.size(), "|-filter_inode(" + std::to_string(n) + ")|");
      }
      rows.push_back({n, line});
    }
  }
  return rows;
}

class TargetLists : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = nesk_test::make_temp_dir("targetlists"); }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  const volume_model& model(const std::string& image) {
    volume_model& v = m_models[image];
    if (v.entries.empty()) {
      EXPECT_TRUE(build_model(image_path(image), v)) << image;
    }
    return v;
  }

  // The rows of a list as the model has them: the rows of the walk without
  // the list, of each entry the model takes, with the model's filter cell
  // (in the CSV timeline after the notes the row has without the list).
  static void check_against_model(const std::map<u64, model_cell>& cells, const table_kind& kind,
                                  const table_rows& list, const table_rows& all) {
    const bool hash = &kind == &k_hash_table;
    std::vector<std::pair<u64, std::string>> want, got;
    for (const auto& row : all.rows) {
      const auto cell = cells.find(row.first);
      if (cell == cells.end()) continue;
      const std::string notes = filter_of(kind, all, row.second);
      const std::string& mark = hash ? cell->second.hash : cell->second.csv;
      want.push_back({row.first, without_filter(kind, all, row.second) + (notes.empty() ? mark : notes + "; " + mark)});
    }
    for (const auto& row : list.rows)
      got.push_back({row.first, without_filter(kind, list, row.second) + filter_of(kind, list, row.second)});
    EXPECT_EQ(shown(want), shown(got)) << "the model, " << kind.what;
  }

  std::string m_dir;
  std::map<std::string, volume_model> m_models;
};

// Each list against its items alone (in the hash table) and against the
// model (in the hash table and in the CSV timeline).
TEST_F(TargetLists, ListsSelectWhatTheirItemsSelect) {
  const std::string long_s = "\u017f", kelvin = "\u212a", emoji = "\U0001f600", priv = "\uf600";
  const std::string linked = walker_test::record_of(image_path("selection.img"), "docs/linked.txt");
  const std::string noted = walker_test::record_of(image_path("selection.img"), "docs/noted.txt");
  const std::string gone = walker_test::record_of(image_path("selection.img"), "docs/del_me.txt");
  ASSERT_FALSE(linked.empty());
  ASSERT_FALSE(noted.empty());
  ASSERT_FALSE(gone.empty());
  const auto items = [](const std::string& option, const std::vector<std::string>& values) {
    std::vector<list_item> out;
    for (const std::string& v : values) out.push_back({option, v});
    return out;
  };
  const auto join = [](std::vector<list_item> a, const std::vector<list_item>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<list_case> cases = {
      {"names, either case, one inside another", "names.img",
       items("-filter_name", {"S.T", "s.txt", long_s, "K.", kelvin + ".", "IN.TXT", "x" + emoji, priv, "ONE", "two",
                              "STREAMS", "streams", "fold", "xy"})},
      {"names beyond ASCII", "listnames.img",
       items("-filter_name",
             {"ÜNÏ", "ünï", "файл", "ФАЙЛ", "ΟΔΟΣ", "οδος", "ΟΔΟς", "ԱՇԽ", "աշխ", "ÉTÉ", "été", "BER", "ΟΔ"})},
      {"full names", "names.img",
       items("-filter_fullname",
             {"S.TX", "S.TXT", long_s + ".txt", "k.TXT", kelvin + ".txt", "IN.TXT", "x" + emoji + "y.TXT",
              "STREAMS.txt", "streams.txt", "s", "FOLD", "one.txt", "one.txtt", ".txt", "n.txt"})},
      {"full names beyond ASCII", "listnames.img",
       items("-filter_fullname", {"ünïcödé_файл.txt", "ÜNÏCÖDÉ_ФАЙЛ.TXT", "ΟΔΟΣ.TXT", "οδος.txt", "REPORT.über",
                                  "report.ÜBER", "ԱՇԽԱՐՀ.txt"})},
      {"full names and names", "names.img",
       join(items("-filter_fullname", {"S.TXT", "in.txt", "one.txt"}),
            items("-filter_name", {"S.T", "IN.", "o", "txt"}))},
      // A text given as a full name and as a name is taken as the name: the
      // name "s" takes every name holding an s, the full name "S" among them.
      {"a text in both lists", "names.img",
       join(items("-filter_fullname", {"S", "in.txt"}), items("-filter_name", {"s", "K.T", "IN"}))},
      // With extensions a letter short or long of those on the volume.
      {"extensions beyond ASCII", "listnames.img",
       items("-filter_ext", {"ÜB", "über", "ÜBER", "überr", "TX", "TXT", ".txt", "t.x.t", "txtt"})},
      {"extensions of hard links", "selection.img",
       items("-filter_ext", {"LO", "LOG", "txt", "logs", "LNK", "dat", ".BIN", "bi"})},
      {"extensions of hard links, the other order", "selection.img", items("-filter_ext", {"TXT", "log"})},
      {"wildcards", "names.img",
       items("-filter_wildcard", {"TWO", "x?y", "*.TXT", "S.*", long_s + "*", "?n.t", "X" + priv + "?", kelvin + ".t?t",
                                  "o*.t", "many", "break"})},
      {"wildcards over a DOS name and many links", "linktimes.img",
       items("-filter_wildcard", {"QUARTE~?", "copy", "LINK_3?", "link_?1", "*.TXT"})},
      {"record numbers", "names.img",
       items("-filter_inode", {"129:" + long_s, "115", "129:É", "117", "115", "101", "65:S03", "65:s01", "128", "65"})},
      {"record numbers and streams", "feature.img",
       items("-filter_inode",
             {"118:BIG", "118", "118:zone.identifier", "89", "91", "834", "68", "117:DirStream", "0"})},
      {"every kind at once", "names.img",
       join(join(items("-filter_wildcard", {"x?y", "one"}), items("-filter_name", {"s.t", long_s})),
            join(join(items("-filter_fullname", {"K.TXT"}), items("-filter_ext", {"txt", "BIN"})),
                 items("-filter_inode", {"115", "129:é", "121", "101", "65"})))},
      {"every kind at once, a hard link", "selection.img",
       join(join(items("-filter_ext", {"log"}), items("-filter_name", {"LINKED", "noted"})),
            join(items("-filter_inode", {linked, noted, noted + ":NOTES"}), items("-filter_wildcard", {"*ED.*"})))},
      {"deleted records",
       "selection.img",
       join(join(items("-filter_name", {"DEL_", "old"}), items("-filter_ext", {"lnk", "TXT", "log"})),
            items("-filter_inode", {gone})),
       {"-filter_deleted_files"},
       true},
  };

  // Per case: the list and each item alone in the hash table, the list in
  // the CSV timeline, and both tables without the list.
  walker_runs runs(m_dir);
  struct asked {
    size_t list, all, csv_list, csv_all;
    std::vector<size_t> items;
  };
  std::vector<asked> per_case;
  for (size_t k = 0; k < cases.size(); ++k) {
    const list_case& c = cases[k];
    asked a{runs.ask(args_of(c, k_hash_table, list_words(c.items, k))),
            runs.ask(args_of(c, k_hash_table, {})),
            runs.ask(args_of(c, k_csv_table, list_words(c.items, k))),
            runs.ask(args_of(c, k_csv_table, {})),
            {}};
    for (const list_item& i : c.items) a.items.push_back(runs.ask(args_of(c, k_hash_table, {i.option, i.value})));
    per_case.push_back(a);
  }
  runs.run();

  for (size_t k = 0; k < cases.size(); ++k) {
    const list_case& c = cases[k];
    const asked& a = per_case[k];
    SCOPED_TRACE(c.what);
    table_rows list, all, csv_list, csv_all;
    ASSERT_TRUE(read_table(k_hash_table, runs[a.list], list));
    ASSERT_TRUE(read_table(k_hash_table, runs[a.all], all));
    ASSERT_TRUE(read_table(k_csv_table, runs[a.csv_list], csv_list));
    ASSERT_TRUE(read_table(k_csv_table, runs[a.csv_all], csv_all));
    for (const table_rows* t : {&list, &all, &csv_list, &csv_all}) {
      EXPECT_EQ(t->run.status, 0) << t->run.err;
      EXPECT_EQ(t->run.err, "");
    }
    std::vector<table_rows> singles(c.items.size());
    for (size_t i = 0; i < c.items.size(); ++i) {
      ASSERT_TRUE(read_table(k_hash_table, runs[a.items[i]], singles[i]));
      EXPECT_EQ(singles[i].run.status, 0) << c.items[i].value << ": " << singles[i].run.err;
      EXPECT_EQ(singles[i].run.err, "") << c.items[i].value;
      if (!singles[i].rows.empty()) {
        EXPECT_EQ(singles[i].header, list.header);
      }
      // A name's mark holds its word and the name as given.
      if (rank_of(c.items[i].option) == 1) {
        for (const auto& row : singles[i].rows)
          EXPECT_EQ(filter_of(k_hash_table, singles[i], row.second), c.items[i].option + "(" + c.items[i].value + ")");
      }
    }
    size_t overlaps = 0;
    EXPECT_EQ(shown(union_of_items(c, singles, model(c.image), overlaps)), shown(list.rows)) << "the items alone";
    EXPECT_FALSE(list.rows.empty());
    EXPECT_GT(overlaps, 0u) << "no entry taken by two items";
    const std::map<u64, model_cell> cells = model_cells(model(c.image), c.items, c.deleted);
    check_against_model(cells, k_hash_table, list, all);
    check_against_model(cells, k_csv_table, csv_list, csv_all);
    for (size_t i = 0; i < c.items.size(); ++i) {
      SCOPED_TRACE(c.items[i].option + " " + c.items[i].value);
      check_against_model(model_cells(model(c.image), {c.items[i]}, c.deleted), k_hash_table, singles[i], all);
    }
  }
}

// Lists of hundreds of items of each kind, a few of them matching, alone
// and all at once, on feature.img (5132 records; 3333 live and many deleted
// names file_NNNN in one folder, a file of 201 names, named streams): the
// rows the model gives, and a message for each record number past the
// $MFT's end, in order.
TEST_F(TargetLists, LongListsSelectWhatTheModelSelects) {
  std::vector<list_item> names, full_names, extensions, wildcards, inodes;
  char text[64];
  for (int k = 0; k < 300; ++k) {
    const int n = k * 17 % 5000;
    // Full names of the volume, and others that begin or end one of them.
    std::snprintf(text, sizeof text,
                  k % 10 == 9   ? "nofile_%04d"
                  : k % 10 == 5 ? "ile_%04d"
                  : k % 2       ? "FILE_%04d"
                                : "file_%04d",
                  n);
    if (k % 10 == 7) std::snprintf(text, sizeof text, "file_%03d", n / 10);
    full_names.push_back({"-filter_fullname", text});
    // Names inside one another ("e_12" inside "le_123"): an entry both take
    // is marked by the one first in text order.
    if (k % 3 == 0) std::snprintf(text, sizeof text, "LE_%03d", k * 7 % 1000);
    if (k % 3 == 1) std::snprintf(text, sizeof text, "e_%02d", k % 40);
    if (k % 3 == 2) std::snprintf(text, sizeof text, k % 2 ? "NEW_%03d" : "zz%03d", k % 100);
    names.push_back({"-filter_name", text});
    // Extensions of the volume, and others a letter short or long of them.
    std::snprintf(text, sizeof text, "x%03d", k);
    const char* const near[] = {"tx", "txtx", "bi", "binn", "da", "date", "t", "xt", "in", "at"};
    extensions.push_back({"-filter_ext", k == 40       ? "BIN"
                                         : k == 150    ? "Txt"
                                         : k == 151    ? ".txt"
                                         : k == 299    ? "dat"
                                         : k % 29 == 3 ? near[k / 29 % 10]
                                                       : text});
    if (k % 4 == 0) std::snprintf(text, sizeof text, "%s_%02d??", k % 8 ? "FILE" : "file", 10 + k / 4 % 30);
    if (k % 4 == 1) std::snprintf(text, sizeof text, "*_%04d", k * 13 % 5000);
    if (k % 4 == 2) std::snprintf(text, sizeof text, "new_0?%d.T", k % 10);
    if (k % 4 == 3) std::snprintf(text, sizeof text, "zq?%03d", k);
    wildcards.push_back({"-filter_wildcard", text});
  }
  names.push_back({"-filter_name", "\u0424\u0410\u0419\u041b_\U0001f600"});  // "ФАЙЛ_" and an emoji
  names.push_back({"-filter_name", "\u540d\u524d"});
  wildcards.push_back({"-filter_wildcard", "_?.txt"});  // '?' the emoji
  wildcards.push_back({"-filter_wildcard", "link_1?9"});
  wildcards.push_back({"-filter_wildcard", "L??????????????????????????????????????"});
  // Record numbers in no order, repeated, at both ends of the $MFT and
  // past it (one past 2^32 too), whole and by stream.
  std::set<u64> missing;
  unsigned long x = 20260101;
  for (int k = 0; k < 400; ++k) {
    x = (x * 1103515245ul + 12345ul) % 2147483648ul;
    const u64 n = k % 50 == 0 ? 0 : k % 50 == 1 ? 5131 : x % 5200;
    inodes.push_back({"-filter_inode", std::to_string(n)});
    if (k % 7 == 0) inodes.push_back({"-filter_inode", std::to_string(n)});
    if (n >= 5132) missing.insert(n);
  }
  for (const char* n : {"1", "5132", "4294967364", "118:big", "117:DIRSTREAM", "91", "118:Zone.Identifier"}) {
    inodes.push_back({"-filter_inode", n});
    if (std::string(n) == "5132" || std::string(n) == "4294967364") missing.insert(std::stoull(n));
  }
  std::string messages;
  for (u64 n : missing) messages += "brimlock32: -filter_inode " + std::to_string(n) + ": no such record\n";

  std::vector<list_item> every;
  for (const auto* list : {&names, &full_names, &extensions, &wildcards, &inodes})
    every.insert(every.end(), list->begin(), list->end());
  const std::vector<list_case> cases = {
      {"300 names", "feature.img", names},           {"300 full names", "feature.img", full_names},
      {"300 extensions", "feature.img", extensions}, {"300 wildcards", "feature.img", wildcards},
      {"400 record numbers", "feature.img", inodes}, {"every list at once", "feature.img", every},
  };
  walker_runs runs(m_dir);
  std::vector<size_t> asked;
  for (size_t k = 0; k < cases.size(); ++k)
    for (const table_kind* kind : {&k_hash_table, &k_csv_table})
      asked.push_back(runs.ask(args_of(cases[k], *kind, list_words(cases[k].items, k))));
  const size_t all = runs.ask(args_of(cases[0], k_hash_table, {})),
               csv_all = runs.ask(args_of(cases[0], k_csv_table, {}));
  runs.run();

  const volume_model& v = model("feature.img");
  ASSERT_EQ(v.entries.rbegin()->first, 5131u);
  table_rows hash_rows, csv_rows;
  ASSERT_TRUE(read_table(k_hash_table, runs[all], hash_rows));
  ASSERT_TRUE(read_table(k_csv_table, runs[csv_all], csv_rows));
  for (size_t k = 0; k < cases.size(); ++k) {
    const list_case& c = cases[k];
    SCOPED_TRACE(c.what);
    const std::map<u64, model_cell> cells = model_cells(v, c.items, false);
    EXPECT_GT(cells.size(), 20u);
    for (size_t t = 0; t < 2; ++t) {
      const table_kind& kind = t ? k_csv_table : k_hash_table;
      table_rows list;
      ASSERT_TRUE(read_table(kind, runs[asked[2 * k + t]], list));
      EXPECT_EQ(list.run.status, 0) << list.run.err;
      EXPECT_EQ(list.run.err, k >= 4 ? messages : "");  // the record numbers, alone and with the rest
      check_against_model(cells, kind, list, t ? csv_rows : hash_rows);
    }
  }
}

}  // namespace
