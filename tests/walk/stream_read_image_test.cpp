// The stream reader on the generated images: bytes and MD5, SHA-1 and
// SHA-256 of every kind of stream against icat; a named stream read with its
// own runs; raw copies and skipped sparse clusters; an exported $MFT; reads
// that fail zero the digests; a stream cut by the source's end gives the
// bytes held.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "fileio/text_conversions.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/data_runs.h"
#include "ntfs/ntfs.h"
#include "tests/ntfs/crafted_records.h"
#include "tests/support/test_support.h"
#include "util/byte_array.h"
#include "util/digests.h"
#include "util/le_bytes.h"
#include "util/null_streams.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"
#include "walk/stream_read.h"

using nesk_test::image_path;
using nesk_test::run_capture_quiet;

namespace {

std::unique_ptr<CNtfs> open_image(const std::string& name) {
  CNtfs* v = nullptr;
  if (!open_ntfs_from_source(utf8_to_wide(image_path(name)), 0, v)) return nullptr;
  return std::unique_ptr<CNtfs>(v);
}

std::string icat(const std::string& image, const std::string& address) {
  std::string out;
  if (run_capture_quiet({"icat", "-f", "ntfs", image_path(image), address}, out) != 0) return "<icat failed>";
  return out;
}

// A context over the volume that asks for all three digests.
struct reader {
  std::unique_ptr<CNtfs> volume;
  std::unique_ptr<mft_entries_ctx> ctx;

