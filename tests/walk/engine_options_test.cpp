// The walking engine's option lists: results, messages and the members set.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/console_capture.h"
#include "fileio/text_conversions.h"
#include "tests/support/test_support.h"
#include "walk/engine_options.h"
#include "walk/mft_entries_ctx.h"

namespace {

// Whether the name lists hold text as given.
bool names_hold(const mft_entries_ctx& ctx, std::wstring_view text) {
  for (const text_list* list : {&ctx.m_name_targets.names().partial, &ctx.m_name_targets.names().full})
    for (std::wstring_view item : *list)
      if (item == text) return true;
  return false;
}

class EngineOptions : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = nesk_test::make_temp_dir("engopts"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The words after the program name, with an exported $MFT as source
  // unless the words name one.
  int run(std::vector<std::string> words, bool add_source = true) {
    list_ = {"prog"};
    list_.insert(list_.end(), words.begin(), words.end());
    if (add_source) {
      list_.push_back("-mftfile");
      list_.push_back(dir_ + "/mft");
    }
    nesk_test::console_capture capture;
    const int r = run_from_command_line(ctx_, list_, "", "", "");
    err_ = capture.take_err();
    return r;
  }

  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }

  std::string dir_;
  mft_entries_ctx ctx_;
  std::vector<std::string> list_;
  std::string err_;
};

