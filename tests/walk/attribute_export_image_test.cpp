// The attribute data export on the generated images: every $DATA stream of
// feature.img against icat and ntfscat, the allocated size against the
// clusters istat lists, $INDEX_ALLOCATION with and without its fix-ups, the
// unit pump's sinks and digests, range exports, slack, the digest-named file
// export and the byte sums; damaged run tables fail and say so.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/streams.h"
#include "fileio/text_conversions.h"
#include "ntfs/attribute_export.h"
#include "ntfs/data_runs.h"
#include "ntfs/inode_stats.h"
#include "ntfs/ntfs.h"
#include "tests/ntfs/crafted_records.h"
#include "tests/support/test_support.h"
#include "util/byte_array.h"
#include "util/cmd_params.h"
#include "util/digests.h"
#include "util/hex_text.h"
#include "util/le_bytes.h"

namespace fs = std::filesystem;
using nesk_test::image_path;
using nesk_test::run_capture_quiet;
using nesk_test::split_lines;

namespace {

const uint32 CLUSTER = 4096;
const std::string ZERO_MD5(32, '0');

std::unique_ptr<CNtfs> open_image(const std::string& name) {
  CNtfs* v = nullptr;
  if (!open_ntfs_from_source(utf8_to_wide(image_path(name)), 0, v)) return nullptr;
  return std::unique_ptr<CNtfs>(v);
}

// The attribute of entry by type and id; id -1: the unnamed one of the type.
bool find_attr(CNtfs& v, ulong64 entry, uint32 type, int id, attrib_info& out) {
  std::vector<attrib_info> list;
  if (!v.get_attributes(entry, list)) return false;
  for (attrib_info& a : list) {
    if (a.m_type != type || (id < 0 ? !a.m_name.empty() : a.m_instance != id)) continue;
    out = a;
    return true;
  }
  return false;
}

std::string icat(const std::string& image, const std::string& address) {
  std::string out;
  if (run_capture_quiet({"icat", "-f", "ntfs", image_path(image), address}, out) != 0) return "<icat failed>";
  return out;
}

std::string md5_hex_of(const std::string& data) {
  md5_ctx ctx;
  md5_init(&ctx);
  if (!data.empty()) md5_update(&ctx, data.data(), uint32(data.size()));
  byte d[16];
  md5_final(d, &ctx);
  std::string hex;
  bytes_to_hex(hex, d, 16, false);
  return hex;
}

// The clusters istat lists for the attribute heading that starts with
// "Type: NAME (TYPE-ID)", 0 standing for a sparse cluster.
std::vector<ulong64> istat_clusters(const std::string& image, ulong64 entry, const std::string& type_id) {
  std::string out;
  std::vector<ulong64> clusters;
  if (run_capture_quiet({"istat", "-f", "ntfs", image_path(image), std::to_string(entry)}, out) != 0) return clusters;
  bool in = false;
  for (const std::string& line : split_lines(out)) {
    if (line.rfind("Type: ", 0) == 0) {
      in = line.find("(" + type_id + ")") != std::string::npos;
      continue;
    }
    if (!in) continue;
    std::istringstream words(line);
    for (ulong64 c; words >> c;) clusters.push_back(c);
  }
  return clusters;
}

// Those clusters as read from the image (sparse ones as zeros), padded with
// zeros to total bytes.
std::string clusters_as_stored(const std::string& image, const std::vector<ulong64>& clusters, ulong64 total) {
  std::ifstream f(image_path(image), std::ios::binary);
  std::string out;
  for (ulong64 c : clusters) {
    std::string cl(CLUSTER, '\0');
    if (c) {
      f.seekg(std::streamoff(c * CLUSTER));
      f.read(&cl[0], CLUSTER);
    }
    out += cl;
  }
  out.resize(size_t(total), '\0');
  return out;
}

struct export_result {
  bool ok = false;
  std::string bytes, md5;
  ulong64 counted = 0;
};

export_result run_export(CNtfs& v, attrib_info attr, bool alloc, bool sort, bool slack) {
  export_result r;
  std::ostringstream out, scratch;
  cmd_params opts(0, false);
  r.ok = v.export_attribute(attr, out, scratch, alloc, sort, slack, true, r.md5, opts);
  r.bytes = out.str();
  r.counted = opts.m_bytes_exported;
  return r;
}

struct stream_case {
  ulong64 entry;
  int id;  // -1: the unnamed $DATA
  const char* what;
};

// Every kind of $DATA stream the image holds.
const stream_case DATA_STREAMS[] = {
    {68, -1, "resident hello.txt"},
    {84, -1, "plain data.bin"},
    {118, 4, "resident ADS Zone.Identifier"},
    {118, 5, "non-resident ADS big"},
    {117, 4, "ADS on a folder"},
    {483, -1, "compressed text.txt"},
    {486, -1, "compressed, stored units random.bin"},
    {489, -1, "compressed mixed.bin: all-sparse unit 2, stored partial unit 3"},
    {414, -1, "sparse.bin, initialized size below the data size"},
    {417, -1, "hole_only.bin, 32 MiB of zeros"},
    {423, -1, "runs.bin, attribute list over 19 records"},
    {495, -1, "frag.bin, 100 runs"},
    {834, -1, "deleted gone.bin"},
};

std::string address_of(const stream_case& c, const attrib_info& a) {
  return std::to_string(c.entry) + "-128-" + std::to_string(a.m_instance);
}

TEST(AttributeExportImage, EveryDataStreamEqualsIcatAndNtfscat) {
  std::unique_ptr<CNtfs> v = open_image("feature.img");
  ASSERT_TRUE(v);
  for (const stream_case& c : DATA_STREAMS) {
    attrib_info a;
    ASSERT_TRUE(find_attr(*v, c.entry, 0x80, c.id, a)) << c.what;
    const std::string want = icat("feature.img", address_of(c, a));
    const export_result r = run_export(*v, a, false, false, false);
    EXPECT_TRUE(r.ok) << c.what;
    EXPECT_TRUE(r.bytes == want) << c.what << ": " << r.bytes.size() << " bytes, icat " << want.size();
    EXPECT_EQ(r.md5, md5_hex_of(want)) << c.what;
    EXPECT_EQ(r.counted, want.size()) << c.what;
    // ntfscat does not open a deleted record; the big sparse streams are
    // icat's alone (time).
    if (c.entry == 834 || want.size() > (1u << 20)) continue;
    std::vector<std::string> argv = {"ntfscat", "-f", "-i", std::to_string(c.entry)};
    if (c.id >= 0) argv.insert(argv.end(), {"-n", a.m_name});
    argv.push_back(image_path("feature.img"));
    std::string ntfscat;
    ASSERT_EQ(run_capture_quiet(argv, ntfscat), 0) << c.what;
    EXPECT_TRUE(r.bytes == ntfscat) << c.what;
  }
}

// Every attribute an entry lists exports its value as icat gives it: the
// resident $STANDARD_INFORMATION, $FILE_NAME, $OBJECT_ID and $ATTRIBUTE_LIST
// values too, a non-resident attribute list, reparse points and an empty
// stream (no byte, and a success; as a file, see the file export below). Index allocations get their sector
// tails back (tested above), and streams of more than 1 MiB are left to
// the data-stream test.
TEST(AttributeExportImage, EveryAttributeOfAnEntryEqualsIcat) {
  std::unique_ptr<CNtfs> v = open_image("feature.img");
  ASSERT_TRUE(v);
  std::set<uint32> types;
  for (const ulong64 entry : {5ull, 89ull, 117ull, 120ull, 423ull, 804ull, 810ull}) {
    std::vector<attrib_info> list;
    ASSERT_TRUE(v->get_attributes(entry, list)) << entry;
    for (const attrib_info& a : list) {
      if (a.m_type == 0x110 || a.m_type == 0xA0) continue;
      if (a.m_non_resident && le64_at(a.m_value + AI_NR_DATA_SIZE) > (1u << 20)) continue;
      const std::string address =
          std::to_string(entry) + "-" + std::to_string(a.m_type) + "-" + std::to_string(a.m_instance);
      const std::string want = icat("feature.img", address);
      const export_result r = run_export(*v, a, false, false, false);
      EXPECT_TRUE(r.ok) << address;
      EXPECT_TRUE(r.bytes == want) << address << ": " << r.bytes.size() << " bytes, icat " << want.size();
      EXPECT_EQ(r.md5, md5_hex_of(want)) << address;
      types.insert(a.m_type);
    }
  }
  EXPECT_EQ(types, (std::set<uint32>{0x10, 0x20, 0x30, 0x40, 0x50, 0x80, 0x90, 0xB0, 0xC0}));
}

// Asked for the allocated size, the export is the clusters as stored, in
// VCN order, sparse ones as zeros: compressed data stays compressed.
TEST(AttributeExportImage, AllocatedSizeIsTheClustersAsStored) {
  std::unique_ptr<CNtfs> v = open_image("feature.img");
  ASSERT_TRUE(v);
  for (ulong64 entry : {84ull, 414ull, 489ull, 483ull}) {
    attrib_info a;
    ASSERT_TRUE(find_attr(*v, entry, 0x80, -1, a));
    const ulong64 allocated = a.value_u64(AI_NR_ALLOCATED);
    const std::vector<ulong64> clusters = istat_clusters("feature.img", entry, "128-" + std::to_string(a.m_instance));
    ASSERT_FALSE(clusters.empty()) << entry;
    const std::string want = clusters_as_stored("feature.img", clusters, allocated);
    const export_result r = run_export(*v, a, true, false, false);
    EXPECT_TRUE(r.ok) << entry;
    EXPECT_EQ(r.bytes.size(), allocated) << entry;
    EXPECT_TRUE(r.bytes == want) << entry;
    EXPECT_EQ(r.md5, md5_hex_of(want)) << entry;
  }
}

// The header's flags and sizes as they steer the export: compressed is bit
// 0x0001 whatever else is set (sparse included), but encrypted data stays as
// stored; the bytes at or past the initialized size are zeros.
TEST(AttributeExportImage, FlagsAndInitializedSizeSteerTheExport) {
  std::unique_ptr<CNtfs> v = open_image("feature.img");
  ASSERT_TRUE(v);
  attrib_info mixed, plain;
  ASSERT_TRUE(find_attr(*v, 489, 0x80, -1, mixed));
  ASSERT_TRUE(find_attr(*v, 84, 0x80, -1, plain));
  const std::string decoded = icat("feature.img", "489-128-2");
  const std::string stored =
      clusters_as_stored("feature.img", istat_clusters("feature.img", 489, "128-2"), mixed.value_u64(AI_NR_ALLOCATED));
  const std::string data = icat("feature.img", "84-128-2");
  std::string half_zero = data;
  std::fill(half_zero.begin() + 50000, half_zero.end(), '\0');
  struct row {
    const char* what;
    const attrib_info* base;
    ushort16 flags;
    ulong64 initialized;  // 0: as it is
    std::string want;
  };
  const row rows[] = {
      {"compressed", &mixed, 0x0001, 0, decoded},
      {"compressed and sparse", &mixed, 0x8001, 0, decoded},
      {"compressed and encrypted", &mixed, 0x4001, 0, stored.substr(0, decoded.size())},
      {"initialized size inside the data", &plain, 0x0000, 50000, half_zero},
  };
  for (const row& r : rows) {
    attrib_info a = *r.base;
    a.m_flags = r.flags;
    if (r.initialized) put_le64(a.m_value + AI_NR_INITIALIZED, r.initialized);
    const export_result got = run_export(*v, a, false, false, false);
    EXPECT_TRUE(got.ok) << r.what;
    EXPECT_TRUE(got.bytes == r.want) << r.what << ": " << got.bytes.size() << " bytes";
  }
}

// Sector tails of each 4096-byte block from its update-sequence array, at a
// 512-byte stride, written out here on their own.
std::string fixed_up(std::string data) {
  for (size_t block = 0; block + 4096 <= data.size(); block += 4096) {
    byte* b = reinterpret_cast<byte*>(&data[block]);
    const uint32 usa = b[4] | b[5] << 8, count = b[6] | b[7] << 8;
    for (uint32 j = 1; j < count && j <= 8; ++j) {
      b[j * 512 - 2] = b[usa + 2 * j];
      b[j * 512 - 1] = b[usa + 2 * j + 1];
    }
  }
  return data;
}

TEST(AttributeExportImage, IndexAllocationGetsItsSectorTailsBack) {
  struct index_case {
    const char* image;
    ulong64 entry;
  };
  // bigdir/ on 512-byte sectors; many/ on 4096-byte sectors.
  for (const index_case& c : {index_case{"feature.img", 121}, index_case{"r4096.img", 67}}) {
    std::unique_ptr<CNtfs> v = open_image(c.image);
    ASSERT_TRUE(v) << c.image;
    attrib_info a;
    ASSERT_TRUE(find_attr(*v, c.entry, 0xA0, 5, a)) << c.image;
    const std::string raw = icat(c.image, std::to_string(c.entry) + "-160-5");
    ASSERT_GE(raw.size(), 8192u) << c.image;
    const std::string want = fixed_up(raw);
    ASSERT_NE(want, raw) << c.image;
    export_result r = run_export(*v, a, false, false, false);
    EXPECT_TRUE(r.ok && r.bytes == want) << c.image;
    r = run_export(*v, a, true, false, false);
    EXPECT_TRUE(r.ok && r.bytes == raw) << c.image << ": as stored with the allocated size";
  }
}

// One row per mix of sink bits: only the first sink in the order callback,
// standard output, stream, byte array gets the data, and every digest asked
// for sees every unit.
struct pump_capture {
  std::string bytes;
  ulong64 next_offset = 0;
  bool contiguous = true;
};

void pump_callback(CNtfs*, void* context, const byte* data, ulong64 length, ulong64 offset) {
  pump_capture& c = *static_cast<pump_capture*>(context);
  if (offset != c.next_offset) c.contiguous = false;
  c.bytes.append(reinterpret_cast<const char*>(data), size_t(length));
  c.next_offset = offset + length;
}

TEST(AttributeExportImage, PumpFeedsOneSinkAndEveryDigest) {
  std::unique_ptr<CNtfs> v = open_image("feature.img");
  ASSERT_TRUE(v);
  attrib_info a;
  ASSERT_TRUE(find_attr(*v, 489, 0x80, -1, a));
  const std::string want = icat("feature.img", "489-128-2");
  ASSERT_EQ(want.size(), 226608u);
  byte md5_want[16], sha1_want[20], sha256_want[32];
  md5_buffer(want.data(), uint32(want.size()), md5_want);
  sha1_buffer(want.data(), int32(want.size()), sha1_want);
  sha256_buffer(want.data(), int32(want.size()), sha256_want);
  enum class got { callback, stream, array };
  struct row {
    uint32 sinks;
    got who;
  };
  const row rows[] = {
      {EXPORT_SINK_CALLBACK | EXPORT_SINK_STDOUT | EXPORT_SINK_OSTREAM | EXPORT_SINK_BYTE_ARRAY, got::callback},
      {EXPORT_SINK_CALLBACK | EXPORT_SINK_BYTE_ARRAY, got::callback},
      {EXPORT_SINK_OSTREAM | EXPORT_SINK_BYTE_ARRAY, got::stream},
      {EXPORT_SINK_OSTREAM, got::stream},
      {EXPORT_SINK_BYTE_ARRAY, got::array},
  };
  const uint32 digests = EXPORT_DIGEST_MD5 | EXPORT_DIGEST_SHA1 | EXPORT_DIGEST_SHA256;
  for (const row& r : rows) {
    pump_capture capture;
    std::ostringstream stream;
    byte_array array;
    void* sink = r.who == got::callback ? reinterpret_cast<void*>(&pump_callback)
                 : r.who == got::stream ? static_cast<void*>(&stream)
                                        : static_cast<void*>(&array);
    md5_ctx md5;
    sha1_ctx sha1;
    sha256_ctx sha256;
    md5_init(&md5);
    sha1_init(&sha1);
    sha256_init(&sha256);
    ASSERT_TRUE(v->export_compressed_data(sink, &capture, &md5, &sha1, &sha256, a.m_runs, 0, want.size(),
                                          a.value_u64(AI_NR_ALLOCATED), r.sinks | digests))
        << std::hex << r.sinks;
    const std::string array_text(array.begin(), array.end());
    EXPECT_EQ(capture.bytes == want, r.who == got::callback) << std::hex << r.sinks;
    EXPECT_EQ(stream.str() == want, r.who == got::stream) << std::hex << r.sinks;
    EXPECT_EQ(array_text == want, r.who == got::array) << std::hex << r.sinks;
    EXPECT_TRUE(capture.contiguous);
    byte d5[16], d1[20], d256[32];
    md5_final(d5, &md5);
    sha1_final(d1, &sha1);
    sha256_final(&sha256, d256);
    EXPECT_EQ(0, memcmp(d5, md5_want, 16)) << std::hex << r.sinks;
    EXPECT_EQ(0, memcmp(d1, sha1_want, 20)) << std::hex << r.sinks;
    EXPECT_EQ(0, memcmp(d256, sha256_want, 32)) << std::hex << r.sinks;
  }
  // No sink or no bit at all is refused.
  std::ostringstream s;
  EXPECT_FALSE(
      v->export_compressed_data(nullptr, nullptr, nullptr, nullptr, nullptr, a.m_runs, 0, 100, 0, EXPORT_SINK_OSTREAM));
  EXPECT_FALSE(v->export_compressed_data(&s, nullptr, nullptr, nullptr, nullptr, a.m_runs, 0, 100, 0, 0x100));
  EXPECT_TRUE(s.str().empty());
}

// A sink that starts an export of another stream while the first is being
// handed over: each gets its own bytes whole.
struct nested_capture {
  pump_capture outer, inner;
  CNtfs* volume = nullptr;
  const attrib_info* inner_attr = nullptr;
  bool inner_ok = false;
};

void nested_callback(CNtfs* volume, void* context, const byte* data, ulong64 length, ulong64 offset) {
  nested_capture& c = *static_cast<nested_capture*>(context);
  if (c.outer.bytes.empty()) {
    const attrib_info& a = *c.inner_attr;
    c.inner_ok = c.volume->export_compressed_data(reinterpret_cast<void*>(&pump_callback), &c.inner, nullptr, nullptr,
                                                  nullptr, a.m_runs, 0, a.value_u64(AI_NR_DATA_SIZE),
                                                  a.value_u64(AI_NR_ALLOCATED), EXPORT_SINK_CALLBACK);
  }
  pump_callback(volume, &c.outer, data, length, offset);
}

TEST(AttributeExportImage, PumpStartedFromItsSinkKeepsBothStreams) {
  std::unique_ptr<CNtfs> v = open_image("feature.img");
  ASSERT_TRUE(v);
  attrib_info mixed, random;
  ASSERT_TRUE(find_attr(*v, 489, 0x80, -1, mixed));
  ASSERT_TRUE(find_attr(*v, 486, 0x80, -1, random));
  nested_capture c;
  c.volume = v.get();
  c.inner_attr = &random;
  ASSERT_TRUE(v->export_compressed_data(reinterpret_cast<void*>(&nested_callback), &c, nullptr, nullptr, nullptr,
                                        mixed.m_runs, 0, mixed.value_u64(AI_NR_DATA_SIZE),
                                        mixed.value_u64(AI_NR_ALLOCATED), EXPORT_SINK_CALLBACK));
  EXPECT_TRUE(c.inner_ok);
  EXPECT_TRUE(c.outer.bytes == icat("feature.img", "489-128-2"));
  EXPECT_TRUE(c.inner.bytes == icat("feature.img", "486-128-2"));
  EXPECT_TRUE(c.outer.contiguous && c.inner.contiguous);
}

// A range from inside a compressed unit is decoded from the unit's start
// and cut; a raw range comes in the pieces asked for; a resident value comes
// whole whatever the start.
TEST(AttributeExportImage, RangeExportStartsWhereAsked) {
  std::unique_ptr<CNtfs> v = open_image("feature.img");
  ASSERT_TRUE(v);
  struct range_case {
    ulong64 entry;
    const char* address;
    ulong64 start;
    int32 piece;
    size_t expect_from;
  };
  const range_case cases[] = {
      {489, "489-128-2", 70000, 65536, 70000},
      {489, "489-128-2", 196608, 4096, 196608},
      {84, "84-128-2", 5000, 3000, 5000},
      {68, "68-128-2", 5, 4096, 0},
  };
  for (const range_case& c : cases) {
    attrib_info a;
    ASSERT_TRUE(find_attr(*v, c.entry, 0x80, -1, a));
    pump_capture capture;
    capture.next_offset = c.expect_from;
    EXPECT_TRUE(export_attribute_range(&pump_callback, &capture, v.get(), a, c.piece, c.start)) << c.address;
    EXPECT_TRUE(capture.bytes == icat("feature.img", c.address).substr(c.expect_from)) << c.address << " " << c.start;
    EXPECT_TRUE(capture.contiguous) << c.address;
  }
  attrib_info a;
  ASSERT_TRUE(find_attr(*v, 84, 0x80, -1, a));
  pump_capture capture;
  EXPECT_FALSE(export_attribute_range(&pump_callback, &capture, v.get(), a, 4096, 100000)) << "start at the end";
  EXPECT_FALSE(export_attribute_range(&pump_callback, &capture, v.get(), a, 0, 0)) << "no piece length";
  EXPECT_TRUE(capture.bytes.empty());
}

// Slack follows the data up to the allocated size; an allocated size below
// the data size gives none.
TEST(AttributeExportImage, SlackFollowsTheData) {
  std::unique_ptr<CNtfs> v = open_image("feature.img");
  ASSERT_TRUE(v);
  attrib_info a;
  ASSERT_TRUE(find_attr(*v, 84, 0x80, -1, a));
  const ulong64 allocated = a.value_u64(AI_NR_ALLOCATED);
  ASSERT_EQ(allocated, 102400u);
  const std::string stored = clusters_as_stored("feature.img", istat_clusters("feature.img", 84, "128-2"), allocated);
  export_result r = run_export(*v, a, false, false, true);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.bytes == stored);
  EXPECT_EQ(r.counted, allocated);
  attrib_info small = a;
  put_le64(small.m_value + AI_NR_ALLOCATED, 50000);
  r = run_export(*v, small, false, false, true);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.bytes == stored.substr(0, 100000));
}

