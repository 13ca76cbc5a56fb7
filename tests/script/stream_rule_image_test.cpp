// The one reading of a path's last step on roundtrip.img, road by road: a
// stream after the first ":" (its type after a second, "$DATA" in any case
// the only one a file gives), a drive only where a letter and ":" stand
// before the separator or the end, and a name that holds ":" taken whole
// before its text is split. Each path text names the same entry and the
// same stream (or the same nothing) through the walker's -filter_file on
// the volume (the entry of its bodyfile rows, the bytes -action_copy_files
// copies of the stream a target names) and on its exported $MFT, through
// the walker tab's typed path and tree pick written as a script and run by
// the walker, and through the test driver's resolve and extract. The
// answers are the kit's: the entry fls lists at a path, the bytes icat
// gives of the stream fls lists.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fileio/text_conversions.h"
#include "script/brimlock_script.h"
#include "script/brimlock_tab.h"
#include "tests/script/image_script.h"
#include "tests/support/bodyfile_rows.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::file_contents;
using nesk_test::starts_with;

const std::string k_nothing = "brimlock32: no target resolved: nothing to walk\n";
const std::string k_no_stream = "no such stream", k_no_file = "no such file or folder";

// One path text: the fls path of the entry it names and the fls path of
// the stream it names ("" for both when it names none), or the end of the
// walker's line about it; and the tree item that is the same target, when
// the text names one the window's tree shows.
struct stream_case {
  std::string text, entry, stream, complaint, tree;
};

// What one road is and how its answer is read.
enum class road_kind { rows, copies, resolve, extract };

struct road_run {
  size_t which = 0;  // the case
  std::string road;
  road_kind kind = road_kind::rows;
  std::string text;  // the path as this road was given it
  std::vector<std::string> argv;
  std::string dir;           // standard streams, and the copies below "copies"
  std::string results_file;  // a script's rows; else standard output
  std::string copies;        // where the copies land
  std::string answer;
};

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The walker's answer when it names nothing: the end of its line about the
// path as given, alone on standard error with status 1. Empty when the run
// has no such line; a run that says anything else gives it all.
std::string walker_complaint(const std::string& text, int status, const std::string& err) {
  const std::string head = "brimlock32: -filter_file \"" + text + "\": ";
  if (status == 1 && starts_with(err, head) && ends_with(err, "\n" + k_nothing)) {
    const std::string rest = err.substr(head.size(), err.size() - head.size() - k_nothing.size() - 1);
    if (rest.find('\n') == std::string::npos) return rest;
  }
  if (status != 0 || !err.empty()) return "status " + std::to_string(status) + ": " + err;
  return "";
}

std::string bytes_answer(const std::string& bytes) { return "bytes " + ::testing::PrintToString(bytes); }

// The road's answer: "entry N" (every row's entry), "bytes ..." (the one
// copy made), or why nothing was named.
void read_answer(road_run& r, int status) {
  const std::string err = file_contents(r.dir + "/err"), out = file_contents(r.dir + "/out");
  if (r.kind == road_kind::resolve || r.kind == road_kind::extract) {
    if (status != 0) {
      r.answer =
          status == 1 && starts_with(err, "err: ") ? "not found" : "status " + std::to_string(status) + ": " + err;
      return;
    }
    if (r.kind == road_kind::extract) {
      r.answer = bytes_answer(file_contents(r.dir + "/stream"));
      return;
    }
    for (const std::string& line : nesk_test::split_lines(out))
      if (starts_with(line, "entry: ")) r.answer = "entry " + line.substr(7);
    if (r.answer.empty()) r.answer = "no entry: " + out;
    return;
  }
  const std::string complaint = walker_complaint(r.text, status, err);
  if (!complaint.empty()) {
    r.answer = complaint;
    return;
  }
  if (r.kind == road_kind::rows) {
    std::set<std::string> entries;
    for (const std::string& row :
         nesk_test::bodyfile_rows(r.results_file.empty() ? out : file_contents(r.results_file)))
      entries.insert(row.substr(0, row.find('|')));
    for (const std::string& e : entries) r.answer += (r.answer.empty() ? "entry " : ",") + e;
    if (r.answer.empty()) r.answer = "no rows";
    return;
  }
  std::vector<std::string> copies;
  for (const std::string& f : nesk_test::files_below(r.copies))
    if (f != r.results_file) copies.push_back(f);
  if (copies.size() == 1) {
    r.answer = bytes_answer(file_contents(copies[0]));
    return;
  }
  r.answer = std::to_string(copies.size()) + " copies:";
  for (const std::string& f : copies) r.answer += " " + ::testing::PrintToString(file_contents(f));
}

