// Attribute data reads on the generated images against icat of the same
// streams.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/data_read.h"
#include "ntfs/inode_stats.h"
#include "ntfs/ntfs.h"
#include "tests/ntfs/ntfs_image_util.h"
#include "tests/support/test_support.h"
#include "util/digests.h"
#include "util/hex_text.h"
#include "util/le_bytes.h"
#include "util/path_filter.h"

using nesk_test::image_path;
using nesk_test::probe_path;
using nesk_test::run_capture_quiet;

namespace {

std::unique_ptr<CNtfs> open_image(const std::string& name) {
  CNtfs* v = nullptr;
  if (!open_ntfs_from_source(utf8_to_wide(image_path(name)), 0, v)) return nullptr;
  return std::unique_ptr<CNtfs>(v);
}

std::string icat_path(const std::string& path, const std::string& address) {
  std::string out;
  if (run_capture_quiet({"icat", path, address}, out) != 0) return "<icat failed>";
  return out;
}

std::string icat(const std::string& image, const std::string& address) { return icat_path(image_path(image), address); }

// nesk_probe cat of entry-type-id ("N-128-ID") of the image at path.
std::string probe_cat(const std::string& path, const std::string& address) {
  const size_t dash = address.find('-');
  std::string out;
  if (run_capture_quiet({probe_path(), "cat", path, address.substr(0, dash), address.substr(dash + 1)}, out) != 0)
    return "<cat failed>";
  return out;
}

// The $DATA addresses (N-128-ID) that fls lists for an image, deleted ones
// included, sampled as the istat comparisons are (the records of the feature
// trees, every 100th of the thousands of empty files). $BadClus:$Bad (8-128-1) is left out: icat writes
// nothing for that all-sparse stream.
std::vector<std::string> data_addresses(const std::string& image) {
  std::string out;
  std::vector<std::string> addresses;
  size_t like_files = 0;
  if (run_capture_quiet({"fls", "-r", "-p", image_path(image)}, out) != 0) return addresses;
  for (const std::string& line : nesk_test::split_lines(out)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string head = line.substr(0, tab);
    size_t sp = head.rfind(' ');
    std::string a = head.substr(sp == std::string::npos ? 0 : sp + 1);
    if (!a.empty() && a.back() == ':') a.pop_back();
    if (a.find("-128-") == std::string::npos || a == "8-128-1") continue;
    const ulong64 n = std::stoull(a);
    if (!ntfs_image::istat_sampled(n)) continue;
    // The hundreds of like files of bigdir/ and fragmented/ add nothing
    // after the first few (icat takes a quarter second each): every 10th.
    const std::string path = line.substr(tab + 1);
    if ((path.rfind("bigdir/", 0) == 0 || path.rfind("fragmented/filler", 0) == 0) && like_files++ % 10 != 0) continue;
    if (std::find(addresses.begin(), addresses.end(), a) == addresses.end()) addresses.push_back(a);
  }
  return addresses;
}

// Every $DATA stream read whole by the probe (one 16-cluster unit per
// request, compressed units through the LZNT1 decoder) equals icat of it:
// the probe reads them all in one run and prints each stream's md5.
std::string md5_text(const std::string& bytes) {
  md5_ctx ctx;
  md5_init(&ctx);
  for (size_t at = 0; at < bytes.size(); at += 0x10000)
    md5_update(&ctx, bytes.data() + at, uint32(std::min<size_t>(0x10000, bytes.size() - at)));
  byte digest[16];
  md5_final(digest, &ctx);
  std::string hex;
  bytes_to_hex(hex, digest, sizeof digest, false);
  return hex;
}

void expect_cat_equals_icat(const std::string& image, size_t at_least) {
  const std::vector<std::string> addresses = data_addresses(image);
  ASSERT_GE(addresses.size(), at_least);
  std::vector<std::string> want(addresses.size());
  std::atomic<size_t> next(0);
  std::vector<std::thread> workers;
  for (int t = 0; t < 2; ++t)
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < addresses.size();)
        want[i] = addresses[i] + " " + md5_text(icat(image, addresses[i]));
    });
  for (std::thread& w : workers) w.join();
  std::vector<std::string> argv{probe_path(), "cat-md5", image_path(image)};
  argv.insert(argv.end(), addresses.begin(), addresses.end());
  std::string out;
  ASSERT_EQ(run_capture_quiet(argv, out), 0);
  const std::vector<std::string> got = nesk_test::split_lines(out);
  ASSERT_EQ(got.size(), want.size()) << image;
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << image;
}