// Damaged run tables: nothing false is reported good. Each row breaks the
// table of a real attribute in one way; the export fails and its digest is
// zeros.
TEST(AttributeExportImage, DamagedRunsFailTheExport) {
  std::unique_ptr<CNtfs> v = open_image("feature.img");
  ASSERT_TRUE(v);
  const ulong64 past_end = v->m_total_clusters + 100;
  struct damage {
    ulong64 entry;
    const char* what;
    void (*apply)(std::vector<cluster_run>&, ulong64);
  };
  const damage rows[] = {
      {84, "raw data on clusters past the volume",
       [](std::vector<cluster_run>& t, ulong64 lcn) { t.back().m_lcn = lcn; }},
      {489, "compressed unit 3 on clusters past the volume",
       [](std::vector<cluster_run>& t, ulong64 lcn) {
         for (cluster_run& r : t)
           if (!r.m_sparse && r.m_vcn == 48) r.m_lcn = lcn;
       }},
      {489, "stored unit 0 on clusters past the volume",
       [](std::vector<cluster_run>& t, ulong64 lcn) { t.front().m_lcn = lcn; }},
      {489, "compressed data whose hole of unit 1 lost its mapping",
       [](std::vector<cluster_run>& t, ulong64) {
         for (size_t i = 0; i < t.size(); ++i)
           if (t[i].m_sparse && t[i].m_vcn == 17) t.erase(t.begin() + long(i));
       }},
  };
  for (const damage& d : rows) {
    attrib_info a;
    ASSERT_TRUE(find_attr(*v, d.entry, 0x80, -1, a));
    d.apply(a.m_runs, past_end);
    const export_result r = run_export(*v, a, false, false, false);
    EXPECT_FALSE(r.ok) << d.what;
    EXPECT_EQ(r.md5, ZERO_MD5) << d.what;
  }
  // A sink that refuses bytes fails the export too.
  attrib_info a;
  ASSERT_TRUE(find_attr(*v, 84, 0x80, -1, a));
  std::ofstream closed;
  std::ostringstream scratch;
  cmd_params opts(0, false);
  std::string md5;
  EXPECT_FALSE(v->export_attribute(a, closed, scratch, false, false, false, true, md5, opts));
  EXPECT_EQ(md5, ZERO_MD5);
  // An attribute with no runs and no value.
  attrib_info empty = a;
  empty.m_runs.clear();
  EXPECT_FALSE(run_export(*v, empty, false, false, false).ok);
}

