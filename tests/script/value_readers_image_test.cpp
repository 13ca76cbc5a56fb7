// Every value of the walker has one reader whose verdict is used: each
// valued word with a valid, an edge and an invalid value, read by the word
// check, the engine, brimlock32 from the command line and from a script,
// and the window's check of the script line it would write. An invalid
// value is refused by all of them with the same reason; a valid one is
// taken by all, and the script gives the rows the command line gives. The
// date and time patterns print what they name, as date(1) prints the same
// instant. A script keeps a quoted value byte for byte: random word lists
// read alike from the command line and from script lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "report/walker_words.h"
#include "script/target_words.h"
#include "tests/report/walker_run.h"
#include "tests/support/console_capture.h"
#include "tests/support/test_support.h"
#include "walk/engine_options.h"
#include "walk/mft_entries_ctx.h"
#include "walk/walker_word_table.h"

namespace {

using walker_test::run_result;

const std::string k_image = "feature.img";

enum class value_class { valid, edge, invalid };

struct value_case {
  const char* word;
  std::string value;
  value_class what;
  std::string why;                   // the reason of an invalid value
  std::vector<std::string> extra{};  // words the word needs beside it
  bool walks = true;                 // whether a valid value is walked (a drive number is not)
};

using V = value_class;

// The table: every word whose value a reader can refuse, each with a value
// of every class.
const std::vector<value_case>& value_cases() {
  static const std::vector<value_case> cases = {
      {"-offset", "0", V::valid, ""},
      {"-offset", "0x0", V::edge, ""},
      {"-offset", "1k", V::invalid, "not a number"},
      {"-drivenum", "0", V::valid, "", {}, false},
      {"-drivenum", "0x7FFFFFFF", V::edge, "", {}, false},
      {"-drivenum", "0x80000000", V::invalid, "too large"},
      {"-mftstart", "12", V::valid, ""},
      {"-mftstart", "0x0", V::edge, ""},
      {"-mftstart", "12abc", V::invalid, "not a number"},
      {"-mftrange", "5", V::valid, ""},
      {"-mftrange", "0xFFFFFFFFFFFFFFFF", V::edge, ""},
      {"-mftrange", "-1", V::invalid, "not a number"},
      {"-find_mft", "0", V::valid, ""},
      {"-find_mft", "o100", V::edge, ""},
      {"-find_mft", "ten", V::invalid, "not a number"},
      {"-scanstart", "0", V::valid, "", {"-filter_pattern", "4d"}},
      {"-scanstart", "0x1000", V::edge, "", {"-filter_pattern", "4d"}},
      {"-scanstart", "", V::invalid, "not a number", {"-filter_pattern", "4d"}},
      {"-scansize", "4096", V::valid, "", {"-filter_pattern", "4d"}},
      {"-scansize", "1", V::edge, "", {"-filter_pattern", "4d"}},
      {"-scansize", "4k", V::invalid, "not a number", {"-filter_pattern", "4d"}},
      {"-num_subdirs", "1", V::valid, ""},
      {"-num_subdirs", "0", V::edge, ""},
      {"-num_subdirs", "x", V::invalid, "not a number"},
      {"-threads", "2", V::valid, ""},
      {"-threads", "0x10", V::edge, ""},
      {"-threads", "0x80000000", V::invalid, "too large"},
      {"-cpu", "1", V::valid, ""},
      {"-cpu", "0", V::edge, ""},
      {"-cpu", "one", V::invalid, "not a number"},
      {"-cpuinst", "1", V::valid, ""},
      {"-cpuinst", "0x7FFFFFFF", V::edge, ""},
      {"-cpuinst", "2147483648", V::invalid, "too large"},
      {"-fragment_files", "1", V::valid, ""},
      {"-fragment_files", "0", V::edge, ""},
      {"-fragment_files", " 1", V::invalid, "not a number"},
      {"-filter_inode", "68", V::valid, ""},
      {"-filter_inode", " 68 , 0x45 ", V::edge, ""},
      {"-filter_inode", "0x1000000000000", V::invalid, "not a record number"},
      {"-filter_inode", "68,6 9", V::invalid, "\"6 9\" is not a record number"},
      {"-filter_dir_inode", "66", V::valid, ""},
      {"-filter_dir_inode", " 5 ", V::edge, ""},
      {"-filter_dir_inode", "x", V::invalid, "not a record number"},
      {"-filter_min_size", "0", V::valid, ""},
      {"-filter_min_size", "18446744073709551615", V::edge, ""},
      {"-filter_min_size", "10k", V::invalid, "not a number"},
      {"-filter_max_size", "100", V::valid, ""},
      {"-filter_max_size", "0xFFFFFFFFFFFFFFFF", V::edge, ""},
      {"-filter_max_size", "-5", V::invalid, "not a number"},
      {"-filter_min_ads_size", "1", V::valid, ""},
      {"-filter_min_ads_size", "0x0", V::edge, ""},
      {"-filter_min_ads_size", "z", V::invalid, "not a number"},
      {"-filter_start_time", "06/01/2021", V::valid, ""},
      {"-filter_start_time", "01/01/1601", V::edge, ""},
      {"-filter_start_time", "02/29/2021", V::invalid, "no such date \"02/29/2021\""},
      {"-filter_stop_time", "06/01/2021 08:00", V::valid, ""},
      {"-filter_stop_time", "12/31/2099 23:59:59", V::edge, ""},
      {"-filter_stop_time", "10/27/2020 05:31:99", V::invalid, "no such time of day \"05:31:99\""},
      {"-filter_pattern", "4d 5a", V::valid, ""},
      {"-filter_pattern", "d", V::edge, ""},
      {"-filter_pattern", "4d  5a", V::invalid, "\"\" is not a hex byte"},
      {"-filter_pattern", "1052 4b", V::invalid, "\"1052\" is not a hex byte"},
      {"-filter_pattern", "4d 41 zz", V::invalid, "\"zz\" is not a hex byte"},
      {"-hashfile", "md5", V::valid, ""},
      {"-hashfile", "MD5 | sha256", V::edge, ""},
      {"-hashfile", "crc32", V::invalid, "unknown digest \"crc32\""},
      {"-action_hash", "md5", V::valid, ""},
      {"-action_hash", "SHA1 sha256", V::edge, ""},
      {"-action_hash", "", V::invalid, "no digest"},
      {"-filter_sig", "mz", V::valid, ""},
      {"-filter_sig", "MZ|pe", V::edge, ""},
      {"-filter_sig", "exe", V::invalid, "unknown signature \"exe\""},
      {"-find_objid", "00112233-4455-6677-8899-aabbccddeeff", V::valid, ""},
      {"-find_objid", "00112233-4455-6677-8899-AABBCCDDEEFF", V::edge, ""},
      {"-find_objid", "33221100", V::invalid, "not an object id"},
      {"-filter_file", "\\Users\\bob\\notes.txt", V::valid, ""},
      {"-filter_file", " \\Users\\bob | \\x ", V::edge, ""},
      {"-filter_file", "", V::invalid, "no item"},
      {"-filter_name", "notes", V::valid, ""},
      {"-filter_name", "\"a,b\"", V::edge, ""},
      {"-filter_name", "", V::invalid, "no item"},
      {"-filter_fullname", "notes.txt", V::valid, ""},
      {"-filter_fullname", "with  space.txt", V::edge, ""},
      {"-filter_fullname", "", V::invalid, "no item"},
      {"-filter_ext", "txt", V::valid, ""},
      {"-filter_ext", ".TXT", V::edge, ""},
      {"-filter_ext", "..", V::invalid, "[..] is no extension: an extension loses its dots, and nothing is left"},
      {"-filter_dir", "\\Users\\*2", V::valid, ""},
      {"-filter_dir", "\\Users\\*?", V::edge, ""},
      {"-filter_dir", "\\Users\\*x", V::invalid, "the depth \"x\" of \"\\Users\\*x\" is not a number"},
      {"-filter_dir_recurse", "\\Users", V::valid, ""},
      {"-filter_dir_recurse", " \\Users ", V::edge, ""},
      {"-filter_dir_recurse", "", V::invalid, "no folder"},
      {"-filter_wildcard", "*.txt", V::valid, ""},
      {"-filter_wildcard", "?", V::edge, ""},
      {"-filter_wildcard", "", V::invalid, "empty"},
      {"-cmd_start_time", "2020/01/02", V::valid, ""},
      {"-cmd_start_time", "2020-01-02 03:04:05", V::edge, ""},
      {"-cmd_start_time", "2020/13/45", V::invalid, "not a date and time of the form YYYY/MM/DD [hh:mm:ss]"},
      {"-cmd_stop_time", "2099/12/31", V::valid, ""},
      {"-cmd_stop_time", "2099-12-31 23:59:59", V::edge, ""},
      {"-cmd_stop_time", "20200102", V::invalid, "not a date and time of the form YYYY/MM/DD [hh:mm:ss]"},
      {"-dateformat", "dd/mm/yyyy", V::valid, ""},
      {"-dateformat", "YYYYMMDD", V::edge, ""},
      {"-dateformat", "mm/mm/yyyy", V::invalid, "names the month twice"},
      {"-dateformat", "yy/dd/mm", V::invalid, "not in the order day-month-year, month-day-year or year-month-day"},
      {"-dateformat", "abcdefgh", V::invalid, "\"a\" is not a field (dd, mm, yy or yyyy)"},
      {"-dateformat", "dd.mm.yyyy", V::invalid, "\".\" is not a field (dd, mm, yy or yyyy)"},
      {"-timeformat", "hh:mm:ss", V::valid, ""},
      {"-timeformat", "HH:MM:SS.XXXXXXXXX", V::edge, ""},
      {"-timeformat", "ss:mm:hh", V::invalid, "not a time pattern (hh:mm:ss, or hh:mm:ss.xxx with 3 to 9 x)"},
      {"-timeformat", "aa:bb:cc", V::invalid, "not a time pattern (hh:mm:ss, or hh:mm:ss.xxx with 3 to 9 x)"},
      {"-csv_separator", ";", V::valid, ""},
      {"-csv_separator", "tab", V::edge, ""},
      {"-csv_separator", "", V::invalid, "empty: the cells would run together"},
      {"-csv_separator", "x", V::invalid, "holds 'x', which the cells carry"},
      {"-alias", "k|v", V::valid, ""},
      {"-alias", " a | b |c|d", V::edge, ""},
      {"-alias", "5", V::invalid, "imbalanced alias: 1 item, not KEY|VALUE pairs"},
      {"-alias", "", V::invalid, "no KEY|VALUE pair"},
      {"-aliaspath", "c:|/mnt", V::valid, ""},
      {"-aliaspath", "", V::edge, ""},
      {"-aliaspath", "a|b|c", V::invalid, "imbalanced alias: 3 items, not KEY|VALUE pairs"},
  };
  return cases;
}

// The kinds of value a reader can refuse (any text, a flag and a host path,
// which is bytes the kernel alone resolves, aside).
bool refusable(word_kind kind) { return kind != word_kind::none && kind != word_kind::text && kind != word_kind::path; }

// The words a case runs with: a source (a drive number is one of its own)
// and the CSV table, the word with its value, the words it needs.
std::vector<std::string> case_words(const value_case& c) {
  std::vector<std::string> words;
  if (std::string(c.word) != "-drivenum") words = {"-image", nesk_test::image_path(k_image), "-csv"};
  words.push_back(c.word);
  words.push_back(c.value);
  words.insert(words.end(), c.extra.begin(), c.extra.end());
  return words;
}

// The same words as a script's lines: an option and its value, in double
// quotes, on a line each.
std::string script_of(const std::vector<std::string>& words) {
  std::string text = "// the words of one case\n";
  for (size_t i = 0; i < words.size(); ++i) {
    const walker_word_rule* rule = walker_word_rule_of(words[i]);
    text += words[i];
    if (rule && rule->kind != word_kind::none && i + 1 < words.size()) text += " \"" + words[++i] + "\"";
    text += "\n";
  }
  return text;
}

struct case_runs {
  run_result line, script;
};

// brimlock32 with the words of every case of a class at once (a source
// and the CSV table first), from the command line and from a script: the
// check names every value it refuses, and what it takes the engine walks.
case_runs run_class(value_class what, const std::string& dir) {
  std::vector<std::string> words = {"-image", nesk_test::image_path(k_image), "-csv"};
  for (const value_case& c : value_cases()) {
    if (c.what != what || (what != V::invalid && !c.walks)) continue;
    words.push_back(c.word);
    words.push_back(c.value);
  }
  // The words the cases need, once.
  if (what == V::invalid) words.insert(words.end(), {"-filter_pattern", "4d"});
  words.push_back("-quiet");
  std::filesystem::create_directories(dir + "/line");
  std::filesystem::create_directories(dir + "/script");
  case_runs runs;
  runs.line = walker_test::walker(words, dir + "/line");
  const std::string script = dir + "/words.txt";
  std::ofstream(script) << script_of(words);
  runs.script = walker_test::walker({"-script", script}, dir + "/script");
  return runs;
}

struct ValueReaders : walker_test::walker_folder_test {};

TEST_F(ValueReaders, EveryValuedWordIsReadAlikeByTheCheckTheEngineAScriptAndTheWindow) {
  const std::vector<value_case>& cases = value_cases();
  // Every word whose value can be refused has a value of each class.
  for (const walker_word_rule& rule : walker_word_rules()) {
    if (!refusable(rule.kind)) continue;
    std::set<value_class> classes;
    for (const value_case& c : cases)
      if (std::string(c.word) == rule.name) classes.insert(c.what);
    EXPECT_EQ(classes.size(), 3u) << rule.name << " lacks a valid, an edge or an invalid value";
  }

  // brimlock32's runs, a class of values each.
  std::map<value_class, std::future<case_runs>> pending;
  for (value_class what : {V::valid, V::edge, V::invalid})
    pending[what] = std::async(std::launch::async, run_class, what, path("class" + std::to_string(int(what))));
  std::map<value_class, case_runs> runs_of;
  for (auto& p : pending) runs_of[p.first] = p.second.get();
  for (value_class what : {V::valid, V::edge}) {
    SCOPED_TRACE(what == V::valid ? "the valid values" : "the edge values");
    const case_runs& runs = runs_of[what];
    EXPECT_EQ(runs.line.status, 0) << runs.line.err;
    EXPECT_EQ(runs.script.status, 0) << runs.script.err;
    EXPECT_TRUE(runs.script.out == runs.line.out);
  }
  const case_runs& refused = runs_of[V::invalid];
  EXPECT_EQ(refused.line.status, 1);
  EXPECT_EQ(refused.line.out, "");
  EXPECT_EQ(refused.script.status, 1);
  EXPECT_EQ(refused.script.out, "");

  for (size_t i = 0; i < cases.size(); ++i) {
    const value_case& c = cases[i];
    SCOPED_TRACE(std::string(c.word) + " [" + c.value + "]");
    const std::vector<std::string> words = case_words(c);
    // The word, the value and why: each refusal says them alike.
    const std::string reason = std::string(c.word) + " \"" + c.value + "\": " + c.why;

    // The word check.
    std::vector<walker_word> checked;
    for (const std::string& w : words) checked.push_back(walker_word{w, nullptr, 0});
    word_findings found;
    check_walker_words(checked, found);
    std::string faults;
    for (const std::string& f : found.faults) faults += f + "\n";

    // The engine's parser, the source taken but not opened.
    mft_entries_ctx ctx;
    std::vector<std::string> list = {"brimlock32"};
    list.insert(list.end(), words.begin(), words.end());
    int engine = 0;
    std::string engine_err;
    {
      nesk_test::console_capture capture;
      engine = run_from_command_line(ctx, list, "", "", "", true);
      engine_err = capture.take_err();
    }

    // The window: the script line it would write, through its check.
    const std::string window = walker_word_faults(script_of(words));

    // "-action_hash" is read by the walker's entry, after the engine's
    // parser, which leaves it with its value (brimlock32's runs read it).
    const bool entry_reads = std::string(c.word) == "-action_hash";
    if (entry_reads) {
      EXPECT_NE(std::find(list.begin(), list.end(), c.word), list.end());
      EXPECT_NE(std::find(list.begin(), list.end(), c.value), list.end());
    }
    if (c.what == V::invalid) {
      EXPECT_NE(faults.find(reason), std::string::npos) << faults;
      if (!entry_reads) {
        EXPECT_NE(engine, 0);
        EXPECT_EQ(engine_err, "Error: " + reason + ", aborting\n");
      }
      EXPECT_NE(window.find(reason), std::string::npos) << window;
      EXPECT_NE(refused.line.err.find("brimlock32: " + reason + "; expected "), std::string::npos) << refused.line.err;
      EXPECT_NE(refused.script.err.find(reason + "; expected "), std::string::npos) << refused.script.err;
      continue;
    }
    EXPECT_EQ(faults, "");
    EXPECT_EQ(engine, 0) << engine_err;
    EXPECT_EQ(window, "");
  }
}

// The pattern of a date or time as date(1) writes it: "dd" %d, "mm" %m,
// "yyyy" %Y, "yy" %y; "hh:mm:ss" %H:%M:%S and the 'x' the first digits of
// %N.
std::string date_command_form(std::string pattern, size_t& fraction) {
  fraction = 0;
  std::transform(pattern.begin(), pattern.end(), pattern.begin(), ::tolower);
  std::string out;
  for (size_t i = 0; i < pattern.size();) {
    const auto at = [&](const char* field) { return pattern.compare(i, std::strlen(field), field) == 0; };
    if (at("yyyy")) {
      out += "%Y";
      i += 4;
    } else if (at("hh:mm:ss")) {
      out += "%H:%M:%S";
      i += 8;
    } else if (at("yy") || at("mm") || at("dd")) {
      out += pattern[i] == 'y' ? "%y" : pattern[i] == 'm' ? "%m" : "%d";
      i += 2;
    } else if (pattern[i] == 'x') {
      ++fraction;
      ++i;
    } else {
      out += pattern[i++];
    }
  }
  if (fraction) out += "%N";
  return out;
}

// Every date and time pattern the reader takes prints the fields it names,
// in its order and with its separator: the date and time cells of a row are
// those date(1) gives for the instant istat gives.
TEST_F(ValueReaders, EveryDateAndTimePatternPrintsWhatItNames) {
  const std::string img = nesk_test::image_path(k_image),
                    record = walker_test::record_of(img, "Users/alice/Documents/hello.txt");
  ASSERT_FALSE(record.empty());
  std::string istat;
  ASSERT_EQ(nesk_test::run_capture_quiet({"istat", "-z", "UTC", img, record}, istat), 0);
  const size_t created = istat.find("Created:\t");
  ASSERT_NE(created, std::string::npos);
  const std::string instant = istat.substr(created + 9, istat.find(" (UTC)", created) - created - 9);
  const struct {
    const char* date;
    const char* time;
  } forms[] = {
      {"yyyy-mm-dd", "hh:mm:ss.xxx"},    {"yyyy/mm/dd", "hh:mm:ss"},
      {"yyyy mm dd", "hh:mm:ss.xxxxxx"}, {"dd/mm/yyyy", "hh:mm:ss.xxxxxxxxx"},
      {"mm/dd/yyyy", "HH:MM:SS"},        {"dd-mm-yy", "hh:mm:ss.xxxx"},
      {"mm/dd/yy", "hh:mm:ss.xxxxx"},    {"yy/mm/dd", "hh:mm:ss.xxxxxxx"},
      {"yyyymmdd", "hh:mm:ss.xxxxxxxx"}, {"ddmmyyyy", "hh:mm:ss"},
      {"MMDDYYYY", "hh:mm:ss"},          {"DD/MM/YY", "hh:mm:ss"},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(std::string(f.date) + " " + f.time);
    size_t date_digits = 0, time_digits = 0;
    std::string date, time;
    ASSERT_EQ(
        nesk_test::run_capture_quiet({"date", "-u", "-d", instant, "+" + date_command_form(f.date, date_digits)}, date),
        0);
    ASSERT_EQ(
        nesk_test::run_capture_quiet({"date", "-u", "-d", instant, "+" + date_command_form(f.time, time_digits)}, time),
        0);
    date = date.substr(0, date.find('\n'));
    time = time.substr(0, time.find('\n'));
    // date(1) gives nine digits of the second: the pattern's first ones.
    if (time_digits) time.resize(time.size() - 9 + time_digits);
    const run_result r = walker({"-image", img, "-csv", "-no_whitespace", "-filter_inode", record, "-dateformat",
                                 f.date, "-timeformat", f.time});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = nesk_test::split_lines(r.out);
    ASSERT_GE(lines.size(), 2u);
    const std::vector<std::string> cells = nesk_test::split_fields(lines[1], ',');
    ASSERT_GE(cells.size(), 9u);
    EXPECT_EQ(cells[7], date);
    EXPECT_EQ(cells[8], time);
  }
}

// Random word lists read alike from the command line and from script lines:
// a quoted value keeps its runs of blanks, its tabs and its '|', ',' and
// ';', byte for byte, and the check reads the same words from both.
TEST(ScriptWords, AScriptReadsTheWordsTheCommandLineGives) {
  std::mt19937 random(20260417);
  const char* const words[] = {"-filter_fullname", "-filter_name", "-hostname", "-filter_pattern", "-filter_ext",
                               "-username",        "-filter_file", "-csv",      "-filter_inode"};
  const std::string characters = "ab.4d5 \t|,;x";
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::string> args;
    const int count = 1 + int(random() % 6);
    for (int i = 0; i < count; ++i) {
      const std::string word = words[random() % (sizeof words / sizeof words[0])];
      args.push_back(word);
      if (word == "-csv") continue;
      std::string value;
      const int length = int(random() % 9);
      for (int k = 0; k < length; ++k) value += characters[random() % characters.size()];
      args.push_back(value);
    }
    // Each word in double quotes, blanks and tabs between them, lines cut
    // anywhere between words.
    std::string text;
    for (size_t i = 0; i < args.size(); ++i) {
      text += "\"" + args[i] + "\"";
      const int gap = int(random() % 4);
      text += gap == 0 ? "\n" : gap == 1 ? " " : gap == 2 ? " \t " : "\t";
    }
    std::vector<script_word> read;
    std::string why;
    ASSERT_TRUE(option_script_words(text, read, why)) << why << "\n" << text;
    std::vector<std::string> from_script;
    for (const script_word& w : read) from_script.push_back(w.text);
    EXPECT_EQ(from_script, args) << text;
    // The check finds the same in both (where a fault stands aside).
    std::vector<walker_word> line, script;
    for (const std::string& a : args) line.push_back(walker_word{a, nullptr, 0});
    const auto file = std::make_shared<const std::string>("s");
    for (const script_word& w : read) script.push_back(walker_word{w.text, file, w.line});
    word_findings a, b;
    check_walker_words(line, a);
    check_walker_words(script, b);
    ASSERT_EQ(a.faults.size(), b.faults.size());
    for (size_t i = 0; i < a.faults.size(); ++i) EXPECT_NE(b.faults[i].find(a.faults[i]), std::string::npos);
  }
}

