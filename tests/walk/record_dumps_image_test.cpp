// The text dumps over the kit's volumes, their numbers checked against The
// Sleuth Kit: the "File Record:" report of entries with several names,
// streams, sparse and compressed data, a reparse point, an object id and the
// volume's version; record dumps' run lists; boot-sector dumps against
// fsstat; INDX blocks of bigdir/ against the valid entry walk; and the
// index-root rows of $ObjId, $Reparse and $Secure.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/index_printers.h"
#include "ntfs/ntfs.h"
#include "ntfs/record_dumps.h"
#include "ntfs/security_descriptor.h"
#include "util/cmd_params.h"
#include "tests/ntfs/ntfs_image_util.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::image_path;

// The raw pointer is wrapped only after a successful open, so a caller gets either an owning
// pointer or null and has to check for null before use. The offset is where the volume begins in
// the image; 0 means the image is the volume itself.
std::unique_ptr<CNtfs> open_image(const std::string& name, ulong64 offset = 0) {
  CNtfs* v = nullptr;
  if (!open_ntfs_from_source(utf8_to_wide(image_path(name)), offset, v)) return nullptr;
  return std::unique_ptr<CNtfs>(v);
}

// Matches do not overlap: each search resumes just past the previous hit. The searched text must
// not be empty, because the position would then never advance.
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Runs the blocks of the entry's attributes together in list order, so callers search one text by
// label. Unreadable attributes give an empty string, in which none of the expected lines can be
// found.
std::string report_of(CNtfs& v, ulong64 entry) {
  std::vector<attrib_info> list;
  if (!v.get_attributes(entry, list)) return "";
  std::ostringstream out;
  for (const attrib_info& info : list) write_file_record_report(info, out, &v);
  return out.str();
}

// The cluster lists istat gives per non-resident attribute, in its order
// ("Type: ..." line, then lines of numbers; 0 for a sparse cluster).
struct istat_attribute {
  // The whole "Type:" line, kept because the tests later pick the attribute's name and its size
  // and init_size out of it.
  std::string header;
  std::vector<ulong64> clusters;
};
// A small state machine: each "Type:" line decides whether the lines after it belong to a
// non-resident attribute, and number lines go to the entry opened last.
std::vector<istat_attribute> istat_non_resident(const std::string& text) {
  std::vector<istat_attribute> out;
  bool in = false;
  for (const std::string& line : nesk_test::split_lines(text)) {
    // With a start position of 0, rfind can match only at the beginning of the line, so this is a
    // prefix test.
    if (line.rfind("Type: ", 0) == 0) {
      in = line.find("Non-Resident") != std::string::npos;
      if (in) out.push_back({line, {}});
      continue;
    }
    // Skips what comes before the first "Type:" line and whatever follows a resident attribute. It
    // also guarantees that out is not empty when back() is used below.
    if (!in) continue;
    // Extraction stops at the first thing that is not a number, so "16 17 18" adds three clusters
    // while a blank line or a line of words adds none.
    std::istringstream numbers(line);
    ulong64 n;
    while (numbers >> n) out.back().clusters.push_back(n);
  }
  return out;
}

// The clusters the run lists of a dump_file_record text name, one list per
// non-resident attribute (sparse runs as zeros).
std::vector<std::vector<ulong64>> dump_run_clusters(const std::string& text) {
  // Each run is printed as an optional start line followed by a count line. The start is only
  // remembered; the count line is what completes the run and adds its clusters.
  std::vector<std::vector<ulong64>> out;
  // The start is taken from the decimal form in parentheses and the count from its hexadecimal
  // form, hence the base 16 in the second stoull below. "lcn (start):       0x4 (4)" yields 4.
  const std::regex start(R"(^lcn \(start\): +0x[0-9a-f]+ \((\d+)\))"), count(R"(^num_clusters: +0x([0-9a-f]+))");
  // new_attribute means the next run must open a list of its own; have_start means the current run
  // has named its first cluster.
  bool new_attribute = true, have_start = false;
  ulong64 lcn = 0;
  std::smatch m;
  for (const std::string& line : nesk_test::split_lines(text)) {
    if (line.find("------- attribute num ") != std::string::npos) {
      // No list is opened yet: an attribute without runs must not leave an empty one, or the lists
      // would no longer line up with istat's non-resident attributes.
      new_attribute = true;
      continue;
    }
    if (std::regex_search(line, m, start)) {
      lcn = std::stoull(m[1]);
      have_start = true;
    } else if (std::regex_search(line, m, count)) {
      if (new_attribute) out.emplace_back();
      new_attribute = false;
      const ulong64 n = std::stoull(m[1], nullptr, 16);
      // Start 4 with count 0x3 gives 4, 5, 6. The same count without a start line is a sparse run
      // and gives 0, 0, 0.
      for (ulong64 i = 0; i < n; ++i) out.back().push_back(have_start ? lcn + i : 0);
      // Forgets the start, otherwise a sparse run after an ordinary one would be given the old
      // cluster numbers.
      have_start = false;
    }
  }
  return out;
}

