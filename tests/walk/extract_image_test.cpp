// The extraction front ends on the kit images: cluster copies against dd
// with their log, file delivery against icat with the report against
// fsstat and istat, the overlay-compressed stream, the object-id index, the
// open-and-resolve family against fls, the security text by volume path,
// and the boot-sector dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "disk/raw_disk_io.h"
#include "fileio/text_conversions.h"
#include "ntfs/cluster_extract.h"
#include "ntfs/extract_request.h"
#include "ntfs/inode_stats.h"
#include "ntfs/ntfs.h"
#include "ntfs/open_resolve.h"
#include "ntfs/record_dumps.h"
#include "ntfs/volume_holder.h"
#include "tests/ntfs/ntfs_image_util.h"
#include "tests/support/test_support.h"
#include "util/cmd_params.h"
#include "walk/file_extract.h"

using nesk_test::file_contents;
using nesk_test::image_path;
using nesk_test::make_temp_dir;
using nesk_test::run_oracle_cached;
using nesk_test::split_lines;

namespace {

// Cluster size in bytes behind the LCN arithmetic here: LCN 100 starts at byte 409600. It holds
// only for images with 4096-byte clusters, which the report test confirms for feature.img from
// fsstat's own figure.
const uint32 CLUSTER = 4096;

// Makes a fresh directory when constructed and removes the whole tree when it leaves scope, so an
// ASSERT that returns early still cleans up. The operator only joins the path and creates nothing.
// A copy would remove the same directory a second time, so keep one object per directory.
struct temp_dir {
  std::string path = make_temp_dir("nesk_extract");
  ~temp_dir() { std::filesystem::remove_all(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Uses EXPECT because ASSERT cannot return from a function that gives back a value. A failed tool
// run is thus recorded as a test failure, and the caller still goes on with whatever output was
// captured.
std::string oracle(const std::vector<std::string>& argv) {
  std::string out;
  EXPECT_EQ(run_oracle_cached(argv, out), 0) << argv[0];
  return out;
}

// The entry number fls gives a path (slashes, no leading one).
ulong64 fls_entry(const std::string& img, const std::string& path, const std::string& offset_sectors = "") {
  // With -p each line carries the full path, and -u leaves deleted entries out. A line looks like
  // "r/r 64-128-1:", a tab, then the path: substr(4) drops "r/r " and stoull stops at the first
  // character that is not a digit, giving 64.
  std::vector<std::string> argv = {"fls", "-r", "-p", "-u", "-f", "ntfs"};
  // fls counts -o in sectors while the openers under test take bytes. The option has to go in
  // before the image name is appended.
  if (!offset_sectors.empty()) argv.insert(argv.end(), {"-o", offset_sectors});
  argv.push_back(img);
  for (const std::string& line : split_lines(oracle(argv))) {
    const size_t tab = line.find('\t');
    // The whole text after the tab must match, so asking for "ads/host.txt" does not pick up the
    // line of a stream such as "ads/host.txt:big".
    if (tab != std::string::npos && line.substr(tab + 1) == path) return std::stoull(line.substr(4));
  }
  // Entry 0 is a real record ($MFT itself), so a missing path is reported as all ones instead.
  return ~0ull;
}

// The address is either an entry number, which gives the unnamed data, or "entry-type-id", such as
// "64-128-5", which picks one attribute.
std::string icat(const std::string& img, const std::string& address) {
  return oracle({"icat", "-f", "ntfs", img, address});
}

// The attribute id istat gives the $DATA stream of entry named name.
std::string stream_id(const std::string& img, ulong64 entry, const std::string& name) {
  // The spaces on both sides make the name match as a whole: looking for "big" must not accept a
  // longer name that merely starts with it.
  const std::string tag = "   Name: " + name + "   ";
  for (const std::string& line : split_lines(oracle({"istat", "-f", "ntfs", img, std::to_string(entry)}))) {
    if (line.compare(0, 16, "Type: $DATA (128") != 0 || line.find(tag) == std::string::npos) continue;
    // The 16 characters matched above end just before the dash, so the id starts at column 17. In
    // "Type: $DATA (128-4)" the closing bracket is at 18, which leaves one character, "4".
    return line.substr(17, line.find(')') - 17);
  }
  return "";
}

// Reads the expected bytes straight from the image file, without the code under test. LCNs count
// from the start of the file, so this fits an image whose volume starts at byte 0. A read that
// runs past the end of the file returns only the bytes that exist, which the truncation test
// relies on.
std::string dd_clusters(const std::string& img, ulong64 lcn, ulong64 count) {
  std::ifstream f(img, std::ios::binary);
  std::string out(count * CLUSTER, '\0');
  f.seekg(std::streamoff(lcn * CLUSTER));
  f.read(&out[0], std::streamsize(out.size()));
  out.resize(size_t(f.gcount()));
  return out;
}

// A reader over an image file that fails every read touching one byte range.
class failing_reader : public RAW_DISK_IO {
 public:
  // The range is half open: from is the first failing byte and to is the first good one after it.
  failing_reader(const std::string& path, ulong64 from, ulong64 to) : RAW_DISK_IO(path), from_(from), to_(to) {}
  bool read_at(void* buf, uint32& len, ulong64 offset, bool use_runs) override {
    // A read that only touches the edge of the range succeeds. With cluster 201 bad, a one-cluster
    // read at 200 ends exactly at from_ and passes, and one at 202 starts at to_ and passes. A
    // single read across all three clusters fails as a whole.
    if (offset < to_ && offset + len > from_) return false;
    return RAW_DISK_IO::read_at(buf, len, offset, use_runs);
  }

 private:
  ulong64 from_, to_;
};

// Passes ownership of the opened volume to the caller; a failed open gives an empty pointer, which
// callers must test before use.
std::unique_ptr<CNtfs> open_image(const std::string& path, ulong64 offset = 0) {
  CNtfs* v = nullptr;
  if (!open_ntfs_from_source(utf8_to_wide(path), offset, v)) return nullptr;
  return std::unique_ptr<CNtfs>(v);
}

}  // namespace

// ---- cluster extraction ----

TEST(ClusterExtractImage, CopyEqualsDdAndLogIsExact) {
  temp_dir d;
  const std::string img = image_path("feature.img");
  ASSERT_TRUE(extract_clusters_from_source({}, img, 0, 100, 3, d / "out", d / "log"));
  EXPECT_TRUE(file_contents(d / "out") == dd_clusters(img, 100, 3));
  // The log is compared as a whole, so its spacing and field widths are part of the contract. The
  // values follow from the arguments: LCN 100 is 0x64, and 0x64 times 4096 is physical address
  // 0x64000.
  const std::string golden = "drive/partition:       " + img +
                             "\n"
                             "volume_offset:         0x000000000000\n"
                             "start of partition:    0x000000000000 bytes [0x0 sectors]\n"
                             "starting LCN           0x000000000064\n"
                             "num clusters           0x000000000003 [3]\n"
                             "\n"
                             "cluster num            0x000000000064,   physical addr:  0x0000000000064000 [ok]\n"
                             "cluster num            0x000000000065,   physical addr:  0x0000000000065000 [ok]\n"
                             "cluster num            0x000000000066,   physical addr:  0x0000000000066000 [ok]\n";
  EXPECT_EQ(file_contents(d / "log"), golden);
}

// LCNs are relative to the partition, while logged physical addresses count from the start of the
// image. The partition starts at sector 67584 (0x10800), which is byte 34603008 (0x2100000), so
// cluster 0 must be logged at 0x2100000.
TEST(ClusterExtractImage, PartitionAtOffsetCountsFromItsStart) {
  temp_dir d;
  const std::string img = image_path("gpt.img");
  const ulong64 offset = 67584ull * 512;
  ASSERT_TRUE(extract_clusters_from_source({}, img, offset, 0, 1, d / "out", d / "log"));
  std::ifstream f(img, std::ios::binary);
  std::string boot(CLUSTER, '\0');
  f.seekg(std::streamoff(offset));
  f.read(&boot[0], CLUSTER);
  EXPECT_TRUE(file_contents(d / "out") == boot);
  const std::string log = file_contents(d / "log");
  EXPECT_NE(log.find("volume_offset:         0x000002100000\n"), std::string::npos) << log;
  EXPECT_NE(log.find("start of partition:    0x000002100000 bytes [0x10800 sectors]\n"), std::string::npos) << log;
  EXPECT_NE(log.find("physical addr:  0x0000000002100000 [ok]"), std::string::npos) << log;
}

TEST(ClusterExtractImage, FailedMiddleClusterLeavesZeroHole) {
  temp_dir d;
  const std::string img = image_path("feature.img");
  ulong64 mft = 0;
  // The volume borrows the reader.
  failing_reader reader(img, 201ull * CLUSTER, 202ull * CLUSTER);
  // Declared after the reader, so it is destroyed first and never outlives what it borrows.
  CNtfs v(mft, &reader, 0, NTFS_SOURCE_IMAGE);
  // Opening the volume already reads through the failing reader, so the bad cluster must lie
  // outside what opening needs.
  ASSERT_TRUE(v.is_valid());
  ASSERT_TRUE(extract_clusters_to_files(v, "test", 0, 200, 3, d / "out", d / "log"));
  // The failed cluster must still take up its 4096 bytes in the output. If it were skipped,
  // cluster 202 would land at the place of 201 and each later offset in the copy would be wrong.
  std::string want = dd_clusters(img, 200, 3);
  std::fill(want.begin() + CLUSTER, want.begin() + 2 * CLUSTER, '\0');
  EXPECT_TRUE(file_contents(d / "out") == want);
  std::vector<std::string> lines = split_lines(file_contents(d / "log"));
  // Six header lines, the blank one included, then one line per cluster. The cluster lines
  // therefore start at index 6, and a failed cluster keeps its own line there in a different form.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[6], "cluster num            0x0000000000c8,   physical addr:  0x00000000000c8000 [ok]");
  EXPECT_EQ(lines[7], "clusters               0x0000000000c9 [failed]");
  EXPECT_EQ(lines[8], "cluster num            0x0000000000ca,   physical addr:  0x00000000000ca000 [ok]");
}

TEST(ClusterExtractImage, TruncatedCopyWritesTheLastClusterAsFarAsRead) {
  temp_dir d;
  const std::string copy = d / "cut.img";
  std::filesystem::copy_file(image_path("feature.img"), copy);
  const ulong64 size = std::filesystem::file_size(copy);
  // The volume's last cluster (the one after it holds the boot sector's copy).
  const ulong64 last = size / CLUSTER - 2;
  // Leaves the cluster before the last one whole and 1000 bytes of the last. It also cuts off the
  // copy of the boot sector, so the volume has to open without it.
  std::filesystem::resize_file(copy, last * CLUSTER + 1000);
  ASSERT_TRUE(extract_clusters_from_source({}, copy, 0, last - 1, 2, d / "out", d / "log"));
  // The expected bytes come from the cut copy, not the full image, so they stop at the same byte:
  // 4096 + 1000 = 5096. The output must not be padded to a full cluster.
  EXPECT_TRUE(file_contents(d / "out") == dd_clusters(copy, last - 1, 2));
  EXPECT_EQ(std::filesystem::file_size(d / "out"), CLUSTER + 1000u);
  std::vector<std::string> lines = split_lines(file_contents(d / "log"));
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[6].substr(lines[6].size() - 5), " [ok]");
  // A partly read cluster is neither [ok] nor failed: it keeps the "cluster num" form of a copied
  // cluster but lacks the mark. The 27 characters compared below reach just past "0x00", which
  // tells it from the "clusters ... [failed]" form.
  EXPECT_EQ(lines[7].find("[ok]"), std::string::npos) << lines[7];
  EXPECT_EQ(lines[7].compare(0, 27, "cluster num            0x00"), 0) << lines[7];
}

TEST(ClusterExtractImage, Refusals) {
  temp_dir d;
  const std::string img = image_path("feature.img");
  // A mistyped source fails: nothing else is copied in its place.
  EXPECT_FALSE(extract_clusters_from_source({}, d / "no-such.img", 0, 0, 1, d / "out", d / "log"));
  // Has to be checked before the later calls, because they use the same output path and may create
  // the file.
  EXPECT_FALSE(std::filesystem::exists(d / "out"));
  // An output that cannot be created fails.
  EXPECT_FALSE(extract_clusters_from_source({}, img, 0, 0, 1, d / "no/dir/out", d / "log"));
  // A start past the volume's clusters fails; a count past its end is cut.
  EXPECT_FALSE(extract_clusters_from_source({}, img, 0, 1ull << 40, 1, d / "out", ""));
  // Cluster 16382 is the last of the volume, so a single cluster is left to copy. With a count of
  // all ones, start plus count wraps round to 16381, so the limit cannot rest on that plain sum.
  ASSERT_TRUE(extract_clusters_from_source({}, img, 0, 16382, ~0ull, d / "out", d / "log"));
  EXPECT_EQ(std::filesystem::file_size(d / "out"), CLUSTER);
  EXPECT_NE(file_contents(d / "log").find("num clusters           0x000000000001 [1]\n"), std::string::npos);
}

// ---- file extraction ----

TEST(FileExtractImage, StreamsEqualIcat) {
  const std::string img = image_path("feature.img");
  const ulong64 data = fls_entry(img, "Users/alice/Documents/data.bin");
  const ulong64 host = fls_entry(img, "ads/host.txt");
  const ulong64 text = fls_entry(img, "compressed/text.txt");
  const ulong64 bigdir = fls_entry(img, "bigdir");
  ASSERT_NE(data, ~0ull);
  std::unique_ptr<CNtfs> v = open_image(img);
  ASSERT_TRUE(v);
  cmd_params opts(0, false);
  // The index allocation as the attribute export delivers it.
  std::vector<attrib_info> attrs;
  // A large directory is used because a small one can keep its whole $I30 index in the resident
  // root and have no index allocation to export.
  ASSERT_TRUE(v->get_attributes(bigdir, attrs));
  std::string bigdir_i30;
  for (attrib_info& a : attrs) {
    // Type 0xA0 is $INDEX_ALLOCATION.
    if (a.m_type != 0xA0 || a.m_name != "$I30") continue;
    std::ostringstream out, scratch;
    ASSERT_TRUE(v->export_attribute_quiet(a, out, scratch, false, false, opts));
    bigdir_i30 = out.str();
  }
  // Without this check, a directory lacking the attribute would make the last case below compare
  // empty with empty and pass.
  ASSERT_FALSE(bigdir_i30.empty());
  // Beyond plain delivery, the table covers both path separators, stream names asked for in
  // another case ("BIG" for "big", "zone.identifier" for "Zone.Identifier"), and a compressed
  // file, which must come out expanded as icat gives it.
  const struct {
    const wchar_t* path;
    std::string want;
  } cases[] = {
      {L"\\Users\\alice\\Documents\\data.bin", icat(img, std::to_string(data))},
      {L"/Users/alice/Documents/data.bin", icat(img, std::to_string(data))},
      {L"\\ads\\host.txt", icat(img, std::to_string(host))},
      {L"\\ads\\host.txt:BIG", icat(img, std::to_string(host) + "-128-" + stream_id(img, host, "big"))},
      {L"\\ads\\host.txt:big", icat(img, std::to_string(host) + "-128-" + stream_id(img, host, "big"))},
      {L"\\ads\\host.txt:zone.identifier",
       icat(img, std::to_string(host) + "-128-" + stream_id(img, host, "Zone.Identifier"))},
      {L"\\compressed\\text.txt", icat(img, std::to_string(text))},
      {L"\\bigdir:$I30", bigdir_i30},
  };
  for (const auto& c : cases) {
    // A new directory per case keeps the output of one case from being taken for that of the next
    // if an extraction writes nothing.
    temp_dir d;
    extract_request r;
    r.to_file(c.path, utf8_to_wide(d / "out"), utf8_to_wide(img), 0);
    EXPECT_TRUE(extract_file_by_path(r, opts)) << wide_to_utf8(c.path);
    const std::string got = file_contents(d / "out");
    // The sizes are compared separately so that a mismatch prints two numbers; the comparison of
    // contents uses EXPECT_TRUE to keep binary data out of the test output.
    EXPECT_EQ(got.size(), c.want.size()) << wide_to_utf8(c.path);
    EXPECT_TRUE(got == c.want) << wide_to_utf8(c.path);
  }
}

TEST(FileExtractImage, SecondGptPartitionAtItsOffset) {
  temp_dir d;
  extract_request r;
  r.to_file(L"\\GPT2.txt", utf8_to_wide(d / "out"), utf8_to_wide(image_path("gpt.img")), 67584ull * 512);
  cmd_params opts(0, false);
  ASSERT_TRUE(extract_file_by_path(r, opts));
  EXPECT_EQ(file_contents(d / "out"), "gpt partition 2\n");
}

TEST(FileExtractImage, ReportCarriesClusterSizeAndRecordLocation) {
  temp_dir d;
  const std::string img = image_path("feature.img");
  extract_request r;
  r.to_file(L"\\Users\\alice\\Documents\\data.bin", utf8_to_wide(d / "out"), utf8_to_wide(img), 0);
  r.m_report_path = utf8_to_wide(d / "report");
  cmd_params opts(0, false);
  ASSERT_TRUE(extract_file_by_path(r, opts));
  const std::string report = file_contents(d / "report");
  // fsstat's cluster size; the record's place from istat 0's runs.
  std::string cluster_size;
  for (const std::string& line : split_lines(oracle({"fsstat", "-f", "ntfs", img})))
    if (line.compare(0, 14, "Cluster Size: ") == 0) cluster_size = line.substr(14);
  // Ties CLUSTER, used in the arithmetic below, to what the image really has.
  ASSERT_EQ(cluster_size, "4096");
  const std::vector<std::string> istat0 = split_lines(oracle({"istat", "-f", "ntfs", img, "0"}));
  ulong64 mft_lcn = 0;
  // The line after the $DATA heading lists the clusters of $MFT, and stoull takes the first of
  // them, the LCN where the table begins. Stopping one short of the end keeps i + 1 in range.
  for (size_t i = 0; i + 1 < istat0.size(); ++i)
    if (istat0[i].compare(0, 12, "Type: $DATA ") == 0) mft_lcn = std::stoull(istat0[i + 1]);
  ASSERT_NE(mft_lcn, 0u);
  const ulong64 entry = fls_entry(img, "Users/alice/Documents/data.bin");
  // Records are 1024 bytes, four to a cluster. Entry 121 would be at byte 123904 of $MFT, which is
  // cluster 30 of the table, offset 0x400. Adding that cluster to mft_lcn is right only while the
  // record lies in the first run of $MFT, so keep the sample file's entry number low enough for
  // that.
  const ulong64 byte_at = entry * 1024;
  char line[128];
  std::snprintf(line, sizeof line, "  MFT entry LCN:offset: 0x%08llx:0x%04llx [%llu:%llu]\n",
                (unsigned long long)(mft_lcn + byte_at / CLUSTER), (unsigned long long)(byte_at % CLUSTER),
                (unsigned long long)(mft_lcn + byte_at / CLUSTER), (unsigned long long)(byte_at % CLUSTER));
  const std::string head = "\\Users\\alice\\Documents\\data.bin\n\nMisc stats:\n";
  EXPECT_EQ(report.compare(0, head.size(), head), 0) << report.substr(0, 200);
  EXPECT_NE(report.find("  cluster size:         0x00001000\n  sectors/cluster:      0x00000008\n"), std::string::npos);
  EXPECT_NE(report.find(line), std::string::npos) << line << report.substr(0, 400);
  EXPECT_NE(report.find("File Record:"), std::string::npos);
}

// The file has two $DATA attributes: an unnamed one and "WofCompressedData". pntfs_export, given
// the bare path, delivers the second in place of the first and notes both positions in the
// request, while extract_file_by_path delivers the unnamed one. The sizes tell them apart: 20000
// bytes against 6000.
TEST(FileExtractImage, OverlayStreamStandsInForTheData) {
  const std::string img = image_path("feature.img");
  const ulong64 entry = fls_entry(img, "overlay/file.bin");
  ASSERT_NE(entry, ~0ull);
  std::unique_ptr<CNtfs> v = open_image(img);
  ASSERT_TRUE(v);
  std::vector<attrib_info> attrs;
  ASSERT_TRUE(v->get_attributes(entry, attrs));
  // Both pointers refer into attrs, so the vector must not change while they are in use.
  const attrib_info* unnamed = nullptr;
  const attrib_info* wof = nullptr;
  for (const attrib_info& a : attrs) {
    if (a.m_type == 0x80 && a.m_name.empty()) unnamed = &a;
    if (a.m_type == 0x80 && a.m_name == "WofCompressedData") wof = &a;
  }
  // The offset checks below read m_runs[0], so both attributes must have at least one run.
  ASSERT_TRUE(unnamed && wof && !unnamed->m_runs.empty() && !wof->m_runs.empty());
  temp_dir d;
  std::ostringstream out;
  extract_request r;
  r.to_stream(L"\\overlay\\file.bin", &out);
  cmd_params opts(0, false);
  CNtfs* volume = v.get();
  ASSERT_TRUE(pntfs_export(volume, r, opts));
  // A volume that is already open is used as it is. Had the call replaced or closed it, v would
  // own a stale pointer.
  EXPECT_EQ(volume, v.get());
  EXPECT_EQ(out.str().size(), 20000u);
  EXPECT_EQ(r.m_wof_found, 1);
  EXPECT_EQ(r.m_wof_size, 20000u);
  // The volume starts at byte 0 of the image, so LCN times cluster size is the whole offset, with
  // no partition start to add.
  EXPECT_EQ(r.m_wof_data_offset, wof->m_runs[0].m_lcn * CLUSTER);
  EXPECT_EQ(r.m_data_offset, unnamed->m_runs[0].m_lcn * CLUSTER);
  // The options object also carries results back: the entry the path resolved to is left in
  // m_file_info.
  EXPECT_EQ(opts.m_file_info.m_index_number, entry);
  // Asked by name, the stream is delivered as any named stream.
  std::ostringstream named;
  r.to_stream(L"\\overlay\\file.bin:wofcompresseddata", &named);
  ASSERT_TRUE(pntfs_export(volume, r, opts));
  EXPECT_EQ(named.str(), out.str());
  // The same request found an overlay a moment ago, so this also shows that the result of the
  // earlier export does not linger.
  EXPECT_EQ(r.m_wof_found, 0);
  // The first-match front end takes the first $DATA: the unnamed one.
  extract_request f;
  f.to_file(L"\\overlay\\file.bin", utf8_to_wide(d / "plain"), utf8_to_wide(img), 0);
  ASSERT_TRUE(extract_file_by_path(f, opts));
  EXPECT_EQ(std::filesystem::file_size(d / "plain"), 6000u);
}

TEST(FileExtractImage, FailuresAreFalse) {
  temp_dir d;
  const std::wstring img = utf8_to_wide(image_path("feature.img"));
  cmd_params opts(0, false);
  const struct {
    const char* what;
    std::wstring path, out;
  } cases[] = {
      {"no such file", L"\\Users\\nobody.txt", utf8_to_wide(d / "a")},
      {"no such stream", L"\\ads\\host.txt:nothing", utf8_to_wide(d / "b")},
      {"output cannot be made", L"\\ads\\host.txt", utf8_to_wide(d / "no/dir/c")},
      {"no output", L"\\ads\\host.txt", L""},
  };
  for (const auto& c : cases) {
    extract_request r;
    r.to_file(c.path, c.out, img, 0);
    EXPECT_FALSE(extract_file_by_path(r, opts)) << c.what;
  }
  // A bad stream fails before anything opens.
  std::ostringstream bad;
  bad.setstate(std::ios::badbit);
  extract_request r;
  r.to_stream(L"\\ads\\host.txt", &bad, img, 0);
  EXPECT_FALSE(find_inode_export(r, opts));
  // Given a null pointer, pntfs_export opens the volume itself, as the next test shows. That it is
  // still null afterwards proves the stream was checked before the open.
  CNtfs* none = nullptr;
  EXPECT_FALSE(pntfs_export(none, r, opts));
  EXPECT_EQ(none, nullptr);
}

TEST(FileExtractImage, EntryNumberAndOpenedVolume) {
  const std::string img = image_path("feature.img");
  const ulong64 host = fls_entry(img, "ads/host.txt");
  cmd_params opts(0, false);
  std::ostringstream out;
  extract_request r;
  r.to_stream(L"", &out, utf8_to_wide(img), 0);
  // With an empty path, the entry number alone chooses the file.
  r.m_entry = host;
  ASSERT_TRUE(find_inode_export(r, opts));
  EXPECT_EQ(out.str(), "host\n");
  // pntfs_export opens the volume into a null pointer and leaves it open.
  std::ostringstream again;
  r.to_stream(L"\\ads\\host.txt", &again, utf8_to_wide(img), 0);
  CNtfs* volume = nullptr;
  ASSERT_TRUE(pntfs_export(volume, r, opts));
  // The volume that the export opened belongs to the caller, so it is handed to a smart pointer
  // before the remaining checks.
  std::unique_ptr<CNtfs> owned(volume);
  ASSERT_TRUE(volume);
  EXPECT_EQ(again.str(), "host\n");
}

// ---- object-id index ----

TEST(ObjectIdImage, IndexListsTheKitEntry) {
  std::unique_ptr<CNtfs> v = open_image(image_path("feature.img"));
  ASSERT_TRUE(v);
  cmd_params opts(0, false);
  std::vector<objid_entry> entries;
  ASSERT_TRUE(read_object_id_index(entries, v.get(), opts));
  const byte id[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(std::memcmp(entries[0].m_object_id, id, 16), 0);
  // A file reference keeps the entry number in its low 48 bits and the sequence number in the top
  // 16: 0x0001000000000078 would be entry 120, sequence 1. The shift by 48 further down reads the
  // other half.
  EXPECT_EQ(entries[0].m_mft_ref & 0xFFFFFFFFFFFFull, 120u);
  // istat gives the record's sequence number.
  std::string sequence;
  for (const std::string& line : split_lines(oracle({"istat", "-f", "ntfs", image_path("feature.img"), "120"})))
    if (line.compare(0, 7, "Entry: ") == 0 && line.find("Sequence: ") != std::string::npos)
      sequence = line.substr(line.find("Sequence: ") + 10);
  ASSERT_FALSE(sequence.empty());
  ulong64 entry = 0;
  ushort16 seq = 0;
  ASSERT_TRUE(find_object_id_owner(v.get(), id, entry, seq, opts));
  EXPECT_EQ(entry, 120u);
  EXPECT_EQ(seq, std::stoul(sequence));
  EXPECT_EQ(entries[0].m_mft_ref >> 48, seq);
  // (The birth ids of the kit's entry are zeros: search for another id.)
  byte other[16];
  std::memset(other, 0xEE, sizeof other);
  EXPECT_FALSE(find_object_id_owner(v.get(), other, entry, seq, opts));
  // entry still held 120 from the successful search, so a miss has to clear it and not just return
  // false.
  EXPECT_EQ(entry, 0u);
  EXPECT_FALSE(find_object_id_owner(nullptr, id, entry, seq, opts));
  EXPECT_FALSE(read_object_id_index(entries, nullptr, opts));
  // The vector held one entry before the failed call; a failure must not leave old results behind.
  EXPECT_TRUE(entries.empty());
}

// ---- open and resolve ----

TEST(OpenResolveImage, EveryOpenerResolvesWhatFlsLists) {
  temp_dir d;
  const std::string img = image_path("feature.img");
  // Drive 0 is the feature image through the drive-path seam.
  std::filesystem::create_symlink(img, d / "sda");
  // Drive 0 becomes "sd" plus "a", the link just made. The prefix stays set until it is cleared
  // after the loop, so the checks in between use EXPECT: an ASSERT would return early and leave
  // later tests with a prefix into a removed directory.
  set_physical_drive_prefix(d / "sd");
  const std::vector<std::string> lines = split_lines(oracle({"fls", "-r", "-p", "-u", "-f", "ntfs", img}));
  size_t checked = 0;
  // A dozen samples: each opens four volumes and reads the folders anew.
  const size_t step = lines.size() / 12 + 1;
  for (size_t i = 0; i < lines.size(); i += step) {
    const std::string& line = lines[i];
    const size_t tab = line.find('\t');
    // Passes over lines without a path, deleted entries and those whose type fls shows as "-". The
    // filter below drops metadata files ("$") and named streams (":"), since only plain paths are
    // resolved here.
    if (tab == std::string::npos || line.find("(deleted)") != std::string::npos || line[0] == '-') continue;
    const std::string path = line.substr(tab + 1);
    if (path.find('$') != std::string::npos || path.find(':') != std::string::npos) continue;
    const ulong64 want = std::stoull(line.substr(4));
    // Both separators: backslashes on odd samples, slashes on even ones.
    std::wstring wide = L"/" + utf8_to_wide(path);
    // checked grows only for samples that pass the filters, so the separators alternate whatever
    // lines are skipped. The narrow form below is given slashes every time.
    if (checked % 2) std::replace(wide.begin(), wide.end(), L'/', L'\\');
    CNtfs* v = nullptr;
    ulong64 entry = 0, parent = 0, result = 0;
    std::wstring resolved;
    EXPECT_TRUE(open_source_and_resolve_path(v, entry, resolved, utf8_to_wide(img), 0, wide, true, nullptr));
    delete v;
    EXPECT_EQ(entry, want) << path;
    EXPECT_TRUE(open_drive_and_resolve_path(v, entry, parent, resolved, 0, 0, wide, true, nullptr));
    delete v;
    EXPECT_EQ(entry, want) << path;
    std::wstring prepared = wide;
    EXPECT_TRUE(open_ntfs_by_source_path(result, v, resolved, utf8_to_wide(img), 0, prepared, true));
    delete v;
    EXPECT_EQ(result, want) << path;
    std::string narrow;
    EXPECT_TRUE(open_source_and_resolve_path(v, entry, narrow, img, 0, "/" + path, true, nullptr));
    delete v;
    EXPECT_EQ(entry, want) << path;
    ++checked;
  }
  set_physical_drive_prefix("");
  // Guards against the filters dropping so many samples that the loop proves little.
  EXPECT_GT(checked, 6u);
}

TEST(OpenResolveImage, OtherKitVolumes) {
  const struct {
    const char* img;
    ulong64 offset;
    const char* offset_sectors;
    const char* path;
  } cases[] = {
      {"c512.img", 0, "", "dir/sub/data.bin"},        {"c65536.img", 0, "", "dir/sub/data.bin"},
      {"r4096.img", 0, "", "dir/readme.txt"},         {"gpt.img", 67584ull * 512, "67584", "GPT2.txt"},
      {"mbr.img", 2048ull * 512, "2048", "MBR1.txt"},
  };
  for (const auto& c : cases) {
    const std::string img = image_path(c.img);
    const ulong64 want = fls_entry(img, c.path, c.offset_sectors);
    // Checked first so that a sample file absent from an image is reported as such, and the
    // remaining images still get their turn.
    if (want == ~0ull) {
      ADD_FAILURE() << c.img << " has no " << c.path;
      continue;
    }
    CNtfs* v = nullptr;
    ulong64 entry = 0;
    // A marker value: an empty string could not show whether the call had left the text alone or
    // cleared it.
    std::string resolved = "untouched";
    ASSERT_TRUE(open_source_and_resolve_path(v, entry, resolved, img, c.offset, c.path, false, nullptr)) << c.img;
    delete v;
    EXPECT_EQ(entry, want) << c.img;
    // Without links followed the narrow form leaves the resolved text alone.
    EXPECT_EQ(resolved, "untouched");
  }
  // The virtual-disk form: base.vmdk holds mbr.img.
  CNtfs* v = nullptr;
  ulong64 entry = 0;
  std::string resolved;
  ASSERT_TRUE(open_disk_images_and_resolve_path(v, entry, resolved, {image_path("vmdk/base.vmdk")}, 0, "\\MBR1.txt",
                                                true, nullptr));
  delete v;
  // The expected entry is read from the raw image at sector 2048, so the file must have the same
  // record number through the virtual disk as without it.
  EXPECT_EQ(entry, fls_entry(image_path("mbr.img"), "MBR1.txt", "2048"));
}

// Entry 5 is the root directory on every NTFS volume, so "." needs no lookup. Each spelling must
// come back unchanged as the resolved path, and m_dir_nodes must stay empty.
TEST(OpenResolveImage, DotIsTheRootWithoutReadingADirectory) {
  const std::string img = image_path("feature.img");
  for (const wchar_t* dot : {L".", L"\\.", L"./", L"\\.\\"}) {
    CNtfs* v = nullptr;
    ulong64 entry = 0;
    std::wstring resolved;
    ASSERT_TRUE(open_source_and_resolve_path(v, entry, resolved, utf8_to_wide(img), 0, dot, true, nullptr));
    std::unique_ptr<CNtfs> owned(v);
    EXPECT_EQ(entry, 5u);
    EXPECT_EQ(resolved, dot);
    EXPECT_TRUE(v->m_dir_nodes.empty()) << "a directory was read";
  }
}

TEST(OpenResolveImage, HolderOpensOneVolumeAtATime) {
  const std::string img = image_path("feature.img");
  volume_holder a, b;
  volume_holder* active = nullptr;
  ASSERT_TRUE(a.open_exclusive(img, active, 255, 0));
  EXPECT_EQ(active, &a);
  // The refusal must have no side effects: b stays without a volume, while a keeps its own and
  // remains the active holder.
  EXPECT_FALSE(b.open_exclusive(img, active, 255, 0));
  EXPECT_FALSE(b.m_volume);
  EXPECT_TRUE(a.m_volume);
  EXPECT_EQ(active, &a);
  a.reset();
  ASSERT_TRUE(b.open_exclusive(image_path("gpt.img"), active, 0x21, 67584ull * 512));
  EXPECT_EQ(active, &b);
  // Plain open takes no part in the exclusive scheme: it succeeds although b is the active holder.
  ASSERT_TRUE(a.open(img));
  EXPECT_EQ(a.m_narrow, "/");
  EXPECT_TRUE(a.is_on_drive("/anything"));
  EXPECT_FALSE(a.is_on_drive("c:\\x"));
  // The failed open must also drop what the previous one left, so neither the old volume nor its
  // "/" prefix can answer for the new path.
  EXPECT_FALSE(a.open("Z:\\no-such"));
  EXPECT_TRUE(a.m_narrow.empty());
  EXPECT_FALSE(a.m_volume);
}

// ---- security text, boot sector ----

TEST(SecurityTextImage, EachImageItsOwnDescriptor) {
  temp_dir d;
  // Two volumes whose descriptor id 0x100 differs: the feature image and
  // the second GPT partition as an image of its own.
  const std::string gpt2 = d / "gpt2.img";
  {
    // The inner scope closes, and so flushes, the new image before anything opens it. The copy
    // runs from the partition's first byte to the end of gpt.img, which puts the volume at offset
    // 0.
    std::ifstream in(image_path("gpt.img"), std::ios::binary);
    std::ofstream out(gpt2, std::ios::binary);
    in.seekg(std::streamoff(67584ull * 512));
    out << in.rdbuf();
  }
  cmd_params opts(0, false);
  std::unique_ptr<CNtfs> fv = open_image(image_path("feature.img"));
  std::unique_ptr<CNtfs> gv = open_image(gpt2);
  ASSERT_TRUE(fv && gv);
  std::ostringstream fa, ga;
  ASSERT_TRUE(print_security_id(fv.get(), 0x102, &fa, opts));
  // Confirms that the id exists in only one of the two volumes; without that difference the calls
  // by path could not show which volume answered.
  EXPECT_FALSE(print_security_id(gv.get(), 0x102, &ga, opts));
  std::ostringstream first, second, third;
  EXPECT_TRUE(print_security_text_by_path(image_path("feature.img"), 0x102, first, opts));
  EXPECT_EQ(first.str(), fa.str());
  // The second volume (also a path beginning with "/") has no id 0x102.
  EXPECT_FALSE(print_security_text_by_path(gpt2, 0x102, second, opts));
  EXPECT_TRUE(second.str().empty());
  EXPECT_TRUE(print_security_text_by_path(image_path("feature.img"), 0x102, third, opts));
  EXPECT_EQ(third.str(), fa.str());
  EXPECT_FALSE(print_security_text_by_path("", 0x102, third, opts));
}

TEST(BootDumpImage, SourceAtOffsetEqualsDumpOfTheSector) {
  const std::string img = image_path("gpt.img");
  const ulong64 offset = 67584ull * 512;
  std::vector<byte> sector;
  ASSERT_TRUE(ntfs_image::read_file_range(img, offset, 512, sector));
  std::ostringstream want, got;
  ASSERT_TRUE(dump_boot_sector(want, sector.data(), 512, 0));
  std::string source = img;
  ASSERT_TRUE(dump_source_boot_sector(got, source, offset));
  EXPECT_EQ(got.str(), want.str());
  // Two empty dumps would also be equal.
  EXPECT_FALSE(want.str().empty());
}

TEST(BootDumpImage, DriveNumberGoesThroughTheDrivePath) {
  temp_dir d;
  std::filesystem::create_symlink(image_path("feature.img"), d / "sda");
  set_physical_drive_prefix(d / "sd");
  std::string source = "0";
  std::ostringstream got;
  // The results go into variables and the prefix is cleared before the first check, so a failing
  // ASSERT cannot leave it set for other tests. Drive 7 has no link in the directory and must
  // fail.
  const bool ok = dump_source_boot_sector(got, source, 0);
  std::string missing = "7";
  std::ostringstream none;
  const bool absent = dump_source_boot_sector(none, missing, 0);
  set_physical_drive_prefix("");
  EXPECT_TRUE(ok);
  std::vector<byte> sector;
  ASSERT_TRUE(ntfs_image::read_file_range(image_path("feature.img"), 0, 512, sector));
  std::ostringstream want;
  dump_boot_sector(want, sector.data(), 512, 0);
  EXPECT_EQ(got.str(), want.str());
  EXPECT_FALSE(absent);
}
