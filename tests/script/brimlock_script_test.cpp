// The walker script: golden scripts with the clock fixed, each source block,
// output format and scan mode, the run folder, refused values, and the
// round trip through the engine's "-script" handling.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "disk/write_guard.h"
#include "script/brimlock_script.h"
#include "script/brimlock_tab.h"
#include "script/run_folder.h"
#include "tests/support/console_capture.h"
#include "tests/support/test_support.h"
#include "time/jx_clock.h"
#include "util/engine_options.h"
#include "util/text_split.h"
#include "walk/engine_options.h"
#include "walk/mft_entries_ctx.h"
#include "walk/walker_word_table.h"

namespace {

// 2024-03-05 14:07:09.042 UTC.
const long64 STAMP_SECONDS = 1709647629;
const char* const STAMP = "2024_03_05_1407_09_042";

bool stamp_clock(long64& seconds, long64& microseconds) {
  seconds = STAMP_SECONDS;
  microseconds = 42000;
  return true;
}

struct fixed_clock {
  jx::clock_source previous;
  fixed_clock() : previous(jx::set_clock_source(&stamp_clock)) {}
  ~fixed_clock() { jx::set_clock_source(previous); }
};

struct written {
  bool ok = false;
  std::string text, run_folder, results_file, refused;
};

written compose(const brimlock_tab& tab, brimlock_script_input& in, bool commented = true) {
  fixed_clock clock;
  written w;
  std::ostringstream out;
  w.ok = compose_brimlock_script(tab, in, out, w.run_folder, w.results_file, commented, w.refused);
  w.text = out.str();
  return w;
}

std::string golden_path(const std::string& name) {
  return std::string(NESK_SOURCE_DIR) + "/tests/script/golden/" + name + ".txt";
}

// Compares with the golden file; NESK_UPDATE_GOLDEN=1 rewrites it instead.
void expect_golden(const std::string& name, const std::string& text) {
  if (const char* update = std::getenv("NESK_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::ofstream(golden_path(name), std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(text, nesk_test::file_contents(golden_path(name))) << name;
}

// The mbr.img run of the golden scripts: the second partition's volume,
// targets of every origin and copies with the Bodyfile output.
void mbr_state(brimlock_tab& tab, brimlock_script_input& in) {
  in.m_source_type = 3;
  in.m_source_text = "/evidence/mbr.img";
  in.m_source_name = "mbr.img";
  in.m_volume_offset = 0x100000;
  in.m_host_name = "lab-host";
  in.m_output_format = 71;
  ASSERT_TRUE(tab.add_typed_target(".log", 0));
  tab.add_tree_target(L"Users/alice/Documents/hello.txt", false, 165);
  tab.add_tree_target(L"Users/bob", true, 167);
  tab.set_file_category(131, true);
  tab.set_signature_category(149, true);
  tab.set_option(159, true);
}

// Every block past the source: inodes, names, times, Hashfile, all options.
void options_state(brimlock_tab& tab, brimlock_script_input& in) {
  in.m_output_format = 72;
  in.m_hex_display = false;
  in.m_date_format = "mm/dd/yyyy";
  in.m_time_format = "hh:mm:ss";
  in.m_scan_mode = 152;
  ASSERT_TRUE(tab.add_typed_target("68", 3));
  ASSERT_TRUE(tab.add_typed_target("69:Zone.Identifier", 3));
  ASSERT_TRUE(tab.add_typed_target("0x24", 5));
  ASSERT_TRUE(tab.add_typed_target("thumb", 1));
  ASSERT_TRUE(tab.add_typed_target("\\Windows", 4));
  tab.set_file_category(133, true);  // index.dat, a full name
  tab.m_start_time = "06/01/2021 07:00:00";
  tab.m_stop_time = "12/31/2021 23:00:00";
  tab.set_option(156, true);
  tab.set_option(157, true);
  tab.set_option(158, true);
  tab.set_option(160, true);
  tab.set_option(161, true);
  tab.set_option(162, true);
}

TEST(BrimlockScript, GoldenScripts) {
  struct golden {
    const char* name;
    std::function<void(brimlock_tab&, brimlock_script_input&)> setup;
    bool commented;
  };
  const golden cases[] = {
      {"defaults", [](brimlock_tab&, brimlock_script_input&) {}, true},
      {"mbr_image", mbr_state, true},
      {"mbr_image_compact", mbr_state, false},
      {"options", options_state, true},
      {"options_compact", options_state, false},
  };
  for (const golden& g : cases) {
    SCOPED_TRACE(g.name);
    brimlock_tab tab;
    brimlock_script_input in;
    g.setup(tab, in);
    const written w = compose(tab, in, g.commented);
    ASSERT_TRUE(w.ok) << w.refused;
    expect_golden(g.name, w.text);
    if (!g.commented) {
      EXPECT_EQ(w.text.find('\n'), std::string::npos);
    }
  }
}

TEST(BrimlockScript, RunFolderAndResultsFile) {
  brimlock_tab tab;
  brimlock_script_input in;
  written w = compose(tab, in);
  EXPECT_EQ(w.run_folder, std::string("./NESK_Results/") + STAMP + "_brimlock");
  EXPECT_EQ(w.results_file, w.run_folder + "/brimlock_results.txt");

  mbr_state(tab, in);
  w = compose(tab, in);
  EXPECT_EQ(w.run_folder, std::string("./NESK_Results/mbr.img/") + STAMP + "_brimlock");
  EXPECT_EQ(w.results_file, w.run_folder + "/brimlock_results.txt");  // copies: ".txt" with any format

  // The source name is cleaned in place, once and for all.
  in.m_source_name = "a, b:c/d\\e";
  w = compose(tab, in);
  EXPECT_EQ(in.m_source_name, "a_b_c_d_e");
  EXPECT_EQ(w.run_folder, std::string("./NESK_Results/a_b_c_d_e/") + STAMP + "_brimlock");

  // One trailing "/" of the results folder is dropped; empty is ".". A
  // "\" is a byte of the folder's name, kept as it is.
  const struct {
    const char* folder;
    const char* run_folder;
  } folders[] = {
      {"out", "out/x/"},          {"out/", "out/x/"},    {"out\\", "out\\/x/"},
      {"out//", "out//x/"},       {"", "./x/"},          {"/", "/x/"},
      {"a\\b", "a\\b/x/"},        {" out ", " out /x/"}, {"../out", "../out/x/"},
      {"res\xe9/", "res\xe9/x/"},
  };
  for (const auto& f : folders) {
    SCOPED_TRACE(f.folder);
    EXPECT_EQ(brimlock_run_folder(f.folder, "x", 0), std::string(f.run_folder) + "0000_00_00_0000_00_000_brimlock");
  }
}

TEST(BrimlockScript, OutputFormats) {
  struct format {
    int32 id;
    bool copy;
    const char* option;  // null: no block
    const char* results;
  };
  const format cases[] = {
      {68, false, nullptr, "brimlock_results.txt"},
      {69, false, "-csv -no_whitespace ", "brimlock_results.csv"},
      {70, false, "-csvl2t -no_whitespace ", "brimlock_results.csv"},
      {71, false, "-bodyfile -no_whitespace ", "brimlock_results.txt"},
      {72, false, "-hashfile \"md5 | sha1\" -no_whitespace ", "brimlock_hash_results.txt"},
      {73, false, "-csvperpath -no_whitespace ", "brimlock_results.csv"},
      {68, true, "-csvperpath ", "brimlock_results.txt"},
      {70, true, "-csvperpath ", "brimlock_results.txt"},
      {72, true, "-csvperpath ", "brimlock_hash_results.txt"},
  };
  for (const format& f : cases) {
    SCOPED_TRACE(std::to_string(f.id) + (f.copy ? " copy" : ""));
    brimlock_tab tab;
    brimlock_script_input in;
    in.m_output_format = f.id;
    if (f.copy) tab.set_option(159, true);
    const written w = compose(tab, in);
    ASSERT_TRUE(w.ok);
    const std::string block = "\n// output format type\n//\n";
    if (f.option) {
      EXPECT_NE(w.text.find(block + f.option + "\n"), std::string::npos) << w.text;
    } else {
      EXPECT_EQ(w.text.find(block), std::string::npos) << w.text;
    }
    EXPECT_EQ(w.results_file, w.run_folder + "/" + f.results);
  }
}

TEST(BrimlockScript, SourceBlocks) {
  std::string tail;
  {
    brimlock_tab tab;
    brimlock_script_input in;
    tail = compose(tab, in).text.substr(std::string("// Options to use as a script file for brimlock\n//\n").size());
  }
  const std::string host =
      "// hostname that processed the data (or generated the script file)\n//\n-hostname \"script from lab\" \n";
  struct source {
    int type;
    std::string text, mft_file;
    std::vector<std::wstring> vmdk;
    ulong64 offset;
    std::string block;
    bool cut = false;  // the source ends before its volume does
  };
  const source cases[] = {
      {1, "/dev/sdb1", "", {}, 0, "-partition /dev/sdb1 \n\n"},
      {2, "drive 3", "", {}, 0x7e00, "-drivenum 3 -offset 0x7e00 \n\n"},
      {3, "/cases/disk 1.img", "", {}, 0, "-image \"/cases/disk 1.img\" -offset 0x0 \n\n"},
      {3, "/cases/cut.img", "", {}, 0, "-image \"/cases/cut.img\" -offset 0x0 -ignore_image_size \n\n", true},
      {2, "drive 3", "", {}, 0x7e00, "-drivenum 3 -offset 0x7e00 -ignore_image_size \n\n", true},
      {5, "vmdk chain", "", {L"/vm/base.vmdk"}, 0, "-vmdk \"/vm/base.vmdk\" \n-ignore_image_size \n\n\n", true},
      {4, "/cases/$MFT", "/cases/$MFT", {}, 0, "-mftfile \"/cases/$MFT\" \n\n"},
      {4, "/cases/$MFT", "", {}, 0, "\n\n"},
      {5,
       "vmdk chain",
       "",
       {L"/vm/base.vmdk", L"/vm/snap-000001.vmdk"},
       0xfc00,
       "-vmdk \"/vm/base.vmdk\" \n-vmdk \"/vm/snap-000001.vmdk\" \n-offset \"0xfc00\" \n\n\n"},
      {5, "vmdk chain", "", {L"/vm/base.vmdk"}, 0, "-vmdk \"/vm/base.vmdk\" \n\n\n"},
      {6,
       "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy1",
       "",
       {},
       0,
       "-vss \\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy1 \n\n"},
      {9, "what", "", {}, 0, "// unknown option\n\n\n"},
  };
  for (const source& s : cases) {
    SCOPED_TRACE(s.type);
    brimlock_tab tab;
    brimlock_script_input in;
    in.m_source_type = s.type;
    in.m_source_text = s.text;
    in.m_mft_file = s.mft_file;
    in.m_vmdk_files = s.vmdk;
    in.m_volume_offset = s.offset;
    in.m_source_cut = s.cut;
    in.m_drive_number = 3;
    in.m_host_name = "lab";
    const written w = compose(tab, in);
    ASSERT_TRUE(w.ok) << w.refused;
    EXPECT_EQ(w.text,
              "// Options to use as a script file for brimlock\n//\n\n// source data to analyze/extract data\n//\n" +
                  s.block + host + tail);
  }
}

TEST(BrimlockScript, ScanModes) {
  const struct {
    uint32 mode;
    const char* end;
  } cases[] = {
      {150, "-use_orig_ext \n\n// using default option of scanning all FileRecords in the $MFT\n//\n"},
      {151, "// using scanning all FileRecords in the $MFT & unalloc space\n//\n-filter_all_clusters \n\n"},
      {152, "// using option of scanning FileRecords marked for deletion in $MFT\n//\n-filter_deleted_files \n\n"},
      {153,
       "// using option of scanning FileRecords present in unallocated clusters\n//\n-filter_unalloc_clusters \n\n"},
      {154,
       "// using option of scanning FileRecords present in both the $MFT and unallocated clusters\n//\n"
       "-filter_deleted_files_all \n\n"},
      {155, "-use_orig_ext \n\n// using default option of scanning all FileRecords in the $MFT\n//\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    brimlock_tab tab;
    brimlock_script_input in;
    in.m_scan_mode = c.mode;
    const std::string text = compose(tab, in).text;
    const std::string end = c.end;
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
  }
}

// Rows of two kinds that share their text are two targets of the script;
// a row no walker option carries is refused, never left out.
TEST(BrimlockScript, EveryRowIsItsOwnTarget) {
  brimlock_tab tab;
  brimlock_script_input in;
  ASSERT_TRUE(tab.add_typed_target("pf", 1));  // partial name pf
  tab.set_file_category(131, true);            // extension pf
  ASSERT_TRUE(tab.add_typed_target("pf", 4));  // folder pf
  ASSERT_TRUE(tab.add_typed_target("pf", 2));  // path pf
  const written w = compose(tab, in, false);
  ASSERT_TRUE(w.ok) << w.refused;
  for (const char* words :
       {"-filter_ext \"pf\" ", "-filter_name \"pf\" ", "-filter_dir \"pf\" ", "-filter_file \"pf\" "})
    EXPECT_NE(w.text.find(words), std::string::npos) << words << w.text;
  // No box stands for the ":indx" stream target any more, and no command
  // adds it.
  tab.set_file_category(140, true);
  EXPECT_EQ(compose(tab, in, false).text, w.text);
  tab.m_dir_targets.emplace(L":indx", target_item(L":indx", int32(TARGET_STREAM)));
  const written stream = compose(tab, in, false);
  EXPECT_FALSE(stream.ok);
  EXPECT_EQ(stream.refused, "the search target [:indx] has no option of the walker");
}

void put_row(target_map& map, const std::string& text, uint32 kind) {
  const std::wstring key = utf8_to_wide(text);
  map.emplace(key, target_item(key, int32(kind | TARGET_FROM_TREE)));
}

// Every character that cannot be carried, through every value the script
// carries: refused, nothing written, the message names the value. A time
// the characters leave whole but the walker does not read as a time is
// refused by the walker's own check.
TEST(BrimlockScript, RefusedValues) {
  struct carrier {
    const char* what;  // the name the message gives
    char form;         // 'b' written without quotes, 'q' quoted, 'l' the VMDK list, 't' an item of a target list
    bool blanks_dropped;
    std::function<void(brimlock_tab&, brimlock_script_input&, const std::string&)> put;
  };
  const carrier carriers[] = {
      {"the source path", 'q', false,
       [](brimlock_tab&, brimlock_script_input& in, const std::string& v) {
         in.m_source_type = 3;
         in.m_source_text = "/cases/" + v + ".img";
       }},
      {"the mounted volume", 'b', false,
       [](brimlock_tab&, brimlock_script_input& in, const std::string& v) {
         in.m_source_type = 1;
         in.m_source_text = "/dev/" + v;
       }},
      {"the shadow copy", 'b', false,
       [](brimlock_tab&, brimlock_script_input& in, const std::string& v) {
         in.m_source_type = 6;
         in.m_source_text = "copy" + v;
       }},
      {"the exported $MFT file", 'q', false,
       [](brimlock_tab&, brimlock_script_input& in, const std::string& v) {
         in.m_source_type = 4;
         in.m_source_text = in.m_mft_file = "/cases/" + v + "mft";
       }},
      {"the VMDK file", 'l', false,
       [](brimlock_tab&, brimlock_script_input& in, const std::string& v) {
         in.m_source_type = 5;
         in.m_source_text = "vmdk";
         in.m_vmdk_files = {L"/vm/ok.vmdk", utf8_to_wide("/vm/" + v + ".vmdk")};
       }},
      {"the host name", 'q', false,
       [](brimlock_tab&, brimlock_script_input& in, const std::string& v) {
         in.m_source_type = 3;
         in.m_source_text = "/cases/x.img";
         in.m_host_name = "lab" + v + "host";
       }},
      {"the results folder", 'q', false,
       [](brimlock_tab& tab, brimlock_script_input&, const std::string& v) {
         tab.m_results_folder = ("out" + v + "put").c_str();
       }},
      {"the results folder", 'q', true,  // through the source name, which loses its blanks
       [](brimlock_tab&, brimlock_script_input& in, const std::string& v) { in.m_source_name = "x" + v + "y.img"; }},
      {"the start time", 'q', false,
       [](brimlock_tab& tab, brimlock_script_input&, const std::string& v) {
         tab.m_start_time = ("01/01/2020" + v + "00:00:00").c_str();
       }},
      {"the stop time", 'q', false,
       [](brimlock_tab& tab, brimlock_script_input&, const std::string& v) {
         tab.m_stop_time = ("01/01/2030" + v + "00:00:00").c_str();
       }},
      {"the date format", 'b', false,
       [](brimlock_tab&, brimlock_script_input& in, const std::string& v) { in.m_date_format = "yyyy" + v + "mm-dd"; }},
      {"the time format", 'b', false,
       [](brimlock_tab&, brimlock_script_input& in, const std::string& v) { in.m_time_format = "hh:mm" + v + ":ss"; }},
      // The rows go straight into the maps: the tab refuses such a row when
      // it is added, and the script refuses it all the same.
      {"the search target", 't', false,
       [](brimlock_tab& tab, brimlock_script_input&, const std::string& v) {
         put_row(tab.m_partial_targets, "ab" + v + "cd", TARGET_PARTIAL_NAME);
       }},
      {"the search target", 't', false,
       [](brimlock_tab& tab, brimlock_script_input&, const std::string& v) {
         put_row(tab.m_path_targets, "x" + v + "y.txt", TARGET_PATH);
       }},
      {"the search target", 't', false,
       [](brimlock_tab& tab, brimlock_script_input&, const std::string& v) {
         put_row(tab.m_dir_targets, "Users/a" + v + "b", TARGET_DIRECTORY);
       }},
      {"the stream of an inode target", 't', false,
       [](brimlock_tab& tab, brimlock_script_input&, const std::string& v) {
         const std::wstring text = utf8_to_wide("70:ads" + v + "x");
         tab.m_inode_targets.emplace(text, target_item(70, text, int32(TARGET_INODE | TARGET_FROM_TREE)));
       }},
  };
  // What the walker's reader of script words cannot give back: a line
  // break or a zero byte anywhere, a double quote before a blank (or a tab,
  // ...) in a quoted value; any blank in an unquoted one. A "-vmdk" value is
  // cut at a list separator.
  struct character {
    std::string text;
    bool quoted, bare, list, target;  // refused in a quoted value, an unquoted one, the VMDK list, a target's item
  };
  const character characters[] = {
      {"\"", false, false, false, false},
      {"\r", true, true, true, true},
      {"\n", true, true, true, true},
      {std::string(1, '\0'), true, true, true, true},
      {"|", false, false, true, false},
      {"\t", false, true, false, false},
      {"\v", false, true, false, false},
      {"\x01", false, false, false, false},
      {"  ", false, true, false, false},
      {" ", false, true, false, false},
      {",", false, false, true, false},
      {";", false, false, true, false},
      {"$", false, false, false, false},
      {"`", false, false, false, false},
      {"'", false, false, false, false},
      {"$(id)", false, false, false, false},
      // A blank after a double quote would end a script's value there.
      {"\" ", true, true, true, true},
      {"\"\t", true, true, true, true},
      {"\"\f", true, true, true, true},
  };
  // The row of a text (one without blanks for a value that loses them).
  const auto row_of = [&characters](const std::string& text) -> const character* {
    for (const character& ch : characters)
      if (ch.text == text) return &ch;
    return nullptr;
  };
  for (const carrier& c : carriers) {
    for (const character& ch : characters) {
      SCOPED_TRACE(std::string(c.what) + " with [" + ch.text + "]");
      const bool time = std::string(c.what) == "the start time" || std::string(c.what) == "the stop time";
      // The tab's text fields hold no zero byte.
      const bool text_field = time || (std::string(c.what) == "the results folder" && !c.blanks_dropped);
      if (text_field && ch.text.find('\0') != std::string::npos) continue;
      brimlock_tab tab;
      brimlock_script_input in;
      c.put(tab, in, ch.text);
      std::string kept = ch.text;
      if (c.blanks_dropped) kept.erase(std::remove(kept.begin(), kept.end(), ' '), kept.end());
      const character* as = row_of(kept);
      const bool refused = as && (c.form == 'b'   ? as->bare
                                  : c.form == 'l' ? as->list
                                  : c.form == 't' ? as->target
                                                  : as->quoted);
      const written w = compose(tab, in);
      // A date or time pattern of a length the walker does not read is
      // refused with the walker's reason.
      std::string why;
      const bool date_pattern = std::string(c.what) == "the date format";
      const bool pattern = date_pattern || std::string(c.what) == "the time format";
      const bool pattern_reads =
          date_pattern ? read_date_format(in.m_date_format, why) : read_time_format(in.m_time_format, why);
      // A time the characters leave whole, as the walker reads it.
      word_value time_value;
      const bool time_reads = !time || read_word_value(*walker_word_rule_of("-filter_start_time"),
                                                       std::string(c.what) == "the start time" ? tab.m_start_time.text()
                                                                                               : tab.m_stop_time.text(),
                                                       time_value, why);
      if (pattern && !refused && !pattern_reads) {
        EXPECT_FALSE(w.ok);
        const std::string head =
            "brimlock32 would refuse the script:\n" + std::string(date_pattern ? "-dateformat" : "-timeformat");
        EXPECT_EQ(w.refused.compare(0, head.size(), head), 0) << w.refused;
      } else if (time && !refused && !time_reads) {
        EXPECT_FALSE(w.ok);
        EXPECT_EQ(w.text, "");
        const std::string head = "brimlock32 would refuse the script:\n-filter_st";
        EXPECT_EQ(w.refused.compare(0, head.size(), head), 0) << w.refused;
        EXPECT_NE(w.refused.find("not a date"), std::string::npos) << w.refused;
      } else if (refused) {
        EXPECT_FALSE(w.ok);
        EXPECT_EQ(w.text, "");
        EXPECT_EQ(w.run_folder, "");
        EXPECT_EQ(w.refused.compare(0, strlen(c.what), c.what), 0) << w.refused;
      } else {
        EXPECT_TRUE(w.ok) << w.refused;
        EXPECT_EQ(w.refused, "");
      }
    }
  }
  // A target list's item that begins with a blank cannot be carried (its
  // quote would be followed by one); one that ends with a blank is quoted,
  // as the walker trims unquoted items. A single value keeps its blanks.
  for (const char* name : {" lead", "trail "}) {
    brimlock_tab tab;
    brimlock_script_input in;
    EXPECT_EQ(tab.add_typed_target(name, 1), name[0] != ' ') << name;
    put_row(tab.m_partial_targets, name, TARGET_PARTIAL_NAME);
    const written w = compose(tab, in);
    EXPECT_EQ(w.ok, name[0] != ' ') << name;
    if (w.ok) {
      EXPECT_NE(w.text.find("-filter_name \"\"trail \"\" "), std::string::npos) << w.text;
    }
  }
  brimlock_tab tab;
  brimlock_script_input in;
  in.m_source_type = 3;
  in.m_source_text = " /cases/x.img ";
  const written w = compose(tab, in);
  EXPECT_TRUE(w.ok) << w.refused;
  EXPECT_NE(w.text.find("-hostname \"script from \" "), std::string::npos);
}

// What the engine reads back from a written script.
class ScriptRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = nesk_test::make_temp_dir("roundtrip");
    tab_.m_results_folder = (dir_ + "/results").c_str();
    in_.m_source_type = 4;
    in_.m_source_text = in_.m_mft_file = dir_ + "/My $MFT";
    in_.m_host_name = "lab host";
    in_.m_source_name = "My $MFT";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes the script and reads it back; the words no parser took.
  std::vector<std::string> read_back(bool commented = true) {
    w_ = compose(tab_, in_, commented);
    EXPECT_TRUE(w_.ok) << w_.refused;
    const std::string path = dir_ + "/script.txt";
    std::ofstream(path, std::ios::binary) << w_.text;
    std::vector<std::string> list = {"brimlock32", "-script", path};
    if (!commented) {
      // The compact form is one line of options: split as the walker splits
      // a line of its script (a file of one unended line reads as empty).
      list.resize(1);
      split_command_words(w_.text.c_str(), 0, list, true);
    }
    nesk_test::console_capture capture;
    result_ = run_from_command_line(ctx_, list, "", "", "");
    err_ = capture.take_err();
    return std::vector<std::string>(list.begin() + 1, list.end());
  }

  std::string dir_;
  brimlock_tab tab_;
  brimlock_script_input in_;
  written w_;
  mft_entries_ctx ctx_;
  int result_ = 99;
  std::string err_;
};

std::vector<std::string> utf8_list(const std::vector<std::wstring>& list) {
  std::vector<std::string> out;
  for (const std::wstring& w : list) out.push_back(wide_to_utf8(w));
  return out;
}

std::string inode_list(const inode_targets& targets) {
  std::string out;
  for (size_t i = 0; i < targets.size(); ++i) {
    const ulong64 n = targets.number_at(i);
    out += std::to_string(n);
    if (const target_item* streams = targets.streams(n))
      for (const std::wstring& s : streams->m_names) out += ":" + wide_to_utf8(s);
    out += ";";
  }
  return out;
}

std::string inode_list(const std::map<ulong64, target_item>& map) {
  std::string out;
  for (const auto& e : map) {
    out += std::to_string(e.first);
    for (const std::wstring& s : e.second.m_names) out += ":" + wide_to_utf8(s);
    out += ";";
  }
  return out;
}

TEST_F(ScriptRoundTrip, EveryBlockReadsBackAsWritten) {
  mbr_state(tab_, in_);
  options_state(tab_, in_);  // the options on top of the targets and copies
  in_.m_source_type = 4;
  in_.m_volume_offset = 0;
  in_.m_source_text = in_.m_mft_file = dir_ + "/My $MFT";
  in_.m_output_format = 72;
  in_.m_scan_mode = 152;
  for (bool commented : {true, false}) {
    SCOPED_TRACE(commented ? "commented" : "compact");
    const std::vector<std::string> rest = read_back(commented);
    ASSERT_EQ(result_, 0) << err_ << w_.text;
    // "-action_hash" is the walker program's own option.
    EXPECT_EQ(rest, (std::vector<std::string>{"-action_hash", "MD5"}));
    EXPECT_EQ(wide_to_utf8(ctx_.m_mft_file), dir_ + "/My $MFT");
    EXPECT_EQ(ctx_.m_hostname, "script from lab-host");
    // Copies choose the per-path CSV whatever the format.
    EXPECT_TRUE(ctx_.m_out_csv_per_path);
    EXPECT_FALSE(ctx_.m_out_hashfile);
    EXPECT_EQ(utf8_list(ctx_.m_name_targets.extensions().texts()), (std::vector<std::string>{"log", "pf"}));
    EXPECT_EQ(utf8_list(ctx_.m_name_targets.names().partial.texts()), std::vector<std::string>{"thumb"});
    EXPECT_EQ(utf8_list(ctx_.m_name_targets.names().full.texts()), std::vector<std::string>{"index.dat"});
    EXPECT_EQ(utf8_list(ctx_.m_filter_file.texts()), std::vector<std::string>{"Users/alice/Documents/hello.txt"});
    EXPECT_EQ(utf8_list(ctx_.m_filter_dir), (std::vector<std::string>{"Users/bob\\*1", "\\Windows"}));
    EXPECT_EQ(inode_list(ctx_.m_filter_inodes), "68;69:zone.identifier;");
    EXPECT_EQ(inode_list(ctx_.m_filter_dir_inodes), "36;");
    EXPECT_EQ(ctx_.m_filter_entries.size(), 5u);  // evt, hive, lnk, mz, sqlite
    EXPECT_TRUE(ctx_.m_signature_filter);
    // 2021-06-01 07:00:00 and 2021-12-31 23:00:00 UTC.
    EXPECT_EQ(ctx_.m_filter_start_time, (1622530800ull + 11644473600ull) * 10000000ull);
    EXPECT_EQ(ctx_.m_filter_stop_time, (1640991600ull + 11644473600ull) * 10000000ull);
    EXPECT_EQ(ctx_.m_date_format, "mm/dd/yyyy");
    EXPECT_EQ(ctx_.m_time_format, "hh:mm:ss");
    EXPECT_EQ(ctx_.m_out_file, w_.results_file);
    EXPECT_FALSE(ctx_.m_hex_numbers);
    EXPECT_TRUE(ctx_.m_filerecord_offset);
    EXPECT_EQ(wide_to_utf8(ctx_.m_copy_folder), w_.run_folder);
    EXPECT_TRUE(ctx_.m_copy_files);
    EXPECT_TRUE(ctx_.m_copy_raw);
    EXPECT_FALSE(ctx_.m_skip_sparse);  // sparse clusters are copied
    EXPECT_TRUE(ctx_.m_include_cluster_info);
    EXPECT_FALSE(ctx_.m_use_orig_ext);  // ".bin" appended
    EXPECT_TRUE(ctx_.m_filter_deleted);
  }
}

TEST_F(ScriptRoundTrip, DefaultsReadBack) {
  const std::vector<std::string> rest = read_back();
  ASSERT_EQ(result_, 0) << err_;
  EXPECT_TRUE(rest.empty());
  EXPECT_EQ(ctx_.m_filter_start_time, 0u);
  EXPECT_EQ(ctx_.m_filter_stop_time, (4102444800ull + 11644473600ull) * 10000000ull);  // 2100-01-01 00:00:00
  EXPECT_EQ(ctx_.m_date_format, "yyyy-mm-dd");
  EXPECT_EQ(ctx_.m_time_format, "hh:mm:ss.xxx");
  EXPECT_TRUE(ctx_.m_hex_numbers);
  EXPECT_TRUE(ctx_.m_use_orig_ext);
  EXPECT_FALSE(ctx_.m_copy_files);
  EXPECT_TRUE(ctx_.m_skip_sparse == false && ctx_.m_filter_deleted == false);
  EXPECT_EQ(ctx_.m_out_file, w_.results_file);
}

TEST_F(ScriptRoundTrip, FormatsAndScanModesReadBack) {
  const struct {
    int32 format;
    uint32 mode;
    std::function<bool(const mft_entries_ctx&)> holds;
  } cases[] = {
      {69, 150, [](const mft_entries_ctx& c) { return c.m_csv && c.m_no_whitespace && !c.m_filter_deleted; }},
      {70, 152, [](const mft_entries_ctx& c) { return c.m_csvl2t && c.m_filter_deleted; }},
      {71, 150, [](const mft_entries_ctx& c) { return c.m_bodyfile && !c.m_filter_deleted; }},
      {72, 152,
       [](const mft_entries_ctx& c) {
         return c.m_out_hashfile && c.m_hash_md5 && c.m_hash_sha1 && !c.m_hash_sha256 && c.m_filter_deleted;
       }},
      {73, 150, [](const mft_entries_ctx& c) { return c.m_out_csv_per_path && !c.m_filter_deleted; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    in_.m_output_format = c.format;
    in_.m_scan_mode = c.mode;
    // The walker program itself drops "-hashfile" and its value.
    const std::vector<std::string> rest = read_back();
    const std::vector<std::string> left =
        c.format == 72 ? std::vector<std::string>{"-hashfile", "md5 | sha1"} : std::vector<std::string>{};
    EXPECT_EQ(rest, left);
    ASSERT_EQ(result_, 0) << err_;
    EXPECT_TRUE(c.holds(ctx_));
    EXPECT_EQ(ctx_.m_out_file, w_.results_file);
  }
  // The modes that search free clusters need a volume: beside an exported
  // $MFT the walker refuses them, so no script holds them.
  const struct {
    uint32 mode;
    const char* word;
  } volume_modes[] = {
      {151, "-filter_all_clusters"}, {153, "-filter_unalloc_clusters"}, {154, "-filter_deleted_files_all"}};
  for (const auto& m : volume_modes) {
    SCOPED_TRACE(m.mode);
    in_.m_output_format = 69;
    in_.m_scan_mode = m.mode;
    const written w = compose(tab_, in_);
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.refused,
              "brimlock32 would refuse the script:\n" + std::string(m.word) + ": not with -mftfile; give one");
  }
}

// The run folder's path is bytes the kernel resolves: a "\\" is a byte of a
// name, blanks are kept, a ".." after a link is the link's parent.
TEST(BrimlockRunFolder, ItsPathIsTheBytesGiven) {
  const std::string dir = nesk_test::make_temp_dir("runbytes");
  std::filesystem::create_directories(dir + "/deep/inner");
  std::filesystem::create_directories(dir + "/sub");
  ASSERT_EQ(symlink((dir + "/deep/inner").c_str(), (dir + "/sub/link").c_str()), 0);
  const struct {
    const char* given;
    const char* made;
  } cases[] = {
      {"a\\b/run", "a\\b/run"},     {"c\\", "c\\"},   {"sub/link/../r", "deep/r"},
      {" sp / run ", " sp / run "}, {"x//y/", "x/y"}, {"n\xe9\xff/run", "n\xe9\xff/run"},
  };
  const write_guard guard;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    std::string why;
    held_run_folder made;
    EXPECT_TRUE(made.make(guard, dir + "/" + c.given, why)) << why;
    struct stat st;
    ASSERT_EQ(stat((dir + "/" + c.made).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0755u);
  }
  for (const char* never : {"/a", "/c", "/sub/r", "/sp", "/n"})
    EXPECT_FALSE(std::filesystem::exists(dir + never)) << never;
  std::filesystem::remove_all(dir);
}

TEST(BrimlockRunFolder, MadeFreshWithItsParents) {
  const std::string dir = nesk_test::make_temp_dir("runfolder");
  const std::string run = dir + "/results/disk.img/stamp_brimlock";
  const write_guard guard;
  std::string why;
  held_run_folder made;
  EXPECT_TRUE(made.make(guard, run, why)) << why;
  struct stat st;
  ASSERT_EQ(stat(run.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // A folder that is there already is never reused.
  held_run_folder again;
  EXPECT_FALSE(again.make(guard, run, why));
  EXPECT_EQ(why, run + " exists, and a run never writes into a folder that was there");
  EXPECT_FALSE(again.refused());
  EXPECT_FALSE(again.make(guard, "", why));
  // A file in the way of a parent.
  std::ofstream(dir + "/file") << "x";
  EXPECT_FALSE(again.make(guard, dir + "/file/run", why));
  EXPECT_EQ(why, dir + "/file cannot be opened: Not a directory");

  // The script file is made new: never an existing file, never through a link.
  const std::string script = run + "/script.txt";
  int fd = -1;
  ASSERT_TRUE(made.create_file(guard, "script.txt", O_WRONLY, fd, why)) << why;
  EXPECT_TRUE(write_all(fd, "text"));
  close(fd);
  ASSERT_EQ(stat(script.c_str(), &st), 0);
  EXPECT_EQ(
      st.st_mode & 0777, 0644u & ~[] {
        mode_t m = umask(0);
        umask(m);
        return m;
      }());
  EXPECT_FALSE(made.create_file(guard, "script.txt", O_WRONLY, fd, why));
  EXPECT_EQ(why, script + " exists, and an existing file is never replaced");
  EXPECT_EQ(nesk_test::file_contents(script), "text");
  ASSERT_EQ(symlink((dir + "/target").c_str(), (run + "/link.txt").c_str()), 0);
  EXPECT_FALSE(made.create_file(guard, "link.txt", O_WRONLY, fd, why));
  EXPECT_FALSE(std::filesystem::exists(dir + "/target"));
  std::filesystem::remove_all(dir);
}

// A run folder the write guard refuses: its folders would be made in a
// folder open as an input of the run (itself, or reached by a link). The
// guard's reason is given and nothing is made there; take_back removes
// what a run folder made.
TEST(BrimlockRunFolder, GuardRefusalsLeaveNothingMade) {
  const std::string dir = nesk_test::make_temp_dir("runguard");
  const std::string evidence = dir + "/evidence";
  std::filesystem::create_directories(evidence);
  const int evidence_fd = ::open(evidence.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(evidence_fd, 0);
  write_guard guard;
  guard.add_opened_input("source", evidence, evidence_fd);
  ASSERT_EQ(symlink(evidence.c_str(), (dir + "/to_evidence").c_str()), 0);
  const std::string refused = " is the input source " + evidence + " of this run, refused";
  const struct {
    const char* what;
    std::string run;
    std::string why;
  } cases[] = {
      {"the run folder made in the input", evidence + "/run", evidence + refused},
      {"its parents made in the input", evidence + "/a/b/run", evidence + refused},
      {"the input reached by a link", dir + "/to_evidence/run", dir + "/to_evidence" + refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    held_run_folder made;
    std::string why;
    EXPECT_FALSE(made.make(guard, c.run, why));
    EXPECT_TRUE(made.refused());
    EXPECT_EQ(why, c.why);
    EXPECT_TRUE(std::filesystem::is_empty(evidence));
  }
  held_run_folder made;
  std::string why;
  ASSERT_TRUE(made.make(guard, dir + "/results/run", why)) << why;
  int fd = -1;
  ASSERT_TRUE(made.create_file(guard, "script.txt", O_WRONLY, fd, why)) << why;
  ::close(fd);
  made.take_back();
  EXPECT_FALSE(std::filesystem::exists(dir + "/results"));
  ::close(evidence_fd);
  std::filesystem::remove_all(dir);
}

// A run folder that cannot be made, for the guard's reason or the
// system's, leaves none of the folders it made on the way; a name on the
// way that leads to an input (itself, a link to it) is the guard's refusal.
TEST(BrimlockRunFolder, AFailedMakeLeavesNothingMade) {
  const std::string dir = nesk_test::make_temp_dir("runfail");
  const std::string image = dir + "/ev.img", long_name(256, 'n');
  std::ofstream(image) << "evidence";
  const int image_fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(image_fd, 0);
  write_guard guard;
  guard.add_opened_input("source", image, image_fd);
  ASSERT_EQ(symlink("ev.img", (dir + "/to_image").c_str()), 0);
  std::ofstream(dir + "/notes.txt") << "the examiner's";
  const std::string refused = " is the input source " + image + " of this run, refused";
  const struct {
    const char* what;
    std::string run;
    bool refused;
    std::string why;
  } cases[] = {
      {"a name too long below folders made here", dir + "/a/b/" + long_name + "/run", false,
       dir + "/a/b/" + long_name + " cannot be opened: " + std::strerror(ENAMETOOLONG)},
      {"a run folder's name too long", dir + "/a/" + long_name, false,
       dir + "/a/" + long_name + " cannot be made: " + std::strerror(ENAMETOOLONG)},
      {"the input on the way, past a folder made here", dir + "/a/../ev.img/run", true, dir + "/a/../ev.img" + refused},
      {"a link to the input on the way", dir + "/a/../to_image/run", true, dir + "/a/../to_image" + refused},
      {"a file on the way", dir + "/a/../notes.txt/run", false,
       dir + "/a/../notes.txt cannot be opened: " + std::strerror(ENOTDIR)},
  };
  const std::vector<std::string> before = nesk_test::tree_of(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    held_run_folder made;
    std::string why;
    EXPECT_FALSE(made.make(guard, c.run, why));
    EXPECT_EQ(made.refused(), c.refused);
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(nesk_test::tree_of(dir), before);
  }
  EXPECT_EQ(nesk_test::file_contents(image), "evidence");
  ::close(image_fd);
  std::filesystem::remove_all(dir);
}

TEST(BrimlockRunFolder, WalkerProgramCheck) {
  const std::string dir = nesk_test::make_temp_dir("walkercheck");
  EXPECT_EQ(brimlock_program_path(dir), dir + "/brimlock32");
  const std::string program = brimlock_program_path(dir);
  EXPECT_FALSE(is_executable_file(program));  // missing
  std::ofstream(program) << "#!/bin/sh\n";
  chmod(program.c_str(), 0644);
  // Root may execute a file with any x bit only; no x bit at all is refused for everyone.
  EXPECT_FALSE(is_executable_file(program));
  chmod(program.c_str(), 0755);
  EXPECT_TRUE(is_executable_file(program));
  std::filesystem::remove(program);
  std::filesystem::create_directory(program);  // a folder of that name
  EXPECT_FALSE(is_executable_file(program));
  EXPECT_EQ(brimlock_spawn_trailer("/opt/x/brimlock32", "-script \"/r/script.txt\" "),
            "\n// cmd:    \"/opt/x/brimlock32\"\n// params: -script \"/r/script.txt\" \n");
  std::filesystem::remove_all(dir);
}

}  // namespace
