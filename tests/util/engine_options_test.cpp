#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/console_capture.h"
#include "tests/support/test_guard.h"
#include "tests/support/test_support.h"
#include "util/cmd_params.h"
#include "util/console_status.h"
#include "util/engine_options.h"
#include "util/path_filters.h"

namespace {

typedef std::vector<std::string> list_t;

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The access, modification and change times of path, in nanoseconds.
typedef std::vector<long long> file_times;
file_times times_of(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return file_times();
  auto ns = [](const struct timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; };
  return {ns(st.st_atim), ns(st.st_mtim), ns(st.st_ctim)};
}

// Parses through a fresh record with standard error captured from the
// console sink.
class EngineOptions : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = nesk_test::make_temp_dir("options"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // What went to standard error since the last call.
  std::string take_err() { return capture_.take_err(); }
  bool parse(const list_t& args) {
    p_.reset();
    list_ = args;
    return parse_common_options(p_, list_);
  }

  nesk_test::console_capture capture_;
  std::string dir_;
  cmd_params p_{0, false};
  list_t list_;
};

TEST_F(EngineOptions, EmptyListAndRunIdentity) {
  EXPECT_FALSE(parse({}));
  EXPECT_EQ("", take_err());

  ASSERT_TRUE(parse({"/usr/bin/walker.v2.exe", "-hostname", "-x", "-filter", "a b.txt"}));
  EXPECT_EQ("walker.v2", p_.m_program_name);
  EXPECT_EQ("/usr/bin/walker.v2.exe -hostname -x -filter \"a b.txt\"", p_.m_command_line);
  // A value is never examined: it may begin with '-'.
  EXPECT_EQ("-x", p_.m_hostname);
  EXPECT_TRUE(p_.m_hostname_set);
  EXPECT_EQ(list_t{"/usr/bin/walker.v2.exe"}, list_);

  // A command line and program name already set are kept.
  p_.reset();
  p_.m_command_line = "given";
  p_.m_program_name = "name";
  list_ = {"other"};
  ASSERT_TRUE(parse_common_options(p_, list_));
  EXPECT_EQ("given", p_.m_command_line);
  EXPECT_EQ("name", p_.m_program_name);
}

// Which items are recognised and what stays for the engine's own parser.
TEST_F(EngineOptions, RecognisedItemsAndLeftovers) {
  const std::string a = dir_ + "/a.csv", b = dir_ + "/b.csv";
  struct row {
    list_t args;
    list_t leftover;
  } rows[] = {
      {{"p", "-CSV"}, {"p"}},
      {{"p", "-Csv", "-csvx"}, {"p", "-csvx"}},
      {{"p", "-out"}, {"p", "-out"}},                   // a value option as the last item
      {{"p", "-out", a, "-out", b}, {"p", "-out", b}},  // only the first is taken
      {{"p", "-offset", "0x7e00"}, {"p", "-offset", "0x7e00"}},
      {{"p", "-v", "-verbose"}, {"p", "-v"}},  // "-verbose" first, else "-v"
      {{"p", "-outfile", a, "-out", b}, {"p", "-outfile", a}},
      {{"p", "-l2"}, {"p", "-l2"}},  // level flags only after an opened log
      {{"p", "-threads", "4", "-cpu", "2", "-cpuinst", "7", "-num_subdirs", "3", "-fragment_files", "9", "x"},
       {"p", "x"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.args.size() > 1 ? r.args[1] : "");
    EXPECT_TRUE(parse(r.args));
    EXPECT_EQ(r.leftover, list_);
    EXPECT_EQ("", take_err());
  }
  EXPECT_EQ(4, p_.m_threads);
  EXPECT_EQ(2u, p_.m_cpu);
  EXPECT_EQ(7u, p_.m_cpuinst);
  EXPECT_EQ(3u, p_.m_num_subdirs);
  EXPECT_EQ(9u, p_.m_fragment_files);
  EXPECT_TRUE(p_.m_separate_files);

  ASSERT_TRUE(parse({"p", "-out", a, "-out", b}));
  EXPECT_EQ(a, p_.m_out_file);
  EXPECT_TRUE(p_.m_out_file_set);
}

// Every message of the parser, byte for byte, and whether it stops.
TEST_F(EngineOptions, MessagesByteForByte) {
  const std::string bad_out = dir_ + "/missing/x.csv";
  struct row {
    list_t args;
    bool ok;
    std::string err;
  } rows[] = {
      // Alias pairs that do not read are refused with the word, the value
      // and why, as the word check refuses them.
      {{"p", "-alias", "a|b|c"},
       false,
       "Error: -alias \"a|b|c\": imbalanced alias: 3 items, not KEY|VALUE pairs, aborting\n"},
      {{"p", "-alias", " | "}, false, "Error: -alias \" | \": no KEY|VALUE pair, aborting\n"},
      {{"p", "-alias", "5"}, false, "Error: -alias \"5\": imbalanced alias: 1 item, not KEY|VALUE pairs, aborting\n"},
      {{"p", "-aliaspath", "a|b|c"},
       false,
       "Error: -aliaspath \"a|b|c\": imbalanced alias: 3 items, not KEY|VALUE pairs, aborting\n"},
      {{"p", "-sqlite", "x.db"}, false, "This option is not offered in this build\n"},
      {{"p", "-sqlite_log", "x.db"}, false, "This option is not offered in this build\n"},
      {{"p", "-sqlite"}, true, ""},
      // An output is taken as given, not tried by its path: the writer
      // judges it where it lands when the run opens it.
      {{"p", "-out", bad_out}, true, ""},
      {{"p", "-out", dir_}, true, ""},
      // An end of the run window that does not read is refused, and says why.
      {{"p", "-cmd_start_time", "2020/13/45"},
       false,
       "Error: -cmd_start_time \"2020/13/45\": not a date and time of the form YYYY/MM/DD [hh:mm:ss], aborting\n"},
      {{"p", "-cmd_start_time", "2020/01/31", "-cmd_stop_time", "2020/01/02"},
       false,
       "Error: -cmd_stop_time \"2020/01/02\": before -cmd_start_time, aborting\n"},
      {{"p", "-cmd_stop_time", "2020-13-01"},
       false,
       "Error: -cmd_stop_time \"2020-13-01\": not a date and time of the form YYYY/MM/DD [hh:mm:ss], aborting\n"},
      {{"p", "-cmd_start_time", "20200102"},
       false,
       "Error: -cmd_start_time \"20200102\": not a date and time of the form YYYY/MM/DD [hh:mm:ss], aborting\n"},
      {{"p", "-cmd_stop_time", " 2020-01-02"},
       false,
       "Error: -cmd_stop_time \" 2020-01-02\": not a date and time of the form YYYY/MM/DD [hh:mm:ss], aborting\n"},
      // A count that does not read is refused: none is taken in its place.
      {{"p", "-threads", "four"}, false, "Error: -threads \"four\": not a number, aborting\n"},
      {{"p", "-cpu", "0x80000000"}, false, "Error: -cpu \"0x80000000\": too large, aborting\n"},
      // A pattern that does not read is refused: no default takes its place.
      {{"p", "-dateformat", "m/d/yy"},
       false,
       "Error: -dateformat \"m/d/yy\": not a date pattern (8 or 10 characters), aborting\n"},
      {{"p", "-timeformat", "hh:mm"},
       false,
       "Error: -timeformat \"hh:mm\": not a time pattern (hh:mm:ss, or hh:mm:ss.xxx with 3 to 9 x), aborting\n"},
      {{"p", "-timeformat", "hhhhmmmmssss"},
       false,
       "Error: -timeformat \"hhhhmmmmssss\": not a time pattern (hh:mm:ss, or hh:mm:ss.xxx with 3 to 9 x), "
       "aborting\n"},
      // A pattern the rows cannot be printed in is refused, never printed
      // as empty cells, the default form or other fields than it names.
      {{"p", "-dateformat", "mm/mm/yyyy"},
       false,
       "Error: -dateformat \"mm/mm/yyyy\": names the month twice, aborting\n"},
      {{"p", "-dateformat", "yy/dd/mm"},
       false,
       "Error: -dateformat \"yy/dd/mm\": not in the order day-month-year, month-day-year or year-month-day, "
       "aborting\n"},
      {{"p", "-dateformat", "dd.mm.yyyy"},
       false,
       "Error: -dateformat \"dd.mm.yyyy\": \".\" is not a field (dd, mm, yy or yyyy), aborting\n"},
      {{"p", "-dateformat", "12345678"},
       false,
       "Error: -dateformat \"12345678\": \"1\" is not a field (dd, mm, yy or yyyy), aborting\n"},
      {{"p", "-dateformat", "dd/mm-yyyy"},
       false,
       "Error: -dateformat \"dd/mm-yyyy\": not one separator ('/', '-' or a blank) between each two fields, "
       "aborting\n"},
      {{"p", "-timeformat", "ss:mm:hh"},
       false,
       "Error: -timeformat \"ss:mm:hh\": not a time pattern (hh:mm:ss, or hh:mm:ss.xxx with 3 to 9 x), aborting\n"},
      // A separator that is empty or a character the cells carry.
      {{"p", "-csv_separator", ""},
       false,
       "Error: -csv_separator \"\": empty: the cells would run together, aborting\n"},
      {{"p", "-csv_separator", "0"},
       false,
       "Error: -csv_separator \"0\": holds '0', which the cells carry, aborting\n"},
      {{"p", "-filter_sig", "4d5"}, false, "invalid signature bytes 4d5, aborting\n"},
      {{"p", "-filter_sig", "4d 5g|0x10"}, false, "invalid signature bytes 4d 5g|0x10, aborting\n"},
      {{"p", "-filter_sig", "0x"}, false, "invalid signature bytes 0x, aborting\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.args[1] + " " + (r.args.size() > 2 ? r.args[2] : ""));
    EXPECT_EQ(r.ok, parse(r.args));
    EXPECT_EQ(r.err, take_err());
  }
  EXPECT_EQ("yyyy-mm-dd", p_.m_date_format);
}

// The parse stops at the first refusal: earlier options keep their effect,
// later ones stay in the list.
TEST_F(EngineOptions, RefusalStopsTheParse) {
  EXPECT_FALSE(parse({"p", "-csv", "-alias", "a", "-filter", "*.txt", "-quiet"}));
  EXPECT_TRUE(p_.m_csv);
  EXPECT_EQ((list_t{"p", "-filter", "*.txt", "-quiet"}), list_);
  EXPECT_TRUE(p_.m_filters.empty());
  EXPECT_TRUE(p_.m_progress);
  take_err();
}

TEST_F(EngineOptions, OutputKindsAndSeparators) {
  ASSERT_TRUE(parse({"p", "-xml", "-csv"}));
  EXPECT_FALSE(p_.m_csv);  // "-csv" is handled first, "-xml" then wins
  EXPECT_TRUE(p_.m_xml);
  ASSERT_TRUE(parse({"p", "-csv"}));
  EXPECT_EQ(",", p_.m_separator);
  EXPECT_EQ(',', p_.m_sep_char);
  EXPECT_TRUE(p_.m_no_whitespace);
  ASSERT_TRUE(parse({"p", "-csv", "-pair_datetime"}));
  EXPECT_FALSE(p_.m_no_whitespace);
  ASSERT_TRUE(parse({"p", "-csvl2t"}));
  EXPECT_TRUE(p_.m_csvl2t && p_.m_header_pending);
  ASSERT_TRUE(parse({"p", "-bodyfile"}));
  EXPECT_EQ("|", p_.m_separator);
  EXPECT_TRUE(p_.m_bodyfile);
  ASSERT_TRUE(parse({"p", "-multiline"}));
  EXPECT_TRUE(p_.m_multiline);
  EXPECT_EQ("", p_.m_separator);
  EXPECT_EQ(0, p_.m_sep_char);
  EXPECT_EQ(0, p_.m_sep_replacement);
  ASSERT_TRUE(parse({"p", "-csv_separator", "tab", "-enable_quoted_csv_fields"}));
  EXPECT_EQ("\t", p_.m_separator);
  EXPECT_TRUE(p_.m_quoted_csv_fields);
  EXPECT_FALSE(p_.m_pad_fields);
  ASSERT_TRUE(parse({"p", "-csv_separator", " ; ", "-no_whitespace", "-base10", "-quiet", "-gzip", "-zlibex", "z"}));
  EXPECT_EQ(";", p_.m_separator);
  EXPECT_FALSE(p_.m_hex_numbers);
  EXPECT_FALSE(p_.m_progress);
  EXPECT_TRUE(p_.m_compress && p_.m_gzip && p_.m_zlibex);
  EXPECT_EQ("z", p_.m_zlibex_text);
}

TEST_F(EngineOptions, DateAndTimeFormats) {
  ASSERT_TRUE(parse({"p", "-dateformat", "MM/DD/YYYY", "-timeformat", "hh:mm:ss"}));
  EXPECT_EQ("mm/dd/yyyy", p_.m_date_format);
  EXPECT_EQ("hh:mm:ss", p_.m_time_format);
  EXPECT_EQ('/', p_.m_date_time_format.m_date_separator);
  EXPECT_TRUE(p_.m_date_time_format.m_date_flags & DATE_ORDER_MDY);
  ASSERT_TRUE(parse({"p", "-timeformat", "hh:mm:ss.xxxxxx"}));
  EXPECT_EQ("hh:mm:ss.xxxxxx", p_.m_time_format);
  EXPECT_EQ(6u, p_.m_date_time_format.fraction_digits());
  EXPECT_EQ("", take_err());
}

TEST_F(EngineOptions, RunWindow) {
  // 2020-01-02 00:00:00 and 2020-01-31 23:59:59 UTC.
  const unsigned long long start = 132223968000000000ULL, stop = 132249887990000000ULL;
  ASSERT_TRUE(parse({"p", "-cmd_start_time", "2020/01/02", "-cmd_stop_time", "2020-01-31"}));
  EXPECT_TRUE(p_.m_start_window.m_valid);
  EXPECT_EQ(start, p_.m_start_window.m_filetime);
  EXPECT_EQ(1577923200u, p_.m_start_window.m_unix_seconds);
  EXPECT_TRUE(p_.m_stop_window.m_valid);
  EXPECT_EQ(stop, p_.m_stop_window.m_filetime);
  EXPECT_EQ(1580515199u, p_.m_stop_window.m_unix_seconds);

  // A start alone leaves the stop open-ended.
  ASSERT_TRUE(parse({"p", "-cmd_start_time", "2020/01/02 10:20:30"}));
  EXPECT_EQ(start + 37230ULL * 10000000ULL, p_.m_start_window.m_filetime);
  EXPECT_TRUE(p_.m_stop_window.m_valid);
  EXPECT_EQ(~0ULL, p_.m_stop_window.m_filetime);
  EXPECT_EQ(0xFFFFFFFFu, p_.m_stop_window.m_unix_seconds);

  // A stop before the start is refused, never dropped.
  EXPECT_FALSE(parse({"p", "-cmd_start_time", "2020/01/31", "-cmd_stop_time", "2020/01/02"}));
  EXPECT_EQ(take_err(), "Error: -cmd_stop_time \"2020/01/02\": before -cmd_start_time, aborting\n");

  // A stop alone.
  ASSERT_TRUE(parse({"p", "-cmd_stop_time", "2020-01-31"}));
  EXPECT_FALSE(p_.m_start_window.m_valid);
  EXPECT_TRUE(p_.m_stop_window.m_valid);
  EXPECT_EQ(stop, p_.m_stop_window.m_filetime);
  take_err();
}

TEST_F(EngineOptions, Aliases) {
  ::setenv("NESK_OPT_TEST_DIR", "/mnt/case1", 1);
  ASSERT_TRUE(parse({"p", "-alias", "A|%NESK_OPT_TEST_DIR%/x|a|other|B | y"}));
  EXPECT_EQ("/mnt/case1/x", p_.m_aliases["a"]);  // a key already present keeps its value
  EXPECT_EQ("y", p_.m_aliases["b"]);
  EXPECT_EQ(2u, p_.m_aliases.size());

  ASSERT_TRUE(parse({"p", "-aliaspath", "C:/Users/|\"%NESK_OPT_TEST_DIR%/u/\""}));
  EXPECT_EQ("/mnt/case1/u", p_.m_alias_paths["c:/users"]);
  ASSERT_TRUE(parse({"p", "-aliaspath", ""}));
  ASSERT_EQ(1u, p_.m_alias_paths.count("*"));
  EXPECT_EQ("", p_.m_alias_paths["*"]);
  ::unsetenv("NESK_OPT_TEST_DIR");
}

// The output file's test opens nothing for writing: a file that exists
// keeps its bytes and times, and a new name is never made.
TEST_F(EngineOptions, OutputFileTestOpen) {
  const std::string existing = dir_ + "/evidence.csv";
  std::ofstream(existing) << "earlier results";
  // Times in the past, so that a write now would show.
  const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, existing.c_str(), past, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, dir_.c_str(), past, 0), 0);
  const file_times before = times_of(existing), folder_before = times_of(dir_);
  for (const list_t& args : {list_t{"p", "-out", existing}, list_t{"p", "-out", existing, "-append"}})
    ASSERT_TRUE(parse(args));
  EXPECT_EQ(before, times_of(existing));
  EXPECT_EQ("earlier results", nesk_test::file_contents(existing));
  EXPECT_EQ((list_t{"p", "-append"}), list_);  // "-append" is only looked at
  EXPECT_TRUE(p_.m_append_output);
  ASSERT_TRUE(parse({"p", "-out", existing}));
  EXPECT_FALSE(p_.m_append_output);

  // A new name is taken by its folder and not made, with or without
  // "-append": the folder is not changed either.
  const std::string fresh = dir_ + "/new.csv";
  for (const list_t& args : {list_t{"p", "-out", fresh}, list_t{"p", "-outfile", fresh, "-append"}}) {
    ASSERT_TRUE(parse(args));
    EXPECT_FALSE(exists(fresh));
  }
  EXPECT_EQ(folder_before, times_of(dir_));
  EXPECT_EQ((std::vector<std::string>{"/evidence.csv"}), nesk_test::tree_of(dir_));
  // A link that leads nowhere is no new name: nothing is made through it.
  const std::string dangling = dir_ + "/dangling.csv";
  ASSERT_EQ(::symlink((dir_ + "/target.csv").c_str(), dangling.c_str()), 0);
  EXPECT_TRUE(parse({"p", "-out", dangling}));
  EXPECT_EQ("", take_err());
  EXPECT_FALSE(nesk_test::path_exists(dir_ + "/target.csv"));
  ASSERT_EQ(::unlink(dangling.c_str()), 0);
  // A FIFO is taken without being opened: no reader waits here.
  const std::string fifo = dir_ + "/rows.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(parse({"p", "-out", fifo}));
  ASSERT_EQ(::unlink(fifo.c_str()), 0);
  // A name in the working folder is taken by the working folder.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  const bool relative = parse({"p", "-out", "relative.csv"});
  ASSERT_EQ(::chdir(cwd), 0);
  EXPECT_TRUE(relative);
  EXPECT_FALSE(exists(dir_ + "/relative.csv"));
  // The path is kept as given: a backslash is a character of a name, no
  // name is expanded, blanks stay.
  ::setenv("NESK_OPT_TEST_DIR", dir_.c_str(), 1);
  const std::vector<std::string> given_paths = {"%NESK_OPT_TEST_DIR%\\evidence.csv", dir_ + "\\evidence.csv",
                                                existing + " "};
  for (const std::string& given : given_paths) {
    ASSERT_TRUE(parse({"p", "-out", given}));
    EXPECT_EQ(given, p_.m_out_file);
  }
  EXPECT_EQ("earlier results", nesk_test::file_contents(existing));
  ::unsetenv("NESK_OPT_TEST_DIR");
  EXPECT_EQ("", take_err());
}

TEST_F(EngineOptions, FilterListsAndFilterPath) {
  // The first list handled with entries ("-filter_skip") takes the path.
  ASSERT_TRUE(parse(
      {"p", "-filter", "*.txt|report*", "-filter_skip", "*.tmp", "-filter", "*.doc", "-filter_path", "/Docs", "x"}));
  ASSERT_EQ(1u, p_.m_skip_filters.size());
  EXPECT_EQ(L"/docs", p_.m_skip_filters[0].m_path);
  EXPECT_EQ(5u, p_.m_skip_filters[0].m_path_len);
  ASSERT_EQ(3u, p_.m_filters.size());
  EXPECT_EQ(L".txt", p_.m_filters[0].m_name);
  EXPECT_TRUE(p_.m_filters[0].m_name_lead_star);
  EXPECT_EQ(L"report", p_.m_filters[1].m_name);
  EXPECT_TRUE(p_.m_filters[1].m_name_trail_star);
  EXPECT_EQ(L".doc", p_.m_filters[2].m_name);
  for (const path_filter& f : p_.m_filters) EXPECT_EQ(0u, f.m_path_len);
  EXPECT_EQ(list_t({"p", "x"}), list_);

  // Without skip entries "-filter" takes it at its first occurrence, for
  // every entry the record holds by then.
  p_.reset();
  p_.m_filters.resize(1);
  list_ = {"p", "-filter", "*.txt", "-filter", "a*", "-filter_path", "/A"};
  ASSERT_TRUE(parse_common_options(p_, list_));
  ASSERT_EQ(3u, p_.m_filters.size());
  EXPECT_EQ(L"/a", p_.m_filters[0].m_path);
  EXPECT_EQ(L"/a", p_.m_filters[1].m_path);
  EXPECT_EQ(L"", p_.m_filters[2].m_path);
}

TEST_F(EngineOptions, SignatureFilters) {
  struct row {
    const char* value;
    byte_array bytes;
    ulong64 offset;
  } rows[] = {
      {"4d 5a", {0x4d, 0x5a}, 0},
      {"4d 5a|0x40", {0x4d, 0x5a}, 0x40},
      {"4d5a", {0x4d, 0x5a}, 0},  // consecutive bytes, not the low 8 bits of one number
      {"0x4D5A90 00", {0x4d, 0x5a, 0x90, 0x00}, 0},
      {" 50 4b 03 04 , 16", {0x50, 0x4b, 0x03, 0x04}, 16},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.value);
    ASSERT_TRUE(parse({"p", "-filter_sig", r.value}));
    ASSERT_EQ(1u, p_.m_filters.size());
    EXPECT_EQ(r.bytes, p_.m_filters[0].m_signature);
    EXPECT_EQ(r.offset, p_.m_filters[0].m_signature_offset);
    EXPECT_FALSE(p_.m_filters[0].m_any_name);
  }
  // Every occurrence adds an entry; an empty value adds none.
  ASSERT_TRUE(parse({"p", "-filter_sig", "4d 5a", "-filter_sig", "", "-filter_sig", "7f 45 4c 46"}));
  EXPECT_EQ(2u, p_.m_filters.size());
  EXPECT_EQ("", take_err());
}

