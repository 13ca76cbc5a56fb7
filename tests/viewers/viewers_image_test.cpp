// The viewers' data on the kit's images: which streams an entry gives, the
// hex lines against icat's bytes, the size labels, searches over windows and
// far into a 6 GiB sparse stream, and reads and exports of compressed,
// sparse, fragmented and index streams against icat and the walker's own
// stream reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "gui/CVormFX.h"
#include "gui/data_view_panel.h"
#include "gui/view_data_source.h"
#include "util/hex_text.h"
#include "ntfs/ntfs.h"
#include "tests/support/test_support.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"
#include "walk/stream_read.h"
#include "widgets/jx_hex_view.h"

namespace {

using nesk_test::image_path;

std::unique_ptr<CNtfs> open_image(const std::string& name) {
  CNtfs* volume = nullptr;
  if (!open_ntfs_from_source(utf8_to_wide(image_path(name)), 0, volume)) return nullptr;
  return std::unique_ptr<CNtfs>(volume);
}

ulong64 inode_of(const std::string& image, const std::string& path) {
  std::string out;
  EXPECT_EQ(nesk_test::run_oracle_cached({"ifind", "-n", path, image_path(image)}, out), 0) << path;
  return std::stoull(out);
}

std::string icat(const std::string& image, ulong64 entry, bool slack, const std::string& stream = "") {
  std::string out;
  std::vector<std::string> argv = {"icat"};
  if (slack) argv.push_back("-s");
  argv.push_back(image_path(image));
  argv.push_back(std::to_string(entry) + stream);
  EXPECT_EQ(nesk_test::run_capture_quiet(argv, out), 0);
  return out;
}

// The viewers an entry fills, as fill_data_viewers chooses them: label and
// source per stream with data.
struct shown_stream {
  std::string label;
  std::string tsk_address;  // "-type-id" for icat
  view_data_source source;
};

std::vector<shown_stream> shown_streams(CNtfs* volume, ulong64 entry) {
  std::vector<shown_stream> out;
  mft_entry_info parsed;
  EXPECT_TRUE(parse_shown_entry(volume, entry, parsed));
  for (const auto& kv : parsed.m_streams) {
    shown_stream s;
    if (!s.source.set_attribute(volume, entry, kv.second) || s.source.m_data_size == 0) continue;
    s.label = data_view_tab_label(kv.second.name, kv.second.label);
    s.tsk_address = "-" + std::to_string(stream_key_type(kv.first)) + "-" + std::to_string(stream_key_id(kv.first));
    out.push_back(s);
  }
  return out;
}

const view_data_source* stream_labelled(const std::vector<shown_stream>& streams, const std::string& label) {
  for (const shown_stream& s : streams)
    if (s.label == label) return &s.source;
  return nullptr;
}

// A copy of the source of the viewer labelled label (not valid when none).
view_data_source stream_of(CNtfs* volume, ulong64 entry, const std::string& label) {
  const std::vector<shown_stream> streams = shown_streams(volume, entry);
  const view_data_source* found = stream_labelled(streams, label);
  return found ? *found : view_data_source();
}

std::string hex_lines(view_data_source source, ulong64 offset, uint32 length) {
  std::ostringstream out;
  EXPECT_TRUE(source.write_hex_lines(out, offset, length));
  return out.str();
}

std::string exported(const view_data_source& source) {
  std::ostringstream out;
  std::atomic<ulong64> current{0};
  std::atomic<bool> running{true};
  ulong64 failed_at = 0;
  EXPECT_EQ(export_view_data(source, out, &current, &running, failed_at), view_export_result::done);
  EXPECT_EQ(current.load(), out.str().size());
  return out.str();
}

struct ViewersImage : ::testing::Test {
  static void SetUpTestSuite() {
    feature = open_image("feature.img").release();
    corner = open_image("corner.img").release();
  }
  static void TearDownTestSuite() {
    delete feature;
    delete corner;
  }
  void SetUp() override {
    ASSERT_NE(feature, nullptr);
    ASSERT_NE(corner, nullptr);
  }
  static inline CNtfs* feature = nullptr;
  static inline CNtfs* corner = nullptr;
};

TEST_F(ViewersImage, AnEntryWithStreamsFillsOneViewerEach) {
  const ulong64 host = inode_of("feature.img", "/ads/host.txt");
  const std::vector<shown_stream> streams = shown_streams(feature, host);
  std::vector<std::string> labels;
  for (const shown_stream& s : streams) labels.push_back(s.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"normal\ndata", "Zone.Identifier\nads", "big\nads"}));
  for (const shown_stream& s : streams) {
    SCOPED_TRACE(s.label);
    const view_data_source* source = &s.source;
    const std::string bytes = icat("feature.img", host, false, s.tsk_address);
    ASSERT_FALSE(bytes.empty());
    // The Hex lines are the hex dump of icat's bytes, from 0 and from an
    // offset that is no multiple of a row.
    std::ostringstream expected;
    hex_dump_buffer(reinterpret_cast<const byte*>(bytes.data()), uint32(bytes.size()), expected, 0, 0);
    EXPECT_EQ(hex_lines(*source, 0, uint32(bytes.size())), expected.str());
    if (bytes.size() > 100) {
      std::ostringstream tail;
      hex_dump_buffer(reinterpret_cast<const byte*>(bytes.data()) + 37, uint32(bytes.size() - 37), tail, 0, 37);
      EXPECT_EQ(hex_lines(*source, 37, uint32(bytes.size() - 37)), tail.str());
    }
  }
  // The big stream's sizes: two clusters and more allocated, 10000 of data,
  // all of it valid, and the slack past it.
  const view_data_source* big = stream_labelled(streams, "big\nads");
  ASSERT_NE(big, nullptr);
  const data_view_size_lines sizes = data_view_sizes(big->m_stated_size, big->m_valid_size, big->m_allocated_size);
  EXPECT_EQ(sizes.allocated, "Alloc size:     0x00003000");
  EXPECT_EQ(sizes.data, "Data size:      0x00002710");
  EXPECT_EQ(sizes.valid, "Valid size:     0x00002710");
  EXPECT_EQ(sizes.slack, "Slack size:     0x000008f0");
  // The slack is no part of the stream: the lines end at the data size.
  const std::string slack = icat("feature.img", host, true, streams[2].tsk_address);
  ASSERT_EQ(slack.size(), 0x3000u);
  EXPECT_EQ(big->m_data_size, 10000u);
  std::ostringstream expected;
  hex_dump_buffer(reinterpret_cast<const byte*>(slack.data()) + 0x2700, 0x10, expected, 0, 0x2700);
  EXPECT_EQ(hex_lines(*big, 0x2700, 0x1000), expected.str());
  byte b[16];
  uint32 length = sizeof b;
  view_data_source at_end = *big;
  EXPECT_FALSE(at_end.read_range(b, 10000, length));
}

