// One description of the walker's words, read by all who read them: for
// each value the window's check of a script line, the walker's check of
// words and the engine's parser give one verdict; the usage text lists
// exactly the described words; the window refuses a script the walker
// would refuse for its size, before writing it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "report/walker_usage.h"
#include "report/walker_words.h"
#include "script/brimlock_script.h"
#include "script/brimlock_tab.h"
#include "script/target_words.h"
#include "tests/support/console_capture.h"
#include "tests/support/test_support.h"
#include "walk/engine_options.h"
#include "walk/mft_entries_ctx.h"
#include "walk/walker_word_table.h"

namespace {

const std::string k_mft = "feature.mft";

// Whether a word given with value is taken, as each reader says.
struct verdicts {
  bool window, check, engine;
};

verdicts verdicts_of(const std::string& word, const std::string& value, bool window_carries) {
  const std::string mft = nesk_test::image_path(k_mft);
  verdicts v{};
  // The window: the script line it would write, through its check.
  const std::string line = "-mftfile \"" + mft + "\" " + word + " \"" + value + "\"\n";
  v.window = window_carries ? walker_word_faults(line).empty() : false;
  // The walker's check of words.
  word_findings found;
  check_walker_words({{"-mftfile", nullptr, 0}, {mft, nullptr, 0}, {word, nullptr, 0}, {value, nullptr, 0}}, found);
  v.check = !found.refused();
  // The engine's parser.
  mft_entries_ctx ctx;
  std::vector<std::string> list = {"brimlock32", "-mftfile", mft, word, value};
  nesk_test::console_capture capture;
  v.engine = run_from_command_line(ctx, list, "", "", "", true) == 0;
  return v;
}

TEST(WordAgreement, WindowCheckAndEngineReadEveryValueAlike) {
  const struct {
    const char* word;
    std::string value;
    bool taken;
    bool carried;  // a script line can hold it (a quote before a blank it cannot)
  } cases[] = {
      // Record numbers, alone and in lists, with blanks and quotes.
      {"-filter_inode", "64", true, true},
      {"-filter_inode", " 64", true, true},
      {"-filter_inode", "64 ", true, true},
      {"-filter_inode", " 64,65", true, true},
      {"-filter_inode", "0x40|x41|o100", true, true},
      {"-filter_inode", "64:Stream", true, true},
      {"-filter_inode", "\"64:a,b\"|65", true, true},
      {"-filter_inode", "65,,66", true, true},
      {"-filter_inode", "0xFFFFFFFFFFFF", true, true},
      {"-filter_inode", "0x1000000000000", false, true},
      {"-filter_inode", "abc", false, true},
      {"-filter_inode", "64abc", false, true},
      {"-filter_inode", "6 4", false, true},
      {"-filter_inode", "-1", false, true},
      {"-filter_inode", "", false, true},
      {"-filter_inode", "\"64", false, true},
      {"-filter_dir_inode", " 5 ", true, true},
      {"-filter_dir_inode", "x", false, true},
      // Numbers and sizes.
      {"-mftstart", "12", true, true},
      {"-mftstart", "12abc", false, true},
      {"-mftrange", "0x10", true, true},
      {"-find_mft", "ten", false, true},
      {"-filter_min_size", "0", true, true},
      {"-filter_min_size", "0xb", true, true},
      {"-filter_min_size", "18446744073709551615", true, true},
      {"-filter_min_size", "18446744073709551616", false, true},
      {"-filter_min_size", "10k", false, true},
      {"-filter_min_size", " 5", false, true},
      {"-filter_max_size", "-5", false, true},
      {"-filter_max_size", "", false, true},
      {"-filter_min_ads_size", "z", false, true},
      // Dates, edge dates among them.
      {"-filter_start_time", "06/01/2021", true, true},
      {"-filter_start_time", "06/01/2021 08:00", true, true},
      {"-filter_start_time", "06/01/21 8:00 pm", true, true},
      {"-filter_start_time", "27/Oct/2020", true, true},
      {"-filter_start_time", "06-01-2021 08:00:00.000", true, true},
      {"-filter_start_time", "01/01/1601", true, true},
      {"-filter_start_time", "02/29/2020", true, true},
      {"-filter_start_time", "12/31/1600", false, true},
      {"-filter_start_time", "02/29/2021", false, true},
      {"-filter_start_time", "2020-10-27", false, true},
      {"-filter_start_time", "garbage", false, true},
      {"-filter_start_time", "", false, true},
      {"-filter_stop_time", "10/27/2020 05:31:99", false, true},
      {"-filter_stop_time", "13/01/2021", false, true},
      {"-filter_stop_time", "12/31/2099 23:59:59", true, true},
      // Hex bytes.
      {"-filter_pattern", "4d 5a", true, true},
      {"-filter_pattern", "4d,5a", true, true},
      {"-filter_pattern", "4d:5a", true, true},
      {"-filter_pattern", "4d-5a", true, true},
      {"-filter_pattern", "0x4d", true, true},
      {"-filter_pattern", "d", true, true},
      {"-filter_pattern", "4d5a", false, true},
      {"-filter_pattern", "4d,,5a", false, true},
      {"-filter_pattern", "zz", false, true},
      // Digests and signatures.
      {"-hashfile", "md5", true, true},
      {"-hashfile", "MD5 | sha1", true, true},
      {"-hashfile", "\"md5\",sha256", true, true},
      {"-hashfile", "crc32", false, true},
      {"-hashfile", "", false, true},
      {"-filter_sig", "MZ|pe", true, true},
      {"-filter_sig", "mz,exe", false, true},
      {"-find_objid", "00112233-4455-6677-8899-aabbccddeeff", true, true},
      {"-find_objid", "33221100", false, true},
      // Names: blank-edged items, quoted items, text that is not UTF-8.
      {"-filter_name", "b", true, true},
      {"-filter_name", " b", true, true},
      {"-filter_name", "b ", true, true},
      {"-filter_name", "\"a,b\"", true, true},
      {"-filter_name", "\" b\"", true, false},
      {"-filter_name", "caf\xc3\xa9", true, true},
      {"-filter_name", "caf\xe9", false, true},
      {"-filter_name", "", false, true},
      {"-filter_fullname", "b.txt ", true, true},
      {"-filter_fullname", "\"b.txt \"", true, true},
      {"-filter_ext", "txt", true, true},
      {"-filter_ext", ".TXT", true, true},
      {"-filter_ext", " txt", true, true},
      {"-filter_ext", " txt,zzz", true, true},
      {"-filter_ext", ".", false, true},
      {"-filter_ext", "..", false, true},
      {"-filter_ext", "txt,.", false, true},
      {"-filter_ext", "\".\"", false, true},
      {"-filter_file", " \\a\\b.txt", true, true},
      {"-filter_file", "\\a\\b.txt:s|\\c", true, true},
      {"-filter_file", "\\x\xff", false, true},
      // Folders with depths.
      {"-filter_dir", "\\top\\*2", true, true},
      {"-filter_dir", "\\top\\*", true, true},
      {"-filter_dir", "\\top\\*?", true, true},
      {"-filter_dir", " \\top\\*1 ", true, true},
      {"-filter_dir", "\\top\\*x", false, true},
      {"-filter_dir", "\\top\\*1234567890", false, true},
      {"-filter_dir", "", false, true},
      {"-filter_dir_recurse", "\\top", true, true},
      {"-filter_wildcard", "*.txt", true, true},
      {"-filter_wildcard", "", false, true},
      {"-filter_wildcard", "caf\xe9*", false, true},
      // The run window's ends.
      {"-cmd_start_time", "2020/01/02 03:04:05", true, true},
      {"-cmd_start_time", "2020/13/45", false, true},
      {"-cmd_stop_time", "20200102", false, true},
      // The patterns of dates and times in the rows.
      {"-dateformat", "yyyy-mm-dd", true, true},
      {"-dateformat", "m/d/yy", false, true},
      {"-timeformat", "hh:mm:ss.xxx", true, true},
      {"-timeformat", "hh:mm", false, true},
      // Host paths are bytes: one that is not UTF-8 is no fault of the words.
      {"-outfile", "rows\xff.txt", true, true},
      {"-diags", "log\xff.txt", true, true},
      {"-action_copy_files", "copies\xff", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " [" + c.value + "]");
    const verdicts v = verdicts_of(c.word, c.value, c.carried);
    EXPECT_EQ(v.check, c.taken);
    EXPECT_EQ(v.engine, c.taken);
    if (c.carried) {
      EXPECT_EQ(v.window, c.taken);
    }
  }
}

// The engine reads a value as the check read it: the same number, date,
// bytes and items, with no value of its own for one that does not read.
TEST(WordAgreement, TheEngineKeepsWhatTheReaderRead) {
  const std::string mft = nesk_test::image_path(k_mft);
  mft_entries_ctx ctx;
  std::vector<std::string> list = {
      "brimlock32", "-mftfile",          mft,         "-filter_min_size", "0x10",         "-filter_ext",
      " .TXT ,Doc", "-filter_pattern",   "d",         "-filter_file",     " \\A\\b.txt ", "-filter_start_time",
      "06/01/2021", "-filter_stop_time", "06/01/2021"};
  nesk_test::console_capture capture;
  ASSERT_EQ(run_from_command_line(ctx, list, "", "", "", true), 0) << capture.take_err();
  EXPECT_EQ(ctx.m_filter_min_size, 16u);
  EXPECT_EQ(ctx.m_name_targets.extensions().texts(), (std::vector<std::wstring>{L"TXT", L"Doc"}));
  EXPECT_EQ(ctx.m_pattern, byte_array{0x0d});
  EXPECT_EQ(ctx.m_filter_file.texts(), std::vector<std::wstring>{L"\\A\\b.txt"});
  // A date alone: its first second and its last.
  EXPECT_EQ(ctx.m_filter_start_time, 132670080000000000ull - 8 * 36000000000ull);
  EXPECT_EQ(ctx.m_filter_stop_time, 132670080000000000ull + 16 * 36000000000ull - 10000000ull);
  // A start that does not read is refused, never taken as 0.
  mft_entries_ctx other;
  std::vector<std::string> bad = {"brimlock32", "-mftfile", mft, "-filter_start_time", "garbage"};
  EXPECT_EQ(run_from_command_line(other, bad, "", "", "", true), -1);
  EXPECT_EQ(capture.take_err(), "Error: -filter_start_time \"garbage\": not a date, aborting\n");
}

// The usage text lists exactly the described words, and -h, -help and
// --help.
TEST(WordAgreement, UsageListsExactlyTheDescribedWords) {
  std::set<std::string> named, described = {"-h", "-help", "--help"};
  const std::regex option_word(R"((^|[\s\[(,|'])(-{1,2}[A-Za-z][A-Za-z0-9_]*))");
  const std::string text = walker_usage();
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option_word); it != std::sregex_iterator(); ++it)
    named.insert((*it)[2].str());
  for (const walker_word_rule& rule : walker_word_rules()) described.insert(rule.name);
  EXPECT_EQ(named, described);
  // Every line built from the description fits a terminal.
  for (const std::string& line : nesk_test::split_lines(text))
    if (line.compare(0, 6, "usage:") != 0) {
      EXPECT_LE(line.size(), 79u) << line;
    }
}

