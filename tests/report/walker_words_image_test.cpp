// The words the walker brimlock32 reads: each checked before anything is
// read or written (its value against its form, where it stands in a
// script), every line of a script read whatever ends it, targets and
// tables that say what they give, and sources that follow one rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "report/walker_usage.h"
#include "tests/report/walker_run.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::file_contents;
using nesk_test::image_path;
using nesk_test::split_lines;
using walker_test::body_inodes;
using walker_test::k_pattern_window;
using walker_test::record_of;
using walker_test::run_result;

// This line ends the refusals that come from the option words themselves. Refusals that come
// later, once a source has been opened or a target looked up, end without it, so its presence or
// absence in an expected text says at which stage the run stopped.
const std::string k_try = "brimlock32: try 'brimlock32 --help'\n";
// The tails of the "expected" part of a refusal. The tests compare standard error whole, so a
// change of one character in the walker's wording has to be made here as well.
const std::string k_records = "(N a record number: decimal, or hexadecimal after 0x)";
const std::string k_size = "BYTES (decimal, or hexadecimal after 0x; no unit)";
const std::string k_time = "\"MM/DD/YYYY [hh:mm[:ss]]\" (a real date, from 1601)";
// The two literals join into one string with nothing between them; the blank after the last comma
// of the first is what keeps "4d,5a, " and "4d:5a" apart.
const std::string k_bytes =
    "BYTES (hex bytes, each one or two digits, separated by blanks, commas, colons or dashes: \"4d 5a\", 4d,5a, "
    "4d:5a, 4d-5a)";

// symlink_status looks at the name itself and does not follow a link, so a link whose target is
// gone still counts as existing. The checks that nothing was written are stricter for it.
bool exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }

// GoogleTest builds a new fixture object for each test, so a test starts with its own m_dir and
// sees no files of another test. Everything a test writes goes below m_dir, which TearDown removes
// with all it holds.
class WalkerWords : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = nesk_test::make_temp_dir("walker_words"); }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  // Joins names only and creates nothing, so a test can also use it for a file that must be
  // missing or must not appear.
  std::string path(const std::string& name) const { return m_dir + "/" + name; }
  // Takes the words by value because it puts -quiet in front of them. The tests here that compare
  // standard error whole all run through this method; the one that counts progress lines calls
  // walker_on_terminal instead, without -quiet.
  run_result walker(std::vector<std::string> args) const {
    args.insert(args.begin(), "-quiet");
    return walker_test::walker(args, m_dir);
  }
  std::string m_dir;
};

