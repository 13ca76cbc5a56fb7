// The engine's option lists on the kit's images: sources, and the filters
// over parsed entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "tests/support/console_capture.h"
#include "tests/support/test_support.h"
#include "walk/engine_options.h"
#include "walk/filter_entry.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

namespace {

using nesk_test::image_path;

// Hands the words to the context's own option parser and returns its code, which the tests expect
// to be 0 for words taken and -1 for a refused source. What the parser writes to the error stream
// goes to err, so a failed assertion can show it.
int parse(mft_entries_ctx& ctx, std::vector<std::string> words, std::string& err) {
  std::vector<std::wstring> list;
  for (const std::string& w : words) list.push_back(utf8_to_wide(w));
  std::wstring text;
  // Must exist before parse_options runs, as the messages it writes are read back from here
  // afterwards.
  nesk_test::console_capture capture;
  const int r = ctx.parse_options(text, list);
  err = capture.take_err();
  return r;
}

// The record count the engine should arrive at, worked out from istat's listing of entry 0, the
// $MFT itself. The offset is text in sectors, while the engine's -offset values in this test are
// bytes. Returns 0 when the tool fails or no matching line is found.
ulong64 tsk_record_count(const std::string& image, const std::string& sector_offset) {
  std::string out;
  if (nesk_test::run_oracle_cached({"istat", "-o", sector_offset, image, "0"}, out) != 0) return 0;
  // The unnamed $DATA line: "Type: $DATA (128-1)   Name: N/A   Non-Resident   size: S  init_size: ..."
  for (const std::string& line : nesk_test::split_lines(out)) {
    // Type 128 is $DATA; asking for the name N/A as well passes over named streams.
    if (line.find("$DATA (128-") == std::string::npos || line.find("Name: N/A") == std::string::npos) continue;
    // The first match is the real size: "init_size: " also ends in these letters but stands later
    // in the line.
    const size_t p = line.find("size: ");
    // Skips the six characters of "size: "; stoull then stops at the first character that is not a
    // digit. The division takes records of 1024 bytes, so a size of 262144 gives 256.
    if (p != std::string::npos) return std::stoull(line.substr(p + 6)) / 1024;
  }
  return 0;
}

// Each block uses a fresh context, so no source or offset carries over from the one before.
TEST(EngineSources, ImagesAndExportedMft) {
  std::string err;
  {
    mft_entries_ctx ctx;
    ASSERT_EQ(0, parse(ctx, {"-image", image_path("feature.img")}, err)) << err;
    EXPECT_EQ(utf8_to_wide(image_path("feature.img")), ctx.m_volume_image_path);
    EXPECT_TRUE(ctx.m_image_path.empty());
    ASSERT_TRUE(ctx.open_source());
    EXPECT_EQ(utf8_to_wide(image_path("feature.img")), ctx.m_source_text);
    EXPECT_EQ(tsk_record_count(image_path("feature.img"), "0"), ctx.m_record_count);
  }
  {
    mft_entries_ctx ctx;
    // Without an offset this image is refused while the options are parsed, and the message
    // proposes the byte offset to use.
    EXPECT_EQ(-1, parse(ctx, {"-image", image_path("mbr.img")}, err));
    EXPECT_NE(std::string::npos, err.find("use option [-offset 0x100000]")) << err;
    // Holds if opening fails or if it leaves no volume or no image path; what must not come out is
    // a volume opened from the refused image.
    EXPECT_FALSE(ctx.open_source() && ctx.m_ntfs && ctx.m_volume_image_path.size());
  }
  {
    mft_entries_ctx ctx;
    // The offset lies above 4 GiB, so it has to stay 64 bits wide: cut to 32 bits it would be
    // 0x100000. In sectors of 512 bytes it is 4296015872 / 512 = 8390656, the figure given to
    // istat below.
    ASSERT_EQ(0, parse(ctx, {"-image", image_path("gpt4g.img"), "-offset", "0x100100000"}, err)) << err;
    EXPECT_EQ(0x100100000ull, ctx.m_source_offset);
    ASSERT_TRUE(ctx.open_source());
    EXPECT_EQ(tsk_record_count(image_path("gpt4g.img"), "8390656"), ctx.m_record_count);
    // tsk_record_count gives 0 on failure, so two zeros would pass the comparison above; this
    // rules that out.
    EXPECT_NE(0u, ctx.m_record_count);
  }
  {
    mft_entries_ctx ctx;
    ASSERT_EQ(0, parse(ctx, {"-mftfile", image_path("feature.mft")}, err)) << err;
    EXPECT_EQ(uint32(WALK_SOURCE_MFT_FILE), ctx.m_source_kind);
    ASSERT_TRUE(ctx.open_source());
    EXPECT_EQ(tsk_record_count(image_path("feature.img"), "0"), ctx.m_record_count);
  }
  {
    mft_entries_ctx ctx;
    // A missing $MFT file is no error of the options; it shows when the source is opened.
    ASSERT_EQ(0, parse(ctx, {"-mftfile", image_path("missing.mft")}, err));
    EXPECT_FALSE(ctx.open_source());
  }
}

// One parsed entry of feature.img under the options given.
struct parsed {
  mft_entries_ctx ctx;
  mft_entry_info info;
  // Stays false if the options, the source or the entry fail, since the constructor returns early.
  // Tests look at it first, because a filter's "no" on an unparsed entry would prove nothing.
  bool ok = false;