// A parsed "-filter_sig" selects host files by content through a reader,
// and without one opens nothing.
TEST_F(EngineOptions, SignatureFilterInAHostWalk) {
  std::ofstream(dir_ + "/prog.exe", std::ios::binary) << "MZ\x90";
  std::ofstream(dir_ + "/notes.exe", std::ios::binary) << "PK\x03\x04";
  std::ofstream(dir_ + "/short", std::ios::binary) << "M";
  ASSERT_TRUE(parse({"p", "-filter_sig", "4d 5a"}));
  const host_file_reader host;
  std::vector<std::string> hits;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) {
    const std::string path = e.path().string();
    bool cno = true;
    if (path_matches_filters_narrow(p_, cno, path, p_.m_filters, nullptr, false, &host))
      hits.push_back(e.path().filename().string());
    EXPECT_FALSE(cno) << path;
    cno = false;
    EXPECT_FALSE(path_matches_filters_narrow(p_, cno, path, p_.m_filters, nullptr, false));
    EXPECT_TRUE(cno) << path;
  }
  EXPECT_EQ(list_t{"prog.exe"}, hits);
}

// The parse notes the log and its level; the log is an output, opened by
// the caller with its write guard, so the parse makes nothing.
TEST_F(EngineOptions, DebugLog) {
  const std::string log = dir_ + "/diags.txt";
  ASSERT_TRUE(parse({"p", "-diags", log, "-l3", "-l2", "-quiet"}));
  EXPECT_FALSE(p_.m_debug);
  EXPECT_EQ(2, p_.m_debug_level);
  EXPECT_EQ(log, p_.m_debug_log_path);
  EXPECT_EQ(list_t({"p", "-l3"}), list_);
  EXPECT_FALSE(std::ifstream(log).good());

  ASSERT_TRUE(nesk_test::open_log(p_, log));
  EXPECT_TRUE(p_.m_debug);
  p_.debug_printf_list({"a", "", "c"}, "items %d", 3);
  p_.debug_printf_list({}, "none");
  p_.close_debug_log();
  EXPECT_EQ("->p -diags " + log + " -l3 -l2 -quiet\n->items 3: a;;c\n->none: \n", nesk_test::file_contents(log));

  // A log that cannot open leaves no log; nothing is written through a
  // link, and a log that exists keeps its lines.
  EXPECT_FALSE(nesk_test::open_log(p_, dir_ + "/missing/d.txt"));
  EXPECT_FALSE(p_.m_debug);
  p_.debug_printf_list({"a"}, "x");  // no log: nothing happens
  EXPECT_EQ("", take_err());
  const std::string lines = nesk_test::file_contents(log);
  ASSERT_TRUE(nesk_test::open_log(p_, log));
  p_.close_debug_log();
  EXPECT_EQ(lines + "->p -diags " + log + " -l3 -l2 -quiet\n", nesk_test::file_contents(log));
  const std::string link = dir_ + "/link.txt";
  ASSERT_EQ(::symlink(log.c_str(), link.c_str()), 0);
  const std::string before = nesk_test::file_contents(log);
  EXPECT_FALSE(nesk_test::open_log(p_, link));
  EXPECT_FALSE(p_.m_debug);
  EXPECT_EQ(before, nesk_test::file_contents(log));
}

