// Streams whose header claims more data than their runs map, on a fresh
// 4 MiB volume made here (mkntfs, one file written with ntfscp, then its
// record's $DATA sizes and runs rewritten): the walker's digests and copies
// refuse them before reading a byte ("unreadable", an "err: " line, status
// 2), while sizes its runs do map, sparse runs included, are digested whole;
// the progress line follows a digest that takes more than a second.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "tests/ntfs/ntfs_image_util.h"
#include "tests/report/walker_run.h"
#include "tests/support/record_edits.h"
#include "tests/support/test_support.h"
#include "util/le_bytes.h"

namespace {

using nesk_test::file_contents;
using nesk_test::run_capture;
using nesk_test::run_capture_quiet;
using nesk_test::split_lines;
using walker_test::run_result;

const uint32 k_cluster = 4096;
const ulong64 k_file_size = 8192;

// The file's bytes: reproducible, no two clusters alike.
std::string file_bytes() {
  std::string bytes(k_file_size, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7 + i / 4096) % 251);
  return bytes;
}

std::string digest_of(const std::string& tool, const std::string& path) {
  std::string sum;
  run_capture({tool, path}, sum);
  return sum.substr(0, sum.find(' '));
}

// Reads record n fixed up, lets edit change it and writes it back protected.
bool edit_record(const std::string& image, ulong64 n, const std::function<void(byte_array&)>& edit) {
  return ntfs_image::edit_image_record(image, n, edit);
}

// The walker with the words given and -quiet, stopped after a minute (a walk
// that reads what the runs do not map would take hours), and how long it ran.
struct timed_run {
  run_result r;
  double seconds = 0;
};
timed_run timed_walker(const std::vector<std::string>& words, const std::string& dir) {
  std::vector<std::string> argv = {"timeout", "-s", "KILL", "60", NESK_WALKER};
  argv.insert(argv.end(), words.begin(), words.end());
  argv.push_back("-quiet");
  timed_run t;
  const auto start = std::chrono::steady_clock::now();
  t.r.status = nesk_test::run_to_files(argv, dir + "/walker.out", dir + "/walker.err");
  t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  t.r.out = file_contents(dir + "/walker.out");
  t.r.err = file_contents(dir + "/walker.err");
  return t;
}

// The walker with the words given and its standard error on a terminal (a
// pseudo-terminal read here until the walker lets go of it), stopped after a
// minute; its exit status, and what it wrote on the terminal into terminal.
int walker_on_terminal(const std::vector<std::string>& words, const std::string& dir, std::string& terminal) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || !ptsname(master)) return -1;
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = open((dir + "/walker.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (slave < 0 || in < 0 || out < 0) return -1;
  struct termios mode;
  if (tcgetattr(slave, &mode) == 0) {
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
  }
  std::vector<std::string> argv = {"timeout", "-s", "KILL", "60", NESK_WALKER};
  argv.insert(argv.end(), words.begin(), words.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(&a[0]);
  raw.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in, 0);
    dup2(out, 1);
    dup2(slave, 2);
    execvp(raw[0], raw.data());
    _exit(127);
  }
  close(slave);
  close(in);
  close(out);
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0)
      terminal.append(buffer, size_t(n));
    else if (!(n < 0 && errno == EINTR))
      break;  // EIO: the walker's side is closed
  }
  close(master);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The lines of text holding what.
std::vector<std::string> lines_with(const std::string& text, const std::string& what) {
  std::vector<std::string> out;
  for (const std::string& l : split_lines(text))
    if (l.find(what) != std::string::npos) out.push_back(l);
  return out;
}