  parsed(const std::string& image, ulong64 entry, std::vector<std::string> words) {
    // The list is taken by value, so the source words can be put in front without touching the
    // caller's.
    words.insert(words.begin(), {"-image", image_path(image)});
    std::string err;
    // The order matters: the options name the source, and the entry can be parsed only from an
    // opened one.
    if (parse(ctx, words, err) != 0 || !ctx.open_source() || !info.parse(ctx, entry, false)) return;
    // Head bytes are loaded here, for data streams, when the options set this flag; parsing the
    // entry is followed by this separate read.
    if (ctx.m_read_header)
      for (auto& s : info.m_streams)
        if (s.second.is_data) read_stream_head(s.second, ctx.m_ntfs, ctx.m_header_offset, ctx.m_header_length);
    ok = true;
  }
};

// Record numbers in feature.img. The rows below rely on HELLO being hello.txt, 12 bytes long, in
// directory 66; on DATA holding 100000 bytes; on HOST having a stream "big" and a largest named
// stream of 10000 bytes; on GONE being deleted and USERS a directory.
const ulong64 HELLO = 68, DATA = 84, NOTES = 69, HOST = 118, GONE = 834, ALL4 = 822, USERS = 64, ALICE_DOCS = 66;

// With the source check deferred, the options are taken and nothing about
// the source is checked or written until check_input_source, whose verdict
// and messages are those the undeferred parse gives; the words no parser
// takes come back either way.
TEST(EngineSources, DeferredCheckGivesTheSameVerdictLater) {
  const std::string mixed = image_path("mixed.img"), feature = image_path("feature.img");
  // No expected verdicts are listed: the undeferred parse of the same words supplies them, so a
  // source may be added whether it is accepted or refused.
  const std::vector<std::vector<std::string>> sources = {
      {"-image", feature},
      {"-image", mixed},
      {"-image", mixed, "-offset", "0x1100000"},
      {"-image", mixed, "-offset", "2048"},
      {"-image", image_path("nontfs.img")},
      {"-mounted_vmdk", mixed, "-offset", "0x900000"},
      {"-vmdk", image_path("vmdk/base.vmdk"), "-offset", "0x100000"},
      {"-vmdk", image_path("vmdk/base.vmdk"), "-offset", "2048"},
      {"-partition", "/nonexistent/volume"},
      {"-csv"},
  };
  for (const std::vector<std::string>& source : sources) {
    SCOPED_TRACE(source[0] + " " + source.back());
    // The first word stands for the program's name and has to survive the parse, as the comparison
    // of the lists below shows.
    std::vector<std::string> words = {"prog"};
    words.insert(words.end(), source.begin(), source.end());
    words.push_back("-unknown");
    mft_entries_ctx now, later;
    std::vector<std::string> now_list = words, later_list = words;
    // One capture serves both contexts. The checks rely on take_err handing over just what was
    // written since the last call, so it is called after every stage.
    nesk_test::console_capture capture;
    const int verdict = run_from_command_line(now, now_list, "", "", "");
    const std::string messages = capture.take_err();
    // The last argument defers the source check, so the result is 0 even for sources that the
    // first parse refuses.
    ASSERT_EQ(0, run_from_command_line(later, later_list, "", "", "", true));
    EXPECT_EQ("", capture.take_err());
    EXPECT_EQ((std::vector<std::string>{"prog", "-unknown"}), later_list);
    // The list left by a refused undeferred parse is not compared.
    if (verdict == 0) {
      EXPECT_EQ(now_list, later_list);
    }
    EXPECT_EQ(verdict, later.check_input_source());
    // An input refused by the deferred check is kept for the caller to say,
    // in the words the undeferred parse prints.
    const std::string said_later = capture.take_err();
    // The kept refusal has no line end, while the printed one does, so a newline is added before
    // comparing. Text printed by the check itself comes first.
    EXPECT_EQ(messages, later.m_input_refusal.empty() ? said_later : said_later + later.m_input_refusal + "\n");
    // Offset and path must agree for refused sources too.
    EXPECT_EQ(now.m_source_offset, later.m_source_offset);
    EXPECT_EQ(now.m_volume_image_path, later.m_volume_image_path);
  }
}

TEST(EngineFilters, NamesSizesAndInodes) {
  struct row {
    const char* what;
    ulong64 entry;
    std::vector<std::string> words;
    bool passes;
  } rows[] = {
      {"extension", HELLO, {"-filter_ext", "TXT"}, true},
      {"other extension", HELLO, {"-filter_ext", "doc|bin"}, false},
      {"partial name", HELLO, {"-filter_name", "ELL"}, true},
      {"partial name miss", NOTES, {"-filter_name", "ell"}, false},
      {"full name", HELLO, {"-filter_fullname", "Hello.TXT"}, true},
      {"full name is not partial", HELLO, {"-filter_fullname", "hello"}, false},
      {"wildcard", HELLO, {"-filter_wildcard", "h?llo.txt"}, true},
      {"wildcard miss", NOTES, {"-filter_wildcard", "h?llo.txt"}, false},
      {"wildcard star", HELLO, {"-filter_wildcard", "*.TXT"}, true},
      {"wildcard star other extension", HELLO, {"-filter_wildcard", "*.jpg"}, false},
      {"wildcard stars in order", HELLO, {"-filter_wildcard", "h*l*o.t?t"}, true},
      {"wildcard stars out of order", HELLO, {"-filter_wildcard", "o*h"}, false},
      {"wildcard gaps between stars", HELLO, {"-filter_wildcard", "hello*??*t"}, true},
      {"wildcard gaps past the name", HELLO, {"-filter_wildcard", "hello.txt*?"}, false},
      {"wildcard star alone", HELLO, {"-filter_wildcard", "*"}, true},
      {"size in range", DATA, {"-filter_min_size", "100000", "-filter_max_size", "100000"}, true},
      {"size below", DATA, {"-filter_min_size", "100001"}, false},
      {"size above", DATA, {"-filter_max_size", "99999"}, false},
      {"small resident stream in range", HELLO, {"-filter_min_size", "12", "-filter_max_size", "12"}, true},
      {"small resident stream below", HELLO, {"-filter_min_size", "13"}, false},
      {"directory passes a maximum", USERS, {"-filter_max_size", "5"}, true},
      {"directory fails a minimum", USERS, {"-filter_min_size", "5"}, false},
      {"ads size", HOST, {"-filter_min_ads_size", "10000"}, true},
      {"ads size above", HOST, {"-filter_min_ads_size", "10001"}, false},
      {"inode", HOST, {"-filter_inode", "118"}, true},
      {"inode stream", HOST, {"-filter_inode", "118:BIG"}, true},
      {"inode stream missing", HOST, {"-filter_inode", "118:none"}, false},
      {"directory inode", HELLO, {"-filter_dir_inode", "66"}, true},
      {"directory inode miss", NOTES, {"-filter_dir_inode", "66"}, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    parsed p("feature.img", r.entry, r.words);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(r.passes, entry_passes_name_size_filters(p.info, p.ctx));
  }
  // The filter call also records in the entry which option matched, so it has to run before the
  // m_match fields are read.
  parsed ext("feature.img", HELLO, {"-filter_ext", "txt"});
  ASSERT_TRUE(entry_passes_name_size_filters(ext.info, ext.ctx));
  EXPECT_EQ(L"txt", ext.info.m_match_ext.second);
  parsed stream("feature.img", HOST, {"-filter_inode", "118:big"});
  ASSERT_TRUE(entry_passes_name_size_filters(stream.info, stream.ctx));
  EXPECT_EQ(L"118:big", stream.info.m_match_inode.second);
  EXPECT_FALSE(stream.info.passes_deleted_filter(stream.ctx));  // a stream target is not the whole entry
  parsed dir("feature.img", HELLO, {"-filter_dir_inode", "66"});
  ASSERT_TRUE(entry_passes_name_size_filters(dir.info, dir.ctx));
  EXPECT_EQ(L"dir_inode(66)", dir.info.m_match_dir.second);
  (void)ALICE_DOCS;
}

TEST(EngineFilters, DeletedTimesAndAnomalies) {
  parsed gone("feature.img", GONE, {"-filter_deleted_files"});
  ASSERT_TRUE(gone.ok);
  EXPECT_TRUE(gone.info.passes_deleted_filter(gone.ctx));
  EXPECT_TRUE(gone.info.m_match_deleted);
  parsed live("feature.img", HELLO, {"-filter_deleted_files"});
  EXPECT_FALSE(live.info.passes_deleted_filter(live.ctx));

  // The window's bounds are inclusive at both ends.
  parsed all4("feature.img", ALL4, {});
  ASSERT_TRUE(all4.ok);
  // Gathers the four times of every standard information attribute, so that lo and hi are the real
  // edges of the entry's times and no dates need writing here.
  std::vector<ulong64> times;
  for (const auto& si : all4.info.m_std_infos)
    times.insert(times.end(), {si.second.create_time(), si.second.modify_time(), si.second.mft_change_time(),
                               si.second.access_time()});
  ASSERT_FALSE(times.empty());
  const ulong64 lo = *std::min_element(times.begin(), times.end());
  const ulong64 hi = *std::max_element(times.begin(), times.end());
  // Windows that touch hi or lo match; those starting one tick after hi or ending one tick before
  // lo do not. In the last row both bounds are 0, which counts as no window set, so the entry
  // passes.
  struct row {
    ulong64 start, stop;
    bool inside;
  } rows[] = {{hi, hi, true}, {hi + 1, ~0ull, false}, {0, lo, true}, {1, lo - 1, false}, {0, 0, true}};
  for (const row& r : rows) {
    // The bounds are written straight into the context, so one parsed entry serves all rows.
    all4.ctx.m_filter_start_time = r.start;
    all4.ctx.m_filter_stop_time = r.stop;
    // Cleared so that a row does not start with a match left by an earlier one.
    all4.info.m_match_time = false;
    EXPECT_EQ(r.inside, all4.info.in_time_range(all4.ctx)) << r.start << " " << r.stop;
  }

  // Anomaly texts on records altered in memory.
  parsed hello("feature.img", HELLO, {});
  ASSERT_TRUE(hello.ok);
  // The unaltered record passes, so the failures below come from the alterations, which are made
  // on copies.
  EXPECT_TRUE(hello.info.check_time_anomalies());
  mft_entry_info no_si = hello.info;
  no_si.m_std_infos.clear();
  EXPECT_FALSE(no_si.check_time_anomalies());
  EXPECT_EQ("si:time absent", no_si.m_time_anomaly_text);
  mft_entry_info no_fn = hello.info;
  no_fn.m_file_names.clear();
  EXPECT_FALSE(no_fn.check_time_anomalies());
  EXPECT_EQ("fn:time absent", no_fn.m_time_anomaly_text);
  // File times count units of 100 ns, 36000000000 to the hour, so this is 900000000000 units.
  const ulong64 hours25 = 25ull * 36000000000ull;
  // The warning needs both the creation and the record change time of the name to be 25 hours
  // ahead of the standard information; creation alone gives no text.
  for (bool both : {true, false}) {
    mft_entry_info later = hello.info;
    filename_info& fn = later.m_file_names.begin()->second;
    const si_attr_rec& si = later.m_std_infos.begin()->second;
    // In a $FILE_NAME value the creation time is at byte 8 and the record change time at byte 24.
    put_le64(fn.m_file_name + 8, si.create_time() + hours25);
    put_le64(fn.m_file_name + 24, both ? si.mft_change_time() + hours25 : si.mft_change_time());
    EXPECT_EQ(!both, later.check_time_anomalies());
    EXPECT_EQ(both ? "**:time warning" : "", later.m_time_anomaly_text);
  }
}

// Signatures over the head bytes and the byte pattern over the scan window.
TEST(EngineFilters, ContentFilters) {
  // The last row's two bytes begin the pattern that the third row finds in the same file, so its
  // miss is due to the 6-byte window.
  struct row {
    const char* what;
    std::string image;
    ulong64 entry;
    std::vector<std::string> words;
    bool passes;
  } rows[] = {
      {"not an MZ", "feature.img", HELLO, {"-filter_sig", "mz"}, false},
      {"directory has no data stream", "feature.img", USERS, {"-filter_sig", "mz"}, false},
      {"resident text pattern", "feature.img", HELLO, {"-filter_pattern", "77 6f 72 6c 64"}, true},
      {"pattern before the window", "feature.img", HELLO, {"-filter_pattern", "68 65", "-scanstart", "1"}, false},
      {"pattern past the window", "feature.img", HELLO, {"-filter_pattern", "77 6f", "-scansize", "6"}, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    parsed p(r.image, r.entry, r.words);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(r.passes, filter_entries_match(p.info, p.ctx));
  }
}

}  // namespace

namespace {

// Bytes inside a window of dir/sub/data.bin select that file and no other.
TEST(EngineFilters, PatternSelectsTheFileThatHoldsIt) {
  std::string listing, content;
  ASSERT_EQ(0, nesk_test::run_oracle_cached({"fls", "-r", "-p", image_path("c512.img")}, listing));
  ulong64 data_entry = 0;
  // The 17 characters are the tab and the full path, so a longer path with the same ending does
  // not match. The entry number follows the line's first blank.
  for (const std::string& line : nesk_test::split_lines(listing))
    if (line.size() > 17 && line.compare(line.size() - 17, 17, "\tdir/sub/data.bin") == 0)
      data_entry = std::stoull(line.substr(line.find(' ') + 1));
  // 0 means the listing had no such line; it cannot be the file, as record 0 is the $MFT.
  ASSERT_NE(0u, data_entry);
  ASSERT_EQ(0, nesk_test::run_oracle_cached({"icat", image_path("c512.img"), std::to_string(data_entry)}, content));
  // Guards the reads at 50000 to 50007 below.
  ASSERT_EQ(100000u, content.size());
  std::string pattern;
  // Two digits, a blank and the terminator fill it exactly.
  char hex[4];
  for (size_t i = 50000; i < 50008; ++i) {
    // The cast to byte keeps values from 0x80 up from being sign-extended to more than two digits.
    std::snprintf(hex, sizeof hex, "%02x ", unsigned(byte(content[i])));
    pattern += hex;
  }
  pattern.pop_back();
  // The pattern occupies bytes 50000 to 50007. The window from 49152 runs to 53247 and holds it;
  // one from 50001 misses its first byte; 0x0c350 is 50000, so with size 8 the window is exactly
  // the pattern.
  struct row {
    const char* start;
    const char* size;
    bool selected;
  } rows[] = {{"49152", "4096", true}, {"0", "4096", false}, {"50001", "8192", false}, {"0x0c350", "8", true}};
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.start) + " " + r.size);
    mft_entries_ctx ctx;
    std::string err;
    ASSERT_EQ(0, parse(ctx,
                       {"-image", image_path("c512.img"), "-filter_pattern", pattern, "-scanstart", r.start,
                        "-scansize", r.size},
                       err))
        << err;
    ASSERT_TRUE(ctx.open_source());
    std::vector<ulong64> selected;
    // Goes through all records of the volume, so a wrong match in another file shows up as well.
    for (ulong64 n = 0; n < ctx.m_record_count; ++n) {
      mft_entry_info info;
      if (info.parse(ctx, n, false) && filter_entries_match(info, ctx)) selected.push_back(n);
    }
    // Compares whole lists: the one entry when the window holds the pattern, otherwise none.
    EXPECT_EQ(r.selected ? std::vector<ulong64>{data_entry} : std::vector<ulong64>{}, selected);
  }
}

}  // namespace