// ---- the "File Record:" report ----

class FileRecordReportImage : public ::testing::Test {
 protected:
  // Runs once for the whole fixture, so its tests share one open volume and one set of istat
  // texts. If the open fails the pointer stays null, which is why each test asserts it first.
  static void SetUpTestSuite() {
    s_volume = open_image("feature.img").release();
    // Every entry the fixture's tests look up in s_istat has to be listed here; operator[] gives
    // an empty text for any other.
    const std::vector<ulong64> records = {3, 89, 118, 120, 423, 486, 810};
    const std::vector<std::string> outs = ntfs_image::istat_outputs(image_path("feature.img"), records);
    // Outputs are paired with entries by position, and the second bound keeps the loop inside outs
    // if fewer texts came back than were asked for.
    for (size_t i = 0; i < records.size() && i < outs.size(); ++i) s_istat[records[i]] = outs[i];
  }
  static void TearDownTestSuite() {
    // The pointer was released from its unique_ptr in SetUpTestSuite, so the fixture has to delete
    // it.
    delete s_volume;
    s_volume = nullptr;
  }
  static CNtfs* s_volume;
  static std::map<ulong64, std::string> s_istat;
};
CNtfs* FileRecordReportImage::s_volume = nullptr;
std::map<ulong64, std::string> FileRecordReportImage::s_istat;

TEST_F(FileRecordReportImage, HeaderLinesMatchIstat) {
  ASSERT_NE(s_volume, nullptr);
  const std::regex entry(R"(Entry: (\d+)\s+Sequence: (\d+))"), links(R"(\nLinks: (\d+))");
  for (const auto& kv : s_istat) {
    std::smatch e, l;
    ASSERT_TRUE(std::regex_search(kv.second, e, entry)) << kv.first;
    ASSERT_TRUE(std::regex_search(kv.second, l, links)) << kv.first;
    const std::string text = report_of(*s_volume, kv.first);
    char want[160];
    // Numbers appear in hexadecimal and then in decimal: entry 89 becomes "MFT entry: 0x00000059
    // [89]". The bracketed part reuses istat's own digits.
    std::snprintf(want, sizeof want, "File Record: \n  MFT entry: 0x%08llx [%s]\n  Seq Num:   0x%04x [%s]\n",
                  std::stoull(e[1]), e[1].str().c_str(), unsigned(std::stoul(e[2])), e[2].str().c_str());
    // Position 0 is required, not mere presence: the record's header block has to be the first
    // thing get_attributes leads to.
    EXPECT_EQ(text.find(want), 0u) << kv.first << "\n" << text;
    EXPECT_NE(text.find("  Ref Count: " + l[1].str() + "\n"), std::string::npos) << kv.first;
  }
}