// The host version file, redirected to fixtures.
TEST_F(EngineOptions, HostVersionFile) {
  struct row {
    const char* content;
    const char* version;
    uint32 major, minor, patch;
  } rows[] = {
      {"<dict>\n\t<key>ProductName</key>\n\t<string>x</string>\n\t<key>ProductVersion</key>\n"
       "\t<string>13.4.1</string>\n</dict>\n",
       "13.4.1", 13, 4, 1},
      {"<key>ProductVersion</key><string>10.15", "10.15", 10, 15, 0},  // no end tag: to the end
      {"<key>ProductVersion</key><string></string>", "", 0, 0, 0},
      {"<key>ProductVersion</key> no string here", "", 0, 0, 0},
      {"<key>Other</key><string>1.2.3</string>", "", 0, 0, 0},
      {"<key>ProductVersion</key><string>7..x.2.9</string>", "7..x.2.9", 7, 0, 2},
  };
  const std::string fixture = dir_ + "/SystemVersion.plist";
  const std::string real = set_host_version_file(fixture);
  for (const row& r : rows) {
    SCOPED_TRACE(r.content);
    std::ofstream(fixture, std::ios::binary | std::ios::trunc) << r.content;
    ASSERT_TRUE(parse({"p"}));
    EXPECT_EQ(r.version, p_.m_os_version);
    EXPECT_EQ(r.major, p_.m_os_version_major);
    EXPECT_EQ(r.minor, p_.m_os_version_minor);
    EXPECT_EQ(r.patch, p_.m_os_version_patch);
  }
  EXPECT_EQ(fixture, set_host_version_file(real));
  EXPECT_EQ(real, host_version_file());

  // The real path (absent on this system) changes nothing.
  ASSERT_FALSE(exists(host_version_file()));
  p_.reset();
  p_.m_os_version = "kept";
  p_.m_os_version_major = 5;
  list_ = {"p"};
  ASSERT_TRUE(parse_common_options(p_, list_));
  EXPECT_EQ("kept", p_.m_os_version);
  EXPECT_EQ(5u, p_.m_os_version_major);
}