// The record of entry n, fixed up, in a buffer of the record size.
std::vector<byte> record_of(CNtfs& v, ulong64 n) {
  byte_array rec;
  ulong64 pos = 0;
  if (!v.read_file_record(n, rec, pos)) return {};
  return std::vector<byte>(rec.begin(), rec.end());
}

TEST(AttributeValueImage, MftBitmapAndResidentValuesMatchIcat) {
  struct {
    const char* image;
    ulong64 entry;
    uint32 type;
    const char* address;
  } cases[] = {
      {"feature.img", 0, 0xB0, "0-176"},    // the $MFT bitmap, non-resident
      {"c512.img", 0, 0xB0, "0-176"},       // the same on 512-byte clusters
      {"feature.img", 3, 0x60, "3-96"},     // $Volume's name, resident
      {"feature.img", 5, 0x90, "5-144-3"},  // the root's index root
      {"feature.img", 5, 0x50, "5-80-2"},   // its security descriptor, non-resident
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.image) + " " + c.address);
    std::unique_ptr<CNtfs> v = open_image(c.image);
    ASSERT_TRUE(v);
    std::vector<byte> rec = record_of(*v, c.entry);
    ASSERT_EQ(rec.size(), v->get_mft_record_size());
    const std::string want = icat(c.image, c.address);
    std::vector<byte> buf(want.size() + 0x10000);
    uint32 length = uint32(buf.size());
    const byte* cursor = nullptr;
    ASSERT_TRUE(v->read_attribute_value(rec.data(), c.type, buf.data(), length, cursor, true));
    ASSERT_GE(length, want.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), want.size()), want);
    EXPECT_NE(cursor, nullptr);
  }
}

}  // namespace

// A read that fails is reported, never handed on as data: a run past the end
// of the volume, and a run whose mapping was lost.
TEST(AttributeValueImage, FailedReadsAreReported) {
  std::unique_ptr<CNtfs> v = open_image("feature.img");
  ASSERT_TRUE(v);
  const ulong64 end = v->m_total_clusters;
  data_run good(16, 1, 0x80, std::string(), false);
  data_run past(end + 8, 2, 0x80, std::string(), false);
  data_run lost(RUN_ALL_ONES, 2, 0x80, std::string(), true);
  lost.missing = true;
  const data_run_list cases[] = {{good, past}, {good, lost}, {past}};
  for (const data_run_list& runs : cases) {
    std::vector<byte> buf(8 * 4096);
    uint32 length = uint32(buf.size());
    EXPECT_FALSE(v->read_attribute_data(runs, buf.data(), length));
    EXPECT_EQ(length, buf.size());
    int32 got = int32(buf.size());
    EXPECT_FALSE(v->read_attribute_range(runs, 0, 3 * 4096, reinterpret_cast<char*>(buf.data()), got));
  }
  std::vector<byte> buf(4096);
  uint32 length = uint32(buf.size());
  ASSERT_TRUE(v->read_attribute_data({good}, buf.data(), length));
  EXPECT_EQ(length, 4096u);
}

TEST(DataReadImage, CatEqualsIcatOnEveryDataStream) {
  // feature.img: plain, deep, Unicode and 255-unit names, hard links, every
  // ADS, sparse.bin, hole_only.bin, runs.bin over an attribute list,
  // frag.bin, deleted files and the three compressed files.
  expect_cat_equals_icat("feature.img", 80);
  // 512-byte clusters, plain and compressed (units of 8 KiB).
  expect_cat_equals_icat("c512.img", 50);
  expect_cat_equals_icat("comp512.img", 10);
}