TEST_F(FileRecordReportImage, HardLinkNamesWithTheirParentPaths) {
  ASSERT_NE(s_volume, nullptr);
  const std::string text = report_of(*s_volume, 89);
  EXPECT_EQ(count_of(text, "Filename Attrib: "), 3u);
  // The parents istat names, each with the path the volume gives it.
  const std::regex parent(R"(Parent MFT Entry: (\d+))");
  size_t parents = 0;
  // The iterator refers to the searched string without copying it; the text stays in the static
  // map, so it outlives the loop.
  for (std::sregex_iterator it(s_istat[89].begin(), s_istat[89].end(), parent), end; it != end; ++it, ++parents) {
    char line[64];
    // The expected line stops at " = " because istat gives only the parent's number; the paths are
    // counted separately below.
    std::snprintf(line, sizeof line, "  parnt mft: 0x%08llx [%s] = ", std::stoull((*it)[1]), (*it)[1].str().c_str());
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // Makes sure the loop really compared three parents and did not pass by finding none.
  EXPECT_EQ(parents, 3u);
  // Of the three names, one lies in Users\bob and two share the folder hardlink, so the second
  // path must show up twice.
  EXPECT_EQ(count_of(text, " = Users\\bob\\\n"), 1u);
  EXPECT_EQ(count_of(text, " = hardlink\\\n"), 2u);
  EXPECT_NE(text.find("Filename Attrib: first.txt\n"), std::string::npos);
}

TEST_F(FileRecordReportImage, StreamsSizesAndRunsMatchIstat) {
  ASSERT_NE(s_volume, nullptr);
  struct row {
    ulong64 entry;
    const char* label;  // the report block of the attribute istat lists as its first non-resident $DATA
    const char* istat_name;
  } rows[] = {
      {118, "Data Attrib: big\n", "Name: big"},
      {423, "Data Attrib: (unnamed), sparse clusters\n", "Name: N/A"},
      {486, "Data Attrib: (unnamed), data compressed\n", "Name: N/A"},
  };
  // The first pattern reads istat's header line. The second reads one run of the report: first and
  // last cluster in 16 hexadecimal digits, with a mark when the run is sparse.
  const std::regex sizes(R"(size: (\d+)\s+init_size: (\d+))"),
      run(R"(^    ([0-9a-f]{16}) : ([0-9a-f]{16})( \[sparsed\])?$)");
  for (const row& r : rows) {
    const std::string text = report_of(*s_volume, r.entry);
    const size_t at = text.find(r.label);
    ASSERT_NE(at, std::string::npos) << r.entry << "\n" << text;
    // Cutting the text at the label makes the first "cluster runs" title found below belong to
    // this attribute and not to an earlier one.
    const std::string block = text.substr(at);
    // Stays empty if no header fits, and the size pattern then fails on it in the assertion below.
    istat_attribute want;
    for (const istat_attribute& a : istat_non_resident(s_istat[r.entry]))
      if (a.header.find("$DATA") != std::string::npos && a.header.find(r.istat_name) != std::string::npos) want = a;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(want.header, m, sizes)) << want.header;
    const ulong64 file_size = std::stoull(m[1]);
    char line[96];
    // istat's size corresponds to the report's file size and its init_size to the valid data, in
    // that order.
    std::snprintf(line, sizeof line, "  file size:  0x%012llx [%s]\n  valid data: 0x%012llx [%s]\n", std::stoull(m[1]),
                  m[1].str().c_str(), std::stoull(m[2]), m[2].str().c_str());
    EXPECT_NE(block.find(line), std::string::npos) << r.entry << " " << line;
    // The cluster runs, expanded, are the clusters istat lists.
    std::vector<ulong64> clusters;
    bool sparsed = false;
    const std::vector<std::string> lines = nesk_test::split_lines(block.substr(block.find("  cluster runs\n")));
    for (size_t i = 1; i < lines.size() && std::regex_search(lines[i], m, run); ++i) {
      // Both ends are inclusive: a run from 0x10 to 0x12 stands for the three clusters 16, 17 and
      // 18.
      const ulong64 first = std::stoull(m[1], nullptr, 16), last = std::stoull(m[2], nullptr, 16);
      sparsed |= m[3].matched;
      // Sparse clusters are stored as 0 whatever numbers the report prints for them, since that is
      // how istat lists them.
      for (ulong64 c = first; c <= last; ++c) clusters.push_back(m[3].matched ? 0 : c);
    }
    // istat lists the clusters up to the data size; a compressed stream's
    // allocation ends in a sparse tail past it.
    const size_t in_size = size_t((file_size + 4095) / 4096);
    ASSERT_GE(clusters.size(), in_size);
    for (size_t c = in_size; c < clusters.size(); ++c) EXPECT_EQ(clusters[c], 0u) << r.entry;
    // Only shortens the list, as the size was asserted above; the tail has already been checked to
    // be sparse.
    clusters.resize(in_size);
    EXPECT_EQ(clusters, want.clusters) << r.entry;
    // Only the stream of entry 118 is free of sparse runs. The compressed one has them too,
    // because the clusters saved by compression are recorded as sparse.
    EXPECT_EQ(sparsed, r.entry != 118) << r.entry;
  }
  EXPECT_NE(report_of(*s_volume, 118).find("Data Attrib: Zone.Identifier\n  valid size:  0x001a [26]\n"),
            std::string::npos);
}

TEST_F(FileRecordReportImage, SmallValueAttributes) {
  ASSERT_NE(s_volume, nullptr);
  struct row {
    ulong64 entry;
    const char* line;
  } rows[] = {
      {810, "Reparse Point Attrib: ..\\Users\\alice\\Documents\\hello.txt\n"},
      {120, "Object ID Attrib: { 33221100-5544-7766-8899-aabbccddeeff }\n"},
      {3, "Volume Info Attrib: major:minor ver = 3:1 (WinXP)\n"},
      {3, "Volume Name Attrib: FEATURE\n"},
  };
  for (const row& r : rows) EXPECT_NE(report_of(*s_volume, r.entry).find(r.line), std::string::npos) << r.line;
  // fsstat's version text agrees.
  std::string fs;
  ASSERT_EQ(nesk_test::run_oracle_cached({"fsstat", image_path("feature.img")}, fs), 0);
  EXPECT_NE(fs.find("Version: Windows XP"), std::string::npos);
}

// ---- record dumps ----