// Doubles of the image checks: what they saw, what they answer.
struct check_double {
  bool list_ok = true;
  std::vector<std::wstring> suggest;
  bool offset_ok = true;
  bool report = false;
  ulong64 proposal = 0;
  int list_calls = 0, offset_calls = 0;
  std::vector<std::wstring> seen_files;
  ulong64 seen_offset = 0;
  bool seen_ignore = false;

  image_list_check list() {
    return [this](const std::vector<std::wstring>& files, std::ostream& out, std::vector<std::wstring>& suggested) {
      ++list_calls;
      seen_files = files;
      if (!list_ok) out << "chain broken at " << files.size() << " files";
      suggested = suggest;
      return list_ok;
    };
  }
  image_offset_check offset() {
    return [this](std::ostream& out, const std::vector<std::wstring>&, ulong64& off, bool& reported, bool ignore) {
      ++offset_calls;
      seen_offset = off;
      seen_ignore = ignore;
      if (offset_ok) return true;
      out << "no NTFS volume at " << off;
      if (report) {
        reported = true;
        off = proposal;
      }
      return false;
    };
  }
};

class ImageOptions : public EngineOptions {
 protected:
  bool parse_image(const list_t& args, bool skip = false) {
    p_.reset();
    list_ = args;
    return parse_image_options(p_, list_, checks_.list(), checks_.offset(), skip, "-vmdk");
  }
  check_double checks_;
};