// The export of a (corrupt) attribute: refused before any byte, its digest
// zeros, and err_line in the log.
void expect_refused(CNtfs& v, attrib_info& a, bool allocated, const std::string& err_line) {
  crafted::captured_log log;
  std::ostringstream out, scratch;
  std::string md5;
  EXPECT_FALSE(v.export_attribute(a, out, scratch, allocated, false, false, true, md5, log.m_params));
  EXPECT_TRUE(out.str().empty()) << out.str().size();
  EXPECT_EQ(md5, ZERO_MD5);
  EXPECT_NE(log.text().find(err_line), std::string::npos) << log.text();
}

// A data or initialized size past the bytes of the attribute's runs: the
// export refuses it before reading a byte, with an err line, whether the
// data or the allocated clusters are asked for, and its digest is zeros.
TEST(AttributeExportImage, SizesBeyondTheRunsAreRefused) {
  std::unique_ptr<CNtfs> v = open_image("feature.img");
  ASSERT_TRUE(v);
  struct row {
    ulong64 entry;
    const char* what;
    uint32 size_field;
  };
  const row rows[] = {
      {84, "plain: data size", AI_NR_DATA_SIZE},
      {84, "plain: initialized size", AI_NR_INITIALIZED},
      {417, "one sparse run of 32 MiB", AI_NR_DATA_SIZE},
      {423, "runs in 19 records through an attribute list", AI_NR_DATA_SIZE},
      {489, "compressed", AI_NR_DATA_SIZE},
  };
  for (const row& c : rows)
    for (const bool allocated : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (allocated ? ", allocated size" : ""));
      attrib_info a;
      ASSERT_TRUE(find_attr(*v, c.entry, 0x80, -1, a));
      const ulong64 mapped = run_list_total_bytes(a.m_runs, CLUSTER, false);
      ASSERT_TRUE(run_export(*v, a, allocated, false, false).ok);
      put_le64(a.m_value + c.size_field, mapped + 1);
      expect_refused(*v, a, allocated,
                     "err: record " + std::to_string(c.entry) + ": $Data claims " + std::to_string(mapped + 1) +
                         " bytes, its runs map " + std::to_string(mapped) + "; it is not read\n");
    }
}

