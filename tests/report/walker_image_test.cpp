// The command-line walker brimlock32 on the kit's images: its bodyfile
// against fls and mactime, its hash file against icat, its ranges, the walk
// over free clusters, option scripts, its refusals and damaged copies.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/ntfs/ntfs_image_util.h"
#include "tests/report/walker_run.h"
#include "tests/support/record_edits.h"
#include "util/le_bytes.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::file_contents;
using nesk_test::image_path;
using nesk_test::make_temp_dir;
using nesk_test::run_capture;
using nesk_test::run_oracle_cached;
using nesk_test::split_lines;

std::vector<std::string> split(const std::string& line, char sep) { return nesk_test::split_fields(line, sep); }

using walker_test::run_result;
using walker_test::walker;

std::string digest_of(const std::string& tool, const std::string& bytes, const std::string& dir) {
  const std::string file = dir + "/digest.in";
  std::ofstream(file, std::ios::binary) << bytes;
  std::string sum;
  run_capture({tool, file}, sum);
  return sum.substr(0, sum.find(' '));
}

// TSK writes a FILETIME of 0 as this many seconds.
std::string tsk_time(const std::string& t) { return t == "3373865674" ? "0" : t; }

// "[root]\dir\name[:stream] (notes)" as "/dir/name[:stream]".
std::string body_path(const std::string& name) {
  std::string path = name.substr(0, name.rfind(" ("));
  if (path.rfind("[root]\\", 0) == 0) path = path.substr(6);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// fls -r -m / of an image: path to its "N-T-I" address (allocated names).
std::map<std::string, std::string> fls_addresses(const std::string& img) {
  std::string fls;
  run_oracle_cached({"fls", "-r", "-m", "/", img}, fls);
  std::map<std::string, std::string> out;
  for (const std::string& l : split_lines(fls)) {
    const std::vector<std::string> f = split(l, '|');
    if (f.size() == 11 && f[1].find("(deleted") == std::string::npos) out[f[1]] = f[2];
  }
  return out;
}

class WalkerImage : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = make_temp_dir("walker"); }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string m_dir;
};

TEST_F(WalkerImage, BodyfileReadsInMactimeAndMatchesFls) {
  const std::string out = m_dir + "/feature.body";
  const run_result r = walker({"-image", image_path("feature.img"), "-bodyfile", "-outfile", out}, m_dir);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string mac;
  ASSERT_EQ(run_capture({"mactime", "-b", out, "-d", "-z", "UTC"}, mac), 0);
  EXPECT_GT(split_lines(mac).size(), 5000u);

  // Our lines in use: inode to the size and times of each path.
  std::map<std::string, std::map<std::string, std::string>> ours;
  std::set<std::string> our_inodes;
  for (const std::string& l : split_lines(file_contents(out))) {
    const std::vector<std::string> f = split(l, '|');
    if (f.size() != 11 || f[2] == "inode") continue;
    // "[root]\dir\name (notes; KIND)": deleted entries say so in the notes.
    const std::string notes = f[1].substr(f[1].rfind(" (") + 2);
    if (notes.find("deleted") != std::string::npos) continue;
    // fls lists neither the root itself nor the reserved records without a
    // name (it files 16-23 under $OrphanFiles).
    if (f[2] == "5" || f[1].rfind("<no filename attribute>", 0) == 0) continue;
    // A name held by an extension record counts under its base record.
    static const std::regex k_ref(R"(refinode \[0x([0-9a-f]+)\])");
    std::smatch ref;
    const std::string inode =
        std::regex_search(notes, ref, k_ref) ? std::to_string(std::stoull(ref[1].str(), nullptr, 16)) : f[2];
    our_inodes.insert(inode);
    if (notes.find("SI times") == std::string::npos && notes.find("SI & FN") == std::string::npos) continue;
    ours[inode][body_path(f[1])] = f[6] + "|" + f[7] + "|" + f[8] + "|" + f[9] + "|" + f[10];
  }
  std::string fls;
  ASSERT_EQ(run_oracle_cached({"fls", "-r", "-m", "/", image_path("feature.img")}, fls), 0);
  // Names TSK shows from index blocks the folder no longer uses.
  const std::set<std::string> stale = {"/fragmented/filler_017.bin", "/fragmented/filler_035.bin",
                                       "/fragmented/filler_053.bin", "/fragmented/filler_071.bin"};
  std::set<std::string> fls_inodes;
  size_t compared = 0;
  for (const std::string& l : split_lines(fls)) {
    const std::vector<std::string> f = split(l, '|');
    if (f.size() != 11 || f[1].find("(deleted") != std::string::npos ||
        f[1].find("$OrphanFiles") != std::string::npos || f[1].find(" ($FILE_NAME)") != std::string::npos ||
        stale.count(f[1]) || f[1].find("/.:") != std::string::npos)
      continue;
    const std::string inode = split(f[2], '-')[0];
    fls_inodes.insert(inode);
    const auto found = ours.find(inode);
    if (found == ours.end() || !found->second.count(f[1]) || f[3][0] == 'd') continue;
    std::string want =
        f[6] + "|" + tsk_time(f[7]) + "|" + tsk_time(f[8]) + "|" + tsk_time(f[9]) + "|" + tsk_time(f[10]);
    if (f[1] == "/times/pre1970.txt") {
      // TSK misreads times before 1970: the creation time is the kit's (1965-07-08 09:10:11 UTC).
      const std::vector<std::string> t = split(found->second[f[1]], '|');
      EXPECT_EQ(t[4], "-141490189") << l;
      continue;
    }
    EXPECT_EQ(found->second[f[1]], want) << l;
    ++compared;
  }
  EXPECT_GT(compared, 3000u);
  EXPECT_EQ(our_inodes, fls_inodes);
}