class StreamBounds : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = nesk_test::make_temp_dir("stream_bounds");
    s_volume = s_dir + "/fresh.img";
    std::ofstream(s_volume).close();
    std::filesystem::resize_file(s_volume, 4u << 20);
    std::string out;
    ASSERT_EQ(0, run_capture_quiet({"mkntfs", "-F", "-Q", "-q", "-T", "-c", std::to_string(k_cluster), "-s", "512",
                                    "-p", "0", "-S", "63", "-H", "255", "-L", "bounds", s_volume},
                                   out));
    const std::string local = s_dir + "/big.bin";
    std::ofstream(local, std::ios::binary) << file_bytes();
    ASSERT_EQ(0, run_capture_quiet({"ntfscp", s_volume, local, "/big.bin"}, out));
    ASSERT_EQ(0, run_capture_quiet({"ifind", "-n", "/big.bin", s_volume}, out));
    s_entry = std::stoull(out);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(s_dir); }
  void SetUp() override {
    m_dir = nesk_test::make_temp_dir("stream_bounds_case");
    m_image = m_dir + "/crafted.img";
    std::filesystem::copy_file(s_volume, m_image);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // The file's $DATA given runs, a data size and an initialized size.
  void set_data(const std::vector<record_edits::run>& runs, ulong64 data_size, ulong64 initialized) {
    ASSERT_TRUE(edit_record(m_image, s_entry, [&](byte_array& rec) {
      const size_t at = record_edits::find_attribute(rec, 0x80);
      ASSERT_NE(at, 0u);
      ASSERT_TRUE(record_edits::set_runs(rec, at, runs, k_cluster, data_size));
      put_le64(&rec[at + record_edits::A_INITIALIZED], initialized);
    }));
  }
  // The clusters ntfscp gave the file.
  ulong64 first_lcn() {
    std::string text;
    run_capture_quiet({"istat", s_volume, std::to_string(s_entry)}, text);
    const size_t data = text.find("$DATA (128-");
    const size_t line = text.find('\n', data);
    return data == std::string::npos || line == std::string::npos ? 0 : std::stoull(text.substr(line + 1));
  }

  static std::string s_dir, s_volume;
  static ulong64 s_entry;
  std::string m_dir, m_image;
};

std::string StreamBounds::s_dir, StreamBounds::s_volume;
ulong64 StreamBounds::s_entry = 0;

// The row of the hash file (or default CSV) that names big.bin.
std::string big_row(const std::string& rows) {
  const std::vector<std::string> found = lines_with(rows, "big.bin");
  return found.size() == 1 ? found[0] : "<" + std::to_string(found.size()) + " rows>";
}

// The record claims 2^58 bytes over one sparse run of 64 GiB: no digest is
// computed, the row says so, the err line says why and the run ends at once
// with status 2. Copies of the stream are not made.
TEST_F(StreamBounds, ASizeBeyondTheRunsIsUnreadableAtOnce) {
  const timed_run plain = timed_walker({"-image", m_image, "-hashfile", "md5"}, m_dir);
  ASSERT_EQ(plain.r.status, 0) << plain.r.err;
  const timed_run plain_csv = timed_walker({"-image", m_image, "-csv", "-md5"}, m_dir);
  ASSERT_EQ(plain_csv.r.status, 0) << plain_csv.r.err;
  // The rows the whole file gives, with its digest and size.
  const std::string sum = digest_of("md5sum", s_dir + "/big.bin");
  const std::string hash_row = big_row(plain.r.out), csv_row = big_row(plain_csv.r.out);
  const std::string entry = "0x000000" + [] {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02llx", (unsigned long long)s_entry);
    return std::string(hex);
  }();
  const std::string head = sum + "|" + entry + "|0x00002000|";
  ASSERT_EQ(hash_row.substr(0, head.size()), head) << hash_row;
  ASSERT_NE(csv_row.find("," + sum + ",big.bin,"), std::string::npos) << csv_row;
  ASSERT_NE(csv_row.find("[unnamed data : sz: 0x2000]"), std::string::npos) << csv_row;
  const std::vector<std::string> copy_words = {"-image", m_image, "-filter_inode", std::to_string(s_entry),
                                               "-action_copy_files"};
  std::vector<std::string> words = copy_words;
  words.insert(words.end(), {m_dir + "/whole", "-normal_data"});
  ASSERT_EQ(timed_walker(words, m_dir).r.status, 0);
  const std::vector<std::string> whole = nesk_test::files_below(m_dir + "/whole");
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_NE(whole[0].find("_" + sum + "_big.bin"), std::string::npos) << whole[0];
  EXPECT_EQ(file_contents(whole[0]), file_bytes());

  set_data({record_edits::sparse((64ull << 30) / k_cluster)}, 1ull << 58, 1ull << 58);
  const std::string err_line = "err: record " + std::to_string(s_entry) +
                               ": $Data claims 288230376151711744 bytes, its runs map 68719476736; it is not read\n";
  const std::string summary = "brimlock32: 1 stream could not be read whole\n";
  const std::string diags = m_dir + "/diags.txt";
  const timed_run hashed = timed_walker({"-image", m_image, "-hashfile", "md5", "-diags", diags}, m_dir);
  EXPECT_EQ(hashed.r.status, 2) << hashed.r.err;
  EXPECT_LT(hashed.seconds, 30);
  EXPECT_EQ(hashed.r.err, summary);
  EXPECT_EQ(big_row(hashed.r.out), "unreadable|" + entry + "|0x400000000000000|" + hash_row.substr(head.size()));
  EXPECT_NE(file_contents(diags).find(err_line), std::string::npos) << file_contents(diags);
  // Every other row is the whole volume's.
  EXPECT_EQ(lines_with(hashed.r.out, "|[root]\\|").size(), lines_with(plain.r.out, "|[root]\\|").size());

  const std::string csv_diags = m_dir + "/csv_diags.txt";
  const timed_run csv = timed_walker({"-image", m_image, "-csv", "-md5", "-diags", csv_diags}, m_dir);
  EXPECT_EQ(csv.r.status, 2) << csv.r.err;
  EXPECT_LT(csv.seconds, 30);
  EXPECT_EQ(csv.r.err, summary);
  std::string want_csv = csv_row;
  want_csv.replace(want_csv.find("," + sum + ","), sum.size() + 2, ",,");
  want_csv.replace(want_csv.find("sz: 0x2000]"), 11, "sz: 0x400000000000000]");
  EXPECT_EQ(big_row(csv.r.out), want_csv);
  EXPECT_NE(file_contents(csv_diags).find(err_line), std::string::npos) << file_contents(csv_diags);

  // Copy-out: no copy of the stream, and nothing left in its place.
  words = copy_words;
  words.insert(words.end(), {m_dir + "/results", "-normal_data"});
  const timed_run copied = timed_walker(words, m_dir);
  EXPECT_EQ(copied.r.status, 2) << copied.r.err;
  EXPECT_LT(copied.seconds, 30);
  EXPECT_EQ(copied.r.err, summary);
  EXPECT_EQ(nesk_test::files_below(m_dir + "/results"), std::vector<std::string>());
}