TEST_F(ViewersImage, HugeStreamLinesAndSearchesPastFourGiB) {
  const ulong64 huge = inode_of("corner.img", "/huge.bin");
  const std::vector<shown_stream> streams = shown_streams(corner, huge);
  const view_data_source* found = stream_labelled(streams, "normal\ndata");
  ASSERT_NE(found, nullptr);
  view_data_source source = *found;
  EXPECT_EQ(source.m_data_size, 0x180000000ull);
  EXPECT_EQ(source.m_valid_size, 0x10000006aull);
  // Ascii rows at 4 GiB: the high group, then the tail's text.
  std::ostringstream ascii;
  uint32 length = 3 * VIEW_ROW_ASCII;
  ASSERT_TRUE(source.write_ascii_lines(ascii, 0x100000000ull, length));
  EXPECT_EQ(source.m_current_offset, 0x100000000ull);
  std::string first = view_line_offset(0x100000000ull) + std::string(48, '.');
  std::string second = view_line_offset(0x100000030ull) + std::string(48, '.');
  std::string third = view_line_offset(0x100000060ull) + "....MZtail" + std::string(38, '.');
  EXPECT_EQ(ascii.str(), first + "\n" + second + "\n" + third + "\n");
  EXPECT_EQ(first.substr(0, 17), "0001 0000 0000:  ");
  // The text, from the search start, and on from the hit: no second one.
  const byte_array pattern{'M', 'Z', 't', 'a', 'i', 'l'};
  ulong64 hit = 0;
  ASSERT_TRUE(source.find(hit, pattern, 0x100000000ull));
  EXPECT_EQ(hit, 0x100000064ull);
  EXPECT_FALSE(source.find(hit, pattern, 0x100000064ull + pattern.size()));
  // From inside the hole before it, across many windows of zeros.
  ASSERT_TRUE(source.find(hit, pattern, 0xFFF00003ull));
  EXPECT_EQ(hit, 0x100000064ull);
  // The bytes 4d 5a, as the byte search reads them.
  byte_array mz;
  std::string why;
  ASSERT_TRUE(read_hex_byte_list("4d 5a", mz, why));
  ASSERT_TRUE(source.find(hit, mz, 0xFFFFF000ull));
  EXPECT_EQ(hit, 0x100000064ull);
}