// Runs that map more clusters than a file may hold (2^32 - 1), or reach a
// VCN past them, are refused like sizes beyond the runs, whatever the sizes.
TEST(AttributeExportImage, RunsBeyondTheClustersOfAFileAreRefused) {
  std::unique_ptr<CNtfs> v = open_image("feature.img");
  ASSERT_TRUE(v);
  struct row {
    ulong64 entry;
    const char* what;
    std::function<void(std::vector<cluster_run>&)> edit;
    const char* mapped;  // the err line's clusters and last VCN
  };
  const row rows[] = {
      {417, "a sparse run of 2^32 - 1 clusters after the file's own 8192",
       [](std::vector<cluster_run>& runs) {
         cluster_run more;
         more.set_with_count(0, 8192, true, 0xFFFFFFFFu);
         runs.push_back(more);
       },
       "4294975487 clusters up to VCN 4294975486"},
      {84, "the file's 25 clusters from VCN 2^32 - 25 on",
       [](std::vector<cluster_run>& runs) {
         for (cluster_run& r : runs) r.m_vcn += 0xFFFFFFFFull - 24;
       },
       "25 clusters up to VCN 4294967295"},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    attrib_info a;
    ASSERT_TRUE(find_attr(*v, c.entry, 0x80, -1, a));
    ASSERT_TRUE(run_export(*v, a, false, false, false).ok);
    c.edit(a.m_runs);
    expect_refused(*v, a, false,
                   "err: record " + std::to_string(c.entry) + ": $Data: its runs map " + c.mapped +
                       ", past the 4294967295 clusters a file may hold; it is not read\n");
  }
}