  explicit reader(const std::string& image) : volume(open_image(image)) {
    ctx.reset(new mft_entries_ctx(volume.get(), false));
    ctx->m_hash_md5 = ctx->m_hash_sha1 = ctx->m_hash_sha256 = true;
    ctx->m_progress = false;
  }
};

const data_attr_rec* find_stream(const mft_entry_info& info, uint32 type, uint32 id) {
  auto it = info.m_streams.find(make_stream_key(type, id));
  return it == info.m_streams.end() ? nullptr : &it->second;
}

// The digests an entry record should hold for data.
struct digests {
  byte md5[16], sha1[20], sha256[32];
  explicit digests(const std::string& data) {
    md5_ctx m;
    sha1_ctx s1;
    sha256_ctx s256;
    md5_init(&m);
    sha1_init(&s1);
    sha256_init(&s256);
    md5_update(&m, data.data(), uint32(data.size()));
    sha1_update(&s1, data.data(), uint32(data.size()));
    sha256_update(&s256, data.data(), int32(data.size()));
    md5_final(md5, &m);
    sha1_final(sha1, &s1);
    sha256_final(&s256, sha256);
  }
  bool held_by(const mft_entry_info& e) const {
    return std::memcmp(e.m_md5, md5, 16) == 0 && e.m_sha1 == byte_array(sha1, 20) &&
           e.m_sha256 == byte_array(sha256, 32);
  }
};

bool digests_zero(const mft_entry_info& e) {
  return byte_array(e.m_md5, 16) == byte_array(16) && e.m_sha1 == byte_array(20) && e.m_sha256 == byte_array(32);
}

struct stream_case {
  const char* image;
  ulong64 entry;
  uint32 type, id;
  const char* what;
};

TEST(StreamReadImage, StreamsAndDigestsEqualIcat) {
  const stream_case cases[] = {
      {"feature.img", 68, 0x80, 2, "resident"},
      {"feature.img", 84, 0x80, 2, "plain"},
      {"feature.img", 118, 0x80, 5, "named, non-resident"},
      {"feature.img", 483, 0x80, 2, "compressed"},
      {"feature.img", 489, 0x80, 2, "compressed: sparse unit, stored partial unit"},
      {"feature.img", 414, 0x80, 2, "sparse, initialized size below the size"},
      {"feature.img", 423, 0x80, 2, "runs.bin, attribute list"},
      {"feature.img", 834, 0x80, 2, "deleted"},
      {"feature.img", 121, 0xA0, 5, "$INDEX_ALLOCATION of bigdir"},
      {"r4096.img", 67, 0xA0, 5, "$INDEX_ALLOCATION on 4096-byte sectors"},
  };
  for (const stream_case& c : cases) {
    reader r(c.image);
    ASSERT_TRUE(r.volume) << c.image;
    mft_entry_info info;
    ASSERT_TRUE(info.parse(*r.ctx, c.entry, true)) << c.what;
    const data_attr_rec* s = find_stream(info, c.type, c.id);
    ASSERT_TRUE(s) << c.what;
    std::string want =
        icat(c.image, std::to_string(c.entry) + "-" + std::to_string(c.type) + "-" + std::to_string(c.id));
    if (c.type == 0xA0) {  // icat gives the blocks as stored
      for (size_t b = 0; b + 4096 <= want.size(); b += 4096) {
        byte* p = reinterpret_cast<byte*>(&want[b]);
        const uint32 usa = p[4] | p[5] << 8, count = p[6] | p[7] << 8;
        for (uint32 j = 1; j < count && j <= 8; ++j) std::memcpy(p + j * 512 - 2, p + usa + 2 * j, 2);
      }
    }
    std::ostringstream out;
    EXPECT_TRUE(read_stream_data(out, info, *r.ctx, s)) << c.what;
    EXPECT_TRUE(out.str() == want) << c.what << ": " << out.str().size() << " bytes, icat " << want.size();
    EXPECT_TRUE(digests(want).held_by(info)) << c.what;
  }
}

// Each of the entry's stream records keeps the digests of its own read (the
// entry's digests are the last read's); a record outside the entry keeps
// none, and a read that fails leaves its record's zero.
TEST(StreamReadImage, EachStreamRecordKeepsItsOwnDigests) {
  reader r("feature.img");
  ASSERT_TRUE(r.volume);
  mft_entry_info info;
  ASSERT_TRUE(info.parse(*r.ctx, 118, true));
  data_attr_rec* unnamed = &info.m_streams.at(make_stream_key(0x80, 2));
  data_attr_rec* zone = &info.m_streams.at(make_stream_key(0x80, 4));
  data_attr_rec* big = &info.m_streams.at(make_stream_key(0x80, 5));
  const auto holds = [](const data_attr_rec& rec, const std::string& data) {
    const digests d(data);
    return std::memcmp(rec.digests.md5, d.md5, 16) == 0 && std::memcmp(rec.digests.sha1, d.sha1, 20) == 0 &&
           std::memcmp(rec.digests.sha256, d.sha256, 32) == 0;
  };
  const auto zero = [](const data_attr_rec& rec) {
    const stream_digest none;
    return std::memcmp(&rec.digests, &none, sizeof none) == 0;
  };
  EXPECT_TRUE(zero(*unnamed) && zero(*zone) && zero(*big)) << "nothing before a read";
  for (data_attr_rec* rec : {unnamed, zone, big}) {
    std::ostringstream out;
    ASSERT_TRUE(read_stream_data(out, info, *r.ctx, rec));
  }
  EXPECT_TRUE(holds(*unnamed, icat("feature.img", "118")));
  EXPECT_TRUE(holds(*zone, icat("feature.img", "118-128-4")));
  EXPECT_TRUE(holds(*big, icat("feature.img", "118-128-5")));
  EXPECT_TRUE(digests(icat("feature.img", "118-128-5")).held_by(info)) << "the entry's: the last read";

  data_attr_rec copy = *zone;
  copy.digests = stream_digest();
  std::ostringstream out;
  ASSERT_TRUE(read_stream_data(out, info, *r.ctx, &copy));
  EXPECT_TRUE(zero(copy)) << "a record outside the entry";
  EXPECT_TRUE(holds(*zone, icat("feature.img", "118-128-4")));

  // A resident value whose length reaches past its attribute cannot be read.
  put_le32(zone->raw.data() + 0x10, uint32(zone->raw.size()));
  EXPECT_FALSE(read_stream_data(out, info, *r.ctx, zone));
  EXPECT_TRUE(zero(*zone)) << "a read that failed";
}

// Two non-resident $DATA streams in one entry: the named one is read with
// its own runs even when an earlier stream of the same type has runs too.
TEST(StreamReadImage, NamedStreamUsesItsOwnRuns) {
  reader r("feature.img");
  ASSERT_TRUE(r.volume);
  mft_entry_info other, info;
  ASSERT_TRUE(other.parse(*r.ctx, 84, true));
  ASSERT_TRUE(info.parse(*r.ctx, 118, true));
  const data_attr_rec* plain = find_stream(other, 0x80, 2);
  ASSERT_TRUE(plain && !plain->runs.empty());
  // The unnamed stream of 118 becomes a non-resident one with other runs,
  // sorting before the named stream.
  info.m_streams[make_stream_key(0x80, 2)] = *plain;
  const data_attr_rec* named = find_stream(info, 0x80, 5);
  ASSERT_TRUE(named);
  // Taken by type alone, the first $DATA with runs would be the wrong one.
  const data_attr_rec* first_with_runs = nullptr;
  for (const auto& kv : info.m_streams)
    if (!first_with_runs && stream_key_type(kv.first) == 0x80 && !kv.second.runs.empty()) first_with_runs = &kv.second;
  ASSERT_NE(first_with_runs, named);
  std::ostringstream out;
  ASSERT_TRUE(read_stream_data(out, info, *r.ctx, named));
  EXPECT_TRUE(out.str() == icat("feature.img", "118-128-5"));
  // A copy of the named record outside the entry finds the entry's record
  // of the same type and id.
  const data_attr_rec copy = *named;
  std::ostringstream again;
  ASSERT_TRUE(read_stream_data(again, info, *r.ctx, &copy));
  EXPECT_EQ(again.str(), out.str());
}

// Raw copies give the allocated size as stored; skipping sparse clusters
// gives the allocated clusters back to back; copying alone still computes
// the MD5.
TEST(StreamReadImage, RawCopiesAndSkippedSparseClusters) {
  reader r("feature.img");
  ASSERT_TRUE(r.volume);
  mft_entry_info info;
  ASSERT_TRUE(info.parse(*r.ctx, 414, true));
  const data_attr_rec* s = find_stream(info, 0x80, 2);
  ASSERT_TRUE(s);
  const std::string all = icat("feature.img", "414-128-2");
  ASSERT_EQ(all.size(), 10485760u);
  r.ctx->m_skip_sparse = true;
  std::ostringstream packed;
  ASSERT_TRUE(read_stream_data(packed, info, *r.ctx, s));
  EXPECT_TRUE(packed.str() == all.substr(0, 4096) + all.substr(8u << 20, 4096));
  r.ctx->m_skip_sparse = false;

  // $INDEX_ALLOCATION as stored: the update-sequence numbers stay.
  mft_entry_info dir;
  ASSERT_TRUE(dir.parse(*r.ctx, 121, true));
  r.ctx->m_copy_raw = true;
  std::ostringstream raw;
  ASSERT_TRUE(read_stream_data(raw, dir, *r.ctx, find_stream(dir, 0xA0, 5)));
  EXPECT_TRUE(raw.str() == icat("feature.img", "121-160-5"));
  // Compressed data as stored: the allocated size, not decoded.
  mft_entry_info comp;
  ASSERT_TRUE(comp.parse(*r.ctx, 483, true));
  std::ostringstream stored;
  ASSERT_TRUE(read_stream_data(stored, comp, *r.ctx, find_stream(comp, 0x80, 2)));
  EXPECT_EQ(stored.str().size(), 196608u);
  EXPECT_NE(stored.str().substr(0, 100), icat("feature.img", "483-128-2").substr(0, 100));
  r.ctx->m_copy_raw = false;

  r.ctx->m_hash_md5 = r.ctx->m_hash_sha1 = r.ctx->m_hash_sha256 = false;
  r.ctx->m_copy_enabled = true;
  mft_entry_info plain;
  ASSERT_TRUE(plain.parse(*r.ctx, 84, true));
  std::memset(plain.m_md5, 0xAA, 16);
  plain.m_sha1.assign(20, 0xAA);
  std::ostringstream out;
  ASSERT_TRUE(read_stream_data(out, plain, *r.ctx, find_stream(plain, 0x80, 2)));
  EXPECT_TRUE(std::memcmp(plain.m_md5, digests(out.str()).md5, 16) == 0);
  EXPECT_EQ(plain.m_sha1, byte_array(20, 0xAA)) << "a digest not asked for is left alone";
}

// Reads that cannot deliver every byte fail and zero the digests asked for.
TEST(StreamReadImage, ShortReadsFailAndZeroTheDigests) {
  reader r("feature.img");
  ASSERT_TRUE(r.volume);
  struct damage {
    ulong64 entry;
    const char* what;
  };
  for (const damage& d : {damage{84, "plain"}, damage{489, "compressed"}}) {
    mft_entry_info info;
    ASSERT_TRUE(info.parse(*r.ctx, d.entry, true));
    data_attr_rec& s = info.m_streams.at(make_stream_key(0x80, 2));
    for (cluster_run& run : s.runs)
      if (!run.m_sparse) run.m_lcn = r.volume->m_total_clusters + 100;
    std::memset(info.m_md5, 0xAA, 16);
    std::ostringstream out;
    EXPECT_FALSE(read_stream_data(out, info, *r.ctx, &s)) << d.what;
    EXPECT_TRUE(digests_zero(info)) << d.what;
  }
  // A resident value that reaches past the attribute's bytes.
  mft_entry_info info;
  ASSERT_TRUE(info.parse(*r.ctx, 68, true));
  data_attr_rec s = info.m_streams.at(make_stream_key(0x80, 2));
  s.raw.resize(s.raw.size() - 8);  // the value ends at the attribute's end
  std::ostringstream out;
  EXPECT_FALSE(read_stream_data(out, info, *r.ctx, &s));
  EXPECT_TRUE(out.str().empty());
  EXPECT_FALSE(read_stream_data(out, info, *r.ctx, nullptr));
}

// A copy cut inside a stream's clusters: the stream gives the bytes the
// source holds, up to the cut, and is counted as not read whole.
TEST(StreamReadImage, StreamCutByTheSourcesEndGivesTheBytesHeld) {
  // Entry 84 holds 100000 bytes in the 25 clusters from 8704 on.
  const std::string whole = icat("feature.img", "84-128-2");
  ASSERT_EQ(whole.size(), 100000u);
  const struct {
    ulong64 held;  // bytes of the stream before the cut
    const char* what;
  } cases[] = {
      {20 * 4096 + 1000, "inside a whole cluster of the second piece read"},
      {24 * 4096 + 500, "inside the last cluster, which the stream fills in part"},
      {3000, "inside the first cluster"},
  };
  const std::string dir = nesk_test::make_temp_dir("nesk_stream_cut");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string copy = dir + "/" + std::to_string(c.held) + ".img";
    std::filesystem::copy_file(image_path("feature.img"), copy);
    std::filesystem::resize_file(copy, 8704ull * 4096 + c.held);
    CNtfs* raw = nullptr;
    ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(copy), 0, raw));
    std::unique_ptr<CNtfs> volume(raw);
    mft_entries_ctx ctx(volume.get(), false);
    ctx.m_hash_md5 = true;
    ctx.m_progress = false;
    mft_entry_info info;
    ASSERT_TRUE(info.parse(ctx, 84, true));
    std::ostringstream out;
    EXPECT_FALSE(read_stream_data(out, info, ctx, find_stream(info, 0x80, 2)));
    EXPECT_TRUE(out.str() == whole.substr(0, c.held)) << out.str().size();
    EXPECT_EQ(byte_array(info.m_md5, 16), byte_array(16));
    EXPECT_EQ(ctx.m_shortfall.m_streams, 1u);
  }
  std::filesystem::remove_all(dir);
}