TEST_F(ViewersImage, SearchFindsAPatternAcrossTheFirstWindow) {
  const ulong64 entry = inode_of("feature.img", "/Users/alice/Documents/data.bin");
  const std::string bytes = icat("feature.img", entry, false);
  ASSERT_EQ(bytes.size(), 100000u);
  const view_data_source source_copy = stream_of(feature, entry, "normal\ndata");
  ASSERT_TRUE(source_copy.m_valid);
  const view_data_source* source = &source_copy;
  struct span_case {
    ulong64 at;
    size_t length;
  } cases[] = {{0x7FFF, 2}, {0x7FF8, 16}, {0xFFFE, 5}, {0x18000 - 3, 6}};
  for (const span_case& c : cases) {
    const std::string pattern = bytes.substr(c.at, c.length);
    // Where the first occurrence really is (two random bytes may well occur
    // before 0x7fff).
    const ulong64 first = bytes.find(pattern);
    ulong64 hit = 0;
    ASSERT_TRUE(source->find(hit, byte_array(pattern.begin(), pattern.end()), 0)) << c.at;
    EXPECT_EQ(hit, first) << c.at;
    ASSERT_TRUE(source->find(hit, byte_array(pattern.begin(), pattern.end()), first)) << c.at;
    EXPECT_EQ(hit, first) << c.at;
  }
}

// What the walker's stream reader gives for a stream of entry.
std::string walker_bytes(CNtfs* volume, ulong64 entry, const std::string& label) {
  mft_entries_ctx ctx(volume, false);
  ctx.m_verbose = false;
  mft_entry_info parsed;
  EXPECT_TRUE(parsed.parse(ctx, entry, true));
  for (const auto& kv : parsed.m_streams) {
    if (data_view_tab_label(kv.second.name, kv.second.label) != label) continue;
    std::ostringstream out;
    EXPECT_TRUE(read_stream_data(out, parsed, ctx, &kv.second)) << label;
    return out.str();
  }
  ADD_FAILURE() << "no stream " << label;
  return std::string();
}

// Exports, and reads at offsets inside and across compression units and
// index blocks, give the stream's content as icat and the walker give it:
// compression units decoded, sparse runs and what lies past the
// initialized size as zeros, up to the data size (never the slack).
TEST_F(ViewersImage, ReadsAndExportsGiveTheContentAsIcatAndTheWalker) {
  std::unique_ptr<CNtfs> comp512 = open_image("comp512.img");
  ASSERT_NE(comp512, nullptr);
  struct content_case {
    const char* image;
    CNtfs* volume;
    const char* path;
    const char* label;
    bool file_data;  // icat gives the same bytes
  } cases[] = {
      {"feature.img", feature, "/compressed/text.txt", "normal\ndata", true},
      {"feature.img", feature, "/compressed/random.bin", "normal\ndata", true},
      {"feature.img", feature, "/compressed/mixed.bin", "normal\ndata", true},
      {"feature.img", feature, "/sparse/sparse.bin", "normal\ndata", true},
      {"feature.img", feature, "/attrlist/runs.bin", "normal\ndata", true},
      {"feature.img", feature, "/fragmented/frag.bin", "normal\ndata", true},
      {"feature.img", feature, "/Users/alice/Documents/data.bin", "normal\ndata", true},
      {"feature.img", feature, "/ads/host.txt", "big\nads", true},
      {"comp512.img", comp512.get(), "/compressed/text.txt", "normal\ndata", true},
      {"comp512.img", comp512.get(), "/compressed/random.bin", "normal\ndata", true},
      {"comp512.img", comp512.get(), "/compressed/mixed.bin", "normal\ndata", true},
      // A folder's index allocation: its blocks' sector tails put back, as
      // the walker reads them.
      {"feature.img", feature, "/bigdir", "$I30\nindx/a", false},
  };
  for (const content_case& c : cases) {
    SCOPED_TRACE(std::string(c.image) + c.path + " " + c.label);
    const ulong64 entry = inode_of(c.image, c.path);
    const view_data_source source = stream_of(c.volume, entry, c.label);
    ASSERT_TRUE(source.m_valid);
    const std::string content = exported(source);
    EXPECT_EQ(content, walker_bytes(c.volume, entry, c.label));
    if (c.file_data) {
      const std::string address = std::string(c.label) == "big\nads" ? "-128-5" : "";
      std::string out;
      ASSERT_EQ(nesk_test::run_oracle_cached({"icat", image_path(c.image), std::to_string(entry) + address}, out), 0);
      EXPECT_EQ(content, out);
    }
    EXPECT_EQ(source.m_data_size, content.size());
    // Reads anywhere give the same bytes: at odd offsets, across units and
    // blocks, and cut at the end.
    const ulong64 size = content.size();
    for (ulong64 at : {ulong64(0), ulong64(37), ulong64(4093), ulong64(0xFFF0), ulong64(0x10007), size / 2 + 3,
                       size > 100 ? size - 100 : 0}) {
      if (at >= size) continue;
      SCOPED_TRACE(at);
      std::vector<byte> buffer(0x3000);
      uint32 length = uint32(buffer.size());
      ASSERT_TRUE(source.read_range(buffer.data(), at, length));
      EXPECT_EQ(length, std::min<ulong64>(buffer.size(), size - at));
      EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + length), content.substr(at, length));
    }
  }
}

