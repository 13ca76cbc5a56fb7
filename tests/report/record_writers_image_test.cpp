// The record report, header info and path-only lines of nesk_probe on the
// kit's images, against istat, fls and ils on the same images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "report/header_info.h"
#include "report/record_text_report.h"
#include "tests/support/test_support.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

namespace {

using nesk_test::image_path;
using nesk_test::probe_path;
using nesk_test::run_capture;
using nesk_test::run_capture_quiet;
using nesk_test::split_lines;

// A nonzero exit status is a non-fatal failure, so the caller still goes on with whatever output
// was captured. The message reads argv[1], so argv needs at least two elements.
std::string tool(const std::vector<std::string>& argv) {
  std::string out;
  EXPECT_EQ(run_capture_quiet(argv, out), 0) << argv[0] << " " << argv[1];
  return out;
}

// Resolves a path to its metadata address by asking ifind. The line ending is stripped because the
// result is passed on as a command argument and as a number to parse.
std::string entry_of(const std::string& image, const std::string& path) {
  std::string out = tool({"ifind", "-n", path, image_path(image)});
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string probe(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {probe_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  EXPECT_EQ(run_capture(argv, out), 0);
  return out;
}

std::string report(const std::string& image, const std::string& entry, bool base10 = false) {
  std::vector<std::string> args = {"report", image_path(image), entry};
  if (base10) args.push_back("--base10");
  return probe(args);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(RecordReportImage, SystemRecordsAndResidentData) {
  // NTFS fixes these record numbers: 0 is $MFT and 5 is the root directory, so neither needs a
  // lookup by path.
  const std::string mft = report("feature.img", "0");
  EXPECT_TRUE(has(mft,
                  "File Record: \n  MFT entry: 0x00000000 [0]\n  Seq Num:   0x0001 [1]\n  Type:      file\n"
                  "  Ref Count: 1\n\n"))
      << mft;
  EXPECT_TRUE(has(mft, "Filename Attrib: $MFT\n  parnt mft: 0x00000005 [5] = [root]\\\n")) << mft;
  EXPECT_TRUE(has(mft, "Data Attrib: (unnamed)\n  allocated:  0x")) << mft;
  EXPECT_TRUE(has(mft, "bitmap\n")) << mft;
  const std::string root = report("feature.img", "5");
  EXPECT_TRUE(has(root, "  Type:      directory\n")) << root;
  EXPECT_TRUE(has(root, "indx root: $I30\n  resident data used: 0x")) << root;
  const std::string hello = report("feature.img", entry_of("feature.img", "Users/alice/Documents/hello.txt"));
  // 0x000c is the 12 bytes of "hello world" plus its newline; the final 0a shows as a dot in the
  // text column.
  EXPECT_TRUE(has(hello,
                  "Data Attrib: (unnamed)\n  resident data used: 0x000c\n"
                  "0000 0000:  68 65 6c 6c 6f 20 77 6f  72 6c 64 0a              hello world.\n\n"))
      << hello;
  EXPECT_TRUE(has(hello, "= [root]\\Users\\alice\\Documents\\\n")) << hello;
}

TEST(RecordReportImage, StreamsSparseCompressedAndListedRecords) {
  const std::string host = report("feature.img", entry_of("feature.img", "ads/host.txt"));
  EXPECT_TRUE(has(host, "Data Attrib: (unnamed)\n  resident data used: 0x0005\n")) << host;
  EXPECT_TRUE(has(host, "Data Attrib: Zone.Identifier\n  resident data used: 0x001a\n")) << host;
  // The stream holds 0x2710 = 10000 bytes in 0x3000 = 12288 allocated bytes, which is three
  // clusters of 4096.
  EXPECT_TRUE(has(host, "Data Attrib: big\n  allocated:  0x000000003000\n  file size:  0x000000002710\n")) << host;
  const std::string sparse = report("feature.img", entry_of("feature.img", "sparse/sparse.bin"));
  EXPECT_TRUE(has(sparse, "Data Attrib: (unnamed), sparse clusters\n")) << sparse;
  EXPECT_TRUE(has(sparse, " [sparse]\n")) << sparse;
  // 2 real and 0x9fe = 2558 sparse clusters add up to 2560, or 10 MiB at 4096 bytes each.
  EXPECT_TRUE(has(sparse, "  Total clusters [real]:   0x00000002\n  Total clusters [sparse]: 0x000009fe\n")) << sparse;
  const std::string text = report("feature.img", entry_of("feature.img", "compressed/text.txt"));
  EXPECT_TRUE(has(text, "Data Attrib: (unnamed), data compressed\n")) << text;
  EXPECT_TRUE(has(text, "  compressed size: 0x")) << text;
  const std::string runs = report("feature.img", entry_of("feature.img", "attrlist/runs.bin"));
  EXPECT_TRUE(has(runs, "Data Attrib: (unnamed), sparse clusters\n  allocated:  0x000001770000\n")) << runs;
  // Record 92 is an extension record, reached by number because its report points back to base
  // record 91. Both numbers are tied to this image's layout.
  const std::string ext = report("feature.img", "92");
  EXPECT_TRUE(has(ext, "  references mft entry: 0x00000000005b [91]\n")) << ext;
  // In decimal: no "0x" in the attribute blocks, " -> " between run ends.
  const std::string dec = report("feature.img", entry_of("feature.img", "ads/host.txt"), true);
  // The same "big" stream as above, now in decimal: 12288 allocated and 10000 used.
  EXPECT_TRUE(has(dec,
                  "Data Attrib: big\n  allocated:  12288\n  file size:  10000\n  valid data: 10000\n"
                  "  cluster runs\n    "))
      << dec;
  EXPECT_TRUE(has(dec, " -> ")) << dec;
  // The search starts at the first data attribute, so hex values printed earlier in the report do
  // not count.
  EXPECT_FALSE(has(dec.substr(dec.find("Data Attrib")), "0x")) << dec;
}

TEST(RecordReportImage, DeletedFileAndDirectoryAndFifteenLinks) {
  // The name is deleted, so this relies on ifind matching deleted directory entries too.
  const std::string gone = report("corner.img", entry_of("corner.img", "gone"));
  EXPECT_TRUE(has(gone, "  Type:      directory\n  deleted\n")) << gone;
  const std::string links = report("corner.img", entry_of("corner.img", "links15/name_01.txt"));
  EXPECT_TRUE(has(links, "  Ref Count: 15\n")) << links;
  const std::string deleted = report("feature.img", entry_of("feature.img", "deleted/gone.bin"));
  EXPECT_TRUE(has(deleted, "  Type:      file\n  deleted\n")) << deleted;
}

// The clusters of the report's run lines of one data stream ("(unnamed)" or
// its name), a sparse cluster as 0, as istat lists them.
std::vector<unsigned long> report_clusters(const std::string& report, const std::string& stream) {
  std::vector<unsigned long> out;
  bool in = false;
  for (const std::string& line : split_lines(report)) {
    if (line.rfind("Data Attrib: ", 0) == 0) {
      // Skips the 13 characters of "Data Attrib: ". The rest is either the bare stream name or the
      // name followed by a comma and flags, as in "(unnamed), sparse clusters". Requiring the
      // comma keeps stream "big" from matching one called "bigger".
      const std::string title = line.substr(13);
      in = title == stream || title.rfind(stream + ",", 0) == 0;
      continue;
    }
    if (!in || line.rfind("    0x", 0) != 0) continue;
    // Columns are fixed: four spaces, "0x", eight hex digits, then an optional " -> 0x" at offset
    // 14 and eight more digits at 20. "    0x00000010 -> 0x00000012" yields 16, 17 and 18, since
    // the end is inclusive; a line without the arrow is a single cluster.
    const unsigned long first = std::stoul(line.substr(6, 8), nullptr, 16);
    unsigned long last = first;
    if (line.size() > 20 && line.compare(14, 6, " -> 0x") == 0) last = std::stoul(line.substr(20, 8), nullptr, 16);
    const bool sparse = line.find("[sparse]") != std::string::npos;
    // A sparse run adds one 0 for each cluster in its range, so positions in the list still line
    // up with istat's.
    for (unsigned long c = first; c <= last; ++c) out.push_back(sparse ? 0 : c);
  }
  return out;
}

// The width is a minimum count of digits after "0x": 26 at width 4 gives 0x001a, and a larger
// value is not cut.
std::string hex_size(unsigned long value, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%0*lx", width, value);
  return text;
}

// istat's fields of one record against the report's: sequence, link count,
// $STANDARD_INFORMATION and $FILE_NAME times to the millisecond, names and
// parents, and each $DATA stream's size and clusters.
// One volume for many reports (no parent paths: istat shows none).
struct open_image {
  mft_entries_ctx m_ctx;
  // A failed open is not reported here; the context is just left with no volume attached. Tests
  // notice it through m_ntfs or through an empty report.
  explicit open_image(const std::string& image) {
    CNtfs* v = nullptr;
    if (open_ntfs_from_source(utf8_to_wide(image_path(image)), 0, v)) m_ctx.attach_volume(v, true);
  }
  // Takes the entry number as decimal text. An empty string means the record could not be parsed,
  // which compare_with_istat treats as a fatal failure.
  std::string report(const std::string& entry) {
    mft_entry_info e;
    if (!e.parse(m_ctx, std::stoull(entry), true)) return std::string();
    std::ostringstream out;
    dump_file_record_text(e, out, m_ctx);
    return out.str();
  }
};

// Walks istat's output line by line and looks for the matching text in our report. The fatal
// assertions leave only this function, so a caller's loop still goes on to the next record; the
// trace says which record failed.
void compare_with_istat(open_image& volume, const std::string& image, const std::string& entry) {
  SCOPED_TRACE(image + " entry " + entry);
  const std::string ours = volume.report(entry);
  ASSERT_FALSE(ours.empty());
  std::string theirs;
  ASSERT_EQ(run_capture_quiet({"istat", image_path(image), entry}, theirs), 0);
  const std::vector<std::string> lines = split_lines(theirs);
  std::string sequence, links;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind("Entry: ", 0) == 0) sequence = line.substr(line.find("Sequence: ") + 10);
    if (line.rfind("Links: ", 0) == 0) links = line.substr(7);
    if (line.rfind("Name: ", 0) == 0) {
      // The line end, or the indexed mark, is part of the match, so a name that is only a prefix
      // of the reported one does not pass.
      const std::string title = "Filename Attrib: " + line.substr(6);
      EXPECT_TRUE(has(ours, title + "\n") || has(ours, title + ", (indexed)\n")) << line;
    }
    if (line.rfind("Parent MFT Entry: ", 0) == 0) {
      // stoul stops at the first non-digit, so the sequence number later on the same line does not
      // disturb the parent's entry number.
      const unsigned long parent = std::stoul(line.substr(18));
      const unsigned long seq = std::stoul(line.substr(line.find("Sequence: ") + 10));
      EXPECT_TRUE(has(ours, "  parnt mft: " + hex_size(parent, 8) + " [" + std::to_string(parent) + "]")) << line;
      EXPECT_TRUE(has(ours, "  parnt seq# " + hex_size(seq, 4) + " [" + std::to_string(seq) + "]\n")) << line;
    }
    for (const char* label : {"Created:\t", "File Modified:\t", "MFT Modified:\t", "Accessed:\t"})
      if (line.rfind(label, 0) == 0) {
        // 23 characters reach exactly to the milliseconds, as in "2020-01-02 03:04:05.678"; finer
        // digits and the time zone are dropped. The separator is forced to a space to match our
        // format.
        std::string when = line.substr(std::string(label).size(), 23);
        when[10] = ' ';
        EXPECT_TRUE(has(ours, when + "\n")) << line;
      }
    if (line.rfind("Type: $DATA ", 0) != 0) continue;
    const size_t name_at = line.find("Name: ") + 6;
    // istat pads its columns with three spaces, so the name ends there and single spaces inside a
    // name survive. "N/A" is its label for the nameless stream.
    std::string name = line.substr(name_at, line.find("   ", name_at) - name_at);
    if (name == "N/A") name = "(unnamed)";
    const unsigned long size = std::stoul(line.substr(line.find("size: ") + 6));
    // The test is for "Non-Resident" because "Resident" occurs in both kinds of line. A resident
    // stream has no cluster rows to compare.
    if (line.find("Non-Resident") == std::string::npos) {
      EXPECT_TRUE(has(ours, "Data Attrib: " + name + "\n  resident data used: " + hex_size(size, 4) + "\n")) << line;
      continue;
    }
    EXPECT_TRUE(has(ours, "  file size:  " + hex_size(size, 12) + "\n")) << line;
    std::vector<unsigned long> clusters;
    // The cluster numbers follow as rows that begin with a digit; an empty line or the next
    // attribute ends them. The outer loop meets these rows again, but they match none of its
    // prefixes.
    for (size_t j = i + 1; j < lines.size() && !lines[j].empty() && isdigit((unsigned char)lines[j][0]); ++j) {
      std::istringstream numbers(lines[j]);
      for (unsigned long c; numbers >> c;) clusters.push_back(c);
    }
    // istat stops at the cluster that holds the last byte of data.
    std::vector<unsigned long> mine = report_clusters(ours, name);
    // Checked before the resize so that it can only shorten the list. Growing it would append
    // zeros, which read as sparse clusters.
    ASSERT_GE(mine.size(), clusters.size()) << name;
    mine.resize(clusters.size());
    EXPECT_EQ(mine, clusters) << name;
  }
  char seq[48];
  std::snprintf(seq, sizeof seq, "  Seq Num:   0x%04lx [%s]\n", std::stoul(sequence), sequence.c_str());
  EXPECT_TRUE(has(ours, seq)) << ours;
  EXPECT_TRUE(has(ours, "  Ref Count: " + links + "\n")) << ours;
}

TEST(RecordReportImage, SampledRecordsAgreeWithIstat) {
  open_image feature("feature.img");
  for (const char* path :
       {"Users/alice/Documents/hello.txt", "Users/alice/Documents/data.bin", "hardlink/first.txt", "ads/host.txt",
        "sparse/sparse.bin", "compressed/text.txt", "objid/with_objid.txt", "attrlist/runs.bin", "Users"})
    compare_with_istat(feature, "feature.img", entry_of("feature.img", path));
  // Every 100th file of the big folders, by fls's order.
  std::string listing = tool({"fls", "-u", image_path("feature.img"), entry_of("feature.img", "bigdir")});
  // With -u, fls lists undeleted entries only, so no "*" stands between the type and the address
  // that the loop below cuts out.
  std::string reused = tool({"fls", "-u", image_path("feature.img"), entry_of("feature.img", "reused")});
  size_t n = 0;
  for (const std::string& line : split_lines(listing + reused)) {
    // n++ runs only for regular-file lines, so n counts files rather than lines, and files 0, 100,
    // 200 and so on are compared. An address such as "1234-128-1" is cut at its first dash to give
    // 1234.
    if (line.rfind("r/r ", 0) != 0 || n++ % 100 != 0) continue;
    compare_with_istat(feature, "feature.img", line.substr(4, line.find('-') - 4));
  }
  // Guards against an empty or short listing, with which the loop would compare little or nothing
  // and still pass.
  EXPECT_GT(n, 3000u);
  open_image corner("corner.img");
  compare_with_istat(corner, "corner.img", entry_of("corner.img", "links15/name_01.txt"));
  compare_with_istat(corner, "corner.img", entry_of("corner.img", "dosname/LongFileName.txt"));
}

// The owner and group lines follow the descriptor the record's security id
// names, once the volume's descriptors are loaded; ntfssecaudit reads the
// same descriptor.
TEST(RecordReportImage, OwnerAndGroupSidsOnceTheDescriptorsAreLoaded) {
  open_image feature("feature.img");
  ASSERT_NE(feature.m_ctx.m_ntfs, nullptr);
  const std::string entry = entry_of("feature.img", "security/first.txt");
  // Must come before the load below: the same open volume is used for both reports, and the SID
  // lines appear once its descriptors are in.
  EXPECT_FALSE(has(feature.report(entry), " SID: "));
  ASSERT_TRUE(feature.m_ctx.m_ntfs->ensure_security_loaded());
  std::string audit;
  ASSERT_EQ(run_capture_quiet({"ntfssecaudit", "-v", image_path("feature.img"), "/security/first.txt"}, audit), 0);
  std::string owner, group;
  for (const std::string& line : split_lines(audit)) {
    if (line.rfind("Windows owner ", 0) == 0) owner = line.substr(14);
    if (line.rfind("Windows group ", 0) == 0) group = line.substr(14);
  }
  ASSERT_FALSE(owner.empty()) << audit;
  ASSERT_FALSE(group.empty()) << audit;
  // With equal SIDs, a report that swapped owner and group would still pass.
  ASSERT_NE(owner, group);
  const std::string ours = feature.report(entry);
  EXPECT_TRUE(has(ours, "\n  Owner SID: " + owner + "\n  Group SID: " + group + "\n\n")) << ours;
}

TEST(HeaderInfoImage, GroupsAndRunsAgreeWithIstat) {
  const std::string entry = entry_of("feature.img", "ads/host.txt");
  const std::string line = probe({"header", image_path("feature.img"), entry});
  EXPECT_TRUE(has(line,
                  "[unnamed data : sz: 0x0005]; [Zone.Identifier : ads : sz: 0x001a]; "
                  "[big : ads : sz: 0x2710 : start cluster/count: 0x"))
      << line;
  std::string theirs = tool({"istat", image_path("feature.img"), entry});
  // istat lists the clusters of the "big" stream on the line after its own.
  const size_t at = theirs.find("Name: big");
  ASSERT_NE(at, std::string::npos);
  // The first element is the rest of the stream's own line, the second its first row of clusters.
  const std::vector<std::string> tail = split_lines(theirs.substr(at));
  ASSERT_GE(tail.size(), 2u);
  unsigned long first = std::stoul(tail[1].substr(0, tail[1].find(' ')));
  char hex[16];
  // Three clusters hold the stream's 10000 bytes, and the start cluster is padded to six hex
  // digits.
  std::snprintf(hex, sizeof hex, "0x%06lx/3]", first);
  EXPECT_TRUE(has(line, hex)) << line << "\n" << theirs;
}

// fls's allocated file names of in-use records (by ils -a), "/" for "\".
std::set<std::string> fls_paths(const std::string& image) {
  // ils separates its columns with "|" and puts the entry number first; its header lines do not
  // start with a digit and are skipped.
  std::set<std::string> in_use;
  for (const std::string& line : split_lines(tool({"ils", "-a", image_path(image)})))
    if (!line.empty() && isdigit(static_cast<unsigned char>(line[0]))) in_use.insert(line.substr(0, line.find('|')));
  std::set<std::string> out;
  for (const std::string& line : split_lines(tool({"fls", "-r", "-p", image_path(image)}))) {
    if (line.rfind("r/r ", 0) != 0) continue;
    const size_t tab = line.find('\t');
    const std::string inode = line.substr(4, line.find('-') - 4);
    std::string path = line.substr(tab + 1);
    // A deleted name's line has "* " before the address, so its inode text is never in the set and
    // the line is dropped here.
    if (!in_use.count(inode) || path.rfind("$OrphanFiles", 0) == 0) continue;
    // Only a colon in the last path component is looked for. "ads/host.txt:big" is dropped, while
    // "$Extend/$ObjId:$O" is cut to the file's name; the set merges a file that has several such
    // index streams.
    const size_t colon = path.find(':', path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
    if (colon != std::string::npos) {
      if (path.compare(colon + 1, 1, "$") != 0) continue;  // a data stream's line
      path.erase(colon);                                   // an index's stream: the file's name
    }
    out.insert(path);
  }
  return out;
}

std::set<std::string> our_paths(const std::string& image) {
  std::set<std::string> out;
  for (std::string line : split_lines(probe({"paths", image_path(image)}))) {
    std::replace(line.begin(), line.end(), '\\', '/');
    // fls prints a control character in a name as "^", so our four-character marks are turned into
    // the same. The loop ends because the replacement contains no mark.
    for (const char* mark : {"[LF]", "[CR]"})
      for (size_t at; (at = line.find(mark)) != std::string::npos;) line.replace(at, 4, "^");
    // Drops the leading separator, which fls paths do not have.
    out.insert(line.substr(1));
  }
  return out;
}

TEST(PathOnlyImage, LinesAgreeWithFls) {
  std::set<std::string> corner = our_paths("corner.img");
  // erase returns how many elements it removed, so this also proves that we list the short name,
  // for which fls has no line of its own.
  EXPECT_EQ(corner.erase("dosname/LONGFI~1.TXT"), 1u);
  // TSK refuses huge.bin (its runs claim more than the volume): ils leaves
  // it out of the entries in use.
  EXPECT_EQ(corner.erase("huge.bin"), 1u);
  EXPECT_EQ(corner, fls_paths("corner.img"));
  // Equality alone would also hold if both sides lacked these names, so their presence is checked
  // separately.
  for (const char* odd : {"odd/comma,name.txt", "odd/quote\"name.txt", "odd/\"lead.txt", "odd/line^break.txt",
                          "odd/cr^name.txt", "odd/pipe|name.txt", "odd/a&b<c>d.txt"})
    EXPECT_EQ(corner.count(odd), 1u) << odd;
  const std::set<std::string> feature = our_paths("feature.img");
  EXPECT_EQ(feature, fls_paths("feature.img"));
  // Each hard link counts as a path of its own, even across directories, while the directory
  // "hardlink" itself must not be listed.
  for (const char* link : {"hardlink/first.txt", "hardlink/second.txt", "Users/bob/third.txt"})
    EXPECT_EQ(feature.count(link), 1u) << link;
  EXPECT_EQ(feature.count("hardlink"), 0u);
}

}  // namespace