// The kinds of the compression units of the compressed files, and the read
// flags of each unit: 0x2 exactly on the compressed units (which hold
// sparse clusters), on 4096- and 512-byte clusters.
TEST(DataReadImage, CompressionUnitsAndTheirReadFlags) {
  struct {
    const char* image;
    ulong64 entry;
    const char* units;
  } cases[] = {
      {"feature.img", 489,  // mixed.bin: random, text, zeros, a partly filled last unit
       "unit: 0 kind=stored flags=0x38\nunit: 1 kind=compressed flags=0xa\nunit: 2 kind=zeros flags=0x0\n"
       "unit: 3 kind=compressed flags=0xa\n"},
      {"feature.img", 486,  // random.bin
       "unit: 0 kind=stored flags=0x38\nunit: 1 kind=stored flags=0x8\nunit: 2 kind=stored flags=0x8\n"
       "unit: 3 kind=compressed flags=0xa\n"},
      {"comp512.img", 67,
       "unit: 0 kind=stored flags=0x38\nunit: 1 kind=compressed flags=0xa\nunit: 2 kind=zeros flags=0x0\n"
       "unit: 3 kind=compressed flags=0xa\n"},
      {"comp512.img", 66,
       "unit: 0 kind=stored flags=0x38\nunit: 1 kind=stored flags=0x8\nunit: 2 kind=compressed flags=0xa\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_EQ(run_capture_quiet({probe_path(), "cat", image_path(c.image), std::to_string(c.entry), "units"}, out), 0);
    EXPECT_EQ(out, c.units) << c.image << " " << c.entry;
  }
}

bool overwrite(const std::string& path, ulong64 offset, const std::vector<byte>& bytes) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(std::streamoff(offset));
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(f);
}

// The unnamed $DATA of entry n as an attrib_info, with the attribute's
// volume position.
bool data_attribute(CNtfs& v, ulong64 n, attrib_info& info, ulong64& position) {
  std::vector<byte> rec = record_of(v, n);
  byte_array raw;
  if (rec.empty() || !v.read_file_record(n, raw, position)) return false;
  const byte* cursor = nullptr;
  if (!find_attribute(rec.data(), ATTR_DATA, cursor, uint32(rec.size()))) return false;
  const uint32 off = uint32(cursor - rec.data());
  position += off;
  info.reset(v.get_mft_record_size());
  return parse_attribute_info(info, n, n, cursor, uint32(rec.size()) - off);
}