TEST_F(WalkerImage, HashFileDigestsEqualIcat) {
  const std::string img = image_path("feature.img");
  const std::map<std::string, std::string> address = fls_addresses(img);
  std::vector<std::string> wanted = {"/attrlist/runs.bin", "/ads/both.bin", "/sparse/sparse.bin"};
  for (const auto& a : address)
    if (a.first.rfind("/compressed/", 0) == 0 && split(a.second, '-')[1] == "128") wanted.push_back(a.first);
  const struct {
    const char* option;
    const char* tool;
    size_t length;
  } kinds[] = {{"md5", "md5sum", 32}, {"sha1", "sha1sum", 40}, {"sha256", "sha256sum", 64}};
  std::map<std::string, std::string> bytes_of;
  for (const std::string& p : wanted) {
    ASSERT_TRUE(address.count(p)) << p;
    ASSERT_EQ(run_capture({"icat", img, address.at(p)}, bytes_of[p]), 0) << p;
  }
  for (const auto& k : kinds) {
    const std::string out = m_dir + "/hash_" + k.option + ".txt";
    const run_result r = walker({"-image", img, "-hashfile", k.option, "-outfile", out}, m_dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string rows = file_contents(out);
    for (const std::string& p : wanted) {
      const std::string sum = digest_of(k.tool, bytes_of[p], m_dir);
      ASSERT_EQ(sum.size(), k.length);
      EXPECT_NE(rows.find(sum), std::string::npos) << k.option << " " << p;
    }
  }
  // The hash file holds unnamed streams; the bodyfile's digest column
  // covers the alternate ones.
  const std::string body = m_dir + "/ads.body";
  ASSERT_EQ(walker({"-image", img, "-bodyfile", "-md5", "-outfile", body}, m_dir).status, 0);
  for (const std::string p : {"/ads/both.bin:side", "/ads/both.bin", "/ads/host.txt:big"}) {
    std::string bytes;
    ASSERT_EQ(run_capture({"icat", img, address.at(p)}, bytes), 0) << p;
    const std::string sum = digest_of("md5sum", bytes, m_dir);
    bool seen = false;
    for (const std::string& l : split_lines(file_contents(body))) {
      const std::vector<std::string> f = split(l, '|');
      if (f.size() == 11 && body_path(f[1]) == p) {
        EXPECT_EQ(f[0], sum) << l;
        seen = true;
      }
    }
    EXPECT_TRUE(seen) << p;
  }
}

TEST_F(WalkerImage, RangeAndExportedMft) {
  const run_result r =
      walker({"-image", image_path("feature.img"), "-csv", "-mftstart", "64", "-mftrange", "10", "-base10"}, m_dir);
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> entries;
  for (const std::string& l : split_lines(r.out)) {
    const std::vector<std::string> f = split(l, ',');
    if (f.size() > 2 && !f[0].empty() && std::isdigit(static_cast<unsigned char>(f[0][0]))) entries.insert(f[0]);
  }
  std::set<std::string> want;
  for (int n = 64; n < 74; ++n) want.insert(std::to_string(n));
  EXPECT_EQ(entries, want) << r.out.substr(0, 2000);

  const run_result image = walker({"-image", image_path("feature.img"), "-csv"}, m_dir);
  const run_result mft = walker({"-mftfile", image_path("feature.mft"), "-csv", "-quiet"}, m_dir);
  ASSERT_EQ(image.status, 0) << image.err;
  // The non-resident attribute lists are not in the file: the run says so.
  ASSERT_EQ(mft.status, 2) << mft.err;
  EXPECT_EQ(mft.err, "brimlock32: 2 attribute lists could not be read whole (first of entry 91)\n");
  // An exported $MFT holds no clusters: entries whose attribute list is
  // non-resident differ, with the names their extension records hold.
  std::set<std::string> listed;
  for (const std::string& l : split_lines(mft.out))
    if (l.find("attrib list non-resident") != std::string::npos) listed.insert(l.substr(0, l.find(',')));
  EXPECT_FALSE(listed.empty());
  const auto kept = [&](const std::string& text) {
    std::multiset<std::string> rows;
    for (const std::string& l : split_lines(text)) {
      bool skip = listed.count(l.substr(0, l.find(','))) != 0;
      for (const std::string& n : listed) {
        // "0x000001a7" is named as "refinode [0x1a7]".
        const std::string digits = n.substr(std::min(n.find_first_not_of('0', 2), n.size()));
        skip = skip || l.find("refinode [0x" + digits + "]") != std::string::npos;
      }
      if (!skip) rows.insert(l);
    }
    return rows;
  };
  const std::multiset<std::string> from_image = kept(image.out), from_mft = kept(mft.out);
  EXPECT_GT(from_mft.size(), 5000u);
  EXPECT_TRUE(from_image == from_mft);
}

// The free-cluster walk finds hello.txt's record copied into a free cluster.
TEST_F(WalkerImage, FreeClustersHoldAPlantedRecord) {
  std::string mft;
  ASSERT_EQ(run_capture({"icat", image_path("feature.img"), "0"}, mft), 0);
  ASSERT_GT(mft.size(), 69u * 1024);
  const std::string record = mft.substr(68 * 1024, 1024);
  for (const char* name : {"c512.img", "feature.img"}) {
    ntfs_image::image_copy copy(name);
    std::string bitmap, fsstat;
    ASSERT_EQ(run_capture({"icat", copy.path, "6"}, bitmap), 0);
    ASSERT_EQ(run_capture({"fsstat", copy.path}, fsstat), 0);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(fsstat, m, std::regex(R"(Cluster Size: (\d+))")));
    const size_t cluster = std::stoul(m[1]);
    // A free cluster in the second half, followed by enough free ones.
    const size_t need = (1024 + cluster - 1) / cluster;
    size_t found = 0;
    for (size_t c = bitmap.size() * 4; c + need < bitmap.size() * 8 && !found; ++c) {
      bool free = true;
      for (size_t k = 0; k < need; ++k) free = free && !((bitmap[(c + k) / 8] >> ((c + k) % 8)) & 1);
      if (free && (c * cluster) % 1024 != 0) found = c;  // off a record boundary where clusters allow
      if (free && cluster >= 1024) found = c;
    }
    ASSERT_NE(found, 0u) << name;
    copy.poke(found * cluster, std::vector<byte>(record.begin(), record.end()));
    const run_result r = walker({"-image", copy.path, "-csv", "-filter_unalloc_clusters"}, m_dir);
    ASSERT_EQ(r.status, 0) << name << r.err;
    EXPECT_NE(r.out.find("hello.txt"), std::string::npos) << name;
  }
}