// Results and exact messages of refused values and sources.
TEST_F(EngineOptions, ResultsAndMessages) {
  struct row {
    std::vector<std::string> words;
    bool add_source;
    int result;
    std::string err;
  } rows[] = {
      {{}, true, 0, ""},
      {{"extra"},
       false,
       -3,
       "error: need to specify at least an input source [-mftfile, -image, -drivenum, -partition, -vmdk]\n"},
      {{"-indxfile", "x.indx"}, false, 0, ""},
      {{"-drivenum", "abc"}, false, -1, "Error: -drivenum \"abc\": not a number, aborting\n"},
      {{"-drivenum", "0x80000000"}, false, -1, "Error: -drivenum \"0x80000000\": too large, aborting\n"},
      {{"-mftstart", "12z"}, true, -1, "Error: -mftstart \"12z\": not a number, aborting\n"},
      {{"-mftrange", "-4"}, true, -1, "Error: -mftrange \"-4\": not a number, aborting\n"},
      {{"-mftstart", "99999999999999999999"},
       true,
       -1,
       "Error: -mftstart \"99999999999999999999\": not a number, aborting\n"},
      {{"-offset", "0xZZ"}, true, -1, "Error: -offset \"0xZZ\": not a number, aborting\n"},
      {{"-find_mft", "ten"}, true, -1, "Error: -find_mft \"ten\": not a number, aborting\n"},
      {{"-filter_pattern", "4d", "-scanstart", "x"}, true, -1, "Error: -scanstart \"x\": not a number, aborting\n"},
      {{"-filter_pattern", "4d", "-scansize", "1k"}, true, -1, "Error: -scansize \"1k\": not a number, aborting\n"},
      {{"-filter_pattern", "abcdef"}, true, -1, "Error: -filter_pattern \"abcdef\": not a hex byte, aborting\n"},
      {{"-filter_sig", "mz|exe"}, true, -1, "Error: -filter_sig \"mz|exe\": unknown signature \"exe\", aborting\n"},
      {{"-find_objid", "nothing"}, true, -1, "Error: -find_objid \"nothing\": not an object id, aborting\n"},
      // A value that does not read is refused, never taken as another.
      {{"-filter_start_time", "garbage"}, true, -1, "Error: -filter_start_time \"garbage\": not a date, aborting\n"},
      {{"-filter_stop_time", "02/30/2020"},
       true,
       -1,
       "Error: -filter_stop_time \"02/30/2020\": no such date \"02/30/2020\", aborting\n"},
      {{"-filter_min_size", "10k"}, true, -1, "Error: -filter_min_size \"10k\": not a number, aborting\n"},
      {{"-filter_max_size", ""}, true, -1, "Error: -filter_max_size \"\": not a number, aborting\n"},
      {{"-filter_min_ads_size", "x"}, true, -1, "Error: -filter_min_ads_size \"x\": not a number, aborting\n"},
      {{"-filter_inode", "65,x"}, true, -1, "Error: -filter_inode \"65,x\": \"x\" is not a record number, aborting\n"},
      {{"-hashfile", "md5|crc"}, true, -1, "Error: -hashfile \"md5|crc\": unknown digest \"crc\", aborting\n"},
      {{"-partition", "/nonexistent/volume"},
       true,
       -1,
       "-partition /nonexistent/volume: No such file or directory: give a block device (such as /dev/sdb1) or the "
       "folder a volume is mounted on (such as /mnt/evidence)\n"},
      // A device that holds no NTFS volume.
      {{"-partition", "/dev/null"},
       true,
       -1,
       "-partition /dev/null: neither a block device nor a folder a volume is mounted on: give a block device "
       "(such as /dev/sdb1) or the folder a volume is mounted on (such as /mnt/evidence)\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.words.empty() ? "(none)" : r.words[0]);
    EXPECT_EQ(r.result, run(r.words, r.add_source));
    EXPECT_EQ(r.err, err_);
  }
  // Only the program name: -2, after the reset and the source type.
  list_ = {"prog"};
  EXPECT_EQ(-2, run_from_command_line(ctx_, list_, "", "", ""));
  EXPECT_EQ("NTFS$MFT", ctx_.m_source_type);
}

TEST_F(EngineOptions, ListsSignaturesAndInodes) {
  ASSERT_EQ(0, run({"-filter_ext", ".TXT|.Doc", "-filter_inode", "1234:ADS,99", "-filter_sig", "MZ|pe", "-unknown"}));
  EXPECT_EQ((std::vector<std::wstring>{L"TXT", L"Doc"}), ctx_.m_name_targets.extensions().texts());
  ASSERT_EQ(2u, ctx_.m_filter_inodes.size());
  const target_item* stream = ctx_.m_filter_inodes.streams(1234);
  ASSERT_NE(nullptr, stream);
  EXPECT_TRUE(stream->m_inode_stream);
  EXPECT_FALSE(ctx_.m_filter_inodes.whole(1234));
  EXPECT_EQ(std::set<std::wstring>{L"ADS"}, stream->m_names);
  EXPECT_TRUE(ctx_.m_filter_inodes.whole(99));
  EXPECT_EQ(nullptr, ctx_.m_filter_inodes.streams(99));
  ASSERT_EQ(2u, ctx_.m_filter_entries.size());
  EXPECT_EQ(30, ctx_.m_filter_entries[0].m_id);
  EXPECT_EQ(34, ctx_.m_filter_entries[1].m_id);
  EXPECT_EQ(512u, ctx_.m_header_length);
  EXPECT_EQ(34u, ctx_.m_signature_id);
  // Leftovers come back.
  EXPECT_EQ((std::vector<std::string>{"prog", "-unknown"}), list_);

  ASSERT_EQ(0, run({"-filter_ext", "a,b|c", "-filter_inode", "1234:a|1234:b", "-filter_sig", "pe|mz"}));
  EXPECT_EQ((std::vector<std::wstring>{L"a,b", L"c"}), ctx_.m_name_targets.extensions().texts());
  ASSERT_EQ(1u, ctx_.m_filter_inodes.size());
  ASSERT_NE(nullptr, ctx_.m_filter_inodes.streams(1234));
  EXPECT_EQ((std::set<std::wstring>{L"a", L"b"}), ctx_.m_filter_inodes.streams(1234)->m_names);
  EXPECT_EQ(512u, ctx_.m_header_length);
  EXPECT_EQ(30u, ctx_.m_signature_id);

  // Numbers read as the word check reads them: "X1" is record 1, not 0.
  ASSERT_EQ(0, run({"-filter_inode", "X1|0x10|o7|017"}));
  ASSERT_EQ(4u, ctx_.m_filter_inodes.size());
  for (const ulong64 n : {1ull, 7ull, 16ull, 17ull}) EXPECT_TRUE(ctx_.m_filter_inodes.whole(n)) << n;

  // A refused value leaves no entry of its own behind.
  EXPECT_EQ(-1, run({"-filter_sig", "mz|exe"}));
  EXPECT_EQ(0u, ctx_.m_filter_entries.size());
}

// An item in double quotes is one item in every list option, on the
// command line and in a script; quotes that do not read refuse the list.
TEST_F(EngineOptions, QuotedListItems) {
  ASSERT_EQ(0, run({"-filter_file", "\"\\Comma,Name.txt\"|\\b.txt", "-filter_dir", "\"\\p|q\\*2\"", "-filter_name",
                    "\"a;b\",\"say \"\"hi\"\"\"", "-filter_fullname", "\"x,y.txt\"", "-filter_ext", "\"t|x\",doc",
                    "-filter_inode", "\"65:s,t\"|66", "-filter_dir_inode", "\"5:a|b\"", "-filter_sig", "\"mz\"",
                    "-hashfile", "\"md5\",sha1"}));
  EXPECT_EQ((std::vector<std::wstring>{L"\\Comma,Name.txt", L"\\b.txt"}), ctx_.m_filter_file.texts());
  EXPECT_EQ((std::vector<std::wstring>{L"\\p|q\\*2"}), ctx_.m_filter_dir);
  EXPECT_TRUE(names_hold(ctx_, L"a;b"));
  EXPECT_TRUE(names_hold(ctx_, L"say \"hi\""));
  EXPECT_TRUE(names_hold(ctx_, L"x,y.txt"));
  EXPECT_EQ((std::vector<std::wstring>{L"t|x", L"doc"}), ctx_.m_name_targets.extensions().texts());
  ASSERT_NE(nullptr, ctx_.m_filter_inodes.streams(65));
  EXPECT_EQ((std::set<std::wstring>{L"s,t"}), ctx_.m_filter_inodes.streams(65)->m_names);
  EXPECT_TRUE(ctx_.m_filter_inodes.whole(66));
  EXPECT_EQ((std::set<std::wstring>{L"a|b"}), ctx_.m_filter_dir_inodes.at(5).m_names);
  EXPECT_EQ(30u, ctx_.m_signature_id);
  EXPECT_TRUE(ctx_.m_hash_md5 && ctx_.m_hash_sha1);

  // A script line's own double quotes group its words: a quoted item goes
  // inside them.
  write("script.txt", "-filter_file \"\"\\a b,c.txt\"|\\d.txt\"\n-filter_name \"\"e|f\"\"\n");
  ASSERT_EQ(0, run({"-script", dir_ + "/script.txt"}));
  EXPECT_EQ((std::vector<std::wstring>{L"\\a b,c.txt", L"\\d.txt"}), ctx_.m_filter_file.texts());
  EXPECT_TRUE(names_hold(ctx_, L"e|f"));

  const struct {
    std::vector<std::string> words;
    std::string err;
  } refused[] = {
      {{"-filter_file", "\"\\Comma,Name.txt"},
       "Error: -filter_file \"\"\\Comma,Name.txt\": the double quote that opens an item is never closed, aborting\n"},
      {{"-filter_name", "\"a\"b"},
       "Error: -filter_name \"\"a\"b\": text follows the double quote that closes an item, aborting\n"},
      {{"-filter_inode", "x,\"1\"|2"},
       "Error: -filter_inode \"x,\"1\"|2\": text stands before the double quote that opens an item, aborting\n"},
      {{"-filter_ext", "\""},
       "Error: -filter_ext \"\"\": the double quote that opens an item is never closed, aborting\n"},
      {{"-filter_fullname", "\"x"},
       "Error: -filter_fullname \"\"x\": the double quote that opens an item is never closed, aborting\n"},
      {{"-filter_dir", "\"x"},
       "Error: -filter_dir \"\"x\": the double quote that opens an item is never closed, aborting\n"},
      {{"-filter_dir_recurse", "\"x"},
       "Error: -filter_dir_recurse \"\"x\": the double quote that opens an item is never closed, aborting\n"},
      {{"-filter_dir_inode", "\"x"},
       "Error: -filter_dir_inode \"\"x\": the double quote that opens an item is never closed, aborting\n"},
      {{"-filter_sig", "\"x"},
       "Error: -filter_sig \"\"x\": the double quote that opens an item is never closed, aborting\n"},
      {{"-hashfile", "\"x"},
       "Error: -hashfile \"\"x\": the double quote that opens an item is never closed, aborting\n"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.words[0]);
    EXPECT_EQ(-1, run(r.words));
    EXPECT_EQ(r.err, err_);
  }
}

TEST_F(EngineOptions, HashOutput) {
  ASSERT_EQ(0, run({"-hashfile", "MD5|sha256", "-sha1"}));
  EXPECT_TRUE(ctx_.m_hash_md5);
  EXPECT_TRUE(ctx_.m_hash_sha1);
  EXPECT_TRUE(ctx_.m_hash_sha256);
  EXPECT_TRUE(ctx_.m_out_hashfile);
  EXPECT_FALSE(ctx_.m_csv);
  EXPECT_EQ('|', ctx_.m_sep_char);
  EXPECT_EQ(';', ctx_.m_sep_replacement);
  // "-sha1" alone does not change the output choice.
  ASSERT_EQ(0, run({"-sha1"}));
  EXPECT_TRUE(ctx_.m_hash_sha1);
  EXPECT_FALSE(ctx_.m_out_hashfile);
}

TEST_F(EngineOptions, NumbersWindowsAndFileFilters) {
  ASSERT_EQ(0, run({"-mftstart", "100", "-filter_file", "\\a.txt", "-filter_file", "\\b.txt|\\c.txt", "-filter_file",
                    "\\d.txt"}));
  EXPECT_EQ(100u, ctx_.m_mft_start);
  EXPECT_EQ(1u, ctx_.m_mft_range);
  EXPECT_EQ((std::vector<std::wstring>{L"\\b.txt", L"\\c.txt"}), ctx_.m_filter_file.texts());
  EXPECT_EQ((std::vector<std::string>{"prog", "-filter_file", "\\d.txt"}), list_);

  ASSERT_EQ(0, run({"-mftstart", "0x64", "-mftrange", "50", "-filter_start_time", "01/02/2020", "-filter_stop_time",
                    "01/31/2020"}));
  EXPECT_EQ(100u, ctx_.m_mft_start);
  EXPECT_EQ(50u, ctx_.m_mft_range);
  EXPECT_EQ(132223968000000000ull, ctx_.m_filter_start_time);
  EXPECT_EQ(132249887990000000ull, ctx_.m_filter_stop_time);  // 23:59:59 of the date

  // The first instant of 1601 is FILETIME 0, a time like any other.
  ASSERT_EQ(0, run({"-filter_start_time", "01/01/1601"}));
  EXPECT_EQ("", err_);
  EXPECT_EQ(0u, ctx_.m_filter_start_time);
  EXPECT_TRUE(ctx_.has_time_range());
  EXPECT_EQ(1u, ctx_.time_rows_start());
  ASSERT_EQ(0, run({"-filter_stop_time", "01/01/1601 00:00:00"}));
  EXPECT_EQ(0u, ctx_.m_filter_stop_time);
  EXPECT_TRUE(ctx_.has_time_range());
  EXPECT_EQ(0u, ctx_.time_rows_start());  // a stop alone leaves every row of an entry in
  ASSERT_EQ(0, run({}));
  EXPECT_FALSE(ctx_.has_time_range());

  // "-scanstart"/"-scansize" only with a pattern.
  std::wstring text;
  ASSERT_EQ(0, run({"-scansize", "8192"}));
  EXPECT_EQ(4096u, ctx_.m_scan_size);
  EXPECT_EQ((std::vector<std::string>{"prog", "-scansize", "8192"}), list_);
  std::vector<std::wstring> words = {L"-filter_pattern", L"4d 5a", L"-scanstart", L"16",
                                     L"-scansize",       L"8192",  L"-mftfile",   L"m"};
  mft_entries_ctx ctx;
  ASSERT_EQ(0, ctx.parse_options(text, words));
  EXPECT_EQ(L"-scansize \"8192\" ", text);
  EXPECT_EQ(8192u, ctx.m_scan_size);
  EXPECT_EQ(16u, ctx.m_scan_start);
  ASSERT_EQ(1u, ctx.m_filter_entries.size());
  EXPECT_EQ(39, ctx.m_filter_entries[0].m_id);
  EXPECT_EQ((byte_array{0x4d, 0x5a}), ctx.m_filter_entries[0].m_pattern);

  EXPECT_FALSE(ctx_.update_deleted_or_inode_filter());
  ASSERT_EQ(0, run({"-filter_deleted_files"}));
  EXPECT_TRUE(ctx_.update_deleted_or_inode_filter());
}

// A script adds its words in order; comment and empty lines add nothing.
TEST_F(EngineOptions, ScriptWords) {
  write("script.txt", "// -filter_ext bad\n\n-filter_name \"my name\"\n-filter_ext doc -mftstart 7\n");
  ASSERT_EQ(0, run({"-script", dir_ + "/script.txt", "-keep"}));
  EXPECT_TRUE(names_hold(ctx_, L"my name"));
  EXPECT_EQ(std::vector<std::wstring>{L"doc"}, ctx_.m_name_targets.extensions().texts());
  EXPECT_EQ(7u, ctx_.m_mft_start);
  EXPECT_EQ((std::vector<std::string>{"prog", "-keep"}), list_);

  // The most text a script may hold is read; a byte more is refused.
  const std::string words = "-filter_ext doc\n";
  write("big.txt", words + "// " + std::string(SCRIPT_TEXT_MAXIMUM - words.size() - 4, 'a') + "\n");
  ASSERT_EQ(0, run({"-script", dir_ + "/big.txt"}));
  EXPECT_EQ(std::vector<std::wstring>{L"doc"}, ctx_.m_name_targets.extensions().texts());
  write("big.txt", words + "// " + std::string(SCRIPT_TEXT_MAXIMUM - words.size() - 3, 'a') + "\n");
  EXPECT_EQ(-1, run({"-script", dir_ + "/big.txt"}));
  EXPECT_EQ("Error: -script file " + dir_ + "/big.txt: larger than 16 MiB, aborting\n", err_);
  // So are more words than any run takes.
  std::string many;
  for (uint32 i = 0; i < SCRIPT_WORDS_MAXIMUM / 2; ++i) many += "-v x\n";
  write("many.txt", many);
  EXPECT_EQ(0, run({"-script", dir_ + "/many.txt"}));
  write("many.txt", many + "-v\n");
  EXPECT_EQ(-1, run({"-script", dir_ + "/many.txt"}));
  EXPECT_EQ("Error: -script file " + dir_ + "/many.txt: more than 65536 words, aborting\n", err_);
  // A quote never closed names its line.
  write("quote.txt", "-filter_ext doc\n\n-filter_name \"many -hostname h\n");
  EXPECT_EQ(-1, run({"-script", dir_ + "/quote.txt"}));
  EXPECT_EQ(
      "Error: -script file " + dir_ + "/quote.txt:3: the double quote that opens a word is never closed, aborting\n",
      err_);
  // A byte-order mark at the start is no part of the first word.
  write("bom.txt", "\xEF\xBB\xBF-filter_ext doc\r\n");
  ASSERT_EQ(0, run({"-script", dir_ + "/bom.txt"}));
  EXPECT_EQ(std::vector<std::wstring>{L"doc"}, ctx_.m_name_targets.extensions().texts());
  write("bin.txt", std::string("-mftstart\0 7\n", 13));
  EXPECT_EQ(-1, run({"-script", dir_ + "/bin.txt"}));
  EXPECT_EQ("Error: -script file " + dir_ + "/bin.txt: not text, aborting\n", err_);
  EXPECT_EQ(-1, run({"-script", dir_ + "/none.txt"}));
  EXPECT_EQ("Error: -script file " + dir_ + "/none.txt: no such file, aborting\n", err_);
}

// The words are read, and nothing is made by their paths: the folders of an
// output and the copy folder are made beneath held folders when the
// outputs are opened, each asked of the write guard.
TEST_F(EngineOptions, OutputFolder) {
  ASSERT_EQ(0, run({"-outfile", dir_ + "/a/b/out.csv"}));
  struct stat st;
  EXPECT_NE(0, ::stat((dir_ + "/a").c_str(), &st));
  write("file", "x");
  EXPECT_EQ(0, run({"-outfile", dir_ + "/file/sub/out.csv"}));
  EXPECT_EQ("", err_);

  EXPECT_EQ(0, run({"-action_copy_files", dir_ + "/file/copies"}));
  EXPECT_EQ("", err_);
  ASSERT_EQ(0, run({"-csv", "-action_copy_files", dir_ + "/copies"}));
  EXPECT_NE(0, ::stat((dir_ + "/copies").c_str(), &st));
  EXPECT_FALSE(ctx_.m_csv);
  EXPECT_TRUE(ctx_.m_out_csv_per_path);
  EXPECT_EQ(L",", ctx_.m_separator_text);
  EXPECT_EQ(' ', ctx_.m_sep_replacement);
  EXPECT_TRUE(ctx_.m_copy_normal_data);
}

}  // namespace