TEST(RecordDumpImage, RunListsMatchIstat) {
  auto v = open_image("feature.img");
  ASSERT_TRUE(v);
  const std::vector<ulong64> records = {0, 68, 121, 423};
  const std::vector<std::string> outs = ntfs_image::istat_outputs(image_path("feature.img"), records);
  // The loop indexes outs by record, so a missing output has to stop the test here.
  ASSERT_EQ(outs.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    byte_array rec;
    ulong64 position = 0;
    // The position filled in by this call is handed on to the dump, so both describe the same
    // place.
    ASSERT_TRUE(v->read_record_raw(rec, position, records[i]));
    std::ostringstream out;
    dump_file_record(rec.data(), uint32(rec.size()), out, true, position);
    const std::string text = out.str();
    const std::vector<istat_attribute> want = istat_non_resident(outs[i]);
    const std::vector<std::vector<ulong64>> got = dump_run_clusters(text);
    // Has to be an assertion: want is indexed by got's positions below.
    ASSERT_EQ(got.size(), want.size()) << records[i] << "\n" << text;
    // Record 423 keeps the rest of its $DATA in extension records: its own
    // runs are where istat's list starts.
    for (size_t a = 0; a < got.size(); ++a) {
      // This check must come before std::equal, whose three-iterator form reads as many values
      // from want as got holds.
      ASSERT_LE(got[a].size(), want[a].clusters.size()) << records[i];
      EXPECT_TRUE(std::equal(got[a].begin(), got[a].end(), want[a].clusters.begin())) << records[i] << " " << a;
      if (records[i] != 423) {
        EXPECT_EQ(got[a].size(), want[a].clusters.size()) << records[i];
      }
    }
    // One numbered block per attribute of a record without extensions.
    if (records[i] != 423) {
      // The newline in front counts only lines that begin with "Type: ", which is one per
      // attribute in istat's text.
      EXPECT_EQ(count_of(text, "------- attribute num "), count_of(outs[i], "\nType: ")) << records[i];
    }
  }
}

// ---- boot sectors ----

TEST(BootDumpImage, EveryKitVolumeMatchesFsstat) {
  // Covers volumes that fill an image as well as volumes inside partitioned disks, which start at
  // a later sector. Images with two volumes appear twice.
  struct row {
    const char* image;
    ulong64 sector;  // of the volume, in the disk's sector size
    uint32 sector_size;
  } rows[] = {
      {"feature.img", 0, 512},     {"c512.img", 0, 512},    {"r4096.img", 0, 512},   {"c65536.img", 0, 512},
      {"comp512.img", 0, 512},     {"mftfrag.img", 0, 512}, {"mbr.img", 2048, 512},  {"ebr.img", 4096, 512},
      {"ebr.img", 102400, 512},    {"gpt.img", 2048, 512},  {"gpt.img", 67584, 512}, {"s4096.img", 256, 4096},
      {"gpt4g.img", 8390656, 512},
  };
  const std::regex serial(R"(Volume Serial Number: ([0-9A-F]+))"), mft(R"(First Cluster of MFT: (\d+))"),
      mirror(R"(First Cluster of MFT Mirror: (\d+))"), record(R"(Size of MFT Entries: (\d+) bytes)"),
      sectors(R"(Total Sector Range: 0 - (\d+))");
  for (const row& r : rows) {
    // The dump and the file read need bytes while fsstat is given sectors: sector 256 of 4096
    // bytes is byte 1048576.
    const ulong64 offset = r.sector * r.sector_size;
    std::vector<byte> boot;
    // 512 bytes are enough on disks with 4096-byte sectors too, since the boot fields compared
    // here lie in that first part.
    ASSERT_TRUE(ntfs_image::read_file_range(image_path(r.image), offset, 512, boot)) << r.image;
    std::ostringstream out;
    ASSERT_TRUE(dump_boot_sector(out, boot.data(), uint32(boot.size()), offset)) << r.image;
    std::string fs;
    // fsstat counts its -o offset in units of the -b sector size, so the two values have to come
    // from the same row.
    ASSERT_EQ(
        nesk_test::run_oracle_cached(
            {"fsstat", "-b", std::to_string(r.sector_size), "-o", std::to_string(r.sector), image_path(r.image)}, fs),
        0)
        << r.image;
    std::smatch s, m, mm, rs, ts;
    // All five patterns must match before any capture is used. The captures point into fs, which
    // therefore stays unchanged until the end of the loop body.
    ASSERT_TRUE(std::regex_search(fs, s, serial) && std::regex_search(fs, m, mft) &&
                std::regex_search(fs, mm, mirror) && std::regex_search(fs, rs, record) &&
                std::regex_search(fs, ts, sectors))
        << fs;
    std::string serial_text = s[1];
    // fsstat prints the serial number in capitals, the dump in small letters.
    for (char& c : serial_text) c = char(std::tolower(c));
    char want[512];
    // The sector range is inclusive and starts at 0, so "0 - 99" would mean 100 sectors; hence the
    // added 1.
    std::snprintf(want, sizeof want,
                  "total sectors:              0x%016llx\nmft start lcn:              0x%016llx\n"
                  "mftmirr start lcn:          0x%016llx\n",
                  std::stoull(ts[1]) + 1, std::stoull(m[1]), std::stoull(mm[1]));
    const std::string text = out.str();
    EXPECT_NE(text.find(want), std::string::npos) << r.image << "\n" << text;
    EXPECT_NE(text.find(" [" + rs[1].str() + "]\n"), std::string::npos) << r.image;
    // Pads the serial to the 16 digits of a 64-bit value: 15 digits from fsstat get one leading
    // zero.
    EXPECT_NE(text.find("volume serial number:       0x" + std::string(16 - serial_text.size(), '0') + serial_text),
              std::string::npos)
        << r.image;
  }
  // The FAT16 boot sector of ebr.img's sixth partition is refused.
  std::vector<byte> fat;
  // The ull suffix does the multiplication in 64 bits; the sector lies at byte 19922944.
  ASSERT_TRUE(ntfs_image::read_file_range(image_path("ebr.img"), 38912ull * 512, 512, fat));
  std::ostringstream out;
  EXPECT_FALSE(dump_boot_sector(out, fat.data(), uint32(fat.size()), 0));
  // A refusal must also leave the output untouched, with no partial dump written before the check.
  EXPECT_EQ(out.str(), "");
}