// Record 6's $DATA made one sparse run of 1 GiB: the free-cluster walk takes
// the 4096 bytes of bitmap the volume's clusters need (all clear), so it
// searches every cluster and finds the records of the $MFT.
TEST_F(WalkerImage, FreeClusterWalkOverABitmapClaimingAGigabyte) {
  ntfs_image::image_copy copy("c512.img");
  ASSERT_TRUE(copy.edit_record(6, [&](byte_array& rec) {
    const size_t at = record_edits::find_attribute(rec, 0x80);
    ASSERT_NE(at, 0u);
    ASSERT_TRUE(record_edits::set_runs(rec, at, {record_edits::sparse((1u << 30) / 512)}, 512, 1u << 30));
  }));
  const std::string diags = m_dir + "/diags.txt";
  const run_result r =
      walker({"-image", copy.path, "-csv", "-filter_unalloc_clusters", "-quiet", "-diags", diags}, m_dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("readme.txt"), std::string::npos);
  EXPECT_NE(r.out.find("data.bin"), std::string::npos);
  const std::string log = file_contents(diags);
  EXPECT_NE(log.find("err: $Bitmap holds more than the 4096 bytes the volume's 32767 clusters need; the rest is "
                     "not read\n"),
            std::string::npos)
      << log;
}