// A word no parser takes, an option without its value, given too often,
// without the option it serves or beside one it excludes, and a value not
// of its form: each named with what was expected, status 1, and nothing
// read or written.
TEST_F(WalkerWords, WordsAreCheckedBeforeAnythingIsRead) {
  // Three places a run could write to. None of them is created here, so finding one after a run
  // means the walker wrote before it had checked its words.
  const std::string img = image_path("targets.img"), out = path("rows.txt"), other = path("other.txt");
  const std::string copies = path("copies");
  // Each case holds the words and the fault without the program's name and the closing line, which
  // the loop adds. Some values sit just past a limit: 0x1000000000000 is 2^48, one more than the
  // 48 bits of an NTFS record number can hold, and 2021 has no 29 February. Others are well formed
  // alone and fail as a pair: a minimum of 10 is above a maximum of 0x5, which is 5, so the two
  // must be compared as numbers, not as text.
  const struct {
    std::vector<std::string> words;
    std::string err;
  } cases[] = {
      {{"-filter_inode", "abc"},
       "-filter_inode \"abc\": not a record number; expected -filter_inode N[:STREAM][,...] " + k_records},
      {{"-filter_inode", "65abc"},
       "-filter_inode \"65abc\": not a record number; expected -filter_inode N[:STREAM][,...] " + k_records},
      {{"-filter_inode", "65,x:s"},
       "-filter_inode \"65,x:s\": \"x\" is not a record number; expected -filter_inode N[:STREAM][,...] " + k_records},
      {{"-filter_inode", ""},
       "-filter_inode \"\": no record number; expected -filter_inode N[:STREAM][,...] " + k_records},
      {{"-filter_inode", "0x1000000000000"},
       "-filter_inode \"0x1000000000000\": not a record number; expected -filter_inode N[:STREAM][,...] " + k_records},
      {{"-filter_dir_inode", "abc"},
       "-filter_dir_inode \"abc\": not a record number; expected -filter_dir_inode N[:STREAM][,...] " + k_records},
      {{"-filter_min_size", "abc"}, "-filter_min_size \"abc\": not a number; expected -filter_min_size " + k_size},
      {{"-filter_min_size", "99999999999999999999999"},
       "-filter_min_size \"99999999999999999999999\": not a number; expected -filter_min_size " + k_size},
      {{"-filter_min_size", "-5"}, "-filter_min_size \"-5\": not a number; expected -filter_min_size " + k_size},
      {{"-filter_max_size", "10k"}, "-filter_max_size \"10k\": not a number; expected -filter_max_size " + k_size},
      {{"-filter_min_size", "10", "-filter_max_size", "0x5"},
       "-filter_min_size 10 is above -filter_max_size 0x5: no size lies between them"},
      {{"-filter_start_time", "2020-10-27"},
       "-filter_start_time \"2020-10-27\": not a date; expected -filter_start_time " + k_time},
      {{"-filter_stop_time", "garbage"},
       "-filter_stop_time \"garbage\": not a date; expected -filter_stop_time " + k_time},
      {{"-filter_start_time", "02/30/2020"},
       "-filter_start_time \"02/30/2020\": no such date \"02/30/2020\"; expected -filter_start_time " + k_time},
      {{"-filter_start_time", "02/29/2021"},
       "-filter_start_time \"02/29/2021\": no such date \"02/29/2021\"; expected -filter_start_time " + k_time},
      {{"-filter_start_time", "10/27/2020 05:31:99"},
       "-filter_start_time \"10/27/2020 05:31:99\": no such time of day \"05:31:99\"; expected -filter_start_time " +
           k_time},
      {{"-filter_stop_time", "12/31/1600"},
       "-filter_stop_time \"12/31/1600\": a year before 1601; expected -filter_stop_time " + k_time},
      {{"-filter_start_time", "10/28/2020", "-filter_stop_time", "10/27/2020"},
       "-filter_start_time \"10/28/2020\" is after -filter_stop_time \"10/27/2020\": no time lies between them"},
      {{"-filter_pattern", "zz"}, "-filter_pattern \"zz\": not a hex byte; expected -filter_pattern " + k_bytes},
      {{"-filter_pattern", "gg,hh"},
       "-filter_pattern \"gg,hh\": \"gg\" is not a hex byte; expected -filter_pattern " + k_bytes},
      {{"-filter_pattern", "4d,,5a"},
       "-filter_pattern \"4d,,5a\": \"\" is not a hex byte; expected -filter_pattern " + k_bytes},
      {{"-filter_pattern", "4d5a"}, "-filter_pattern \"4d5a\": not a hex byte; expected -filter_pattern " + k_bytes},
      {{"-hashfile", "crc32"},
       "-hashfile \"crc32\": unknown digest \"crc32\"; expected -hashfile md5|sha1|sha256[,...]"},
      {{"-hashfile", "md5,crc32"},
       "-hashfile \"md5,crc32\": unknown digest \"crc32\"; expected -hashfile md5|sha1|sha256[,...]"},
      {{"-action_hash", "md5 crc32"},
       "-action_hash \"md5 crc32\": unknown digest \"crc32\"; expected -action_hash md5|sha1|sha256[,...]"},
      {{"-filter_sig", "mz|exe"},
       "-filter_sig \"mz|exe\": unknown signature \"exe\"; expected -filter_sig "
       "mz|pe|16bit_mz|32bit_pe|64bit_pe|sqlite|lnk|evt|hive[,...]"},
      {{"-filter_name", ""}, "-filter_name \"\": no item; expected -filter_name PART[,...]"},
      {{"-filter_dir", "\\top\\*x"},
       "-filter_dir \"\\top\\*x\": the depth \"x\" of \"\\top\\*x\" is not a number; expected -filter_dir "
       "PATH[\\*N|\\*|\\*?][,...]"},
      {{"-mftstart", "12abc"},
       "-mftstart \"12abc\": not a number; expected -mftstart N (decimal, or hexadecimal after 0x)"},
      {{"-find_objid", "33221100"},
       "-find_objid \"33221100\": not an object id; expected -find_objid GUID (8-4-4-4-12 hex digits)"},
      // Words out of place.
      {{"-outfile"}, "-outfile: no value; expected -outfile FILE"},
      {{"-filter_name", "-csv"},
       "-filter_name: no value (-csv after it is an option); expected -filter_name PART[,...]"},
      {{"-outfile", out, "-outfile", other}, "-outfile: given twice; a run takes one"},
      {{"-image", img}, "-image: given twice; a run takes one"},
      {{"-filter_file", "\\a", "-filter_file", "\\b", "-filter_file", "\\c"},
       "-filter_file: given 3 times; a run takes two"},
      {{"-named_data"}, "-named_data: only with -action_copy_files"},
      {{"-action_copy_files", copies, "-all", "-named_data", "-filter_ext", "txt"},
       "-named_data: not with -all; give one"},
      {{"-scansize", "16"}, "-scansize: only with -filter_pattern"},
      {{"-mftfile", image_path("feature.mft")}, "-mftfile: not with -image; give one"},
      {{"-vmdk", image_path("vmdk/base.vmdk")}, "-vmdk: not with -image; give one"},
      {{"-l2"}, "-l2: only with -diags"},
  };
  for (const auto& c : cases) {
    // Labels a failure with the first two words of the case. A case such as -l2 has one word only,
    // and reading words[1] there would go past the end of the vector.
    SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : ""));
    // The words before the case are valid by themselves, so the case supplies the fault. Some
    // cases rely on them: a second -image is "given twice" and -mftfile clashes only because
    // -image already stands here.
    std::vector<std::string> args = {"-image", img, "-bodyfile"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    // An -outfile is added only where the case has none. For the case that is -outfile alone, an
    // added one would follow it as the next word and count as a second use, and the fault would no
    // longer be a missing value at the end of the line.
    if (std::find(c.words.begin(), c.words.end(), "-outfile") == c.words.end())
      args.insert(args.end(), {"-outfile", out});
    const run_result r = walker(args);
    EXPECT_EQ(r.status, 1);
    // The whole text is compared, so a second fault reported beside the expected one fails the
    // case too.
    EXPECT_EQ(r.err, "brimlock32: " + c.err + "\n" + k_try);
    EXPECT_EQ(r.out, "");
    // The paths are the same for all cases and are not cleared between them, so a file left by one
    // case also fails the cases after it. Look at the first failure first.
    EXPECT_FALSE(exists(out));
    EXPECT_FALSE(exists(other));
    EXPECT_FALSE(exists(copies));
  }
  // A second -filter_file list replaces the first, and says so.
  const run_result twice = walker({"-image", img, "-bodyfile", "-filter_file", "\\none", "-filter_file", "\\test.txt"});
  EXPECT_EQ(twice.status, 0);
  // Two lists are allowed but reported, with status 0; the third -filter_file in the cases above
  // is what turns it into a refusal.
  EXPECT_EQ(twice.err, "brimlock32: -filter_file given twice: the second list replaces the first\n");
  EXPECT_EQ(body_inodes(twice.out).size(), 1u) << twice.out;
  // Every fault of a run is named, unknown words first.
  const run_result r = walker({"-image", img, "-filter_inode", "abc", "-bogus", "-filter_max_size", "1k", "-csv"});
  EXPECT_EQ(r.status, 1);
  // -bogus comes after -filter_inode on the command line and is still named first. The two bad
  // values follow in the order they were given, and the closing line appears once for the whole
  // run, not once per fault.
  EXPECT_EQ(r.err,
            "brimlock32: unknown option words: -bogus\n"
            "brimlock32: -filter_inode \"abc\": not a record number; expected -filter_inode N[:STREAM][,...] " +
                k_records +
                "\n"
                "brimlock32: -filter_max_size \"1k\": not a number; expected -filter_max_size " +
                k_size + "\n" + k_try);
}