// Every name fls -r -p lists (deleted ones aside) with its address
// ("85-128-4" for "b.txt:ads").
std::map<std::string, std::string> fls_addresses(const std::string& image) {
  std::string out;
  EXPECT_EQ(nesk_test::run_oracle_cached({"fls", "-r", "-p", image}, out), 0);
  std::map<std::string, std::string> addresses;
  for (const std::string& line : nesk_test::split_lines(out)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || tab < 2 || line.find(" * ") != std::string::npos) continue;
    const size_t space = line.rfind(' ', tab);
    if (space == std::string::npos) continue;
    addresses.emplace(line.substr(tab + 1), line.substr(space + 1, tab - space - 2));
  }
  return addresses;
}

class StreamRule : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = nesk_test::make_temp_dir("stream_rule");
    ASSERT_FALSE(m_dir.empty());
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // A folder of its own for the next road.
  std::string next_dir() {
    const std::string dir = m_dir + "/" + std::to_string(m_runs++);
    std::filesystem::create_directories(dir);
    return dir;
  }

  // A road of case which, given text, with a folder of its own.
  road_run new_road(size_t which, const std::string& road, road_kind kind, const std::string& text) {
    road_run r;
    r.which = which;
    r.road = road;
    r.kind = kind;
    r.text = text;
    r.dir = next_dir();
    return r;
  }

  // The walker on the image's volume or $MFT, with the path as a word.
  void add_walker(std::vector<road_run>& runs, size_t which, const std::string& road, const std::string& source,
                  const std::string& image, const std::string& text, bool copy) {
    road_run r = new_road(which, road, copy ? road_kind::copies : road_kind::rows, text);
    r.argv = {NESK_WALKER, source, image, "-filter_file", text, "-quiet"};
    if (copy) {
      r.copies = r.dir + "/copies";
      r.argv.insert(r.argv.end(), {"-action_copy_files", r.copies});
    } else {
      r.argv.push_back("-bodyfile");
    }
    runs.push_back(r);
  }

  // The walker tab's row (filled by fill) written as a script of the
  // volume, bodyfile rows or copies, for the walker to run.
  void add_script(std::vector<road_run>& runs, size_t which, const std::string& road, const std::string& text,
                  const std::function<bool(brimlock_tab&, std::string&)>& fill, bool copy) {
    road_run r = new_road(which, road, copy ? road_kind::copies : road_kind::rows, text);
    brimlock_tab tab;
    std::string why;
    if (!fill(tab, why)) {
      r.answer = "the tab refused the row: " + why;
      runs.push_back(r);
      return;
    }
    if (copy) tab.set_option(159, true);
    tab.m_results_folder = (r.dir + "/results").c_str();
    std::string script, run_folder, refused;
    if (!nesk_test::image_script(tab, m_image, script, run_folder, r.results_file, refused)) {
      r.answer = "no script: " + refused;
      runs.push_back(r);
      return;
    }
    std::ofstream(r.dir + "/script.txt", std::ios::binary) << script;
    r.copies = run_folder;
    r.argv = {NESK_WALKER, "-script", r.dir + "/script.txt", "-quiet"};
    runs.push_back(r);
  }

  // The test driver's resolve or extract of the path.
  void add_probe(std::vector<road_run>& runs, size_t which, const std::string& road, const std::string& image,
                 const std::string& text, bool extract) {
    road_run r = new_road(which, road, extract ? road_kind::extract : road_kind::resolve, text);
    r.argv = extract ? std::vector<std::string>{nesk_test::probe_path(), "extract", image, text, r.dir + "/stream"}
                     : std::vector<std::string>{nesk_test::probe_path(), "resolve", image, text};
    runs.push_back(r);
  }

  std::string m_dir, m_image = nesk_test::image_path("roundtrip.img");
  size_t m_runs = 0;
};