// A script larger than the walker reads is refused by the window's check
// with the walker's reason, and Generate writes nothing.
TEST(WordAgreement, TheWindowKeepsTheScriptSizeLimit) {
  const std::string dir = nesk_test::make_temp_dir("word_agreement");
  const std::string head = "-mftfile \"" + nesk_test::image_path(k_mft) + "\" -csv\n";
  const std::string limit = head + std::string(SCRIPT_TEXT_MAXIMUM - head.size(), '\n');
  const std::string over = limit + "\n";
  EXPECT_EQ(walker_word_faults(limit), "");
  EXPECT_EQ(walker_word_faults(over), "larger than 16 MiB");
  // The walker says the same of the file.
  std::vector<walker_word> words;
  std::string why;
  std::ofstream(dir + "/over.txt", std::ios::binary) << over;
  EXPECT_FALSE(gather_walker_words({"-script", dir + "/over.txt"}, words, why));
  EXPECT_EQ(why, "-script " + dir + "/over.txt: larger than 16 MiB");
  std::ofstream(dir + "/limit.txt", std::ios::binary) << limit;
  EXPECT_TRUE(gather_walker_words({"-script", dir + "/limit.txt"}, words, why)) << why;

  // Rows whose script passes 16 MiB: Generate refuses it, writing nothing.
  brimlock_tab tab;
  const std::wstring long_name(200, L'n');
  for (int i = 0; i < 90000; ++i) {
    const std::wstring name = long_name + std::to_wstring(i);
    tab.m_partial_targets.emplace(name, target_item(name, int32(TARGET_PARTIAL_NAME | TARGET_FROM_TREE)));
  }
  brimlock_script_input in;
  in.m_source_type = 4;
  in.m_mft_file = nesk_test::image_path(k_mft);
  std::ostringstream out;
  std::string run_folder, results, refused;
  EXPECT_FALSE(compose_brimlock_script(tab, in, out, run_folder, results, true, refused));
  EXPECT_EQ(refused, "brimlock32 would refuse the script:\nlarger than 16 MiB");
  EXPECT_EQ(out.str(), "");
  std::filesystem::remove_all(dir);
}