TEST(BootDumpImage, ComputedValuesAreTheVolumesGeometry) {
  for (const char* name : {"feature.img", "c512.img", "r4096.img", "c65536.img"}) {
    auto v = open_image(name);
    ASSERT_TRUE(v) << name;
    std::ostringstream out;
    dump_computed_values(*v, out);
    std::ostringstream want;
    // Base changes on a stream last until the next one: the cluster size, record size, clusters
    // per record and sectors per cluster are in hexadecimal, while the total clusters and the file
    // position are in decimal.
    want << "\n-- computed values --\nm_cluster_size:     0x" << std::hex << v->m_cluster_size
         << "\nm_total_clusters    " << std::dec << v->m_total_clusters << "\nm_mft_record_size   0x" << std::hex
         << v->m_mft_record_size << "\nm_mft_cluster_per_record_fixed 0x" << v->m_mft_cluster_per_record_fixed
         << "\nm_mft_file_pos      " << std::dec << v->m_mft_file_pos << "\nm_sectors_per_cluster 0x" << std::hex
         << v->m_sectors_per_cluster << "\n\n";
    const std::string text = out.str();
    // Guards the unsigned subtraction below, which would wrap around if the dump were shorter than
    // the expected ending. Strictly greater, because the boot sector fields come first.
    ASSERT_GT(text.size(), want.str().size());
    EXPECT_EQ(text.substr(text.size() - want.str().size()), want.str()) << name;
    // The same serial number is expected from all four volumes.
    EXPECT_EQ(text.find("volume serial number:       0x34f5ee1202469ff7") != std::string::npos, true) << name;
    // The geometry itself is what fsstat reports.
    std::string fs;
    ASSERT_EQ(nesk_test::run_oracle_cached({"fsstat", image_path(name)}, fs), 0);
    EXPECT_NE(fs.find("Cluster Size: " + std::to_string(v->m_cluster_size) + "\n"), std::string::npos) << name;
    // The range is inclusive, so its last cluster is one less than the total.
    EXPECT_NE(fs.find("Total Cluster Range: 0 - " + std::to_string(v->m_total_clusters - 1) + "\n"), std::string::npos)
        << name;
    EXPECT_NE(fs.find("Size of MFT Entries: " + std::to_string(v->m_mft_record_size) + " bytes"), std::string::npos)
        << name;
  }
}

// ---- INDX blocks ----

TEST(IndxDumpImage, BigdirBlocksGiveOneLabelPerValidEntry) {
  auto v = open_image("feature.img");
  ASSERT_TRUE(v);
  std::vector<attrib_info> list;
  ASSERT_TRUE(v->get_attributes(121, list));
  // Points into list, which must not be changed or destroyed while the pointer is in use.
  const attrib_info* allocation = nullptr;
  for (const attrib_info& info : list)
    if (info.m_type == 0xA0 && info.m_name == "$I30") allocation = &info;
  ASSERT_NE(allocation, nullptr);
  byte_array blocks;
  uint32 count = 0xFFFFFFFFu;
  // Afterwards count is used as the number of blocks, laid one after another in the buffer at
  // INDX_BLOCK_SIZE steps.
  ASSERT_TRUE(v->read_index_buffers(blocks, count, allocation->m_runs, 0));
  // With more than four blocks the three samples below are distinct: a count of 5 gives blocks 0,
  // 2 and 4.
  ASSERT_GT(count, 4u);
  // A sample of blocks: the first, one in the middle and the last.
  for (uint32 b : {0u, count / 2, count - 1}) {
    byte_array block(blocks.data() + size_t(b) * INDX_BLOCK_SIZE, INDX_BLOCK_SIZE);
    indx_valid_map valid;
    indx_slack_map slack;
    // The carve supplies the expected entries. Only the valid map is compared; slack entries must
    // not raise the dump's label count.
    carve_index_entries_in_buffer(valid, slack, 121, block.data(), uint32(block.size()), 0, false);
    std::ostringstream out;
    ASSERT_TRUE(dump_indx_record("$I30", block.data(), uint32(block.size()), 512, out, 0)) << b;
    const std::string text = out.str();
    EXPECT_EQ(text.find("keyword:                  INDX\n"), 0u);
    EXPECT_NE(text.find("vcn_this_blk:             0x"), std::string::npos);
    // Without this, a block with no entries would satisfy the equalities below as 0 == 0.
    EXPECT_GT(valid.size(), 0u);
    EXPECT_EQ(count_of(text, "---- (dir entry) data ----\n"), valid.size()) << b;
    // The rows of the same block: one per entry, each with its name.
    std::ostringstream rows;
    ASSERT_TRUE(write_indx_block_rows("$I30", block.data(), uint32(block.size()), 512, rows, b == 0));
    // The names in this folder contain "file_", so counting it with the comma in front counts
    // entry rows and leaves out a title line.
    EXPECT_EQ(count_of(rows.str(), ", file_"), valid.size()) << b;
    // The line break after the name requires it to be the last column and to be complete.
    for (const auto& kv : valid) EXPECT_NE(rows.str().find(", " + kv.second.m_name + "\n"), std::string::npos);
  }
}