namespace {

// The walk decides on the descriptor it opened: an exported $MFT that is a
// folder when the walk opens it (whatever the name was when the words were
// checked) is refused, saying so.
TEST(EngineSource, AnExportedMftOpenedAsAFolderIsRefused) {
  const std::string dir = nesk_test::make_temp_dir("mftfolder");
  mft_entries_ctx ctx;
  ctx.m_mft_file = utf8_to_wide(dir);
  EXPECT_FALSE(ctx.open_source());
  EXPECT_EQ(ctx.m_walk_refusal, "-mftfile " + dir + ": a folder, not a file (an exported $MFT is a file)");
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// What the engine keeps of its lists, one line each.
std::vector<std::string> kept_lists(const mft_entries_ctx& ctx) {
  const auto joined = [](const auto& items) {
    std::string text;
    for (const auto& item : items) text += wide_to_utf8(std::wstring(item)) + "|";
    return text;
  };
  std::string inodes;
  for (size_t i = 0; i < ctx.m_filter_inodes.size(); ++i)
    inodes += std::to_string(ctx.m_filter_inodes.number_at(i)) + "|";
  std::string folder_inodes;
  for (const auto& kv : ctx.m_filter_dir_inodes) folder_inodes += std::to_string(kv.first) + "|";
  return {joined(ctx.m_name_targets.names().partial),
          joined(ctx.m_name_targets.names().full),
          joined(ctx.m_name_targets.extensions()),
          joined(ctx.m_filter_file),
          joined(ctx.m_filter_dir),
          joined(ctx.m_filter_dir_recurse),
          inodes,
          folder_inodes};
}

// A list the word check read and handed over is kept as the same list
// given as words is, and is taken once: its words are not looked for.
TEST_F(EngineOptions, AHandedListIsKeptAsItsWordsAre) {
  const struct {
    const char* option;
    const char* value;
  } rows[] = {
      {"-filter_name", "abc,Def,\"g,h\""},  {"-filter_fullname", "a.txt,B.TXT"}, {"-filter_ext", ".txt,doc"},
      {"-filter_file", "\\a\\b.txt,\\c:s"}, {"-filter_dir", "\\a,\\b\\*2"},      {"-filter_dir_recurse", "\\a,\\b"},
      {"-filter_inode", "64,0x41,70:s"},    {"-filter_dir_inode", "5,6"},
  };
  for (const auto& w : rows) {
    SCOPED_TRACE(w.option);
    ASSERT_EQ(0, run({w.option, w.value}));
    const std::vector<std::string> given = kept_lists(ctx_);
    EXPECT_NE(given, kept_lists(mft_entries_ctx()));

    std::vector<handed_value> handed(1);
    handed[0].option = w.option;
    std::string why;
    ASSERT_TRUE(read_word_value(*walker_word_rule_of(w.option), w.value, handed[0].value, why)) << why;
    list_ = {"prog", "-mftfile", dir_ + "/mft"};
    nesk_test::console_capture capture;
    ASSERT_EQ(0, run_from_command_line(ctx_, list_, "", "", "", false, &handed));
    EXPECT_EQ(kept_lists(ctx_), given);
    EXPECT_TRUE(ctx_.m_handed_values.empty());
  }
}

}  // namespace
