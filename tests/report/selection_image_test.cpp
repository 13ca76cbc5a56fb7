// One selection rule: every pair of selection words (and under
// -filter_AND_logic every pair of a name, size or target word with a
// signature or pattern word), in every mode, with and without the per-row
// options, gives the rows the rule gives on a model of the volume read by
// the peer tools (istat, icat, fsstat) and a reader of the $MFT's record
// flags; each row is the row the walk over every entry gives that name,
// byte for byte, whatever selected it; record offsets are the volume's,
// through the $MFT's runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/raw_records.h"
#include "tests/support/table_text.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::image_path;
using nesk_test::run_capture_quiet;
using nesk_test::run_oracle_cached;
using nesk_test::split_fields;
using nesk_test::split_lines;
using walker_test::run_result;
using walker_test::walker;

typedef unsigned long long u64;

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::string hex_bytes(const std::string& bytes) {
  std::string out;
  char two[4];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", c);
    if (!out.empty()) out += ' ';
    out += two;
  }
  return out;
}

// ---- the model, from the peer tools ---------------------------------------------

struct model_name {
  std::string name;
  u64 parent = 0;
};

struct model_entry {
  u64 n = 0;
  bool in_use = false;
  std::vector<model_name> names;
  bool has_data = false;  // an unnamed $DATA attribute
  u64 size = 0;
  std::string content;             // its bytes, as icat gives them
  std::vector<std::string> times;  // "YYYY-MM-DD hh:mm:ss" of $SI and $FN
  u64 offset = 0;                  // of the record, in the volume
};

struct volume_model {
  std::string image;
  std::map<u64, model_entry> entries;  // the base records with a FILE signature

  // "[root]\docs\" for a name whose parent is the docs folder.
  std::string folder_path(u64 n, int depth = 0) const {
    if (n == 5) return "[root]\\";
    const auto it = entries.find(n);
    if (it == entries.end() || it->second.names.empty() || depth > 64) return "?";
    const model_name& first = it->second.names.front();
    return folder_path(first.parent, depth + 1) + first.name + "\\";
  }
  // The entry a path of names below the root names (0: none).
  u64 lookup(const std::vector<std::string>& path) const {
    u64 at = 5;
    for (const std::string& piece : path) {
      u64 found = 0;
      for (const auto& kv : entries)
        for (const model_name& nm : kv.second.names)
          if (nm.parent == at && nm.name == piece && kv.first != 5) found = kv.first;
      if (!found) return 0;
      at = found;
    }
    return at;
  }
};

bool build_model(const std::string& image, volume_model& model) {
  model.image = image;
  std::string mft, fsstat, istat0;
  if (run_oracle_cached({"icat", image, "0"}, mft) != 0) return false;
  if (run_oracle_cached({"fsstat", image}, fsstat) != 0 || run_oracle_cached({"istat", image, "0"}, istat0) != 0)
    return false;
  std::smatch m;
  if (!std::regex_search(fsstat, m, std::regex(R"(Cluster Size: (\d+))"))) return false;
  const u64 cluster = std::stoull(m[1]);
  const u64 record = 1024;
  const std::vector<u64> clusters = nesk_test::istat_data_clusters(istat0);
  for (u64 n = 0; n < mft.size() / record; ++n) {
    const std::string rec = mft.substr(n * record, record);
    // Never used, an extension record, or one without an attribute.
    if (!nesk_test::raw_base_record(rec, record)) continue;
    model_entry e;
    e.n = n;
    e.in_use = nesk_test::raw_in_use(rec);
    const u64 at = n * record;
    if (at / cluster >= clusters.size()) return false;
    e.offset = clusters[at / cluster] * cluster + at % cluster;
    std::string istat;
    if (run_oracle_cached({"istat", image, std::to_string(n)}, istat) != 0) return false;
    std::string pending_name;
    for (const std::string& line : split_lines(istat)) {
      std::smatch f;
      if (line.rfind("Name: ", 0) == 0) pending_name = line.substr(6);
      if (std::regex_match(line, f, std::regex(R"(Parent MFT Entry: (\d+) .*)")))
        e.names.push_back({pending_name, std::stoull(f[1])});
      if (std::regex_match(line, f, std::regex(R"((Created|File Modified|MFT Modified|Accessed):\t(\S+ \S{8}).*)")))
        e.times.push_back(f[2]);
      if (std::regex_match(line, f, std::regex(R"(Type: \$DATA \(128-\d+\)   Name: N/A   \S+   size: (\d+).*)"))) {
        e.has_data = true;
        e.size = std::stoull(f[1]);
      }
    }
    if (e.has_data && run_oracle_cached({"icat", image, std::to_string(n)}, e.content) != 0) return false;
    model.entries[n] = e;
  }
  return true;
}