// targets.img with record 6's $DATA remapped: its one cluster of bitmap,
// then a sparse run up to 1 GiB, its data size just what the runs map (a
// sound stream, not a size beyond its runs). The free-cluster walk takes the
// 4096 bytes the volume's clusters need, names the rest in an "err: " line
// and finds the two records planted in free clusters, as on the image
// itself; the sparse gigabyte is never gathered, so the walker's peak memory
// stays a fraction of it.
TEST_F(WalkerImage, FreeClusterWalkGathersOnlyTheBitmapTheVolumeNeeds) {
  ntfs_image::image_copy copy("targets.img");
  const std::vector<std::string> args = {"-image", copy.path, "-csv", "-filter_unalloc_clusters", "-quiet"};
  const run_result plain = walker(args, m_dir);
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::vector<std::string> rows = split_lines(plain.out);
  ASSERT_EQ(rows.size(), 3u) << plain.out;
  EXPECT_NE(rows[1].find(",strayrec_b.txt,[root]\\plant\\,"), std::string::npos) << rows[1];
  EXPECT_NE(rows[2].find(",strayrec_a.txt,[root]\\plant\\,"), std::string::npos) << rows[2];

  const uint32 cluster = 4096;
  const ulong64 gigabyte = 1ull << 30;
  ASSERT_TRUE(copy.edit_record(6, [&](byte_array& rec) {
    const size_t at = record_edits::find_attribute(rec, 0x80);
    ASSERT_NE(at, 0u);
    // Its one run today: one cluster (length and offset of one byte each or
    // two), then the end.
    const size_t pairs = at + le16_at(&rec[at + record_edits::A_PAIRS]);
    const uint32 length_size = rec[pairs] & 15, offset_size = rec[pairs] >> 4;
    ASSERT_EQ(length_size, 1u);
    ASSERT_EQ(rec[pairs + 1], 1);
    ASSERT_TRUE(offset_size >= 1 && offset_size <= 2);
    ASSERT_EQ(rec[pairs + 1 + length_size + offset_size], 0);
    const ulong64 lcn = offset_size == 1 ? rec[pairs + 2] : le16_at(&rec[pairs + 2]);
    ASSERT_TRUE(record_edits::set_runs(
        rec, at, {record_edits::at_lcn(1, lcn), record_edits::sparse(gigabyte / cluster - 1)}, cluster, gigabyte));
  }));
  // ntfs-3g reads the stream as meant: two runs mapping the gigabyte, every
  // size that gigabyte.
  std::string info;
  ASSERT_EQ(run_capture({"ntfsinfo", "-v", "-i", "6", copy.path}, info), 0);
  info = info.substr(std::min(info.find("Dumping attribute $DATA"), info.size()));
  for (const char* line : {"Data size:\t\t 1073741824 (0x40000000)", "Allocated size:\t\t 1073741824 (0x40000000)",
                           "Initialized size:\t 1073741824 (0x40000000)", "Highest VCN:\t\t 262143 (0x3ffff)",
                           "\t\t\t0x1\t\t<HOLE>\t\t0x3ffff"})
    EXPECT_NE(info.find(line), std::string::npos) << line << " not in\n" << info;

  const std::string diags = m_dir + "/diags.txt";
  std::vector<std::string> logged = args;
  logged.insert(logged.end(), {"-diags", diags});
  long peak_kb = 0;
  const run_result r = walker_test::walker_peak(logged, m_dir, peak_kb);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, plain.out);
  EXPECT_EQ(r.err, plain.err);
  const std::string log = file_contents(diags);
  EXPECT_NE(log.find("err: $Bitmap holds more than the 4096 bytes the volume's 8191 clusters need; the rest is "
                     "not read\n"),
            std::string::npos)
      << log;
  EXPECT_GT(peak_kb, 0);
  EXPECT_LT(peak_kb, 256 * 1024) << "the walker held " << peak_kb << " KiB at once";
}

// The rows of a CSV walk other than those of the $MFT's own records.
std::vector<std::string> rows_but_mft(const std::string& out) {
  std::vector<std::string> rows;
  for (const std::string& l : split_lines(out))
    if (l.find("$MFT") == std::string::npos) rows.push_back(l);
  return rows;
}

