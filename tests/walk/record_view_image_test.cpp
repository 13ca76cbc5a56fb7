// Records read in order without a copy (read_record_view, with the read
// ahead of the walks): the bytes equal those of single reads, other reads
// made while a record is lent out leave it as it is, and a record read
// twice from the same chunk is fixed up the same way both times.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "tests/ntfs/ntfs_image_util.h"
#include "walk/mft_entries_ctx.h"

namespace {

std::unique_ptr<CNtfs> open_image(const std::string& path) {
  CNtfs* v = nullptr;
  if (!open_ntfs_from_source(utf8_to_wide(path), 0, v)) return nullptr;
  return std::unique_ptr<CNtfs>(v);
}

byte_array bytes_of(byte_span s) { return byte_array(s.data(), s.size()); }

// True when the record's bytes lie in the context's chunk.
bool in_chunk(byte_span record, const mft_entries_ctx& ctx) {
  const std::less<const byte*> before;
  const byte* start = ctx.m_chunk.data();
  return !before(record.data(), start) && before(record.data(), start + ctx.m_chunk.size());
}

}  // namespace

// Ten thousand records of the large-folder volume: several chunks, each
// read ahead while the one before is parsed.
TEST(RecordViewImage, ViewsEqualSingleReadsAcrossChunks) {
  std::unique_ptr<CNtfs> v = open_image(nesk_test::image_path("folders.img"));
  ASSERT_TRUE(v);
  std::unique_ptr<CNtfs> w = open_image(nesk_test::image_path("folders.img"));
  ASSERT_TRUE(w);
  mft_entries_ctx ctx(v.get(), false), single(w.get(), false);
  ctx.set_read_ahead(true);
  byte_array spare, other, again, expected;
  size_t viewed = 0, lent = 0;
  for (ulong64 n = 0; n < 10000; ++n) {
    bool baad = false;
    byte_span record;
    if (!ctx.read_record_view(record, spare, baad, n)) continue;
    ++viewed;
    const byte_array seen = bytes_of(record);
    ASSERT_TRUE(single.read_raw_record(expected, n)) << n;
    ASSERT_EQ(seen, expected) << n;
    // Reads of the next entry and of this one while it is lent out: the
    // chunk is not refilled under the record.
    const bool from_chunk = in_chunk(record, ctx);
    lent += from_chunk;
    ctx.read_record(other, baad, n + 1);
    ASSERT_TRUE(ctx.read_record(again, baad, n)) << n;
    EXPECT_EQ(again, expected) << n;
    if (from_chunk) {
      ASSERT_TRUE(in_chunk(record, ctx)) << n;
    }
    ASSERT_EQ(bytes_of(record), seen) << n;
  }
  EXPECT_GT(viewed, 9000u);
  EXPECT_GT(lent, 8000u);
  ctx.set_read_ahead(false);
}

// Every record of a $MFT in hundreds of runs: a chunk that ends its run has
// the next run's first bytes read ahead, and the records there are those
// single reads give.
TEST(RecordViewImage, ViewsEqualSingleReadsAcrossRuns) {
  std::unique_ptr<CNtfs> v = open_image(nesk_test::image_path("mftfrag.img"));
  std::unique_ptr<CNtfs> w = open_image(nesk_test::image_path("mftfrag.img"));
  ASSERT_TRUE(v && w);
  ASSERT_GT(v->m_mft_stats.m_data_runs.size(), 100u);
  mft_entries_ctx ctx(v.get(), false), single(w.get(), false);
  const ulong64 count = v->m_mft_stats.m_data_size / v->get_mft_record_size();
  ASSERT_GT(count, 500u);
  ctx.set_read_ahead(true);
  byte_array spare, expected;
  size_t viewed = 0;
  for (ulong64 n = 0; n < count; ++n) {
    bool baad = false;
    byte_span record;
    const bool read = single.read_raw_record(expected, n);
    ASSERT_EQ(ctx.read_record_view(record, spare, baad, n), read) << n;
    if (!read) continue;
    ++viewed;
    ASSERT_EQ(bytes_of(record), expected) << n;
  }
  EXPECT_EQ(viewed, count);
  ctx.set_read_ahead(false);
}

// A record whose update sequence array lies over the sector tails it
// restores (4096-byte records, array at 1020 of five values) would come out
// different from a second restore in place: such a record is viewed from a
// copy and the chunk keeps the bytes as read.
TEST(RecordViewImage, ArrayOverTailsIsFixedInACopy) {
  ntfs_image::image_copy copy("r4096.img");
  const ulong64 entry = 20;
  {
    std::unique_ptr<CNtfs> v = open_image(copy.path);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->get_mft_record_size(), 4096u);
    std::vector<byte> record(4096);
    for (size_t i = 0; i < record.size(); ++i) record[i] = byte(i * 7 + 3);
    const byte head[] = {'I', 'N', 'D', 'X', 0xFC, 0x03, 0x05, 0x00};  // array at 1020, 5 values
    std::copy(std::begin(head), std::end(head), record.begin());
    copy.poke(v->get_inode_volume_offset(entry), record);
  }
  std::unique_ptr<CNtfs> v = open_image(copy.path);
  std::unique_ptr<CNtfs> w = open_image(copy.path);
  ASSERT_TRUE(v && w);
  mft_entries_ctx ctx(v.get(), false), fresh(w.get(), false);
  byte_array expected;
  bool baad = false;
  ASSERT_TRUE(fresh.read_record(expected, baad, entry));
  ctx.set_read_ahead(true);
  byte_array spare, again;
  bool seen = false;
  for (ulong64 n = 0; n <= entry; ++n) {
    byte_span record;
    if (!ctx.read_record_view(record, spare, baad, n) || n != entry) continue;
    seen = true;
    EXPECT_EQ(bytes_of(record), expected);
  }
  ASSERT_TRUE(seen);
  ASSERT_TRUE(ctx.read_record(again, baad, entry));
  EXPECT_EQ(again, expected);
  ctx.set_read_ahead(false);
}