// A data or initialized size past the bytes of the stream's whole run table
// is refused before a byte is read: nothing is written, the digests asked
// for are zeros, the stream is counted as unread and an err line gives both
// numbers. A size of exactly the mapped bytes is read.
TEST(StreamReadImage, SizesBeyondTheRunsAreRefusedBeforeAnyRead) {
  reader r("feature.img");
  ASSERT_TRUE(r.volume);
  crafted::captured_log log;
  r.ctx->m_debug = true;
  r.ctx->m_debug_log = log.m_params.m_debug_log;
  const uint32 cluster = uint32(r.volume->m_cluster_size);
  struct row {
    ulong64 entry;
    const char* what;
    bool data_past, initialized_past;
  };
  const row rows[] = {
      {84, "plain: data size one byte past", true, false},
      {84, "plain: initialized size one byte past", false, true},
      {417, "one sparse run of 32 MiB", true, false},
      {423, "runs in 19 records through an attribute list", true, false},
      {489, "compressed, its last unit partial", true, true},
  };
  ulong64 refused = 0;
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    mft_entry_info info;
    ASSERT_TRUE(info.parse(*r.ctx, c.entry, true));
    data_attr_rec& s = info.m_streams.at(make_stream_key(0x80, 2));
    const ulong64 mapped = run_list_total_bytes(s.runs, cluster, false);
    ASSERT_GE(mapped, stream_data_length(s));
    if (c.data_past) put_le64(&s.raw[ATTR_H_DATA_SIZE], mapped + 1);
    if (c.initialized_past) put_le64(&s.raw[ATTR_H_INITIALIZED_SIZE], mapped + 1);
    std::memset(info.m_md5, 0xAA, 16);
    std::ostringstream out;
    EXPECT_FALSE(read_stream_data(out, info, *r.ctx, &s));
    EXPECT_TRUE(out.str().empty()) << out.str().size();
    EXPECT_TRUE(digests_zero(info));
    EXPECT_EQ(r.ctx->m_shortfall.m_streams, ++refused);
    EXPECT_NE(
        log.text().find("err: record " + std::to_string(c.entry) + ": $Data claims " + std::to_string(mapped + 1) +
                        " bytes, its runs map " + std::to_string(mapped) + "; it is not read\n"),
        std::string::npos)
        << log.text();
  }
  // Every byte of the clusters: the data and the slack after it, as stored.
  mft_entry_info info;
  ASSERT_TRUE(info.parse(*r.ctx, 84, true));
  data_attr_rec& s = info.m_streams.at(make_stream_key(0x80, 2));
  const ulong64 mapped = run_list_total_bytes(s.runs, cluster, false);
  put_le64(&s.raw[ATTR_H_DATA_SIZE], mapped);
  put_le64(&s.raw[ATTR_H_INITIALIZED_SIZE], mapped);
  std::ostringstream out;
  EXPECT_TRUE(read_stream_data(out, info, *r.ctx, &s));
  std::string slack;
  ASSERT_EQ(run_capture_quiet({"icat", "-s", image_path("feature.img"), "84-128-2"}, slack), 0);
  ASSERT_EQ(slack.size(), mapped);
  EXPECT_TRUE(out.str() == slack) << out.str().size();
  EXPECT_TRUE(digests(slack).held_by(info));
  EXPECT_EQ(r.ctx->m_shortfall.m_streams, refused);
  r.ctx->m_debug_log = nullptr;
}