// A word longer than a piece of the file (a list given on one line) is
// read whole wherever it stands on its line, quoted or not, and the lines
// after it are read as any other.
TEST(ScriptWords, ALongWordIsReadWholeWhereverItStands) {
  std::string long_word(70000, 'a');
  for (size_t i = 0; i < long_word.size(); i += 1000) long_word[i] = '|';
  const std::string spaced = long_word.substr(0, 30000) + "  \t " + long_word.substr(30000);
  struct form {
    std::string text;
    bool read;
    std::vector<std::string> words;
    std::vector<uint32> lines;
  };
  const std::vector<form> forms = {
      {"-filter_name " + long_word, true, {"-filter_name", long_word}, {1, 1}},
      {"-filter_name " + long_word + " \t \r\n-csv\n", true, {"-filter_name", long_word, "-csv"}, {1, 1, 2}},
      {"-filter_name \"" + spaced + "\"\n-csv", true, {"-filter_name", spaced, "-csv"}, {1, 1, 2}},
      {long_word + " -csv", true, {long_word, "-csv"}, {1, 1}},
      {"\"" + long_word + "\" -csv", true, {long_word, "-csv"}, {1, 1}},
      // A quote the line's end leaves open refuses the text.
      {"-csv\n-filter_name \"" + spaced, false, {}, {}},
  };
  for (const form& f : forms) {
    SCOPED_TRACE(f.text.substr(0, 40));
    std::vector<script_word> read;
    std::string why;
    EXPECT_EQ(option_script_words(f.text, read, why), f.read) << why;
    std::vector<std::string> words;
    std::vector<uint32> lines;
    for (const script_word& w : read) words.push_back(w.text), lines.push_back(w.line);
    EXPECT_EQ(words, f.words);
    EXPECT_EQ(lines, f.lines);
  }
}

}  // namespace