// ---- the walker's per-path rows ---------------------------------------------------

struct row_key {
  u64 entry;
  std::string name, path;
  bool operator<(const row_key& o) const { return std::tie(entry, name, path) < std::tie(o.entry, o.name, o.path); }
};

struct per_path_table {
  std::vector<std::string> columns;
  std::map<row_key, std::string> lines;  // each row's line as written
  std::map<row_key, std::vector<std::string>> cells;
  int column(const std::string& name) const {
    for (size_t i = 0; i < columns.size(); ++i)
      if (columns[i] == name) return int(i);
    return -1;
  }
};

// A -csvperpath table; false (with a failure) for a row seen twice.
bool read_per_path(const std::string& text, per_path_table& table) {
  const std::vector<std::string> lines = split_lines(text);
  if (lines.empty()) return true;
  for (const std::string& c : split_fields(lines[0], '|')) table.columns.push_back(trim(c));
  const int entry = table.column("MFT entry"), name = table.column("name"), path = table.column("path");
  if (entry < 0 || name < 0 || path < 0) return false;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> cells;
    for (const std::string& c : split_fields(lines[i], '|')) cells.push_back(trim(c));
    if (cells.size() < table.columns.size()) return false;
    const row_key key{std::stoull(cells[size_t(entry)], nullptr, 16), cells[size_t(name)], cells[size_t(path)]};
    if (!table.lines.emplace(key, lines[i]).second) {
      ADD_FAILURE() << "a row twice: " << lines[i];
      return false;
    }
    table.cells[key] = cells;
  }
  return true;
}

// ---- the words --------------------------------------------------------------------

// A selection word: its options, and what it takes of an entry: the entry
// (every name's row), or with by_name only the names it takes; a gate
// (the time window) takes nothing, it keeps. A word is of one of two kinds:
// the name, size and target words, and the content words (signature,
// pattern), which read the unnamed data stream.
struct word {
  std::string what;
  std::vector<std::string> args;
  std::function<bool(const model_entry&)> takes;
  std::function<bool(const model_name&)> by_name = nullptr;
  bool gate = false;
  bool in_pairs = true;  // else a case of its own only
  bool content = false;
};

const std::string LNK_HEAD("\x4c\x00\x00\x00\x01\x14\x02\x00\x00\x00\x00\x00\xc0\x00\x00\x00", 16);