// Past the initialized size the data reads as zeros, through the probe and
// the data window alike: a copy of c512.img whose dir/sub/data.bin (100000
// bytes) gets an initialized size of 50000.
TEST(DataReadImage, ZerosPastTheInitializedSize) {
  const std::string dir = nesk_test::make_temp_dir("nesk_init");
  const std::string copy = dir + "/c512.img";
  std::filesystem::copy_file(image_path("c512.img"), copy);
  const ulong64 entry = 69;
  ulong64 attr_at = 0;
  {
    CNtfs* raw = nullptr;
    ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(copy), 0, raw));
    std::unique_ptr<CNtfs> v(raw);
    attrib_info info;
    ASSERT_TRUE(data_attribute(*v, entry, info, attr_at));
    ASSERT_EQ(info.value_u64(AI_NR_DATA_SIZE), 100000u);
  }
  const ulong64 field = attr_at + 0x38;
  ASSERT_NE(field % 512, 504u) << "the field would cross a sector tail";
  std::vector<byte> init(8);
  put_le64(init.data(), 50000);
  ASSERT_TRUE(overwrite(copy, field, init));

  const std::string original = icat("c512.img", "69-128-2");
  ASSERT_EQ(original.size(), 100000u);
  const std::string want = original.substr(0, 50000) + std::string(50000, '\0');
  EXPECT_TRUE(probe_cat(copy, "69-128-2") == want);
  EXPECT_TRUE(icat_path(copy, "69-128-2") == want);

  CNtfs* raw = nullptr;
  ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(copy), 0, raw));
  std::unique_ptr<CNtfs> v(raw);
  attrib_info info;
  ASSERT_TRUE(data_attribute(*v, entry, info, attr_at));
  ASSERT_EQ(info.value_u64(AI_NR_INITIALIZED), 50000u);
  // Windows across the initialized size and past it (offsets up to the
  // data size are served).
  for (ulong64 offset : std::vector<ulong64>{0, 40000, 50000, 70000, 99999}) {
    ASSERT_TRUE(read_data_window(info, v.get(), offset, 20000)) << offset;
    const std::string got(info.m_window.begin(), info.m_window.end());
    EXPECT_TRUE(got == want.substr(offset, got.size())) << offset;
    EXPECT_EQ(got.size(), std::min<ulong64>(20000, 100000 - offset));
  }
  EXPECT_FALSE(read_data_window(info, v.get(), 100000, 16));
  std::filesystem::remove_all(dir);
}

// The window serves offsets up to the data size of a sparse file (10 MiB,
// initialized as far as its data goes) and gives the holes as zeros.
TEST(DataReadImage, WindowOverASparseFile) {
  std::unique_ptr<CNtfs> v = open_image("feature.img");
  ASSERT_TRUE(v);
  std::string out;
  ASSERT_EQ(run_capture_quiet({"ifind", "-n", "sparse/sparse.bin", image_path("feature.img")}, out), 0);
  const ulong64 entry = std::stoull(out);
  attrib_info info;
  ulong64 at = 0;
  ASSERT_TRUE(data_attribute(*v, entry, info, at));
  const std::string whole = icat("feature.img", std::to_string(entry) + "-128-2");
  const ulong64 size = info.value_u64(AI_NR_DATA_SIZE);
  ASSERT_EQ(whole.size(), size);
  for (ulong64 offset : std::vector<ulong64>{0, 4090, 2048 * 4096 - 8, size - 100}) {
    ASSERT_TRUE(read_data_window(info, v.get(), offset, 0x8000)) << offset;
    const std::string got(info.m_window.begin(), info.m_window.end());
    EXPECT_TRUE(got == whole.substr(offset, got.size())) << offset;
  }
}

// Reads through hand-made run tables on feature.img (4096-byte clusters),
// checked against the image's own bytes.
class DataAtOffset : public ::testing::Test {
 protected:
  void SetUp() override {
    v = open_image("feature.img");
    ASSERT_TRUE(v);
    std::vector<byte> head;
    ASSERT_TRUE(ntfs_image::read_file_range(image_path("feature.img"), 0, 200 * 4096, head));
    image.assign(head.begin(), head.end());
  }
  static cluster_run run(ulong64 lcn, ulong64 vcn, uint32 count, bool sparse = false) {
    cluster_run r;
    r.set_with_count(lcn, vcn, sparse, count);
    return r;
  }
  std::string clusters(ulong64 lcn, ulong64 offset, ulong64 n) const { return image.substr(lcn * 4096 + offset, n); }
  std::unique_ptr<CNtfs> v;
  std::string image;
};