// After every piece it delivers the reader says how far it has got (a long
// sparse run in pieces too), so that a walk's progress line can follow one
// long stream; the read is marked done on its way out.
TEST(StreamReadImage, ProgressFollowsEveryPiece) {
  reader r("feature.img");
  ASSERT_TRUE(r.volume);
  struct tick {
    ulong64 entry, done, size;
    bool reading;
  };
  std::vector<tick> ticks;
  stream_progress& progress = r.ctx->m_stream_progress;
  const stream_ticks installed(progress, [&] {
    ticks.push_back({progress.entry, progress.done, progress.size, progress.reading});
  });
  const struct {
    ulong64 entry;
    const char* what;
    ulong64 largest_piece;
  } rows[] = {
      {417, "32 MiB in one sparse run", 16u << 20},
      {84, "plain", 16 * 4096},
      {483, "compressed", 16 * 4096},
  };
  for (const auto& c : rows) {
    SCOPED_TRACE(c.what);
    ticks.clear();
    mft_entry_info info;
    ASSERT_TRUE(info.parse(*r.ctx, c.entry, true));
    const data_attr_rec* s = find_stream(info, 0x80, 2);
    ASSERT_TRUE(s);
    const ulong64 size = stream_data_length(*s);
    uni::basic_nullstream<char> out;
    ASSERT_TRUE(read_stream_data(out, info, *r.ctx, s));
    ASSERT_GE(ticks.size(), size / c.largest_piece);
    ulong64 done = 0;
    for (const tick& t : ticks) {
      EXPECT_EQ(t.entry, c.entry);
      EXPECT_EQ(t.size, size);
      EXPECT_TRUE(t.reading);
      EXPECT_GT(t.done, done);
      EXPECT_LE(t.done - done, c.largest_piece);
      done = t.done;
    }
    EXPECT_EQ(done, size);
    EXPECT_FALSE(progress.reading);
  }
}

// On an exported $MFT only resident values can be read.
TEST(StreamReadImage, ExportedMftReadsResidentValuesOnly) {
  mft_entries_ctx ctx;
  ctx.m_hash_md5 = true;
  ctx.m_progress = false;
  ctx.m_mft_fileio = new uni::fileio(image_path("feature.mft"), false);
  ASSERT_TRUE(ctx.m_mft_fileio->is_open());
  mft_entry_info hello, data;
  ASSERT_TRUE(hello.parse(ctx, 68, true));
  ASSERT_TRUE(data.parse(ctx, 84, true));
  std::ostringstream out;
  ASSERT_TRUE(read_stream_data(out, hello, ctx, find_stream(hello, 0x80, 2)));
  EXPECT_EQ(out.str(), "hello world\n");
  EXPECT_TRUE(std::memcmp(hello.m_md5, digests("hello world\n").md5, 16) == 0);
  EXPECT_FALSE(read_stream_data(out, data, ctx, find_stream(data, 0x80, 2)));
}

}  // namespace