TEST_F(ImageOptions, ImageLists) {
  ASSERT_TRUE(parse_image({"p", "-vmdk", "a.vmdk;b.vmdk", "-vmdk", "c,d.vmdk", "-offset", "0x100100000", "x"}));
  EXPECT_EQ((std::vector<std::wstring>{L"a.vmdk", L"b.vmdk", L"c,d.vmdk"}), p_.m_vmdk_files);
  EXPECT_EQ(p_.m_vmdk_files, checks_.seen_files);
  EXPECT_EQ(0x100100000ULL, p_.m_volume_offset);  // all 64 bits
  EXPECT_EQ(list_t({"p", "x"}), list_);
  ASSERT_TRUE(parse_image({"p", "-vmdk", " x.vmdk | y,z.vmdk ;w"}));
  EXPECT_EQ((std::vector<std::wstring>{L"x.vmdk", L"y,z.vmdk ;w"}), p_.m_vmdk_files);
  // One file is taken as given, blanks and all.
  ASSERT_TRUE(parse_image({"p", "-vmdk", " x.vmdk ", "-vmdk", " y.vmdk"}));
  EXPECT_EQ((std::vector<std::wstring>{L" x.vmdk ", L" y.vmdk"}), p_.m_vmdk_files);

  // Without "-vmdk" nothing else is read.
  checks_.list_calls = 0;
  ASSERT_TRUE(parse_image({"p", "-offset", "0x7e00", "-ignore_image_size"}));
  EXPECT_EQ(list_t({"p", "-offset", "0x7e00", "-ignore_image_size"}), list_);
  EXPECT_EQ(0u, p_.m_volume_offset);
  EXPECT_EQ(0, checks_.list_calls);
  EXPECT_EQ("", take_err());
}