// ---- index roots ----

// Rows and field blocks of every entry of an index root value.
void root_rows(const attrib_info& root, std::string& rows, std::string& fields, size_t& entries) {
  // The entry list is walked here by hand, so the printers are given exactly one entry at a time.
  // All three results are overwritten on each call.
  const byte_span v(root.m_resident_value.data(), root.m_resident_value.size());
  std::ostringstream r, f;
  entries = 0;
  // The index header follows the 16 bytes of the root header, and its first field is the offset of
  // the first entry counted from the index header. A value of 16 there puts the first entry at
  // byte 32.
  for (ulong64 pos = 16 + v.u32(16); v.has(pos, 16);) {
    const uint32 length = v.u16(pos + 8);
    // A zero length would keep the loop on the same entry for ever. Flag 2 marks the closing
    // entry, which carries no key and gets no row.
    if (length == 0 || (v.u16(pos + 12) & 2)) break;
    const byte_span e = v.from(pos).first(length);
    // The last argument is true only for the first entry, so the column titles are written once.
    write_index_entry_row(root.m_name.c_str(), r, e, entries == 0);
    print_index_entry_fields(root.m_name.c_str(), f, e);
    ++entries;
    pos += length;
  }
  rows = r.str();
  fields = f.str();
}

TEST(IndexRootImage, ObjectIdReparseAndSecurityIndexes) {
  auto v = open_image("feature.img");
  ASSERT_TRUE(v);
  std::map<std::string, attrib_info> roots;
  // Entry 9 is $Secure and holds $SII and $SDH; $O and $R come from the other two.
  for (ulong64 entry : {9ull, 25ull, 26ull}) {
    std::vector<attrib_info> list;
    ASSERT_TRUE(v->get_attributes(entry, list));
    for (const attrib_info& info : list)
      if (info.m_type == 0x90) roots[info.m_name] = info;
  }
  // Four distinct names mean that the lookups by name below find existing roots and do not insert
  // empty ones.
  ASSERT_EQ(roots.size(), 4u);
  std::string rows, fields;
  size_t entries = 0;

  root_rows(roots["$O"], rows, fields, entries);
  EXPECT_EQ(entries, 1u);
  EXPECT_NE(rows.find("           Object ID,"), std::string::npos);
  // The row must follow a blank line, the one after the titles. Its entry 0x78 is 120, the file
  // whose object id is checked in SmallValueAttributes.
  EXPECT_NE(rows.find("\n\n33221100-5544-7766-8899-aabbccddeeff, 0x000000000078, 0x0001, "), std::string::npos) << rows;
  EXPECT_NE(fields.find("m_object_id:              33221100-5544-7766-8899-aabbccddeeff\n"
                        "mft entry:                0x000000000078\n"),
            std::string::npos)
      << fields;

  root_rows(roots["$R"], rows, fields, entries);
  // One of the three is entry 0x32a, which is 810, the reparse point whose target is checked in
  // SmallValueAttributes.
  EXPECT_EQ(entries, 3u);
  for (const char* row :
       {"0xa0000003, 0x000000000324, ", "0xa000000c, 0x000000000327, ", "0xa000000c, 0x00000000032a, "})
    EXPECT_NE(rows.find(row), std::string::npos) << row << "\n" << rows;
  EXPECT_EQ(count_of(fields, "m_reparse_tag:            0xa000000c\n"), 2u);
  EXPECT_NE(fields.find("inode:                    0x000000000324\n"), std::string::npos);

  // $SII and $SDH: one row per descriptor, both listing the same ids.
  std::string sii_rows, sdh_rows;
  size_t sii_entries = 0, sdh_entries = 0;
  root_rows(roots["$SII"], sii_rows, fields, sii_entries);
  // Has to be checked before the next call, which replaces fields with the text of $SDH.
  EXPECT_NE(fields.find("SD hash (key):"), std::string::npos);
  root_rows(roots["$SDH"], sdh_rows, fields, sdh_entries);
  // The two descriptors the volume was made with and the two of security/.
  EXPECT_EQ(sii_entries, 4u);
  EXPECT_EQ(sdh_entries, sii_entries);
  EXPECT_EQ(count_of(sdh_rows, "   yes\n"), sdh_entries);
  EXPECT_EQ(count_of(fields, "II_wchar:                 II\n"), sdh_entries);
  // Captures the id first and the hash second; $SDH rows have them the other way round, so the row
  // built below swaps the two.
  const std::regex sii_id(R"(\n0x([0-9a-f]{8}),  0x([0-9a-f]{8}),)");
  size_t matched = 0;
  for (std::sregex_iterator it(sii_rows.begin(), sii_rows.end(), sii_id), end; it != end; ++it, ++matched) {
    // The $SDH row of the same descriptor: its hash, then its id.
    const std::string sdh_row = "0x" + (*it)[2].str() + ",    0x" + (*it)[1].str() + ",";
    EXPECT_NE(sdh_rows.find(sdh_row), std::string::npos) << sdh_row << "\n" << sdh_rows;
  }
  // Shows that the pattern recognised every $SII row, so no descriptor escaped the comparison.
  EXPECT_EQ(matched, sii_entries);
}

}  // namespace