// ---- the digest-named file export

std::set<std::string> folder_names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

TEST(AttributeExportImage, FileExportIsNamedByNumberNameAndDigest) {
  std::unique_ptr<CNtfs> v = open_image("feature.img");
  ASSERT_TRUE(v);
  attrib_info a;
  ASSERT_TRUE(find_attr(*v, 68, 0x80, -1, a));
  const std::string folder = nesk_test::make_temp_dir("nesk_export");
  const std::string meta = folder + "/side.txt";
  write_file(meta, "meta\n");
  cmd_params opts(0, false);
  ASSERT_TRUE(export_attribute_to_file_w(utf8_to_wide(folder + "/hello.txt").c_str(), utf8_to_wide(meta).c_str(),
                                         v.get(), a, false, false, 0x1234, opts));
  const std::string name = "0000000000001234_hello.txt_" + md5_hex_of("hello world\n");
  EXPECT_EQ(folder_names(folder), (std::set<std::string>{name, name + "_meta.txt"}));
  EXPECT_EQ(nesk_test::file_contents(folder + "/" + name), "hello world\n");
  EXPECT_EQ(nesk_test::file_contents(folder + "/" + name + "_meta.txt"), "meta\n");
  struct stat st;
  ASSERT_EQ(stat((folder + "/" + name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~0022u & 0777u);
  // The narrow form names the same way.
  fs::remove_all(folder);
  fs::create_directory(folder);
  ASSERT_TRUE(
      export_attribute_to_file((folder + "/hello.txt").c_str(), nullptr, v.get(), a, false, false, 0x1234, opts));
  EXPECT_EQ(folder_names(folder), (std::set<std::string>{name}));
  // A stream of no byte (reparse/symlink_file.txt) gives an empty file,
  // named with the digest of nothing.
  fs::remove_all(folder);
  fs::create_directory(folder);
  attrib_info empty;
  ASSERT_TRUE(find_attr(*v, 810, 0x80, -1, empty));
  EXPECT_TRUE(export_attribute_to_file_w(utf8_to_wide(folder + "/empty.txt").c_str(), nullptr, v.get(), empty, false,
                                         false, 1, opts));
  const std::string empty_name = "0000000000000001_empty.txt_" + md5_hex_of("");
  EXPECT_EQ(folder_names(folder), (std::set<std::string>{empty_name}));
  EXPECT_EQ(nesk_test::file_contents(folder + "/" + empty_name), "");
  fs::remove_all(folder);
}

// Requested names of every awkward kind stay one file inside the folder
// whose name, with "_meta.txt", fits in 255 bytes.
TEST(AttributeExportImage, FileExportNamesStayInTheFolder) {
  std::unique_ptr<CNtfs> v = open_image("feature.img");
  ASSERT_TRUE(v);
  attrib_info a;
  ASSERT_TRUE(find_attr(*v, 68, 0x80, -1, a));
  std::string euros;
  for (int i = 0; i < 255; ++i) euros += "\xE2\x82\xAC";
  const std::string names[] = {".",
                               "..",
                               "a\x01"
                               "b\x1b[31m",
                               "a\\..\\b",
                               "50%",
                               euros,
                               std::string(255, 'L')};
  const std::string root = nesk_test::make_temp_dir("nesk_export_names");
  const std::string folder = root + "/out";
  for (const std::string& n : names) {
    fs::create_directory(folder);
    cmd_params opts(0, false);
    ASSERT_TRUE(
        export_attribute_to_file_w(utf8_to_wide(folder + "/" + n).c_str(), nullptr, v.get(), a, false, false, 1, opts))
        << n.size();
    const std::set<std::string> got = folder_names(folder);
    ASSERT_EQ(got.size(), 1u) << n.size();
    const std::string& made = *got.begin();
    EXPECT_EQ(made.rfind("0000000000000001_", 0), 0u);
    EXPECT_LE(made.size() + 9, 255u) << n.size();
    for (char c : made) EXPECT_TRUE((unsigned char)(c) >= 0x20 && c != '\\') << n.size();
    EXPECT_EQ(nesk_test::file_contents(folder + "/" + made), "hello world\n");
    EXPECT_EQ(folder_names(root), (std::set<std::string>{"out"}));
    fs::remove_all(folder);
  }
  fs::remove_all(root);
}

// Out paths that would write outside the folder or replace something are
// refused, and leave no file behind.
TEST(AttributeExportImage, FileExportReplacesNothing) {
  std::unique_ptr<CNtfs> v = open_image("feature.img");
  ASSERT_TRUE(v);
  attrib_info a;
  ASSERT_TRUE(find_attr(*v, 68, 0x80, -1, a));
  const std::string root = nesk_test::make_temp_dir("nesk_export_refuse");
  const std::string folder = root + "/out";
  fs::create_directory(folder);
  fs::create_directory(root + "/sub");
  const std::string final_name = "0000000000000001_x.txt_" + md5_hex_of("hello world\n");
  cmd_params opts(0, false);

  // A ".." in the folder part.
  EXPECT_FALSE(export_attribute_to_file_w(utf8_to_wide(root + "/sub/../out/x.txt").c_str(), nullptr, v.get(), a, false,
                                          false, 1, opts));
  EXPECT_TRUE(folder_names(folder).empty());

  // A symbolic link at the final name, pointing outside.
  write_file(root + "/victim", "victim\n");
  fs::create_symlink(root + "/victim", folder + "/" + final_name);
  EXPECT_FALSE(
      export_attribute_to_file_w(utf8_to_wide(folder + "/x.txt").c_str(), nullptr, v.get(), a, false, false, 1, opts));
  EXPECT_EQ(nesk_test::file_contents(root + "/victim"), "victim\n");
  EXPECT_EQ(folder_names(folder), (std::set<std::string>{final_name}));
  EXPECT_TRUE(fs::is_symlink(folder + "/" + final_name));
  fs::remove(folder + "/" + final_name);

  // An existing file at the final name.
  write_file(folder + "/" + final_name, "older\n");
  EXPECT_FALSE(
      export_attribute_to_file_w(utf8_to_wide(folder + "/x.txt").c_str(), nullptr, v.get(), a, false, false, 1, opts));
  EXPECT_EQ(nesk_test::file_contents(folder + "/" + final_name), "older\n");
  EXPECT_EQ(folder_names(folder).size(), 1u);
  fs::remove(folder + "/" + final_name);

  // An export that fails: no file, and the side file stays where it was.
  attrib_info broken;
  ASSERT_TRUE(find_attr(*v, 84, 0x80, -1, broken));
  broken.m_runs.back().m_lcn = v->m_total_clusters + 100;
  write_file(root + "/side.txt", "meta\n");
  EXPECT_FALSE(export_attribute_to_file_w(utf8_to_wide(folder + "/x.txt").c_str(),
                                          utf8_to_wide(root + "/side.txt").c_str(), v.get(), broken, false, false, 1,
                                          opts));
  EXPECT_TRUE(folder_names(folder).empty());
  EXPECT_TRUE(fs::exists(root + "/side.txt"));

  // An empty name and a missing folder.
  EXPECT_FALSE(
      export_attribute_to_file_w(utf8_to_wide(folder + "/").c_str(), nullptr, v.get(), a, false, false, 1, opts));
  EXPECT_FALSE(export_attribute_to_file_w(utf8_to_wide(root + "/none/x.txt").c_str(), nullptr, v.get(), a, false, false,
                                          1, opts));
  EXPECT_TRUE(folder_names(folder).empty());
  fs::remove_all(root);
}

// ---- the unnamed stream, the byte sums and the run-by-run writer

TEST(AttributeExportImage, UnnamedDataAndByteSums) {
  std::unique_ptr<CNtfs> v = open_image("feature.img");
  ASSERT_TRUE(v);
  std::ostringstream out;
  cmd_params opts(0, false);
  ASSERT_TRUE(v->export_unnamed_data(118, out, false, false, opts));
  EXPECT_EQ(out.str(), "host\n");
  std::ostringstream none;
  EXPECT_FALSE(v->export_unnamed_data(121, none, false, false, opts)) << "a folder has no unnamed $DATA";

  // The sum covers every allocated cluster of sparse.bin, as stored.
  const std::vector<ulong64> clusters = istat_clusters("feature.img", 414, "128-2");
  std::vector<ulong64> allocated;
  for (ulong64 c : clusters)
    if (c) allocated.push_back(c);
  ASSERT_EQ(allocated.size(), 2u);
  const std::string stored = clusters_as_stored("feature.img", allocated, allocated.size() * CLUSTER);
  ulong64 want = 0;
  for (unsigned char c : stored) want += c;
  uni::fileio_stats stats;
  ASSERT_TRUE(sum_inode_content(v.get(), stats, 414));
  EXPECT_EQ(stats.byte_sum(), want);
  ulong64 inode = 0;
  ASSERT_TRUE(sum_file_content_at_path(v.get(), stats, inode, L"/sparse/sparse.bin"));
  EXPECT_EQ(inode, 414u);
  EXPECT_EQ(stats.byte_sum(), want);
  EXPECT_FALSE(sum_file_content_at_path(v.get(), stats, inode, L"/sparse/none.bin"));
}

TEST(AttributeExportImage, RunByRunWriterWritesTheClusters) {
  std::unique_ptr<CNtfs> v = open_image("feature.img");
  ASSERT_TRUE(v);
  for (ulong64 entry : {68ull, 84ull}) {
    byte_array record;
    ulong64 position = 0;
    ASSERT_TRUE(v->read_file_record(entry, record, position));
    std::ostringstream out;
    const byte* cursor = nullptr;
    ASSERT_TRUE(v->write_attribute_bytes(record.data(), 0x80, out, cursor, false));
    attrib_info a;
    ASSERT_TRUE(find_attr(*v, entry, 0x80, -1, a));
    EXPECT_TRUE(out.str() == run_export(*v, a, entry != 68, false, false).bytes) << entry;
  }
}

}  // namespace