TEST_F(ImageOptions, ListCheckRefusalAndSuggestion) {
  checks_.list_ok = false;
  checks_.suggest = {L"x.vmdk", L"y.vmdk"};
  EXPECT_FALSE(parse_image({"p", "-vmdk", "y.vmdk"}));
  EXPECT_EQ("chain broken at 1 files\nsuggested array: -vmdk \"x.vmdk | y.vmdk\"\n", take_err());
  EXPECT_EQ(0, checks_.offset_calls);
  checks_.suggest.clear();
  EXPECT_FALSE(parse_image({"p", "-vmdk", "y.vmdk"}));
  EXPECT_EQ("chain broken at 1 files\n", take_err());
}

// The offset check: a given offset is never replaced by the check's
// proposal; only an absent one may take it. Its text is written whenever
// it refuses.
TEST_F(ImageOptions, OffsetCheck) {
  struct row {
    list_t args;
    bool offset_ok, report;
    bool result;
    ulong64 offset;
    std::string err;
    bool ignore_seen;
  } rows[] = {
      {{"p", "-vmdk", "a", "-offset", "0x7e00"}, true, false, true, 0x7e00, "", false},
      {{"p", "-vmdk", "a", "-offset", "0x7e00"}, false, true, false, 0x7e00, "no NTFS volume at 32256\n", false},
      {{"p", "-vmdk", "a", "-offset", "0x7e00"}, false, false, false, 0x7e00, "no NTFS volume at 32256\n", false},
      {{"p", "-vmdk", "a"}, false, true, true, 0x100000, "no NTFS volume at 0\n", false},
      {{"p", "-vmdk", "a"}, false, false, false, 0, "no NTFS volume at 0\n", false},
      {{"p", "-vmdk", "a", "-offset", "512", "-ignore_image_size"}, true, false, true, 512, "", true},
  };
  checks_.proposal = 0x100000;
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.args) + (r.offset_ok ? " ok" : " refused"));
    checks_.offset_ok = r.offset_ok;
    checks_.report = r.report;
    EXPECT_EQ(r.result, parse_image(r.args));
    EXPECT_EQ(r.offset, p_.m_volume_offset);
    EXPECT_EQ(r.err, take_err());
    EXPECT_EQ(r.ignore_seen, checks_.seen_ignore);
    EXPECT_EQ(list_t{"p"}, list_);
  }
  // "-ignore_image_size" is taken at offset 0 too: a lone volume may be cut.
  checks_.offset_ok = true;
  ASSERT_TRUE(parse_image({"p", "-vmdk", "a", "-ignore_image_size"}));
  EXPECT_TRUE(checks_.seen_ignore);
  EXPECT_EQ(list_t({"p"}), list_);
  // No offset check: the list check alone decides.
  list_ = {"p", "-vmdk", "a", "-offset", "1"};
  EXPECT_TRUE(parse_image_options(p_, list_, checks_.list(), nullptr, false, "-vmdk"));
}