std::vector<word> selection_words(const volume_model& v) {
  const u64 noted = v.lookup({"docs", "noted.txt"}), gone = v.lookup({"docs", "del_me.txt"});
  const u64 linked = v.lookup({"docs", "linked.txt"}), other = v.lookup({"other"});
  const auto any_name = [](std::function<bool(const std::string&)> f) {
    return [f](const model_entry& e) {
      return std::any_of(e.names.begin(), e.names.end(), [&f](const model_name& n) { return f(n.name); });
    };
  };
  const auto extension = [](const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string("\x01") : lower(name.substr(dot + 1));
  };
  std::vector<word> words = {
      {"name", {"-filter_name", "ED."}, any_name([](const std::string& s) {
         return lower(s).find("ed.") != std::string::npos;
       })},
      {"extension", {"-filter_ext", "txt"}, any_name([extension](const std::string& s) {
         return extension(s) == "txt";
       })},
      {"wildcard", {"-filter_wildcard", "*D.l*"}, any_name([](const std::string& s) {
         return nesk_test::ascii_wildcard_anywhere("*d.l*", s);
       })},
      {"signature",
       {"-filter_sig", "lnk"},
       [](const model_entry& e) { return e.has_data && e.content.compare(0, 16, LNK_HEAD) == 0; },
       nullptr,
       false,
       true,
       true},
      // "ed" anywhere in the first 4096 bytes, the window looked at when
      // no -scanstart or -scansize is given.
      {"pattern",
       {"-filter_pattern", "65 64"},
       [](const model_entry& e) { return e.has_data && e.content.substr(0, 4096).find("ed") != std::string::npos; },
       nullptr,
       false,
       true,
       true},
      {"sizes",
       {"-filter_min_size", "1000", "-filter_max_size", "5000"},
       [](const model_entry& e) { return e.has_data && e.size >= 1000 && e.size <= 5000; }},
      {"times",
       {"-filter_start_time", "03/04/2019", "-filter_stop_time", "03/04/2019"},
       [](const model_entry& e) {
         return std::any_of(e.times.begin(), e.times.end(), [](const std::string& t) {
           return t >= "2019-03-04 00:00:00" && t <= "2019-03-04 23:59:59";
         });
       },
       nullptr,
       true},
      {"inodes",
       {"-filter_inode", std::to_string(noted) + "," + std::to_string(gone)},
       [noted, gone](const model_entry& e) { return e.n == noted || e.n == gone; }},
      {"files", {"-filter_file", "\\docs\\linked.txt"}, [linked](const model_entry& e) { return e.n == linked; }},
      {"folders", {"-filter_dir", "\\other"}, nullptr, [other](const model_name& n) { return n.parent == other; }},
      // The extension of a hard-linked file's second name.
      {"extension of a second name",
       {"-filter_ext", "log"},
       any_name([extension](const std::string& s) { return extension(s) == "log"; }),
       nullptr,
       false,
       false},
  };
  return words;
}

// The rows the rule gives: the mode's records, kept by the gates; taken
// whole by any entry word, or for the names a name word takes; every
// record of the mode when no word selects. With every_kind
// (-filter_AND_logic) an entry is taken only when each kind of word given
// has a word that takes it (the entry, or one of its names).
std::set<row_key> expected_rows(const volume_model& v, const std::vector<const word*>& words, bool deleted,
                                bool every_kind = false) {
  std::set<row_key> rows;
  bool selecting = false;
  for (const word* w : words) selecting = selecting || !w->gate;
  for (const auto& kv : v.entries) {
    const model_entry& e = kv.second;
    if (deleted && e.in_use) continue;
    bool kept = true, whole = !selecting;
    bool given[2] = {false, false}, taken[2] = {false, false};  // by kind: names, content
    for (const word* w : words) {
      if (w->gate) {
        kept = kept && w->takes(e);
        continue;
      }
      const bool takes_entry = w->takes && w->takes(e);
      const bool takes_a_name =
          w->by_name && std::any_of(e.names.begin(), e.names.end(), [w](const model_name& n) { return w->by_name(n); });
      given[w->content] = true;
      taken[w->content] = taken[w->content] || takes_entry || takes_a_name;
      whole = whole || takes_entry;
    }
    if (!kept) continue;
    if (every_kind && ((given[0] && !taken[0]) || (given[1] && !taken[1]))) continue;
    if (e.names.empty()) {
      if (whole) rows.insert({e.n, "", ""});
      continue;
    }
    for (const model_name& nm : e.names) {
      bool take = whole;
      for (const word* w : words)
        if (w->by_name && w->by_name(nm)) take = true;
      if (take) rows.insert({e.n, nm.name, v.folder_path(nm.parent)});
    }
  }
  return rows;
}

std::string describe(const std::set<row_key>& rows) {
  std::string out;
  for (const row_key& k : rows) out += "  " + std::to_string(k.entry) + " " + k.path + k.name + "\n";
  return out;
}

class Selection : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = nesk_test::make_temp_dir("selection"); }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  run_result run(std::vector<std::string> args) {
    args.push_back("-quiet");
    return walker(args, m_dir);
  }

  std::string m_dir;
};