// Runs that map more clusters than a file may hold (2^32 - 1), or reach a
// VCN past them, make a corrupt stream whatever its sizes: one sparse run of
// 2^40 clusters with sizes to match (4 PiB on a 4 MiB volume) is neither
// digested nor copied, at once, with and without -skip_sparse_clusters; the
// row says "unreadable", an err line gives the clusters and the last VCN,
// and the run ends with status 2. 2^32 - 1 clusters are a file's: skipping
// their sparse ones digests the data clusters.
TEST_F(StreamBounds, RunsBeyondTheClustersOfAFileAreUnreadableAtOnce) {
  const ulong64 lcn = first_lcn();
  ASSERT_NE(lcn, 0u);
  const timed_run plain = timed_walker({"-image", m_image, "-hashfile", "md5"}, m_dir);
  ASSERT_EQ(plain.r.status, 0) << plain.r.err;
  const std::string entry = big_row(plain.r.out).substr(33, 10);
  const std::string tail = big_row(plain.r.out).substr(33 + 10 + 12);  // after "|0x00002000|"
  using record_edits::at_lcn;
  using record_edits::sparse;
  const ulong64 file_limit = 0xFFFFFFFFull;
  const struct {
    const char* what;
    std::vector<record_edits::run> runs;
    ulong64 first_vcn, size;
    const char* size_text;
    const char* mapped;  // the err line's clusters and last VCN
  } rows[] = {
      {"one sparse run of 2^40 clusters",
       {sparse(1ull << 40)},
       0,
       1ull << 52,
       "0x10000000000000",
       "1099511627776 clusters up to VCN 1099511627775"},
      {"data, then sparse up to 2^32 clusters",
       {at_lcn(2, lcn), sparse(file_limit - 1)},
       0,
       2 * k_cluster,
       "0x00002000",
       "4294967296 clusters up to VCN 4294967295"},
      {"one cluster at VCN 2^32 - 1",
       {at_lcn(1, lcn)},
       file_limit,
       k_cluster,
       "0x00001000",
       "1 cluster up to VCN 4294967295"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove(m_image);
    std::filesystem::copy_file(s_volume, m_image);
    ASSERT_TRUE(edit_record(m_image, s_entry, [&](byte_array& rec) {
      const size_t at = record_edits::find_attribute(rec, 0x80);
      ASSERT_NE(at, 0u);
      ASSERT_TRUE(record_edits::set_runs(rec, at, row.runs, k_cluster, row.size));
      put_le64(&rec[at + 0x10], row.first_vcn);
      put_le64(&rec[at + record_edits::A_LAST_VCN], le64_at(&rec[at + record_edits::A_LAST_VCN]) + row.first_vcn);
    }));
    const std::string err_line = "err: record " + std::to_string(s_entry) + ": $Data: its runs map " + row.mapped +
                                 ", past the 4294967295 clusters a file may hold; it is not read\n";
    for (const bool skip : {false, true}) {
      SCOPED_TRACE(skip ? "sparse clusters skipped" : "sparse clusters as zeros");
      // A log of its own for each run: an existing one is never replaced.
      const std::string diags = m_dir + "/diags" + (skip ? "-skip" : "") + ".txt";
      std::filesystem::remove(diags);
      std::vector<std::string> words = {"-image", m_image, "-hashfile", "md5", "-diags", diags};
      if (skip) words.push_back("-skip_sparse_clusters");
      const timed_run hashed = timed_walker(words, m_dir);
      // Stopped here when the digest ran on: the copy below would write.
      ASSERT_EQ(hashed.r.status, 2) << hashed.r.err;
      EXPECT_EQ(hashed.r.err, "brimlock32: 1 stream could not be read whole\n");
      EXPECT_EQ(big_row(hashed.r.out), "unreadable|" + entry + "|" + row.size_text + "|" + tail);
      EXPECT_NE(file_contents(diags).find(err_line), std::string::npos) << file_contents(diags);
    }
    const std::string results = m_dir + "/results";
    std::filesystem::remove_all(results);
    const timed_run copied = timed_walker(
        {"-image", m_image, "-filter_inode", std::to_string(s_entry), "-action_copy_files", results, "-normal_data"},
        m_dir);
    EXPECT_EQ(copied.r.status, 2) << copied.r.err;
    EXPECT_EQ(copied.r.err, "brimlock32: 1 stream could not be read whole\n");
    EXPECT_EQ(nesk_test::files_below(results), std::vector<std::string>());
  }

  // Exactly the clusters a file may hold: its data clusters, the sparse
  // ones skipped, give the digest of the file's bytes.
  std::filesystem::remove(m_image);
  std::filesystem::copy_file(s_volume, m_image);
  set_data({at_lcn(2, lcn), sparse(file_limit - 2)}, 2 * k_cluster, 2 * k_cluster);
  const timed_run whole = timed_walker({"-image", m_image, "-hashfile", "md5", "-skip_sparse_clusters"}, m_dir);
  EXPECT_EQ(whole.r.status, 0) << whole.r.err;
  EXPECT_EQ(big_row(whole.r.out).substr(0, 33), digest_of("md5sum", s_dir + "/big.bin") + "|");
}

// $Bitmap claiming 2^58 bytes over one sparse run of 4 TiB: its hash-file row
// says "unreadable" at once, and the walk over free clusters, which needs its
// bits, is refused with the reason.
TEST_F(StreamBounds, BitmapBeyondItsRunsIsRefused) {
  ASSERT_TRUE(edit_record(m_image, 6, [&](byte_array& rec) {
    const size_t at = record_edits::find_attribute(rec, 0x80);
    ASSERT_NE(at, 0u);
    ASSERT_TRUE(
        record_edits::set_runs(rec, at, {record_edits::sparse((4ull << 40) / k_cluster)}, k_cluster, 1ull << 58));
  }));
  const std::string err_line =
      "err: record 6: $Data claims 288230376151711744 bytes, its runs map 4398046511104; it is not read\n";
  const std::string diags = m_dir + "/diags.txt";
  const timed_run hashed = timed_walker({"-image", m_image, "-hashfile", "md5", "-diags", diags}, m_dir);
  EXPECT_EQ(hashed.r.status, 2) << hashed.r.err;
  EXPECT_LT(hashed.seconds, 30);
  EXPECT_EQ(hashed.r.err, "brimlock32: 1 stream could not be read whole\n");
  const std::vector<std::string> rows = lines_with(hashed.r.out, "|$Bitmap|");
  ASSERT_EQ(rows.size(), 1u) << hashed.r.out;
  EXPECT_EQ(rows[0].substr(0, 40), "unreadable|0x00000006|0x400000000000000|");
  EXPECT_NE(file_contents(diags).find(err_line), std::string::npos) << file_contents(diags);

  const std::string free_diags = m_dir + "/free_diags.txt";
  const timed_run free =
      timed_walker({"-image", m_image, "-csv", "-filter_unalloc_clusters", "-diags", free_diags}, m_dir);
  EXPECT_EQ(free.r.status, 1) << free.r.err;
  EXPECT_LT(free.seconds, 30);
  EXPECT_NE(free.r.err.find("the volume's cluster bitmap ($Bitmap, entry 6) could not be read"), std::string::npos)
      << free.r.err;
  EXPECT_NE(file_contents(free_diags).find(err_line), std::string::npos) << file_contents(free_diags);
}

// Sizes the runs do map are read whole: sparse runs as zeros, a data size
// that ends inside the last cluster, bytes past an initialized size below it
// as zeros; one byte more than the runs map, in either size, is refused.
TEST_F(StreamBounds, SizesWithinTheRunsAreDigestedWhole) {
  const ulong64 lcn = first_lcn();
  ASSERT_NE(lcn, 0u);
  // Shorter than the volume, which the reference reader asks of a run.
  const ulong64 sparse_clusters = 512;
  const ulong64 mapped = (2 + sparse_clusters) * k_cluster;
  using record_edits::at_lcn;
  using record_edits::sparse;
  const struct {
    const char* what;
    ulong64 data_size, initialized;
    bool readable;
  } rows[] = {
      {"ends inside the last cluster", mapped - 100, k_file_size, true},
      {"every mapped byte", mapped, mapped, true},
      {"initialized within, data one byte past", mapped + 1, k_file_size, false},
      {"data within, initialized one byte past", mapped - 100, mapped + 1, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove(m_image);
    std::filesystem::copy_file(s_volume, m_image);
    set_data({at_lcn(2, lcn), sparse(sparse_clusters)}, row.data_size, row.initialized);
    const timed_run t = timed_walker({"-image", m_image, "-hashfile", "md5"}, m_dir);
    EXPECT_EQ(t.r.status, row.readable ? 0 : 2) << t.r.err;
    const std::string row_text = big_row(t.r.out);
    if (!row.readable) {
      EXPECT_EQ(row_text.substr(0, 11), "unreadable|") << row_text;
      continue;
    }
    // The stream as the reference reader gives it.
    const std::string bytes = m_dir + "/icat.bin";
    ASSERT_EQ(nesk_test::run_to_files({"icat", m_image, std::to_string(s_entry)}, bytes, m_dir + "/icat.err"), 0)
        << file_contents(m_dir + "/icat.err");
    ASSERT_EQ(std::filesystem::file_size(bytes), row.data_size);
    EXPECT_EQ(row_text.substr(0, 33), digest_of("md5sum", bytes) + "|") << row_text;
  }
}

// A stream of 2 GiB in one sparse run its sizes match takes more than a
// second to digest (MD5 goes through a GiB a second at best): while it does,
// the progress line on the terminal shows its entry and the bytes done of
// its size, and the digest comes out.
TEST_F(StreamBounds, ProgressLineFollowsALongDigest) {
  const ulong64 size = 2ull << 30;
  set_data({record_edits::sparse(size / k_cluster)}, size, size);
  std::string terminal;
  EXPECT_EQ(walker_on_terminal({"-image", m_image, "-hashfile", "md5"}, m_dir, terminal), 0) << terminal;
  const std::regex line("analyzing entry " + std::to_string(s_entry) + ": (\\d+) of 2147483648 bytes\r");
  size_t lines = 0;
  for (std::sregex_iterator it(terminal.begin(), terminal.end(), line), end; it != end; ++it) {
    const ulong64 done = std::stoull((*it)[1]);
    EXPECT_LE(done, size);
    ++lines;
  }
  EXPECT_GE(lines, 1u) << terminal;
  const std::string row = big_row(file_contents(m_dir + "/walker.out"));
  EXPECT_TRUE(std::regex_search(row, std::regex("^[0-9a-f]{32}\\|"))) << row;
}

}  // namespace