TEST_F(ImageOptions, CommonOptionsFirstAndSkipped) {
  // A refused common option ends the parse before any image option.
  EXPECT_FALSE(parse_image({"p", "-alias", "a", "-vmdk", "x"}));
  EXPECT_EQ(list_t({"p", "-vmdk", "x"}), list_);
  EXPECT_EQ(0, checks_.list_calls);
  take_err();
  // Skipped: common options stay; an empty list is refused.
  ASSERT_TRUE(parse_image({"p", "-csv", "-vmdk", "x"}, true));
  EXPECT_FALSE(p_.m_csv);
  EXPECT_EQ(list_t({"p", "-csv"}), list_);
  EXPECT_FALSE(parse_image({}, true));
}

TEST_F(ImageOptions, WideListLeftAsItWas) {
  const std::vector<std::wstring> wide = {L"prog",    L"-vmdk",    L"b\u00e4se.vmdk|child.vmdk",
                                          L"-offset", L"0x100000", L"-csv"};
  const std::vector<std::wstring> copy = wide;
  ASSERT_TRUE(p_.parse_vmdk_options(wide, checks_.list(), checks_.offset(), true));
  EXPECT_EQ(copy, wide);
  EXPECT_EQ((std::vector<std::wstring>{L"b\u00e4se.vmdk", L"child.vmdk"}), p_.m_vmdk_files);
  EXPECT_EQ(0x100000u, p_.m_volume_offset);
  EXPECT_FALSE(p_.m_csv);
  checks_.list_ok = false;
  checks_.suggest = {L"base.vmdk"};
  EXPECT_FALSE(p_.parse_vmdk_options(wide, checks_.list(), nullptr, true));
  EXPECT_EQ("chain broken at 2 files\nsuggested array: -vmdk \"base.vmdk\"\n", take_err());
}