namespace {

// ---- export with a report ----

TEST(ExportReportImage, IndexAllocationDataAndOneRowPerEntry) {
  struct row {
    const char* image;
    const char* folder;
  } rows[] = {{"feature.img", "bigdir"}, {"r4096.img", "many"}};
  // Shared by all exports of this test; the image name in each file name keeps the two volumes
  // apart.
  const std::string dir = nesk_test::make_temp_dir("nesk_dumps");
  for (const row& r : rows) {
    auto v = open_image(r.image);
    ASSERT_TRUE(v) << r.image;
    ulong64 folder = 0;
    // Entry 5 is the root directory in NTFS, so the folder is looked up at the top of the volume.
    ASSERT_TRUE(v->find_child_by_name(5, std::string(r.folder), folder)) << r.image;
    std::vector<attrib_info> list;
    ASSERT_TRUE(v->get_attributes(folder, list));
    attrib_info* allocation = nullptr;
    for (attrib_info& info : list)
      if (info.m_type == 0xA0 && info.m_name == "$I30") allocation = &info;
    ASSERT_NE(allocation, nullptr) << r.image;
    const std::string data_path = dir + "/" + r.image + ".i30", report_path = dir + "/" + r.image + ".txt";
    cmd_params opts(0, false);
    ASSERT_TRUE(
        export_attribute_with_report(data_path.c_str(), report_path.c_str(), v.get(), *allocation, false, false, opts))
        << r.image;
    // The data file is the export.
    std::ostringstream exported, scratch;
    // The same attribute and flags exported to a stream give the bytes that the file has to
    // contain.
    ASSERT_TRUE(v->export_attribute_quiet(*allocation, exported, scratch, false, false, opts));
    const std::string data = nesk_test::file_contents(data_path);
    EXPECT_EQ(data, exported.str()) << r.image;
    // The walk below steps in whole blocks, and a partial last block would make it read past the
    // end of the data.
    ASSERT_EQ(data.size() % INDX_BLOCK_SIZE, 0u);
    // One row per entry the valid walk finds in the blocks, titles once.
    size_t entries = 0;
    for (size_t at = 0; at < data.size(); at += INDX_BLOCK_SIZE) {
      indx_valid_map valid;
      indx_slack_map slack;
      carve_index_entries_in_buffer(valid, slack, folder, reinterpret_cast<const byte*>(data.data()) + at,
                                    INDX_BLOCK_SIZE, 0, false);
      entries += valid.size();
    }
    const std::string report = nesk_test::file_contents(report_path);
    EXPECT_EQ(report.find("Parsed output from the following attribute: \n\nIndex Allocation Attrib: $I30\n"), 0u)
        << report.substr(0, 200);
    // The title line must appear once for the whole report, although the rows come from many
    // blocks.
    EXPECT_EQ(count_of(report, "   MFT entry,    seq num, flags,"), 1u) << r.image;
    // Rows begin with "0x" at the start of a line, which keeps the titles out of the count.
    const size_t row_count = count_of(report, "\n0x");
    // Rules out an agreement between two nearly empty counts.
    EXPECT_GT(entries, 100u) << r.image;
    EXPECT_EQ(row_count, entries) << r.image;
    // A second export onto the same files is refused: neither is replaced
    // nor added to.
    EXPECT_FALSE(
        export_attribute_with_report(data_path.c_str(), report_path.c_str(), v.get(), *allocation, false, false, opts));
    // Compared with the contents read before the refused call, so even an appended line would
    // show.
    EXPECT_EQ(nesk_test::file_contents(report_path), report);
    EXPECT_EQ(nesk_test::file_contents(data_path), data);
  }
  // A data file that cannot be made is a failure; a report that cannot be
  // opened only loses the report.
  auto v = open_image("feature.img");
  ASSERT_TRUE(v);
  std::vector<attrib_info> list;
  ASSERT_TRUE(v->get_attributes(68, list));
  attrib_info* data_attr = nullptr;
  for (attrib_info& info : list)
    if (info.m_type == 0x80) data_attr = &info;
  ASSERT_NE(data_attr, nullptr);
  cmd_params opts(0, false);
  // The folder "none" does not exist, so the data file cannot be created in it.
  EXPECT_FALSE(
      export_attribute_with_report((dir + "/none/x").c_str(), nullptr, v.get(), *data_attr, false, false, opts));
  EXPECT_FALSE(export_attribute_with_report(nullptr, nullptr, v.get(), *data_attr, false, false, opts));
  // Here only the report path leads into the missing folder: the call still succeeds and the data
  // is written in full.
  EXPECT_TRUE(export_attribute_with_report((dir + "/hello").c_str(), (dir + "/none/r").c_str(), v.get(), *data_attr,
                                           false, false, opts));
  EXPECT_EQ(nesk_test::file_contents(dir + "/hello"), "hello world\n");
  EXPECT_TRUE(export_attribute_with_report_w(utf8_to_wide(dir + "/hello_w").c_str(),
                                             utf8_to_wide(dir + "/hello_w.txt").c_str(), v.get(), *data_attr, false,
                                             false, opts));
  EXPECT_EQ(nesk_test::file_contents(dir + "/hello_w"), "hello world\n");
  // The 12 bytes, 0x0c, are "hello world" and its line break.
  EXPECT_NE(nesk_test::file_contents(dir + "/hello_w.txt").find("Data Attrib: (unnamed)\n  valid size:  0x000c [12]\n"),
            std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(SecurityReportImage, DescriptorUnderItsLabel) {
  auto v = open_image("feature.img");
  ASSERT_TRUE(v);
  std::vector<attrib_info> list;
  ASSERT_TRUE(v->get_attributes(68, list));
  const attrib_info* sd = nullptr;
  for (const attrib_info& info : list)
    if (info.m_type == 0x50) sd = &info;
  ASSERT_NE(sd, nullptr);
  // The dump below reads the resident value, so an empty one would leave nothing to compare.
  ASSERT_FALSE(sd->m_resident_value.empty());
  std::ostringstream want;
  // The indent must be the one the report uses, as the two texts are compared whole.
  dump_security_descriptor(want, sd->m_resident_value.data(), uint32(sd->m_resident_value.size()), "  ");
  std::ostringstream out;
  write_file_record_report(*sd, out, v.get());
  EXPECT_EQ(out.str(), "Security Descriptor Attrib: \n" + want.str());
  // Equality alone would also hold if both dumps were nearly empty; an owner line shows that the
  // descriptor was decoded.
  EXPECT_NE(out.str().find("  owner sid [S-1-"), std::string::npos) << out.str();
}

}  // namespace

namespace {

TEST(RunListDumpImage, RunsOfTheMftWithTheirFirstBytes) {
  auto v = open_image("feature.img");
  ASSERT_TRUE(v);
  // Record 0 as the volume keeps it, dumped as any record.
  std::ostringstream kept, direct;
  v->dump_mft_record0(kept);
  // The flag and the position have to match those behind dump_mft_record0, or the two texts would
  // differ.
  dump_file_record(v->m_record0.data(), uint32(v->m_record0.size()), direct, false, 0);
  EXPECT_EQ(kept.str(), direct.str());
  EXPECT_NE(kept.str().find("lcn (start):       0x4 (4)\n"), std::string::npos) << kept.str();

  // The $MFT's $DATA runs as decode_runs gives them.
  const byte_span rec(v->m_record0.data(), v->m_record0.size());
  data_run_list runs;
  // Goes from attribute to attribute by their length fields, and stops at the end marker or when
  // fewer than 8 bytes are left to read the type and length.
  for (ulong64 off = rec.u16(MFT_REC_FIRST_ATTR); rec.has(off, 8) && rec.u32(off) != ATTR_END;) {
    const uint32 length = rec.u32(off + ATTR_H_LENGTH);
    // A zero length would never move the offset forward.
    if (length == 0) break;
    if (rec.u32(off) == 0x80 && rec.u8(off + ATTR_H_NON_RESIDENT)) {
      const byte_span a = rec.from(off).first(length);
      // In a non-resident header, the 16-bit value at offset 32 says where the encoded runs begin;
      // they can take up the rest of the attribute, length - pairs bytes.
      const uint32 pairs = a.u16(32);
      ASSERT_TRUE(decode_runs(a.data() + pairs, length - pairs, runs, 0x80, true));
    }
    off += length;
  }
  ASSERT_FALSE(runs.empty());
  std::ostringstream out;
  v->dump_run_list_data(runs, out);
  const std::string text = out.str();
  EXPECT_NE(text.find("\tLCN (start): 0x4, (4)\n"), std::string::npos) << text;
  // Cluster 4 at 4096 bytes per cluster is file position 16384, as the volume starts at the
  // beginning of the image.
  EXPECT_NE(text.find("will try to read the NTFS_DATA starting at LCN 0x4, (4)\n"
                      "(this LCN translates to file position 16384)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("output to 40 bytes)\n"), std::string::npos);
  EXPECT_NE(text.find("46 49 4c 45"), std::string::npos) << text;  // "FILE" of record 0
  // Nothing for an empty list.
  out.str("");
  // The stream was emptied just before, so any text found now would come from this call.
  v->dump_run_list_data(data_run_list(), out);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