TEST_F(DataAtOffset, EdgeCases) {
  const std::vector<cluster_run> one = {run(100, 0, 16)};
  const std::vector<cluster_run> two = {run(100, 0, 32)};
  const std::vector<cluster_run> holes = {run(100, 0, 2), run(0, 2, 2, true)};
  const std::vector<cluster_run> short_run = {run(100, 0, 2)};
  const std::vector<cluster_run> split = {run(100, 0, 1), run(150, 1, 1), run(120, 2, 3)};
  struct {
    const char* what;
    const std::vector<cluster_run>& table;
    ulong64 offset;
    uint32 length;
    ulong64 flags_in;
    bool ok;
    uint32 length_out;
    ulong64 flags_out;
    std::string want;
  } cases[] = {
      {"head and tail", one, 4000, 100, 0, true, 100, 0x18, clusters(100, 4000, 100)},
      {"a whole unit", one, 0, 0x10000, 0, true, 0x10000, 0x38, clusters(100, 0, 0x10000)},
      {"from VCN 16", two, 0x10000, 8192, 0, true, 8192, 0x8, clusters(116, 0, 8192)},
      {"sparse as zeros", holes, 0, 16384, 0, true, 16384, 0x1a, clusters(100, 0, 8192) + std::string(8192, '\0')},
      {"sparse left out", holes, 0, 16384, 1, true, 8192, 0x18, clusters(100, 0, 8192)},
      {"past the last run", one, 16 * 4096, 100, 0, false, 100, 0x8, ""},
      // The tail is cut at the request's end only: 10000 bytes asked over
      // two clusters give both whole.
      {"past the runs' end", short_run, 0, 10000, 0, true, 8192, 0x18, clusters(100, 0, 8192)},
      {"runs not contiguous", split, 100, 5 * 4096, 0, true, 5 * 4096 - 100, 0x18,
       clusters(100, 100, 3996) + clusters(150, 0, 4096) + clusters(120, 0, 3 * 4096)},
      {"inside one cluster", split, 4096 + 10, 20, 0, true, 20, 0x8, clusters(150, 10, 20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<byte> buf(c.length, 0xEE);
    uint32 length = c.length;
    ulong64 flags = c.flags_in;
    EXPECT_EQ(v->read_data_at_offset(c.table, c.offset, buf.data(), length, flags), c.ok);
    EXPECT_EQ(length, c.length_out);
    EXPECT_EQ(flags, c.flags_out);
    if (c.ok) {
      EXPECT_TRUE(std::string(buf.begin(), buf.begin() + length) == c.want);
    }
  }
}

// A cluster that cannot be read fails the request: never passed on as data.
TEST_F(DataAtOffset, FailedReadsFail) {
  const ulong64 end = v->m_total_clusters;
  const std::vector<cluster_run> beyond = {run(100, 0, 2), run(end - 1, 2, 4)};
  std::vector<byte> buf(6 * 4096);
  uint32 length = uint32(buf.size());
  ulong64 flags = 0;
  EXPECT_FALSE(v->read_data_at_offset(beyond, 0, buf.data(), length, flags));
  EXPECT_EQ(length, 8192u);  // the good bytes before the failure
  length = 100;
  EXPECT_FALSE(v->read_data_at_offset(beyond, 3 * 4096, buf.data(), length, flags));
  // Bad arguments.
  length = 0;
  EXPECT_FALSE(v->read_data_range(beyond, 0, buf.data(), length, false));
  length = 16;
  EXPECT_FALSE(v->read_data_range({}, 0, buf.data(), length, false));
  EXPECT_FALSE(v->read_data_range(beyond, ~0ull - 8, buf.data(), length, false));
}

// A piece of an attribute whose mapping was lost is not read as zeros: the
// table leaves it out, and a read ends before it.
TEST_F(DataAtOffset, MissingRunsEndTheData) {
  data_run_list runs;
  runs.emplace_back(100, 2, 0x80, std::string(), false);
  runs.emplace_back(RUN_ALL_ONES, 2, 0x80, std::string(), true);
  runs.back().missing = true;
  runs.emplace_back(120, 2, 0x80, std::string(), false);
  for (size_t i = 0; i < runs.size(); ++i) runs[i].vcn = 2 * i;
  std::vector<cluster_run> table;
  ASSERT_TRUE(run_list_to_cluster_table(runs, table));
  std::vector<byte> buf(6 * 4096);
  uint32 length = uint32(buf.size());
  ulong64 flags = 0;
  ASSERT_TRUE(v->read_data_at_offset(table, 0, buf.data(), length, flags));
  EXPECT_EQ(length, 8192u);
  EXPECT_EQ(flags & 0x2, 0u);
  length = 4096;
  EXPECT_FALSE(v->read_data_at_offset(table, 2 * 4096, buf.data(), length, flags));
  length = 4096;
  ASSERT_TRUE(v->read_data_at_offset(table, 4 * 4096, buf.data(), length, flags));
  EXPECT_TRUE(std::string(buf.begin(), buf.begin() + 4096) == clusters(120, 0, 4096));
}

TEST_F(DataAtOffset, WindowIsServedFromTheCacheOrRead) {
  attrib_info info;
  info.m_non_resident = 1;
  info.m_runs = {run(100, 0, 16)};
  put_le64(info.m_value + AI_NR_DATA_SIZE, 16 * 4096);
  put_le64(info.m_value + AI_NR_INITIALIZED, 16 * 4096);
  ASSERT_TRUE(read_data_window(info, v.get(), 0, 64));
  // Served from the window: mark it to tell a served request from a read.
  info.m_window[0] = 0x5A;
  ASSERT_TRUE(read_data_window(info, v.get(), 0, 16));
  EXPECT_EQ(info.m_window[0], 0x5A);
  ASSERT_TRUE(read_data_window(info, v.get(), 8, 16));
  EXPECT_EQ(info.m_window[0], 0x5A);
  ASSERT_TRUE(read_data_window(info, v.get(), 8, 64));  // past the window's end: read
  EXPECT_EQ(info.m_window_offset, 8u);
  EXPECT_TRUE(std::string(info.m_window.begin(), info.m_window.end()) == clusters(100, 8, 64));
  ASSERT_TRUE(read_data_window(info, v.get(), 0, 16));  // before it: read again
  EXPECT_EQ(info.m_window_offset, 0u);
  EXPECT_FALSE(read_data_window(info, v.get(), 0, 0));
  EXPECT_FALSE(read_data_window(info, nullptr, 0, 16));
  EXPECT_FALSE(read_data_window(info, v.get(), 16 * 4096, 16));
}

TEST_F(DataAtOffset, ResidentWindowPatternsAndHex) {
  attrib_info info;
  const byte value[10] = {0x4D, 0x5A, 0x90, 0x00, 0x0A, 0xFF, 6, 7, 8, 9};
  info.m_resident_value.assign(value, value + 10);
  put_le32(info.m_value + AI_RESIDENT_LENGTH, 10);
  ASSERT_TRUE(read_data_window(info, v.get(), 8, 16));
  EXPECT_EQ(info.m_window.size(), 2u);
  EXPECT_FALSE(read_data_window(info, v.get(), 10, 16));

  auto pattern = [](ulong64 offset, std::vector<byte> bytes) {
    path_filter f;
    f.m_signature_offset = offset;
    f.m_signature.assign(bytes.begin(), bytes.end());
    return f;
  };
  EXPECT_TRUE(data_matches_patterns(info, v.get(), {pattern(0, {0x4D, 0x5A}), pattern(0, {0x4D, 0x5A, 0x90, 0x00})}));
  EXPECT_FALSE(data_matches_patterns(info, v.get(), {pattern(0x80, {0x50, 0x45, 0, 0})}));
  EXPECT_FALSE(data_matches_patterns(info, v.get(), {pattern(8, {8, 9, 10})}));  // runs past the value
  EXPECT_TRUE(data_matches_patterns(info, v.get(), {pattern(8, {8, 9})}));
  EXPECT_TRUE(data_matches_patterns(info, v.get(), {path_filter()}));  // no pattern at all
  EXPECT_FALSE(data_matches_patterns(info, nullptr, {}));

  ASSERT_TRUE(read_data_window(info, v.get(), 4, 2));
  std::ostringstream out;
  print_hex_bytes(info, out);
  EXPECT_EQ(out.str(), "0a ff ");
}

// The kind of a compression unit comes from the clusters its runs map, for
// every cluster size.
TEST(CompressionUnitKind, FromTheRuns) {
  auto run = [](ulong64 lcn, ulong64 vcn, uint32 count, bool sparse) {
    cluster_run r;
    r.set_with_count(lcn, vcn, sparse, count);
    return r;
  };
  struct {
    const char* what;
    std::vector<cluster_run> table;
    uint32 cluster_size;
    ulong64 bytes_left;
    bool ok;
    compression_unit_kind kind;
  } cases[] = {
      {"all allocated", {run(50, 0, 16, false)}, 4096, 1 << 20, true, compression_unit_kind::stored},
      {"all sparse", {run(0, 0, 16, true)}, 4096, 1 << 20, true, compression_unit_kind::zeros},
      {"chunks then holes",
       {run(50, 0, 5, false), run(0, 5, 11, true)},
       4096,
       1 << 20,
       true,
       compression_unit_kind::compressed},
      // A last unit of 3000 bytes in one 4 KiB cluster and holes: compressed.
      {"short last unit",
       {run(50, 0, 1, false), run(0, 1, 15, true)},
       4096,
       3000,
       true,
       compression_unit_kind::compressed},
      // 512-byte clusters: 14 of 16 allocated, whatever the bytes hold.
      {"small clusters",
       {run(50, 0, 14, false), run(0, 14, 2, true)},
       512,
       8192,
       true,
       compression_unit_kind::compressed},
      {"small clusters stored", {run(50, 0, 16, false)}, 512, 8192, true, compression_unit_kind::stored},
      // Runs that end with the data: the unmapped rest of the unit is no hole.
      {"runs end with the data", {run(50, 0, 3, false)}, 4096, 10000, true, compression_unit_kind::stored},
      {"a lost piece inside the data", {run(50, 0, 3, false)}, 4096, 20000, false, compression_unit_kind::zeros},
      {"no bytes left", {run(50, 0, 16, false)}, 4096, 0, false, compression_unit_kind::zeros},
  };
  for (const auto& c : cases) {
    compression_unit_kind kind = compression_unit_kind::zeros;
    EXPECT_EQ(compression_unit_kind_of(c.table, 0, 16, c.cluster_size, c.bytes_left, kind), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(kind, c.kind) << c.what;
    }
  }
  compression_unit_kind kind;
  EXPECT_FALSE(compression_unit_kind_of({run(0, 0, 16, true)}, ~0ull - 4, 16, 4096, 100, kind));
}

// A byte range of the first attribute of a type, resident and not.
TEST(AttributeValueImage, ByteRangesMatchIcat) {
  std::unique_ptr<CNtfs> v = open_image("feature.img");
  ASSERT_TRUE(v);
  std::vector<byte> rec = record_of(*v, 5);
  struct {
    uint32 type;
    const char* address;
    int32 position, length;
  } cases[] = {{0x50, "5-80-2", 4000, 140}, {0x50, "5-80-2", 0, 4140}, {0x90, "5-144-3", 16, 30}};
  for (const auto& c : cases) {
    const std::string whole = icat("feature.img", c.address);
    std::vector<char> buf(size_t(c.length) + 8);
    int32 got = int32(buf.size());
    const byte* cursor = nullptr;
    ASSERT_TRUE(v->read_attribute_bytes(rec.data(), c.type, c.position, c.length, buf.data(), got, cursor, true))
        << c.address;
    EXPECT_EQ(got, c.length);
    EXPECT_EQ(std::string(buf.data(), size_t(got)), whole.substr(size_t(c.position), size_t(c.length))) << c.address;
  }
  int32 got = 16;
  std::vector<char> buf(16);
  const byte* cursor = nullptr;
  EXPECT_FALSE(v->read_attribute_bytes(rec.data(), 0x100, 0, 16, buf.data(), got, cursor, true));
}