const std::vector<std::string> PER_ROW = {"-action_hash", "md5", "-filerecord_offset", "-action_include_header"};

// The walk over every entry gives every record its rows, and the per-row
// options their cells: the MD5 of what icat reads, the record's offset in
// the volume through the $MFT's runs, the first 32 bytes of the data.
TEST_F(Selection, EveryEntryWithItsPerRowCells) {
  volume_model v;
  ASSERT_TRUE(build_model(image_path("selection.img"), v));
  const run_result r = run([&] {
    std::vector<std::string> a = {"-image", v.image, "-csvperpath"};
    a.insert(a.end(), PER_ROW.begin(), PER_ROW.end());
    return a;
  }());
  ASSERT_EQ(r.status, 0) << r.err;
  per_path_table t;
  ASSERT_TRUE(read_per_path(r.out, t));
  std::set<row_key> got;
  for (const auto& kv : t.lines) got.insert(kv.first);
  const std::set<row_key> want = expected_rows(v, {}, false);
  EXPECT_EQ(describe(want), describe(got));
  const int offset = t.column("MFT Offset"), summary = t.column("summary stats"), header = t.column("header data");
  ASSERT_GE(offset, 0);
  ASSERT_GE(summary, 0);
  ASSERT_GE(header, 0);
  for (const auto& kv : t.cells) {
    const model_entry& e = v.entries.at(kv.first.entry);
    const std::vector<std::string>& c = kv.second;
    EXPECT_EQ(std::stoull(c[size_t(offset)], nullptr, 16), e.offset) << kv.first.entry;
    if (!e.has_data || e.size == 0) continue;
    std::string md5;
    const std::string file = m_dir + "/content";
    std::ofstream(file, std::ios::binary) << e.content;
    ASSERT_EQ(run_capture_quiet({"md5sum", file}, md5), 0);
    EXPECT_NE(c[size_t(summary)].find("md5_hash: " + md5.substr(0, 32)), std::string::npos)
        << kv.first.entry << " " << c[size_t(summary)];
    EXPECT_EQ(c[size_t(header)], hex_bytes(e.content.substr(0, 32))) << kv.first.entry;
  }
}

// The window's run of every category in deleted mode with a copy: the
// deleted entries an extension or a signature takes are copied, each copy
// holding what icat reads, and the per-path rows name them.
TEST_F(Selection, DeletedModeCopiesWhatAnyWordTakes) {
  volume_model v;
  ASSERT_TRUE(build_model(image_path("selection.img"), v));
  const std::vector<word> words = selection_words(v);
  std::vector<const word*> taken;
  for (const word& w : words)
    if (w.what == "extension" || w.what == "signature") taken.push_back(&w);
  ASSERT_EQ(taken.size(), 2u);
  const std::string copies = m_dir + "/copies", rows = m_dir + "/rows.csv";
  const run_result r = run({"-image", v.image, "-filter_deleted_files", "-filter_ext", "txt", "-filter_sig", "lnk",
                            "-action_copy_files", copies, "-outfile", rows});
  ASSERT_EQ(r.status, 0) << r.err;
  per_path_table t;
  ASSERT_TRUE(read_per_path(nesk_test::file_contents(rows), t));
  std::set<row_key> got;
  for (const auto& kv : t.lines) got.insert(kv.first);
  const std::set<row_key> want = expected_rows(v, taken, true);
  EXPECT_EQ(describe(want), describe(got));
  EXPECT_GE(want.size(), 3u);
  std::multiset<std::string> held, read;
  for (const std::string& f : nesk_test::files_below(copies)) held.insert(nesk_test::file_contents(f));
  for (const row_key& k : want) read.insert(v.entries.at(k.entry).content);
  EXPECT_EQ(held, read);
}