TEST_F(ViewersImage, ExportsWriteTheWholeStream) {
  // data.bin: its bytes, as icat gives them; the slack is not part of them.
  const ulong64 data = inode_of("feature.img", "/Users/alice/Documents/data.bin");
  const view_data_source data_source_copy = stream_of(feature, data, "normal\ndata");
  ASSERT_TRUE(data_source_copy.m_valid);
  EXPECT_EQ(exported(data_source_copy), icat("feature.img", data, false));
  EXPECT_EQ(view_export_size(data_source_copy), 100000u);
  // A sparse file whose initialized size ends before its data size: the
  // holes and the tail as zeros.
  const ulong64 sparse = inode_of("feature.img", "/sparse/sparse.bin");
  const view_data_source sparse_source_copy = stream_of(feature, sparse, "normal\ndata");
  ASSERT_TRUE(sparse_source_copy.m_valid);
  EXPECT_EQ(exported(sparse_source_copy), icat("feature.img", sparse, false));
  // A resident value: exactly its length.
  const ulong64 host = inode_of("feature.img", "/ads/host.txt");
  const view_data_source zone_copy = stream_of(feature, host, "Zone.Identifier\nads");
  ASSERT_TRUE(zone_copy.m_valid);
  EXPECT_EQ(exported(zone_copy), "[ZoneTransfer]\r\nZoneId=3\r\n");
  // A named stream of 10000 bytes in three clusters: 10000 bytes.
  const view_data_source big_copy = stream_of(feature, host, "big\nads");
  ASSERT_TRUE(big_copy.m_valid);
  EXPECT_EQ(exported(big_copy).size(), 10000u);
}

TEST_F(ViewersImage, AnExportStopsWhenCancelledAndAtAReadPastTheVolume) {
  const ulong64 data = inode_of("feature.img", "/Users/alice/Documents/data.bin");
  const view_data_source found_copy = stream_of(feature, data, "normal\ndata");
  ASSERT_TRUE(found_copy.m_valid);
  const view_data_source* found = &found_copy;
  view_data_source source = *found;
  std::atomic<ulong64> current{0};
  std::atomic<bool> running{false};
  ulong64 failed_at = 0;
  std::ostringstream cancelled;
  EXPECT_EQ(export_view_data(source, cancelled, &current, &running, failed_at), view_export_result::cancelled);
  EXPECT_TRUE(cancelled.str().empty());
  // Runs whose second piece lies far past the volume's end: the first piece
  // is written, the read of the second fails where it starts.
  ASSERT_GT(source.m_runs[0].m_count, 16u);
  source.m_runs.resize(2);
  source.m_runs[1] = source.m_runs[0];
  source.m_runs[0].m_count = 16;
  source.m_runs[1].m_vcn = 16;
  source.m_runs[1].m_lcn = 0x10000000;
  source.m_runs[1].m_count = 0x100000;
  running = true;
  std::ostringstream failed;
  EXPECT_EQ(export_view_data(source, failed, &current, &running, failed_at), view_export_result::read_failed);
  ASSERT_EQ(ulong64(VIEW_EXPORT_PIECE), 16u * 4096);
  EXPECT_EQ(failed_at, VIEW_EXPORT_PIECE);
  EXPECT_EQ(failed.str(), icat("feature.img", data, false).substr(0, VIEW_EXPORT_PIECE));
}

}  // namespace