// An extension of dots alone is refused by the window through the walker's
// check, its item shown as typed; an inode row and a folder-inode row of
// one number are two rows; a row ending in a blank is taken, and written
// quoted.
TEST(WordAgreement, TheWindowAsksTheWordCheckOnly) {
  for (const char* dots : {".", ".."}) {
    brimlock_tab tab;
    std::string said;
    EXPECT_FALSE(tab.add_typed_target(dots, 0, &said));
    const std::string item = dots;
    EXPECT_EQ(said, "the search target [" + item + "] is refused by brimlock32:\n-filter_ext \"" + item + "\": [" +
                        item + "] is no extension: an extension loses its dots, and nothing is left; expected " +
                        "-filter_ext EXT[,...]");
  }
  brimlock_tab tab;
  std::string said;
  EXPECT_TRUE(tab.add_typed_target("64", 3, &said)) << said;
  EXPECT_TRUE(tab.add_typed_target("64", 5, &said)) << said;
  EXPECT_EQ(tab.m_rows.size(), 2u);
  EXPECT_FALSE(tab.add_typed_target("64", 5, &said));
  EXPECT_EQ(said, "Duplicate entry: 'inode(64)' exists");
  EXPECT_TRUE(tab.add_typed_target("b.t ", 1, &said)) << said;
  brimlock_script_input in;
  in.m_source_type = 4;
  in.m_mft_file = nesk_test::image_path(k_mft);
  std::ostringstream out;
  std::string run_folder, results, refused;
  ASSERT_TRUE(compose_brimlock_script(tab, in, out, run_folder, results, false, refused)) << refused;
  EXPECT_NE(out.str().find("-filter_dir_inode \"64\" "), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("-filter_inode \"64\" "), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("-filter_name \"\"b.t \"\" "), std::string::npos) << out.str();
}

}  // namespace