// The offset -filerecord_offset gives each row, in every output, with and
// without a filter: where the record lies in the volume, through the
// $MFT's runs (mftfrag.img's $MFT lies in many runs); in an exported $MFT,
// where it lies in that file; the same with -regen_mft.
TEST_F(Selection, RecordOffsetsAreTheVolumes) {
  std::map<std::string, std::vector<u64>> runs;
  for (const char* name : {"selection.img", "mftfrag.img", "feature.img"}) {
    std::string istat;
    ASSERT_EQ(run_oracle_cached({"istat", image_path(name), "0"}, istat), 0);
    runs[name] = nesk_test::istat_data_clusters(istat);
  }
  const std::map<std::string, u64> cluster = {{"selection.img", 4096}, {"mftfrag.img", 512}, {"feature.img", 4096}};
  // (entry, offset) of a row of each output; false for a row without them.
  const std::regex l2t_offset(R"(filerecord \[(0x[0-9a-f]+)\])"), csv_offset(R"(filerecord: (0x[0-9a-f]+))");
  const auto per_path = [](const std::string& header, const std::string& line, u64& entry, u64& offset) {
    std::vector<std::string> names = split_fields(header, '|'), cells = split_fields(line, '|');
    for (size_t i = 0; i < names.size() && i < cells.size(); ++i) {
      if (trim(names[i]) == "MFT entry") entry = std::stoull(trim(cells[i]), nullptr, 16);
      if (trim(names[i]) == "MFT Offset") offset = std::stoull(trim(cells[i]), nullptr, 16);
    }
    return true;
  };
  const auto l2t = [&l2t_offset](const std::string&, const std::string& line, u64& entry, u64& offset) {
    std::smatch m;
    if (!std::regex_search(line, m, l2t_offset)) return false;
    offset = std::stoull(m[1], nullptr, 16);
    entry = std::stoull(split_fields(line, ',')[13], nullptr, 16);
    return true;
  };
  const auto csv = [&csv_offset](const std::string&, const std::string& line, u64& entry, u64& offset) {
    std::smatch m;
    if (!std::regex_search(line, m, csv_offset)) return false;
    offset = std::stoull(m[1], nullptr, 16);
    entry = std::stoull(split_fields(line, ',')[0], nullptr, 16);
    return true;
  };
  typedef std::function<bool(const std::string&, const std::string&, u64&, u64&)> reader;
  struct row {
    std::string image;
    std::vector<std::string> args;
    reader read;
  } rows[] = {
      {"selection.img", {"-csvperpath"}, per_path},
      {"selection.img", {"-csvperpath", "-filter_ext", "txt"}, per_path},
      {"selection.img", {"-csvl2t"}, l2t},
      {"selection.img", {"-csvl2t", "-filter_deleted_files"}, l2t},
      {"selection.img", {"-csv"}, csv},
      {"selection.img", {"-csv", "-filter_sig", "lnk"}, csv},
      {"mftfrag.img", {"-csvperpath"}, per_path},
      {"mftfrag.img", {"-csvl2t", "-mftstart", "200"}, l2t},
      // The records read from a copy in memory still lie where the runs
      // place them (a fragmented $MFT's copy read through its runs).
      {"selection.img", {"-csv", "-regen_mft"}, csv},
      {"feature.img", {"-csvperpath", "-regen_mft", "-filter_inode", "68,91"}, per_path},
      {"mftfrag.img", {"-csvperpath", "-regen_mft"}, per_path},
      // links/target.txt: 201 names, most held in extension records, each
      // row with the record that holds its name.
      {"feature.img", {"-csvperpath", "-filter_inode", "91"}, per_path},
      {"feature.mft", {"-csvperpath", "-filter_inode", "68,84"}, per_path},
  };
  for (const row& r : rows) {
    std::vector<std::string> args = {r.image == "feature.mft" ? "-mftfile" : "-image", image_path(r.image),
                                     "-filerecord_offset"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    std::string what;
    for (const std::string& a : r.args) what += " " + a;
    SCOPED_TRACE(r.image + what);
    const run_result result = run(args);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = split_lines(result.out);
    ASSERT_GT(lines.size(), 2u);
    size_t checked = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
      u64 entry = ~0ull, offset = ~0ull;
      if (!r.read(lines[0], lines[i], entry, offset)) continue;
      u64 want = entry * 1024;
      if (r.image != "feature.mft") {
        const std::vector<u64>& clusters = runs[r.image];
        const u64 c = cluster.at(r.image);
        ASSERT_LT(want / c, clusters.size()) << lines[i];
        want = clusters[want / c] * c + want % c;
      }
      EXPECT_EQ(want, offset) << lines[i];
      ++checked;
    }
    EXPECT_EQ(checked, lines.size() - 1);
  }
}