// The probe prints the parsed record; the window's FILETIMEs agree with
// python's datetime.
TEST(EngineOptionsProbe, PrintsTheParsedRecord) {
  const std::string dir = nesk_test::make_temp_dir("probeopts");
  const std::string out_file = dir + "/OUT";
  std::string out;
  ASSERT_EQ(0, nesk_test::run_capture(
                   {nesk_test::probe_path(), "common_options", "prog", "-CSV", "-out", out_file, "-filter",
                    "*.txt|report*", "-cmd_start_time", "2020/01/02", "-cmd_stop_time", "2020-01-31", "-foo"},
                   out));
  std::string py;
  ASSERT_EQ(0, nesk_test::run_capture({"python3", "-c",
                                       "import datetime as d\n"
                                       "e=d.datetime(1601,1,1)\n"
                                       "f=lambda t:((t-e)//d.timedelta(microseconds=1))*10\n"
                                       "print(f(d.datetime(2020,1,2)), f(d.datetime(2020,1,31,23,59,59)))\n"},
                                      py));
  const std::vector<std::string> times = nesk_test::split_lines(py);
  ASSERT_FALSE(times.empty());
  const std::string start = times[0].substr(0, times[0].find(' ')), stop = times[0].substr(times[0].find(' ') + 1);
  const std::vector<std::string> lines = nesk_test::split_lines(out);
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end() ? ::testing::AssertionSuccess()
                                                                      : ::testing::AssertionFailure() << line << "\n"
                                                                                                      << out;
  };
  EXPECT_TRUE(has("result: true"));
  EXPECT_TRUE(has("csv: true"));
  EXPECT_TRUE(has("separator: \",\""));
  EXPECT_TRUE(has("out_file: " + out_file));
  EXPECT_TRUE(has("filter.count: 2"));
  EXPECT_TRUE(has("filter.0.item: *.txt"));
  EXPECT_TRUE(has("filter.0.lead_star: true"));
  EXPECT_TRUE(has("filter.0.trail_star: false"));
  EXPECT_TRUE(has("filter.1.item: report*"));
  EXPECT_TRUE(has("filter.1.lead_star: false"));
  EXPECT_TRUE(has("filter.1.trail_star: true"));
  EXPECT_TRUE(has("start.filetime: " + start));
  EXPECT_TRUE(has("start.filetime: 132223968000000000"));
  EXPECT_TRUE(has("stop.filetime: " + stop));
  EXPECT_TRUE(has("stop.filetime: 132249887990000000"));
  EXPECT_TRUE(has("leftover: prog -foo"));
  EXPECT_FALSE(exists(out_file));

  ASSERT_EQ(
      0, nesk_test::run_capture(
             {nesk_test::probe_path(), "common_options", "prog", "-offset", "0x100100000", "-vmdk", "disk.vmdk"}, out));
  EXPECT_NE(std::string::npos, out.find("\nvolume_offset: 4296015872\n")) << out;
  EXPECT_NE(std::string::npos, out.find("\nvmdk: disk.vmdk\n")) << out;
  std::filesystem::remove_all(dir);
}

}  // namespace