// Record 0's $DATA says its allocation is 2^44 bytes (17 billion entries of
// 1024 bytes): the walk covers the 379 records the $MFT's runs hold and says
// so.
TEST_F(WalkerImage, MftSizeClaimingSeventeenBillionEntries) {
  ntfs_image::image_copy copy("c512.img");
  const run_result plain = walker({"-image", copy.path, "-csv", "-quiet"}, m_dir);
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_TRUE(copy.edit_record(0, [&](byte_array& rec) {
    const size_t at = record_edits::find_attribute(rec, 0x80);
    ASSERT_NE(at, 0u);
    put_le64(&rec[at + record_edits::A_ALLOCATED], 1ull << 44);
  }));
  const std::string diags = m_dir + "/diags.txt";
  const run_result r = walker({"-image", copy.path, "-csv", "-diags", diags}, m_dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(rows_but_mft(r.out), rows_but_mft(plain.out));
  EXPECT_GT(rows_but_mft(r.out).size(), 300u);
  const std::string log = file_contents(diags);
  EXPECT_NE(log.find("err: the $MFT's size gives 17179869184 entries, its runs hold 379 inside the source\n"),
            std::string::npos)
      << log;
}

// The progress line of a walk over 5,132 entries is written a few times a
// second on a terminal, not once every few dozen entries.
TEST_F(WalkerImage, ProgressLineIsPacedByTime) {
  const auto start = std::chrono::steady_clock::now();
  const run_result r = walker_test::walker_on_terminal({"-image", image_path("feature.img"), "-csv"}, m_dir);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(r.status, 0) << r.err;
  size_t lines = 0;
  for (size_t at = 0; (at = r.err.find("analyzing entry", at)) != std::string::npos; ++at) ++lines;
  EXPECT_GE(lines, 1u);
  EXPECT_LE(double(lines), 4 * seconds + 2) << seconds << " s";
}

// Standard error sent to a file (a log) holds only the messages and summary
// lines, one a line; on a terminal the progress line is rewritten in place
// among them.
TEST_F(WalkerImage, ProgressLineOnlyOnATerminal) {
  const std::string feature = image_path("feature.img"), mft = m_dir + "/cut.mft";
  std::ofstream(mft, std::ios::binary) << file_contents(image_path("feature.mft")).substr(0, 70 * 1024 + 512);
  const std::string idle = "brimlock32: -jp: no effect in this build\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"-image", feature, "-csv", "-jp"}, 0, idle},
      {{"-image", feature, "-hashfile", "md5", "-jp"}, 0, idle},
      {{"-image", feature, "-csv", "-filter_unalloc_clusters", "-jp"}, 0, idle},
      {{"-mftfile", mft, "-csv", "-jp"},
       2,
       idle + "brimlock32: 5062 records could not be read (first at entry 70, offset 0x11800)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[2]);
    const run_result r = walker(c.args, m_dir);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
  const std::vector<std::string> args = {"-image", feature, "-csv", "-jp"};
  const run_result file = walker(args, m_dir), terminal = walker_test::walker_on_terminal(args, m_dir);
  EXPECT_EQ(terminal.status, 0);
  EXPECT_NE(terminal.err.find("\x1b[2K\r    \ranalyzing entry 0 of 5132\r"), std::string::npos) << terminal.err;
  EXPECT_NE(terminal.err.find("brimlock32: -jp: no effect in this build\r\n"), std::string::npos) << terminal.err;
  EXPECT_TRUE(terminal.out == file.out);
}

// A script as the window writes it gives the command line's rows.
TEST_F(WalkerImage, ScriptRunsLikeTheCommandLine) {
  const std::string img = image_path("feature.img");
  const std::string out = m_dir + "/script_rows.txt", script = m_dir + "/script.txt";
  const std::string body =
      "// Options to use as a script file for brimlock\n//\n\n// source data to analyze/extract data\n//\n"
      "-image \"" +
      img +
      "\" -offset 0x0 \n\n"
      "// hostname that processed the data (or generated the script file)\n//\n-hostname \"script from host\" \n\n"
      "// output format type\n//\n-bodyfile -no_whitespace \n\n// date stop [filter]\n//\n"
      "-filter_stop_time \"01/01/2100 00:00:00\" \n\n// output directory\n//\n-outfile \"" +
      out +
      "\" \n\n"
      "// Scan this\n-use_orig_ext \n\n";
  const struct {
    const char* comment;
    const char* option;
  } modes[] = {
      {"// using default option of scanning all FileRecords in the $MFT", ""},
      {"// using scanning all FileRecords in the $MFT & unalloc space", "-filter_all_clusters "},
      {"// using option of scanning FileRecords marked for deletion in $MFT", "-filter_deleted_files "},
      {"// using option of scanning FileRecords present in unallocated clusters", "-filter_unalloc_clusters "},
      {"// using option of scanning FileRecords present in both the $MFT and unallocated clusters",
       "-filter_deleted_files_all "},
  };
  std::map<std::string, size_t> counts;
  for (const auto& mode : modes) {
    std::string text = body + mode.comment + "\n//\n" + mode.option + (*mode.option ? "\n\n" : "");
    text += "// cmd: brimlock32 -script script.txt\n// params: none\n";
    std::ofstream(script, std::ios::binary) << text;
    std::filesystem::remove(out);
    const run_result r = walker({"-script", script, "-quiet"}, m_dir);
    ASSERT_EQ(r.status, 0) << mode.comment << r.err;
    EXPECT_EQ(r.err, "") << mode.comment;
    counts[mode.option] = split_lines(file_contents(out)).size();
  }
  // The same options on the command line give the same rows.
  const std::string direct = m_dir + "/direct.txt";
  const run_result r = walker({"-image", img, "-hostname", "script from host", "-bodyfile", "-no_whitespace",
                               "-filter_stop_time", "01/01/2100 00:00:00", "-outfile", direct, "-quiet"},
                              m_dir);
  ASSERT_EQ(r.status, 0) << r.err;
  std::ofstream(script, std::ios::binary) << body;
  std::filesystem::remove(out);
  ASSERT_EQ(walker({"-script", script, "-quiet"}, m_dir).status, 0);
  EXPECT_EQ(file_contents(out), file_contents(direct));
  EXPECT_GT(counts[""], 5000u);
  EXPECT_LT(counts["-filter_deleted_files "], counts[""]);
  EXPECT_LT(counts["-filter_unalloc_clusters "], counts["-filter_deleted_files "]);
  EXPECT_GE(counts["-filter_all_clusters "], counts[""]);

  // "-action_hash" hashes.
  std::ofstream(script, std::ios::binary) << body << "-action_hash \"MD5\" \n";
  std::filesystem::remove(out);
  ASSERT_EQ(walker({"-script", script, "-quiet"}, m_dir).status, 0);
  EXPECT_NE(file_contents(out).find("6f5902ac237024bdd0c176cb93063dc4"), std::string::npos) << "hello.txt's md5";
}

// Targets are resolved before the walk is chosen: a file or a recursing
// folder alone selects what it names; each target that names nothing is
// named on standard error, and a run where none resolves fails.
TEST_F(WalkerImage, TargetsResolveBeforeTheWalk) {
  const std::string img = image_path("targets.img");
  const std::map<std::string, std::string> address = fls_addresses(img);
  const auto inodes = [](const std::string& body) {
    std::set<std::string> out;
    for (const std::string& l : split_lines(body)) {
      const std::vector<std::string> f = split(l, '|');
      if (f.size() == 11 && f[2] != "inode") out.insert(f[2]);
    }
    return out;
  };
  const auto entry = [&](const std::string& path) { return split(address.at(path), '-')[0]; };
  std::set<std::string> below_top;
  for (const auto& a : address)
    if (a.first.rfind("/top/", 0) == 0) below_top.insert(split(a.second, '-')[0]);
  // And the deleted top/sub1/removed.txt.
  std::string deleted;
  ASSERT_EQ(run_oracle_cached({"fls", "-r", "-p", "-d", img}, deleted), 0);
  std::smatch removed;
  ASSERT_TRUE(std::regex_search(deleted, removed, std::regex(R"(\* (\d+)-128-\d+:\ttop/sub1/removed\.txt)")));
  below_top.insert(removed[1]);
  const struct {
    std::vector<std::string> words;
    int status;
    std::set<std::string> entries;
    std::string err;
  } cases[] = {
      {{"-filter_file", "/test.txt"}, 0, {entry("/test.txt")}, ""},
      {{"-filter_dir_recurse", "\\top"}, 0, below_top, ""},
      {{"-filter_file", "/none.txt|/test.txt"},
       0,
       {entry("/test.txt")},
       "brimlock32: -filter_file \"/none.txt\": no such file or folder\n"},
      {{"-filter_dir", "/top/a.txt\\*1", "-filter_file", "\\none", "-filter_inode", "99999", "-filter_dir_inode",
        entry("/test.txt")},
       1,
       {},
       "brimlock32: -filter_dir \"/top/a.txt\\*1\": not a folder\n"
       "brimlock32: -filter_file \"\\none\": no such file or folder\n"
       "brimlock32: -filter_inode 99999: no such record\n"
       "brimlock32: -filter_dir_inode " +
           entry("/test.txt") +
           ": no such folder record\n"
           "brimlock32: no target resolved: nothing to walk\n"},
      // Another filter still selects: the run goes on.
      {{"-filter_dir", "\\missing\\*1", "-filter_fullname", "test.txt"},
       0,
       {entry("/test.txt")},
       "brimlock32: -filter_dir \"\\missing\\*1\": no such folder\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-image", img, "-bodyfile", "-quiet"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const run_result r = walker(args, m_dir);
    SCOPED_TRACE(c.words[1]);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(inodes(r.out), c.entries);
  }
}

// Options the engine takes without an effect are named once.
TEST_F(WalkerImage, OptionsWithoutEffectAreNamedOnce) {
  const run_result r =
      walker({"-image", image_path("targets.img"), "-csv", "-quiet", "-JP", "-lnk", "-find_objid",
              "33221100-5544-7766-8899-aabbccddeeff", "-action_include_header_ex", "x", "-filter_file", "/test.txt"},
             m_dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "brimlock32: -jp, -lnk, -find_objid: no effect in this build\n");
  EXPECT_NE(r.out.find("test.txt"), std::string::npos);
  const run_result none = walker({"-image", image_path("targets.img"), "-csv", "-quiet"}, m_dir);
  EXPECT_EQ(none.err, "");
}

// "-action_include_header_ex" has its effect, so it is not announced as
// having none: the per-path CSV gets its "header data" column and the
// default CSV its "header info" column.
TEST_F(WalkerImage, IncludeHeaderExAddsTheHeaderColumns) {
  const struct {
    const char* output;
    const char* column;
  } cases[] = {{"-csvperpath", "| header data"}, {"-csv", ",header info"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const std::vector<std::string> args = {"-image",   image_path("feature.img"), c.output, "-quiet", "-filter_name",
                                           "hello.txt"};
    std::vector<std::string> with_header = args;
    with_header.insert(with_header.end(), {"-action_include_header_ex", "x"});
    const run_result plain = walker(args, m_dir), r = walker(with_header, m_dir);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = split_lines(r.out), plain_lines = split_lines(plain.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    ASSERT_EQ(plain_lines.size(), 2u) << plain.out;
    EXPECT_NE(lines[0].find(c.column), std::string::npos) << lines[0];
    EXPECT_EQ(plain_lines[0].find(c.column), std::string::npos) << plain_lines[0];
    EXPECT_NE(lines[1].find("hello.txt"), std::string::npos);
  }
}

// Size filters reach small files whose data the record holds: the two
// 12-byte files of feature.img, and only them.
TEST_F(WalkerImage, SizeFiltersSelectSmallResidentFiles) {
  const run_result r = walker(
      {"-image", image_path("feature.img"), "-bodyfile", "-quiet", "-filter_min_size", "12", "-filter_max_size", "12"},
      m_dir);
  EXPECT_EQ(r.status, 0) << r.err;
  std::set<std::string> inodes;
  for (const std::string& l : split_lines(r.out)) {
    const std::vector<std::string> f = split(l, '|');
    if (f.size() == 11 && f[2] != "inode") inodes.insert(f[2]);  // the header row aside
  }
  EXPECT_EQ(inodes, (std::set<std::string>{"68", "825"}));
}

// "-indxfile": the valid and slack entries of a file of INDX blocks (the
// allocation of bigdir), in the output form asked for.
TEST_F(WalkerImage, IndxFileReport) {
  const std::string img = image_path("feature.img");
  const std::string file = m_dir + "/bigdir.indx";
  std::string istat, blocks;
  ASSERT_EQ(run_capture({"istat", img, "121"}, istat), 0);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(istat, m, std::regex(R"(\$INDEX_ALLOCATION \((160-\d+)\))")));
  ASSERT_EQ(run_capture({"icat", img, "121-" + m[1].str()}, blocks), 0);
  std::ofstream(file, std::ios::binary) << blocks;
  // The live names of bigdir, as fls lists them.
  std::string fls;
  ASSERT_EQ(run_oracle_cached({"fls", img, "121"}, fls), 0);
  std::set<std::string> live;
  for (const std::string& l : split_lines(fls))
    if (l.find(" * ") == std::string::npos && l.find("file_") != std::string::npos)
      live.insert(l.substr(l.find('\t') + 1));
  ASSERT_EQ(live.size(), 3333u);

  const run_result body = walker({"-indxfile", file, "-bodyfile", "-quiet"}, m_dir);
  ASSERT_EQ(body.status, 0) << body.err;
  EXPECT_EQ(body.err, "");
  std::set<std::string> valid, slack;
  for (const std::string& l : split_lines(body.out)) {
    const std::vector<std::string> f = split(l, '|');
    if (f.size() != 11 || f[2] == "inode") continue;
    const std::string name = f[1].substr(0, f[1].find("; indx offset: "));
    (f[1].find(" (slack)") == std::string::npos ? valid : slack).insert(name);
  }
  EXPECT_EQ(valid, live);
  // Every deleted name fls lists whose bytes lie in the file is a slack
  // entry (fls also finds names in records that no index holds).
  size_t deleted = 0;
  for (const std::string& l : split_lines(fls)) {
    if (l.find(" * ") == std::string::npos) continue;
    const std::string name = l.substr(l.find('\t') + 1);
    std::string utf16;
    for (char c : name) utf16 += std::string{c, '\0'};
    if (blocks.find(utf16) == std::string::npos) continue;
    EXPECT_EQ(slack.count(name), 1u) << name;
    ++deleted;
  }
  EXPECT_GT(deleted, 1000u);
  // Each form as the engine's own report writes it (the timeline rows name
  // the program that wrote them, and leave out blanks as the walker asks).
  const std::vector<std::vector<std::string>> forms = {{"-bodyfile"}, {"-csv"}, {"-csvl2t", "-no_whitespace"}, {}};
  for (const std::vector<std::string>& form : forms) {
    std::vector<std::string> args = {"-indxfile", file, "-quiet"};
    std::vector<std::string> probe = {nesk_test::probe_path(), "slackfile", file, "-indxfile", file, "-quiet"};
    if (!form.empty()) args.push_back(form[0]);
    probe.insert(probe.end(), form.begin(), form.end());
    const run_result r = walker(args, m_dir);
    std::string want;
    ASSERT_EQ(run_capture(probe, want), 0);
    want = std::regex_replace(want, std::regex("nesk_probe \\("), "brimlock32 (");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == want) << form.size();
  }
  // A file that holds no index entry says so.
  std::ofstream(m_dir + "/zeros.indx", std::ios::binary) << std::string(8192, '\0');
  const run_result empty = walker({"-indxfile", m_dir + "/zeros.indx", "-csv"}, m_dir);
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "brimlock32: no index entries in the INDX file " + m_dir + "/zeros.indx\n");
  // A file that cannot be read is named before any output is made.
  const run_result missing =
      walker({"-indxfile", m_dir + "/none.indx", "-csv", "-outfile", m_dir + "/rows.csv"}, m_dir);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "brimlock32: -indxfile " + m_dir + "/none.indx: No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(m_dir + "/rows.csv"));
  // Nor is one larger than 1 GiB read (a sparse file here).
  std::ofstream(m_dir + "/huge.indx") << blocks;
  std::filesystem::resize_file(m_dir + "/huge.indx", (1ull << 30) + 1);
  const run_result huge = walker({"-indxfile", m_dir + "/huge.indx", "-csv"}, m_dir);
  EXPECT_EQ(huge.status, 1);
  EXPECT_EQ(huge.err, "brimlock32: -indxfile " + m_dir + "/huge.indx: larger than 1 GiB\n");
}

TEST_F(WalkerImage, RefusalsLeaveTheImageAlone) {
  ntfs_image::image_copy copy("c512.img");
  const std::string before = file_contents(copy.path);
  const std::vector<std::vector<std::string>> cases = {
      {"-image", copy.path, "-csv", "-no_such_word"},
      {"-image", m_dir + "/missing.img", "-csv"},
      {"-image", copy.path, "-csv", "-outfile", copy.path},
      {"-image", copy.path, "-csv", "-out", copy.path},
      {"-image", copy.path, "-vss", "1"},
      {"-image", copy.path, "-csv", "-action_hash", "crc32"},
  };
  for (const auto& args : cases) {
    const run_result r = walker(args, m_dir);
    EXPECT_NE(r.status, 0) << args.back();
    EXPECT_NE(r.err, "") << args.back();
    EXPECT_TRUE(file_contents(copy.path) == before) << args.back();
  }
  const std::string script = m_dir + "/self.txt";
  std::ofstream(script) << "-image \"" << copy.path << "\"\n-csv\n-outfile \"" << copy.path << "\"\n";
  EXPECT_NE(walker({"-script", script}, m_dir).status, 0);
  EXPECT_TRUE(file_contents(copy.path) == before);
}

// The first $FILE_NAME value of a record (offset of its parent reference),
// 0 when there is none.
size_t file_name_value(const byte_array& rec) {
  for (size_t at = le16_at(rec.data() + 0x14); at + 24 <= rec.size();) {
    const uint32 type = le32_at(rec.data() + at), length = le32_at(rec.data() + at + 4);
    if (type == 0xFFFFFFFFu || length == 0) break;
    if (type == 0x30) return at + le16_at(rec.data() + at + 0x14);
    at += length;
  }
  return 0;
}

// Damaged copies: every walk ends cleanly, and a broken climb shows.
TEST_F(WalkerImage, DamagedCopiesEndCleanly) {
  const std::map<std::string, std::string> address = fls_addresses(image_path("feature.img"));
  const ulong64 alice = std::stoull(split(address.at("/Users/alice"), '-')[0]);
  const ulong64 documents = std::stoull(split(address.at("/Users/alice/Documents"), '-')[0]);
  const ulong64 runs = std::stoull(split(address.at("/attrlist/runs.bin"), '-')[0]);
  ntfs_image::image_copy copy("feature.img");
  // alice names Documents, its own child, as parent.
  ASSERT_TRUE(copy.edit_record(alice, [&](byte_array& rec) {
    const size_t at = file_name_value(rec);
    ASSERT_NE(at, 0u);
    put_le64(rec.data() + at, documents);
  }));
  // runs.bin's (non-resident) attribute list names the record itself for
  // every piece.
  std::string runs_stat;
  ASSERT_EQ(run_capture({"istat", image_path("feature.img"), std::to_string(runs)}, runs_stat), 0);
  std::smatch list_at;
  ASSERT_TRUE(std::regex_search(runs_stat, list_at,
                                std::regex(R"(\$ATTRIBUTE_LIST \(32-\d+\)[^\n]*size: (\d+)[^\n]*\n(\d+))")));
  const ulong64 list_bytes = std::stoull(list_at[1]), list_position = std::stoull(list_at[2]) * 4096;
  const std::string image = file_contents(copy.path);
  ASSERT_GT(image.size(), list_position + list_bytes);
  std::vector<byte> list(image.begin() + long(list_position), image.begin() + long(list_position + list_bytes));
  size_t pieces = 0;
  for (size_t e = 0; e + 26 <= list.size() && le16_at(list.data() + e + 4);
       e += le16_at(list.data() + e + 4), ++pieces) {
    put_le32(list.data() + e + 0x10, uint32(runs));
    put_le16(list.data() + e + 0x14, 0);
  }
  ASSERT_GT(pieces, 10u);
  copy.poke(list_position, list);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-image", copy.path, "-csv"},
           {"-image", copy.path, "-bodyfile", "-filter_deleted_files"},
           {"-image", copy.path, "-csv", "-filter_unalloc_clusters"},
       }) {
    const run_result r = walker(args, m_dir);
    EXPECT_EQ(r.status, 0) << args.back() << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    if (args.back() == "-csv") {
      EXPECT_NE(r.out.find("<path corrupted>"), std::string::npos);
      EXPECT_NE(r.out.find("hello.txt"), std::string::npos);
    }
  }
  // A $MFT cut in the middle of a record, and an image cut inside its $MFT.
  const std::string mft = m_dir + "/cut.mft";
  std::ofstream(mft, std::ios::binary) << file_contents(image_path("feature.mft")).substr(0, 70 * 1024 + 512);
  const run_result cut = walker({"-mftfile", mft, "-csv", "-base10", "-quiet"}, m_dir);
  // The records past the file's last whole one are counted as unread.
  EXPECT_EQ(cut.status, 2) << cut.err;
  EXPECT_EQ(cut.err, "brimlock32: 5062 records could not be read (first at entry 70, offset 0x11800)\n");
  EXPECT_NE(cut.out.find("\n69,"), std::string::npos);
  EXPECT_EQ(cut.out.find("\n70,"), std::string::npos);
  std::string mft_offset;
  ASSERT_EQ(run_capture({"istat", image_path("feature.img"), "0"}, mft_offset), 0);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(mft_offset, m, std::regex(R"(\$DATA \(128-1\)[^\n]*\n(\d+))")));
  std::filesystem::resize_file(copy.path, std::stoull(m[1]) * 4096 + 300 * 1024);
  const run_result short_image = walker({"-image", copy.path, "-csv"}, m_dir);
  EXPECT_EQ(short_image.err.find("Sanitizer"), std::string::npos) << short_image.err;
}

}  // namespace