// Each selection word alone and with every other, in one mode, with or
// without the per-row options; under -filter_AND_logic each word alone and
// with every content word: the rows the rule gives, each the line the walk
// over every entry (with the same options) writes for it.
void check_every_pair(const std::string& dir, bool deleted, bool options) {
  volume_model v;
  ASSERT_TRUE(build_model(image_path("selection.img"), v));
  const std::vector<word> words = selection_words(v);
  struct selection_case {
    std::vector<const word*> words;
    bool every_kind;
  };
  std::vector<selection_case> cases = {{{}, false}, {{}, true}};
  for (size_t i = 0; i < words.size(); ++i) {
    cases.push_back({{&words[i]}, false});
    cases.push_back({{&words[i]}, true});
    for (size_t j = i + 1; j < words.size(); ++j) {
      if (!words[i].in_pairs || !words[j].in_pairs) continue;
      cases.push_back({{&words[i], &words[j]}, false});
      if (words[i].content || words[j].content) cases.push_back({{&words[i], &words[j]}, true});
    }
  }
  std::vector<std::string> base = {"-image", v.image, "-csvperpath", "-quiet"};
  if (options) base.insert(base.end(), PER_ROW.begin(), PER_ROW.end());
  struct job {
    std::string what;
    std::vector<std::string> args;
    std::set<row_key> expected;
    run_result result;
  };
  std::vector<job> jobs;
  for (const selection_case& c : cases) {
    job j{deleted ? "deleted" : "all records", base, expected_rows(v, c.words, deleted, c.every_kind), {}};
    if (deleted) j.args.push_back("-filter_deleted_files");
    if (c.every_kind) {
      j.args.push_back("-filter_AND_logic");
      j.what += ", AND";
    }
    for (const word* w : c.words) {
      j.args.insert(j.args.end(), w->args.begin(), w->args.end());
      j.what += ", " + w->what;
    }
    jobs.push_back(j);
  }
  // The runs go a few at a time, each in a folder of its own.
  const size_t at_once = 4;
  for (size_t first = 0; first < jobs.size(); first += at_once) {
    std::vector<std::future<run_result>> running;
    for (size_t k = first; k < std::min(jobs.size(), first + at_once); ++k) {
      const std::string folder = dir + "/" + std::to_string(k);
      std::filesystem::create_directory(folder);
      running.push_back(std::async(std::launch::async, [&jobs, k, folder] { return walker(jobs[k].args, folder); }));
    }
    for (size_t k = first; k < std::min(jobs.size(), first + at_once); ++k) jobs[k].result = running[k - first].get();
  }
  const run_result every = walker(base, dir);
  ASSERT_EQ(every.status, 0) << every.err;
  per_path_table all;
  ASSERT_TRUE(read_per_path(every.out, all));
  for (const job& j : jobs) {
    SCOPED_TRACE(j.what);
    EXPECT_EQ(j.result.status, 0) << j.result.err;
    per_path_table t;
    ASSERT_TRUE(read_per_path(j.result.out, t));
    std::set<row_key> got;
    for (const auto& kv : t.lines) {
      got.insert(kv.first);
      const auto same = all.lines.find(kv.first);
      if (same != all.lines.end()) {
        EXPECT_EQ(same->second, kv.second);
      }
    }
    EXPECT_EQ(describe(j.expected), describe(got));
  }
}

TEST_F(Selection, EveryPairOfWordsInAllRecords) { check_every_pair(m_dir, false, false); }
TEST_F(Selection, EveryPairOfWordsInDeletedMode) { check_every_pair(m_dir, true, false); }
TEST_F(Selection, EveryPairOfWordsInAllRecordsWithPerRowOptions) { check_every_pair(m_dir, false, true); }
TEST_F(Selection, EveryPairOfWordsInDeletedModeWithPerRowOptions) { check_every_pair(m_dir, true, true); }

}  // namespace