// The forms the options take are kept: numbers in hexadecimal, record
// lists with streams, dates with a month's name or a 12-hour time, bytes
// with any of their separators.
TEST_F(WalkerWords, EveryFormOfAValueIsKept) {
  const std::string img = image_path("targets.img"), stream = record_of(img, "data/stream.txt");
  // An empty record number would make std::stoi throw below, so the test stops here with a clear
  // failure.
  ASSERT_FALSE(stream.empty());
  // The first form writes the record number in hexadecimal from two digits, the quotient and the
  // remainder by 16: record 65 gives 4 and 1, so "0x41". That works for records up to 255; a
  // higher one would index past the sixteen digits. The sizes mix both notations, 0xb to 14
  // meaning 11 to 14 bytes. EXTRA, MD5 and sha1 show that letter case does not matter.
  const std::vector<std::vector<std::string>> forms = {
      {"-filter_inode", "0x" + std::string(1, "0123456789abcdef"[std::stoi(stream) / 16]) +
                            std::string(1, "0123456789abcdef"[std::stoi(stream) % 16]) + ":EXTRA,64"},
      {"-filter_min_size", "0xb", "-filter_max_size", "14"},
      {"-filter_start_time", "27/Oct/2020", "-filter_stop_time", "06/01/21 8:00 pm"},
      {"-filter_start_time", "06-01-2021 08:00:00.000"},
      {"-filter_pattern", "0x73 74", "-filter_ext", "txt"},
      {"-filter_pattern", "73:74", "-filter_ext", "txt"},
      {"-filter_pattern", "73, 74", "-filter_ext", "txt"},
      {"-filter_dir", "\\top\\*2|\\Users\\*?"},
      {"-hashfile", "MD5 | sha1"},
  };
  for (const auto& words : forms) {
    SCOPED_TRACE(words[1]);
    std::vector<std::string> args = {"-image", img};
    // -hashfile is a table of its own. With -bodyfile beside it the walker would report that only
    // one table is written, and the check for an empty standard error would fail.
    if (words[0] != "-hashfile") args.push_back("-bodyfile");
    args.insert(args.end(), words.begin(), words.end());
    const run_result r = walker(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // A pattern without -scanstart or -scansize says where it looked.
    EXPECT_EQ(r.err, words[0] == "-filter_pattern" ? k_pattern_window : "");
    // A bodyfile begins with a header line, so one line alone would mean that the value was
    // accepted but selected nothing.
    EXPECT_GT(split_lines(r.out).size(), 1u);
  }
}

// Every line of a script is read, whatever ends it and however long it
// is: the script gives the rows its words give on the command line.
TEST_F(WalkerWords, ScriptLinesWhateverTheirEnds) {
  const std::string img = image_path("targets.img"), script = path("script.txt");
  // The reference run: the same words given directly. The rows of each script below are compared
  // with these.
  const run_result direct = walker({"-image", img, "-bodyfile", "-filter_ext", "txt", "-hostname", "h"});
  ASSERT_EQ(direct.status, 0) << direct.err;
  const run_result whole = walker({"-image", img, "-bodyfile"});
  // These two bounds give the comparison its force. If the filter let every row through, a script
  // whose -filter_ext line had been lost would still give the same rows and pass.
  ASSERT_GT(body_inodes(direct.out).size(), 5u);
  ASSERT_LT(body_inodes(direct.out).size(), body_inodes(whole.out).size());
  // The quotes keep a path with blanks in it one word when the script's line is split.
  const std::string source = "-image \"" + img + "\"";
  // With its slashes and blank the comment is 2003 characters long. If a reader took only part of
  // such a line, the rest would be read as option words and refused.
  const std::string long_comment = "// " + std::string(2000, 'c');
  // Each text is a whole script, or one that leaves some words to command_line. The comment in
  // front matters in the CR case: if a lone CR did not end a line, the comment would run to the
  // end of the script and swallow every option. In the case without a last line end, a dropped
  // last line would lose the filter and give too many rows.
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> command_line;
  } cases[] = {
      {"LF", "// walker script\n" + source + "\n-bodyfile\n-filter_ext txt -hostname h\n", {}},
      {"CR LF", "// walker script\r\n" + source + "\r\n-bodyfile\r\n-filter_ext txt -hostname h\r\n", {}},
      {"CR", "// walker script\r" + source + "\r-bodyfile\r-filter_ext txt -hostname h\r", {}},
      {"mixed", "// walker script\r\n" + source + "\n-bodyfile\r-filter_ext txt -hostname h\r\n", {}},
      {"no end after the last line", source + "\n-bodyfile\n-filter_ext txt -hostname h", {}},
      {"one line", "-filter_ext txt\n", {"-image", img, "-bodyfile", "-hostname", "h"}},
      {"one line and a blank one", "-filter_ext txt\n\n", {"-image", img, "-bodyfile", "-hostname", "h"}},
      {"a long first line", long_comment + "\r\n" + source + "\r\n-bodyfile -filter_ext txt\r\n-hostname h\r\n", {}},
      {"a long line of options",
       source + " -bodyfile -filter_ext txt -hostname h -username " + std::string(3000, 'u') + "\n",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the walker starts. Binary mode keeps the line ends exactly as the case spells them,
    // and trunc clears the script of the case before.
    std::ofstream(script, std::ios::binary | std::ios::trunc) << c.text;
    std::vector<std::string> args = c.command_line;
    args.insert(args.end(), {"-script", script});
    const run_result r = walker(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(body_inodes(r.out), body_inodes(direct.out));
  }
}

// A script that cannot be read is named; a fault inside one names the
// script and the line.
TEST_F(WalkerWords, ScriptFaultsNameTheFileAndLine) {
  const std::string img = image_path("targets.img"), script = path("script.txt"), out = path("rows.txt");
  const std::string source = "-image \"" + img + "\"";
  // Opening and closing the stream is enough to leave a file of zero bytes, which the walker
  // reports in other words than a script that holds comments alone.
  std::ofstream(path("empty.txt"));
  std::ofstream(path("comments.txt")) << "// nothing\n\n// else\n";
  std::ofstream(path("nested.txt")) << "-script " << script << "\n";
  const struct {
    const char* what;
    std::string text;  // the script's, or none for the named path as it is
    std::string script;
    std::string err;
  } cases[] = {
      {"an unknown word", source + "\r\n-bodyfile\r\n-bogus -filter_ext txt\r\n", script,
       "brimlock32: " + script + ":3: unknown option words: -bogus\n" + k_try},
      {"a value", "// a walker script\n" + source + "\n-bodyfile -filter_inode abc\n", script,
       "brimlock32: " + script +
           ":3: -filter_inode \"abc\": not a record number; expected -filter_inode "
           "N[:STREAM][,...] " +
           k_records + "\n" + k_try},
      {"a word given twice", source + "\r-bodyfile\r-hostname \"a b\"\r-hostname c\r", script,
       "brimlock32: " + script + ":4: -hostname: given twice; a run takes one\n" + k_try},
      {"a missing script", "", path("none.txt"),
       "brimlock32: -script " + path("none.txt") + ": no such file\n" + k_try},
      {"a folder", "", m_dir, "brimlock32: -script " + m_dir + ": a folder, not a file\n" + k_try},
      {"an empty script", "", path("empty.txt"), "brimlock32: -script " + path("empty.txt") + ": empty\n" + k_try},
      {"comments alone", "", path("comments.txt"),
       "brimlock32: -script " + path("comments.txt") + ": holds no options\n" + k_try},
      {"a line not UTF-8", source + "\n-bodyfile\n-filter_name caf\xe9\n", script,
       "brimlock32: " + script +
           ":3: -filter_name: the script's line is not UTF-8 text (names on the volume are compared as text)\n" +
           k_try},
      {"a script naming another", "", path("nested.txt"),
       "brimlock32: " + path("nested.txt") + ":1: -script: a script names no other script\n" + k_try},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A case without a text leaves the script file alone and points at a path of its own: a
    // missing file, a folder, or one of the files made above.
    if (!c.text.empty()) std::ofstream(script, std::ios::binary | std::ios::trunc) << c.text;
    // The -outfile stands on the command line and is valid, so the check that cmd.txt does not
    // appear shows that a fault inside the script stops the run before its output is opened.
    const run_result r = walker({"-script", c.script, "-outfile", path("cmd.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(exists(out));
    EXPECT_FALSE(exists(path("cmd.txt")));
  }
}

// -h is the help only as a word of its own: as an option's value it is the
// value.
TEST_F(WalkerWords, HelpIsAWordOfItsOwn) {
  // -h is taken as a name to look for, although an option word such as -csv after -filter_name is
  // refused as a missing value. The run then succeeds without any help text.
  const run_result r = walker({"-image", image_path("targets.img"), "-bodyfile", "-filter_name", "-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.find("usage:"), std::string::npos);
  // Here x is the value, which leaves -h a word of its own, and the help is printed although the
  // other words ask for a table. The text is compared with walker_usage() itself, so a new wording
  // of the help does not break the test.
  const run_result help = walker({"-image", image_path("targets.img"), "-bodyfile", "-filter_name", "x", "-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, walker_usage());
}

// One table a run: when two are asked for, or the copy action replaces
// one, standard error says which is written and why. A copy action no
// filter feeds would copy nothing: it is refused.
TEST_F(WalkerWords, TablesAndCopiesSayWhatIsWritten) {
  const std::string img = image_path("targets.img"), copies = path("copies");
  const run_result both = walker({"-image", img, "-csv", "-bodyfile", "-filter_ext", "txt"});
  EXPECT_EQ(both.status, 0);
  EXPECT_EQ(both.err, "brimlock32: one table a run: -bodyfile is written, not -csv (-bodyfile takes precedence)\n");
  // rfind with a start of 0 can match only at the very beginning, so this asks whether the output
  // starts with the bodyfile's header.
  EXPECT_EQ(both.out.rfind("md5|name|inode|", 0), 0u) << both.out.substr(0, 200);

  const run_result three = walker({"-image", img, "-hashfile", "md5", "-csv", "-csvperpath", "-filter_ext", "txt"});
  EXPECT_EQ(three.status, 0);
  // Both tables that lose are named in one message, and the run still succeeds.
  EXPECT_EQ(three.err,
            "brimlock32: one table a run: -csvperpath is written, not -hashfile or -csv (-csvperpath takes "
            "precedence)\n");

  const run_result copied = walker({"-image", img, "-csvl2t", "-action_copy_files", copies, "-filter_ext", "txt"});
  EXPECT_EQ(copied.status, 0) << copied.err;
  // The copy action needs a table that names each copy, so it overrides the -csvl2t that was asked
  // for. The column checked next belongs to that per-path table.
  EXPECT_EQ(copied.err,
            "brimlock32: -action_copy_files writes the per-path CSV (-csvperpath), whose rows name each copy, in "
            "place of -csvl2t\n");
  EXPECT_NE(copied.out.find(",extracted file path,"), std::string::npos) << copied.out.substr(0, 400);
  EXPECT_TRUE(exists(copies + "/valid"));

  const std::string out = path("rows.csv"), idle = path("idle");
  // The same action without a filter. The words are each valid and the run is still refused,
  // before the output file is made.
  const run_result none = walker({"-image", img, "-csvperpath", "-action_copy_files", idle, "-outfile", out});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "brimlock32: -action_copy_files " + idle +
                          ": copies the entries a filter selects, and no filter is given: nothing would be copied\n");
  EXPECT_FALSE(exists(out));
  // The folder may be absent or present but empty. The test for absence has to come first, because
  // is_empty throws on a path that does not exist.
  EXPECT_TRUE(!exists(idle) || std::filesystem::is_empty(idle));
}

// A target naming a stream the record lacks is named; a run whose targets
// all name nothing fails, one item of a list that names nothing does not.
TEST_F(WalkerWords, StreamTargetsThatNameNothing) {
  const std::string img = image_path("targets.img"), out = path("rows.txt");
  const std::string stream = record_of(img, "data/stream.txt");
  ASSERT_FALSE(stream.empty());
  const std::string nothing = "brimlock32: no target resolved: nothing to walk\n";
  // Runs the walker with the given words and returns the set of names in the table it wrote,
  // leaving status and messages in r. A set is used because the cases ask which names appear, not
  // in which order or how often.
  const auto names_of = [&](const std::vector<std::string>& words, run_result& r) {
    std::vector<std::string> args = {"-image", img, "-bodyfile", "-outfile", out};
    args.insert(args.end(), words.begin(), words.end());
    // Clears the table of the run before. Otherwise a refused run, which writes none, would seem
    // to have produced the old rows.
    std::filesystem::remove(out);
    r = walker(args);
    std::set<std::string> names;
    // A refused run leaves no file, and the empty text then gives an empty set. The name is what
    // lies between the first blank and the first " (" of a row: in "A NAME (B" those stand at 1
    // and 6, so 4 characters are taken from 2 on, "NAME". A name that itself held " (" would be
    // cut there.
    for (const std::string& row : body_inodes(exists(out) ? file_contents(out) : ""))
      names.insert(row.substr(row.find(' ') + 1, row.find(" (") - row.find(' ') - 1));
    return names;
  };
  run_result alone;
  // The names a good target gives alone serve as the expected result of the mixed lists below, so
  // an item that names nothing must neither add a row nor remove one.
  const std::set<std::string> extra = names_of({"-filter_inode", stream + ":extra"}, alone);
  ASSERT_EQ(alone.status, 0) << alone.err;
  // Makes sure the reference holds the stream; with an empty set the mixed cases would compare
  // nothing with nothing.
  ASSERT_EQ(extra.count("[root]\\data\\stream.txt:extra"), 1u);
  // The two refusals carry a second line, since no target is left to walk. In the mixed lists the
  // missing stream is still named, but the status stays 0. Extra with a capital finds the stream
  // listed as extra.
  const struct {
    std::vector<std::string> words;
    int status;
    std::string err;
    std::set<std::string> names;
  } cases[] = {
      {{"-filter_inode", stream + ":nostream"},
       1,
       "brimlock32: -filter_inode " + stream + ":nostream: no such stream\n" + nothing,
       {}},
      {{"-filter_file", "\\data\\stream.txt:nostream"},
       1,
       "brimlock32: -filter_file \"\\data\\stream.txt:nostream\": no such stream\n" + nothing,
       {}},
      {{"-filter_inode", stream + ":extra," + stream + ":nostream"},
       0,
       "brimlock32: -filter_inode " + stream + ":nostream: no such stream\n",
       extra},
      {{"-filter_file", "\\data\\stream.txt:Extra|\\data\\stream.txt:nostream"},
       0,
       "brimlock32: -filter_file \"\\data\\stream.txt:nostream\": no such stream\n",
       extra},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[1]);
    run_result r;
    EXPECT_EQ(names_of(c.words, r), c.names);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    if (c.status) {
      EXPECT_FALSE(exists(out));
    }
  }
}

// A first record past the $MFT's last is refused, with the records there
// are.
TEST_F(WalkerWords, StartPastTheLastRecord) {
  const std::string img = image_path("targets.img");
  std::string istat;
  // The number of records comes from another tool's reading of record 0, the $MFT itself, and not
  // from the walker, so the walker is not checked against its own count.
  ASSERT_EQ(nesk_test::run_oracle_cached({"istat", img, "0"}, istat), 0);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(istat, m, std::regex(R"(\$DATA \(128-1\)[^\n]* size: (\d+))")));
  // The size of the $MFT's data divided by records of 1024 bytes, which the image has to use for
  // this to hold. A size of 262144 would give 256 records, numbered 0 to 255. m points into istat,
  // so that string must stay unchanged until the number is read.
  const unsigned long long records = std::stoull(m[1]) / 1024;
  const std::string out = path("rows.txt");
  // The first value is the lowest number that must fail, one past the last record; the second lies
  // well beyond it and goes through the other option.
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"-mftstart", std::to_string(records)}, {"-find_mft", std::to_string(records + 5)}}) {
    SCOPED_TRACE(words[0]);
    std::vector<std::string> args = {"-image", img, "-csv", "-outfile", out};
    args.insert(args.end(), words.begin(), words.end());
    const run_result r = walker(args);
    EXPECT_EQ(r.status, 1);
    // No closing line with the help is expected: the number is well formed, and only the opened
    // source shows that it is too high.
    EXPECT_EQ(r.err, "brimlock32: " + words[0] + " " + words[1] +
                         ": past the last record (the $MFT holds records 0 to " + std::to_string(records - 1) + ")\n");
    EXPECT_FALSE(exists(out));
  }
  // The other side of the limit: the last record is a valid place to start.
  const run_result last = walker({"-image", img, "-csv", "-base10", "-mftstart", std::to_string(records - 1)});
  EXPECT_EQ(last.status, 0) << last.err;
}

// A VMDK disk follows the rules of an image: a volume not at the disk's
// start needs its -offset; a volume the disk's end cuts is refused with
// -ignore_image_size named, and read as far as the disk holds with it.
TEST_F(WalkerWords, VmdkSourcesFollowTheImageRules) {
  // Both sources hold their volume at 0x100000, 1 MiB from the start. The second run gives the
  // image's answer, and the two messages must be the same to the last character.
  const run_result vmdk = walker({"-vmdk", image_path("vmdk/base.vmdk"), "-csv"});
  const run_result image = walker({"-image", image_path("mbr.img"), "-csv"});
  EXPECT_EQ(vmdk.status, 1);
  EXPECT_EQ(vmdk.out, "");
  EXPECT_EQ(vmdk.err,
            "\nvolume offset [ 0x100000 ] : ntfs or exfat\n\nuse option [-offset 0x100000]\n\n"
            "brimlock32: the options were refused\n");
  EXPECT_EQ(image.status, 1);
  EXPECT_EQ(image.err, vmdk.err);

  const std::string cut = path("cut.img"), cut_vmdk = path("cut.vmdk");
  std::filesystem::copy_file(image_path("mbr.img"), cut);
  // Works on a copy, since resize_file changes the file in place. 20 << 20 is 20 MiB, so with the
  // volume starting at 1 MiB at most 19 MiB of it remain. The image has to be larger than that, or
  // this would extend it and cut nothing.
  std::filesystem::resize_file(cut, 20 << 20);
  std::string ignored;
  // The VMDK is made from the file already cut, so both sources end at the same byte of the
  // volume. The runs below need it, so a failed conversion stops the test.
  ASSERT_EQ(nesk_test::run_capture(
                {"qemu-img", "convert", "-f", "raw", "-O", "vmdk", "-o", "subformat=monolithicSparse", cut, cut_vmdk},
                ignored),
            0);
  const std::string refused =
      "volume offset 0x100000 is a NTFS partition, however image size does not encapsulate entire volume\n"
      "use option [-ignore_image_size] to read the part of the volume the source holds\n\n"
      "brimlock32: the options were refused\n";
  // Keeps the results of the two readings in the order of the sources, the raw image at 0 and the
  // VMDK at 1. The checks in the loop are EXPECTs and do not leave it early, so both entries are
  // there when they are compared.
  std::vector<run_result> read;
  for (const std::vector<std::string>& source :
       std::vector<std::vector<std::string>>{{"-image", cut}, {"-vmdk", cut_vmdk}}) {
    SCOPED_TRACE(source[0]);
    std::vector<std::string> args = source;
    args.insert(args.end(), {"-offset", "0x100000", "-csv"});
    const run_result r = walker(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, refused);
    args.push_back("-ignore_image_size");
    read.push_back(walker(args));
    // Status 1 is the refusal. Another status is accepted here, as long as both sources end with
    // the same one.
    EXPECT_NE(read.back().status, 1) << read.back().err;
    EXPECT_GT(split_lines(read.back().out).size(), 10u);
  }
  EXPECT_EQ(read[0].status, read[1].status);
  // Compared inside EXPECT_TRUE so that a difference does not print two whole tables.
  EXPECT_TRUE(read[0].out == read[1].out);
}

// Words that cannot go together are refused, naming both: a file of INDX
// blocks is a source of its own, with no use for filters, actions on
// streams or the tables it is not written as; the walker writes no XML.
TEST_F(WalkerWords, WordsOneOfWhichWouldGoUnusedAreRefused) {
  const std::string img = image_path("c512.img"), mft = image_path("feature.mft"), indx = path("root.indx");
  std::string istat, blocks;
  // Record 5 is the root folder of an NTFS volume; its index blocks become the file that -indxfile
  // reads.
  ASSERT_EQ(nesk_test::run_oracle_cached({"istat", img, "5"}, istat), 0);
  std::smatch m;
  // Captures the attribute's type and id, because the id can differ between volumes. An id of 3
  // gives "160-3", and icat is then asked for "5-160-3".
  ASSERT_TRUE(std::regex_search(istat, m, std::regex(R"(\$INDEX_ALLOCATION \((160-\d+)\))"))) << istat;
  ASSERT_EQ(nesk_test::run_capture({"icat", img, "5-" + m[1].str()}, blocks), 0);
  std::ofstream(indx, std::ios::binary) << blocks;
  const std::string unused = ": not with -indxfile; the report of a file of INDX blocks does not use it";
  const std::string xml =
      "-xml: the walker writes no XML; its rows are the tables of -csv, -csvperpath, -csvl2t, -bodyfile or -hashfile";
  // Each case brings its own source, unlike the tests that put -image in front. In the first two,
  // two sources clash; m_dir only fills the place of a value for -partition. The others each add
  // one word that the report of INDX blocks, or the walker as a whole, has no use for.
  const struct {
    std::vector<std::string> words;
    std::string err;
  } cases[] = {
      {{"-mftfile", mft, "-indxfile", indx, "-csv"}, "-indxfile: not with -mftfile; give one"},
      {{"-partition", m_dir, "-indxfile", indx, "-csv"}, "-indxfile: not with -partition; give one"},
      {{"-indxfile", indx, "-csvperpath"}, "-csvperpath" + unused},
      {{"-indxfile", indx, "-hashfile", "md5"}, "-hashfile" + unused},
      {{"-indxfile", indx, "-csv", "-filter_name", "x"}, "-filter_name" + unused},
      {{"-indxfile", indx, "-csv", "-action_hash", "md5"}, "-action_hash" + unused},
      {{"-image", img, "-xml"}, xml},
      {{"-image", img, "-csv", "-xml"}, xml},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const run_result r = walker(c.words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimlock32: " + c.err + "\n" + k_try);
    EXPECT_EQ(r.out, "");
  }
  // What the report uses is taken.
  const run_result taken = walker({"-indxfile", indx, "-csv", "-hexdump"});
  EXPECT_EQ(taken.status, 0) << taken.err;
  EXPECT_GT(split_lines(taken.out).size(), 5u);
}

// A volume the source's end cuts is refused with -ignore_image_size named
// at offset 0 (a lone volume, as an image or a VMDK disk) as at any other,
// and read as far as the source holds with it.
TEST_F(WalkerWords, ACutLoneVolumeFollowsTheCutRule) {
  const std::string whole = image_path("c512.img"), cut = path("cut.img"), cut_vmdk = path("cut.vmdk");
  std::filesystem::copy_file(whole, cut);
  // Half of the volume is cut away. The test relies on everything the table is built from lying in
  // the half that remains, as the last comparison asks for the same rows as the whole image gives.
  std::filesystem::resize_file(cut, std::filesystem::file_size(whole) / 2);
  std::string ignored;
  ASSERT_EQ(nesk_test::run_capture(
                {"qemu-img", "convert", "-f", "raw", "-O", "vmdk", "-o", "subformat=monolithicSparse", cut, cut_vmdk},
                ignored),
            0);
  // The table of the uncut image, which the cut sources must match once -ignore_image_size is
  // given.
  const run_result all = walker({"-image", whole, "-csv"});
  ASSERT_EQ(all.status, 0) << all.err;
  for (const std::vector<std::string>& source :
       std::vector<std::vector<std::string>>{{"-image", cut}, {"-vmdk", cut_vmdk}}) {
    SCOPED_TRACE(source[0]);
    std::vector<std::string> args = source;
    args.push_back("-csv");
    const run_result r = walker(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "volume offset 0x0 is a NTFS partition, however image size does not encapsulate entire volume\n"
              "use option [-ignore_image_size] to read the part of the volume the source holds\n\n"
              "brimlock32: the options were refused\n");
    EXPECT_EQ(r.out, "");
    args.push_back("-ignore_image_size");
    const run_result read = walker(args);
    // Status 0 is required here, which is stricter than the test of the volume at 0x100000, where
    // any status but 1 will do.
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_TRUE(read.out == all.out);
  }
}

// A refusal says the system's reason where there is one.
TEST_F(WalkerWords, RefusalsSayTheSystemsReason) {
  const std::string file = path("file");
  // A plain file, so that a path going through it as if it were a folder gives the system's "Not a
  // directory" and not "No such file or directory".
  std::ofstream(file) << "x";
  // The two system reasons are compared word for word, so they depend on the texts the system
  // gives for these errors. None of the messages ends with the pointer to the help, since the
  // words themselves are in order.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-image", path("none.img"), "-csv"},
       "brimlock32: -image " + path("none.img") + ": No such file or directory\n"},
      {{"-image", file + "/disk.img", "-csv"}, "brimlock32: -image " + file + "/disk.img: Not a directory\n"},
      {{"-mftfile", m_dir, "-csv"},
       "brimlock32: -mftfile " + m_dir + ": a folder, not a file (an exported $MFT is a file)\n"},
      {{"-mounted_vmdk", path("none.img"), "-offset", "0x100000", "-csv"},
       "brimlock32: -mounted_vmdk " + path("none.img") + ": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const run_result r = walker(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// Folder targets the indexes do not list are looked for in one pass over
// the $MFT, however many there are: three cost what one does (each pass
// shows its first entry on the progress line).
TEST_F(WalkerWords, UnlistedFoldersCostOnePass) {
  const std::string img = image_path("targets.img");
  const auto passes = [&](const std::string& folders) {
    // Runs as on a terminal and without -quiet, because the passes are counted on the progress
    // line, which has to be shown for that.
    const run_result r = walker_test::walker_on_terminal(
        {"-image", img, "-csv", "-filter_dir", folders, "-filter_fullname", "test.txt"}, m_dir);
    EXPECT_EQ(r.status, 0) << r.err;
    size_t n = 0;
    // Counts how often entry 0 is announced. Each search starts one character after the last hit,
    // so no announcement is counted twice.
    for (size_t at = r.err.find("analyzing entry 0 of "); at != std::string::npos;
         at = r.err.find("analyzing entry 0 of ", at + 1))
      ++n;
    return n;
  };
  const size_t one = passes("\\nope1");
  EXPECT_GE(one, 2u);  // the search and the walk
  // If each folder had a pass of its own, two more folders would add two passes: where one folder
  // takes 2, three would take 4.
  EXPECT_EQ(passes("\\nope1|\\nope2|\\nope3"), one);
}

}  // namespace