TEST_F(StreamRule, EveryRoadReadsAPathsStreamAlike) {
  const std::string mft = nesk_test::image_path("roundtrip.mft");
  const nesk_test::fls_listing fls(m_image);
  ASSERT_FALSE(fls.empty());
  const std::map<std::string, std::string> addresses = fls_addresses(m_image);
  const std::vector<stream_case> cases = {
      {"\\a:ads", "a", "a:ads", "", ""},
      // A stream's name is compared as the volume compares names.
      {"\\a:ADS", "a", "a:ads", "", ""},
      // Not a drive: a letter and ":" before a step's text.
      {"a:ads", "a", "a:ads", "", ""},
      {"\\b.txt:ads", "b.txt", "b.txt:ads", "", ""},
      {"\\b.txt:ads:$DATA", "b.txt", "b.txt:ads", "", ""},
      {"\\b.txt:ads:$data", "b.txt", "b.txt:ads", "", ""},
      {"\\b.txt::$DATA", "b.txt", "b.txt", "", ""},
      {"\\b.txt", "b.txt", "b.txt", "", "/b.txt"},
      {"\\a:", "a", "a", "", ""},
      {"C:\\x", "x", "x", "", "/x"},
      {"c:\\A", "a", "a", "", "/a"},
      {"C:x", "", "", k_no_file, ""},
      // A name holding ":" is taken whole before its text is split, in any
      // case; a type after it splits it.
      {"\\odd\\a:b.txt", "odd/a:b.txt", "odd/a:b.txt", "", "/odd/a:b.txt"},
      {"\\ODD\\A:B.TXT", "odd/a:b.txt", "odd/a:b.txt", "", ""},
      {"\\odd\\a:b.txt:$DATA", "", "", k_no_stream, ""},
      {"\\odd\\a:c.txt", "odd/a", "odd/a:c.txt", "", ""},
      {"\\odd\\a", "odd/a", "odd/a", "", "/odd/a"},
      {"\\a:nostream", "", "", k_no_stream, ""},
      {"\\b.txt:ads:$INDEX_ALLOCATION", "", "", k_no_stream, ""},
      {"\\nothing", "", "", k_no_file, ""},
      {"\\nothing:ads", "", "", k_no_file, ""},
  };

  std::vector<road_run> runs;
  for (size_t i = 0; i < cases.size(); ++i) {
    const stream_case& c = cases[i];
    add_walker(runs, i, "walker rows", "-image", m_image, c.text, false);
    add_walker(runs, i, "walker copies", "-image", m_image, c.text, true);
    add_walker(runs, i, "walker rows of the $MFT", "-mftfile", mft, c.text, false);
    const auto typed = [&c](brimlock_tab& tab, std::string& why) { return tab.add_typed_target(c.text, 2, &why); };
    add_script(runs, i, "typed path's script rows", c.text, typed, false);
    add_script(runs, i, "typed path's script copies", c.text, typed, true);
    if (!c.tree.empty()) {
      const auto picked = [&c](brimlock_tab& tab, std::string& why) {
        return tab.add_tree_target(utf8_to_wide(c.tree), false, 165, &why);
      };
      add_script(runs, i, "tree pick's script rows", c.tree, picked, false);
      add_script(runs, i, "tree pick's script copies", c.tree, picked, true);
    }
    add_probe(runs, i, "probe resolve", m_image, c.text, false);
    add_probe(runs, i, "probe extract", m_image, c.text, true);
  }

  // The runs, a few at a time.
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&] {
      for (size_t k = next++; k < runs.size(); k = next++) {
        road_run& r = runs[k];
        if (r.argv.empty()) continue;
        read_answer(r, nesk_test::run_to_files(r.argv, r.dir + "/out", r.dir + "/err"));
      }
    });
  for (std::thread& t : workers) t.join();

  for (const road_run& r : runs) {
    const stream_case& c = cases[r.which];
    SCOPED_TRACE(c.text + " (" + r.road + ": " + r.text + ")");
    std::string want;
    if (!c.complaint.empty()) {
      want = r.kind == road_kind::resolve || r.kind == road_kind::extract ? "not found" : c.complaint;
    } else if (r.kind == road_kind::rows || r.kind == road_kind::resolve) {
      const std::string entry = fls.entry_of(c.entry);
      ASSERT_NE(entry, "?") << c.entry;
      want = "entry " + entry;
    } else {
      const auto address = addresses.find(c.stream);
      ASSERT_NE(address, addresses.end()) << c.stream;
      std::string bytes;
      ASSERT_EQ(nesk_test::run_oracle_cached({"icat", m_image, address->second}, bytes), 0) << address->second;
      want = bytes_answer(bytes);
    }
    EXPECT_EQ(r.answer, want) << file_contents(r.dir + "/err");
  }
}

}  // namespace
