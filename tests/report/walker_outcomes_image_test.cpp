// What the walker brimlock32 gives the user: its usage text, and the words
// and offsets it refuses with what to use instead; at the end of a run, an output
// file that exists is never replaced or emptied ("-append" adds a run's rows
// after it, a failed write keeps what was written), while a stream (a FIFO,
// /dev/stdout, /dev/null) gets the rows a new file gets; a source it cannot read
// whole finishes with status 2 and the summary of what it could not read,
// every readable row written; sources that are not NTFS, or that it does not
// read, are refused with their reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "report/walker_usage.h"
#include "tests/report/walker_run.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::file_contents;
using nesk_test::image_path;
using nesk_test::split_lines;
using walker_test::run_result;

// The walker without its progress lines: standard error holds only what it
// has to say.
run_result walker(std::vector<std::string> args, const std::string& dir, rlim_t file_size_limit = 0) {
  args.push_back("-quiet");
  return walker_test::walker(args, dir, file_size_limit);
}

const std::string k_before = "rows of an earlier run\n";

std::string hex_text(unsigned long long v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", v);
  return text;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// A child process that copies what the FIFO at fifo carries into the file
// copy, until its last writer closes it.
pid_t fifo_reader(const std::string& fifo, const std::string& copy) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int in = open(fifo.c_str(), O_RDONLY), out = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(n == 0 ? 0 : 1);
    if (write(out, buffer, size_t(n)) != n) _exit(2);
  }
}

// The reader's exit status, once it has seen the end: a reader the walker
// never wrote to is given an empty writer that closes first.
int fifo_reader_status(pid_t reader, const std::string& fifo) {
  const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (writer >= 0) close(writer);
  int status = -1;
  if (waitpid(reader, &status, 0) != reader || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The rows without the header line (the first line).
std::string without_header(const std::string& rows) { return rows.substr(rows.find('\n') + 1); }

// The first cluster of the $MFT's data and the last one, from istat (which
// lists a cluster the runs do not place as 0: the boot sector's cluster
// never holds the $MFT).
void mft_clusters(const std::string& image, unsigned long long& first, unsigned long long& last) {
  std::string text;
  ASSERT_EQ(nesk_test::run_oracle_cached({"istat", image, "0"}, text), 0);
  const size_t data = text.find("$DATA (128-1)");
  ASSERT_NE(data, std::string::npos);
  const size_t start = text.find('\n', data), next = text.find("Type: ", data + 1);
  std::istringstream clusters(text.substr(start, next == std::string::npos ? next : next - start));
  first = ~0ull;
  last = 0;
  for (std::string word; clusters >> word;) {
    if (word.find_first_not_of("0123456789") != std::string::npos) continue;
    const unsigned long long c = std::stoull(word);
    if (c == 0) continue;
    first = std::min(first, c);
    last = std::max(last, c);
  }
  ASSERT_NE(first, ~0ull);
}

// The records the $MFT's data size gives, from istat.
unsigned long long mft_records(const std::string& image) {
  std::string text;
  if (nesk_test::run_oracle_cached({"istat", image, "0"}, text) != 0) return 0;
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(R"(\$DATA \(128-1\)[^\n]* size: (\d+))"))) return 0;
  return std::stoull(m[1]) / 1024;
}

// The lines of a walker's output whose entry (field `field`, in base 10 or,
// with hex, as 0x…) lies below end, with the header line.
std::string rows_below(const std::string& out, char sep, size_t field, bool hex, unsigned long long end) {
  std::string rows;
  bool header = true;
  for (const std::string& line : split_lines(out)) {
    const std::vector<std::string> f = nesk_test::split_fields(line, sep);
    if (header || (f.size() > field && std::stoull(f[field], nullptr, hex ? 16 : 10) < end)) rows += line + "\n";
    header = false;
  }
  return rows;
}

class WalkerOutcomes : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = nesk_test::make_temp_dir("walker_outcomes"); }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string path(const std::string& name) const { return m_dir + "/" + name; }
  // A copy of a kit image cut to size bytes.
  std::string cut_copy(const std::string& name, unsigned long long size) {
    const std::string copy = path("cut-" + std::to_string(size) + "-" + name);
    if (exists(copy)) return copy;
    std::filesystem::copy_file(image_path(name), copy);
    std::filesystem::resize_file(copy, size);
    return copy;
  }
  std::string m_dir;
};

TEST_F(WalkerOutcomes, AnExistingOutputIsNeverReplacedOrEmptied) {
  const std::string feature = image_path("feature.img"), out = path("evidence.body");
  // A child VMDK without its parent passes the option check and fails when
  // the walk opens it.
  const std::string orphan = image_path("vmdk/snap1.vmdk");
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {"a good run", {"-image", feature, "-bodyfile", "-outfile", out}, "exists"},
      {"-out", {"-image", feature, "-bodyfile", "-out", out}, "exists"},
      // Refused before the source is looked at.
      {"a missing source", {"-image", path("missing.img"), "-bodyfile", "-outfile", out}, "exists"},
      {"a failing run with -append", {"-vmdk", orphan, "-bodyfile", "-outfile", out, "-append"}, "the walk failed"},
      {"refused options with -append",
       {"-image", feature, "-bodyfile", "-outfile", out, "-append", "-no_such_word"},
       "unknown option words: -no_such_word"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(out, std::ios::binary) << k_before;
    const run_result r = walker(c.args, m_dir);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(file_contents(out), k_before);
  }
  const run_result named = walker({"-image", feature, "-csv", "-outfile", out}, m_dir);
  EXPECT_EQ(named.err, "brimlock32: -outfile " + out +
                           " exists; an existing file is never replaced (-append adds rows after it)\n");

  // A link in the output's place is never written through, to a file or to
  // a name that does not exist yet.
  const std::string target = path("target.body"), link = path("link.body"), dangling = path("dangling.body");
  std::ofstream(target, std::ios::binary) << k_before;
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(symlink(path("nowhere.body").c_str(), dangling.c_str()), 0);
  for (const std::string& name : {link, dangling})
    for (const bool append : {false, true}) {
      SCOPED_TRACE(name + (append ? " -append" : ""));
      std::vector<std::string> args = {"-image", feature, "-bodyfile", "-outfile", name};
      if (append) args.push_back("-append");
      const run_result r = walker(args, m_dir);
      EXPECT_EQ(r.status, 1);
      const char* says = !append ? "exists" : "is a symbolic link";
      EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    }
  EXPECT_EQ(file_contents(target), k_before);
  EXPECT_FALSE(exists(path("nowhere.body")));

  // A new output of a run that fails before its first row is not left behind.
  const std::string fresh = path("fresh.body");
  const run_result failed = walker({"-vmdk", orphan, "-bodyfile", "-outfile", fresh}, m_dir);
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("brimlock32: the walk failed: "), std::string::npos) << failed.err;
  EXPECT_FALSE(exists(fresh));
}

TEST_F(WalkerOutcomes, AppendAddsExactlyTheNewRows) {
  const std::string image = image_path("c512.img"), fresh = path("fresh.body"), kept = path("kept.body");
  const run_result first = walker({"-image", image, "-bodyfile", "-outfile", fresh}, m_dir);
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string rows = file_contents(fresh);
  EXPECT_GT(split_lines(rows).size(), 300u);
  // A new file is 0644 under the umask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st;
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);

  std::ofstream(kept, std::ios::binary) << k_before;
  const run_result second = walker({"-image", image, "-bodyfile", "-outfile", kept, "-append"}, m_dir);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(file_contents(kept), k_before + without_header(rows));
  // "-append" to a name that does not exist makes it.
  const std::string made = path("made.body");
  ASSERT_EQ(walker({"-image", image, "-bodyfile", "-append", "-outfile", made}, m_dir).status, 0);
  EXPECT_EQ(file_contents(made), rows);
}

// "-append" writes the header only into an empty file: among rows a second
// header would read as a row. Every output with a header, the report of a
// file of INDX blocks (a line of the run, then the titles) included.
TEST_F(WalkerOutcomes, AppendWritesAHeaderOnlyIntoAnEmptyFile) {
  const std::string image = image_path("c512.img"), indx = path("many.indx");
  // The index blocks of the folder of 300 files.
  std::string fls, istat, blocks;
  ASSERT_EQ(nesk_test::run_oracle_cached({"fls", image}, fls), 0);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(fls, m, std::regex(R"(d/d (\d+)-144-\d+:\tmany\n)"))) << fls;
  const std::string folder = m[1].str();
  ASSERT_EQ(nesk_test::run_capture({"istat", image, folder}, istat), 0);
  ASSERT_TRUE(std::regex_search(istat, m, std::regex(R"(\$INDEX_ALLOCATION \((160-\d+)\))"))) << istat;
  ASSERT_EQ(nesk_test::run_capture({"icat", image, folder + "-" + m[1].str()}, blocks), 0);
  std::ofstream(indx, std::ios::binary) << blocks;
  const struct {
    const char* what;
    std::vector<std::string> args;
    size_t header_lines;
  } cases[] = {
      {"-csv", {"-image", image, "-csv"}, 1},
      {"-csvl2t", {"-image", image, "-csvl2t"}, 1},
      {"-csvperpath", {"-image", image, "-csvperpath"}, 1},
      {"-bodyfile", {"-image", image, "-bodyfile"}, 1},
      {"-hashfile", {"-image", image, "-hashfile", "md5"}, 1},
      {"the default output", {"-image", image}, 1},
      {"-indxfile -csv", {"-indxfile", indx, "-csv"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string fresh = path("fresh.rows"), kept = path("kept.rows");
    std::filesystem::remove(fresh);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-outfile", fresh});
    const run_result first = walker(args, m_dir);
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string rows = file_contents(fresh);
    std::string body = rows;
    for (size_t i = 0; i < c.header_lines; ++i) body = without_header(body);
    ASSERT_GT(split_lines(body).size(), 100u);
    for (const auto& before : {k_before, std::string()}) {
      std::ofstream(kept, std::ios::binary) << before;
      args = c.args;
      args.insert(args.end(), {"-outfile", kept, "-append"});
      const run_result r = walker(args, m_dir);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(file_contents(kept), before.empty() ? rows : before + body) << before.size();
    }
  }
}

// Outputs that are streams, not files: /dev/null, a FIFO that another
// process reads (named, or through a link) and /dev/stdout into a pipe each
// get exactly the rows a new file gets, with "-append" too (a stream starts
// empty to its reader, so the header comes first). A file, a link to one or
// to a link to one, and a device that would keep the rows are refused; so is
// a FIFO that is an input of the run.
TEST_F(WalkerOutcomes, StreamOutputsGetTheRowsOfANewFile) {
  const std::string image = image_path("c512.img"), fresh = path("fresh.body");
  ASSERT_EQ(walker({"-image", image, "-bodyfile", "-outfile", fresh}, m_dir).status, 0);
  const std::string rows = file_contents(fresh);
  ASSERT_GT(split_lines(rows).size(), 300u);
  const std::string fifo = path("rows.fifo"), fifo_link = path("fifo.link"), copy = path("copy.body");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(symlink(fifo.c_str(), fifo_link.c_str()), 0);
  for (const bool append : {false, true}) {
    const auto args = [&](const std::string& out) {
      std::vector<std::string> a = {"-image", image, "-bodyfile", "-quiet", "-outfile", out};
      if (append) a.push_back("-append");
      return a;
    };
    SCOPED_TRACE(append ? "-append" : "new");
    const run_result null = walker_test::walker(args("/dev/null"), m_dir);
    EXPECT_EQ(null.status, 0) << null.err;
    EXPECT_EQ(null.err, "");
    const run_result piped = walker_test::walker_into_pipe(args("/dev/stdout"), m_dir);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    EXPECT_TRUE(piped.out == rows) << piped.out.size() << " bytes";
    for (const std::string& out : {fifo, fifo_link}) {
      SCOPED_TRACE(out);
      std::filesystem::remove(copy);
      const pid_t reader = fifo_reader(fifo, copy);
      ASSERT_GT(reader, 0);
      const run_result r = walker_test::walker(args(out), m_dir);
      EXPECT_EQ(fifo_reader_status(reader, fifo), 0);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(file_contents(copy) == rows) << file_contents(copy).size() << " bytes";
    }
  }

  const std::string file = path("kept.body"), link = path("link.body"), link_link = path("link_link.body");
  std::ofstream(file, std::ios::binary) << k_before;
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  ASSERT_EQ(symlink(link.c_str(), link_link.c_str()), 0);
  const std::string exists_text = " exists; an existing file is never replaced (-append adds rows after it)\n";
  const struct {
    std::vector<std::string> words;
    std::string err;
  } refused[] = {
      {{"-outfile", file}, "brimlock32: -outfile " + file + exists_text},
      {{"-outfile", link}, "brimlock32: -outfile " + link + exists_text},
      {{"-outfile", link_link}, "brimlock32: -outfile " + link_link + exists_text},
      {{"-outfile", link_link, "-append"},
       "brimlock32: -outfile " + link_link + " is a symbolic link, and no file is written through one\n"},
      {{"-outfile", "/dev/urandom"},
       "brimlock32: -outfile /dev/urandom is a device other than a terminal or /dev/null, and no device is written "
       "to\n"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.words[1]);
    std::vector<std::string> args = {"-image", image, "-bodyfile"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const run_result r = walker(args, m_dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(file_contents(file), k_before);
  // Refused before anything is opened: no reader is waited for.
  const run_result input = walker({"-mftfile", fifo_link, "-csv", "-outfile", fifo}, m_dir);
  EXPECT_EQ(input.status, 1);
  EXPECT_EQ(input.err,
            "brimlock32: -outfile " + fifo + " is the input -mftfile " + fifo_link + " of this run, refused\n");
}

// "-outfile -" (and "-out -") is standard output, as no -outfile is: the
// rows a new file gets, with -append too, and no file named "-". A log is
// never written to "-": the word is refused, naming the names that reach
// the standard streams, and nothing is made.
TEST_F(WalkerOutcomes, DashIsStandardOutputForTheRowsAndNoLogName) {
  const std::string image = image_path("c512.img"), fresh = path("fresh.body");
  ASSERT_EQ(walker({"-image", image, "-bodyfile", "-outfile", fresh}, m_dir).status, 0);
  const std::string rows = file_contents(fresh);
  ASSERT_GT(split_lines(rows).size(), 300u);
  const std::vector<std::vector<std::string>> dashes = {{"-outfile", "-"}, {"-out", "-"}, {"-outfile", "-", "-append"}};
  for (const std::vector<std::string>& dash : dashes) {
    SCOPED_TRACE(dash[0] + (dash.size() > 2 ? " -append" : ""));
    std::vector<std::string> args = {"-image", image, "-bodyfile", "-quiet"};
    args.insert(args.end(), dash.begin(), dash.end());
    const run_result r = walker_test::walker_into_pipe(args, m_dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == rows) << r.out.size() << " bytes";
    EXPECT_FALSE(exists(path("-")));
  }
  const run_result log = walker_test::walker_into_pipe({"-image", image, "-bodyfile", "-quiet", "-diags", "-"}, m_dir);
  EXPECT_EQ(log.status, 1);
  EXPECT_EQ(log.err,
            "brimlock32: -diags - names no file: the log goes to standard output as -diags /dev/stdout, to standard "
            "error as -diags /dev/stderr, refused\n");
  EXPECT_EQ(log.out, "");
  EXPECT_FALSE(exists(path("-")));
}

// Writes past a file size limit fail as on a full disk: the whole rows
// written before stay, the file ending at the last of them, and the message
// says how many.
TEST_F(WalkerOutcomes, AFailedWriteKeepsWhatWasWritten) {
  const std::string image = image_path("feature.img");
  const run_result whole = walker({"-image", image, "-csvl2t"}, m_dir);
  ASSERT_EQ(whole.status, 0) << whole.err;
  // Rows go out in pieces of about 1 MiB: the limit cuts the second.
  ASSERT_GT(whole.out.size(), 2200000u);
  const rlim_t limit = 1500000;
  for (const std::string& before : {std::string(), k_before}) {
    SCOPED_TRACE(before.empty() ? "new file" : "-append");
    const std::string out = path(before.empty() ? "new.csv" : "appended.csv");
    std::vector<std::string> args = {"-image", image, "-csvl2t", "-outfile", out};
    if (!before.empty()) {
      std::ofstream(out, std::ios::binary) << before;
      args.push_back("-append");
    }
    const run_result r = walker(args, m_dir, limit);
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string written = file_contents(out);
    ASSERT_GT(written.size(), before.size());
    const size_t kept = written.size() - before.size();
    EXPECT_LE(written.size(), limit);
    // Every whole row below the limit: no more than a row's length is lost.
    EXPECT_GT(written.size() + 1000, limit);
    // Appended rows go after the header the file holds.
    const std::string rows = before.empty() ? whole.out : without_header(whole.out);
    EXPECT_TRUE(written == before + rows.substr(0, kept));
    EXPECT_EQ(written.back(), '\n');
    const size_t lines = size_t(std::count(written.begin() + long(before.size()), written.end(), '\n'));
    EXPECT_EQ(r.err, "brimlock32: writing the rows to " + out + " failed: File too large; " + out + " keeps " +
                         (before.empty() ? "the header and the " + std::to_string(lines - 1)
                                         : "the " + std::to_string(lines)) +
                         " whole rows written before (" + std::to_string(kept) + " bytes)\n");
  }
}

// A copy cut inside its $MFT: every record before the cut gives its rows, as
// from the whole image; the rest are counted, status 2.
TEST_F(WalkerOutcomes, AnImageCutInsideItsMftIsIncomplete) {
  const std::string image = image_path("feature.img");
  unsigned long long first = 0, last = 0;
  mft_clusters(image, first, last);
  const unsigned long long cut_at = first * 4096 + 80 * 1024;  // records 0 to 79 stay
  const std::string cut = cut_copy("feature.img", cut_at);
  const run_result whole = walker({"-image", image, "-bodyfile"}, m_dir);
  ASSERT_EQ(whole.status, 0) << whole.err;
  const run_result r = walker({"-image", cut, "-ignore_image_size", "-bodyfile"}, m_dir);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.err, "brimlock32: 5052 records could not be read (first at entry 80, offset " + hex_text(cut_at) + ")\n");
  std::string want;
  for (const std::string& line : split_lines(whole.out)) {
    const std::vector<std::string> f = nesk_test::split_fields(line, '|');
    if (f.size() == 11 && (f[2] == "inode" || std::stoull(f[2]) < 80)) want += line + "\n";
  }
  EXPECT_GT(split_lines(want).size(), 20u);
  EXPECT_EQ(r.out, want);
  // The range walk and the entry list count the same records.
  const run_result range =
      walker({"-image", cut, "-ignore_image_size", "-csv", "-mftstart", "70", "-mftrange", "20"}, m_dir);
  EXPECT_EQ(range.status, 2);
  EXPECT_EQ(range.err,
            "brimlock32: 10 records could not be read (first at entry 80, offset " + hex_text(cut_at) + ")\n");
  const run_result list = walker({"-image", cut, "-ignore_image_size", "-csv", "-filter_inode", "68,100,101"}, m_dir);
  EXPECT_EQ(list.status, 2);
  EXPECT_EQ(list.err, "brimlock32: 2 records could not be read (first at entry 100, offset " +
                          hex_text(first * 4096 + 100 * 1024) + ")\n");
  EXPECT_NE(list.out.find("hello.txt"), std::string::npos);
}

// A copy cut inside a cluster of its $MFT: the records that lie whole before
// the cut are read (also those that share the cut cluster) and give the
// whole image's rows; exactly the records past the cut are counted.
TEST_F(WalkerOutcomes, RecordsBeforeACutInsideAnMftClusterAreRead) {
  const struct {
    const char* image;
    unsigned long long whole;  // records before the cut
    unsigned long long more;   // bytes of the next record kept
    const char* what;
  } cases[] = {
      {"feature.img", 3, 0, "first cluster, at a record's start"},
      {"feature.img", 2, 600, "first cluster, inside a record"},
      {"targets.img", 3, 544, "first cluster, 20000 bytes"},
      {"feature.img", 81, 0, "later cluster, at a record's start"},
      {"feature.img", 82, 300, "later cluster, inside a record"},
  };
  std::map<std::string, std::string> whole_rows;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string image = image_path(c.image);
    if (!whole_rows.count(image)) {
      const run_result whole = walker({"-image", image, "-bodyfile"}, m_dir);
      ASSERT_EQ(whole.status, 0) << whole.err;
      whole_rows[image] = whole.out;
    }
    unsigned long long first = 0, last = 0;
    mft_clusters(image, first, last);
    const unsigned long long records = mft_records(image);
    ASSERT_GT(records, c.whole + 1);
    const unsigned long long at = first * 4096 + c.whole * 1024;
    const std::string cut = cut_copy(c.image, at + c.more);
    const std::string unread = "brimlock32: " + std::to_string(records - c.whole) +
                               " records could not be read (first at entry " + std::to_string(c.whole) + ", offset " +
                               hex_text(at) + ")\n";
    const run_result r = walker({"-image", cut, "-ignore_image_size", "-bodyfile"}, m_dir);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err, unread);
    const std::string want = rows_below(whole_rows[image], '|', 2, false, c.whole);
    EXPECT_GT(split_lines(want).size(), 3u);
    EXPECT_EQ(r.out, want);
  }
  // The range walk and the entry list read the same records and count the
  // same ones.
  const std::string image = image_path("feature.img");
  unsigned long long first = 0, last = 0;
  mft_clusters(image, first, last);
  const unsigned long long at = first * 4096 + 81 * 1024;
  const std::string cut = cut_copy("feature.img", at);
  const std::vector<std::string> range = {"-csv", "-mftstart", "78", "-mftrange", "6"};
  std::vector<std::string> args = {"-image", image};
  args.insert(args.end(), range.begin(), range.end());
  const run_result whole = walker(args, m_dir);
  ASSERT_EQ(whole.status, 0) << whole.err;
  args[1] = cut;
  args.push_back("-ignore_image_size");
  const run_result part = walker(args, m_dir);
  EXPECT_EQ(part.status, 2);
  EXPECT_EQ(part.err, "brimlock32: 3 records could not be read (first at entry 81, offset " + hex_text(at) + ")\n");
  EXPECT_EQ(part.out, rows_below(whole.out, ',', 0, true, 81));
  const run_result list = walker({"-image", cut, "-ignore_image_size", "-csv", "-filter_inode", "80,82"}, m_dir);
  EXPECT_EQ(list.status, 2);
  EXPECT_EQ(list.err, "brimlock32: 1 record could not be read (first at entry 82, offset " +
                          hex_text(first * 4096 + 82 * 1024) + ")\n");
  EXPECT_NE(list.out.find(",l10,"), std::string::npos);
}

// A record the cut splits (some of its bytes before the cut, the rest
// missing) is unread in every walk, as in the walk over every entry: the
// range walk and the entry list write no row from its bytes and count it
// once; an inode target naming it resolves and is counted, while a number
// past the $MFT's records names nothing, as on the whole source.
TEST_F(WalkerOutcomes, ARecordSplitByTheCutIsUnreadInEveryWalk) {
  const struct {
    const char* source;  // the source option
    const char* name;    // the kit file cut
    const char* volume;  // the kit volume that tells where its $MFT lies
    unsigned long long split;
    unsigned long long kept;  // bytes of the split record before the cut
    const char* what;
  } cases[] = {
      {"-image", "targets.img", "targets.img", 1, 592, "volume, first cluster"},
      {"-image", "feature.img", "feature.img", 82, 300, "volume, later cluster"},
      {"-mftfile", "feature.mft", "feature.img", 82, 300, "exported $MFT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string whole = image_path(c.name);
    unsigned long long base = 0;
    if (std::string(c.source) == "-image") {
      unsigned long long first = 0, last = 0;
      mft_clusters(whole, first, last);
      base = first * 4096;
    }
    const unsigned long long at = base + c.split * 1024, records = mft_records(image_path(c.volume));
    ASSERT_GT(records, c.split + 1);
    const std::string cut = cut_copy(c.name, at + c.kept);
    const std::string n = std::to_string(c.split), before = std::to_string(c.split - 1);
    const std::string where = "(first at entry " + n + ", offset " + hex_text(at) + ")\n";
    // The rows of the whole source below the split record.
    const auto whole_rows_below = [&](const std::vector<std::string>& words) {
      std::vector<std::string> args = {c.source, whole, "-bodyfile"};
      args.insert(args.end(), words.begin(), words.end());
      const run_result r = walker(args, m_dir);
      EXPECT_EQ(r.status, 0) << r.err;
      return rows_below(r.out, '|', 2, false, c.split);
    };

    const unsigned long long start = c.split >= 2 ? c.split - 2 : 0;
    const std::vector<std::string> range = {"-mftstart", std::to_string(start), "-mftrange",
                                            std::to_string(c.split + 2 - start)};
    // A cut image is read as far as it holds with -ignore_image_size.
    const auto source = [&](const std::string& file, std::vector<std::string> words) {
      std::vector<std::string> args = {c.source, file};
      if (std::string(c.source) == "-image") args.push_back("-ignore_image_size");
      args.insert(args.end(), words.begin(), words.end());
      return args;
    };
    std::vector<std::string> args = source(cut, {"-bodyfile"});
    args.insert(args.end(), range.begin(), range.end());
    const run_result r = walker(args, m_dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "brimlock32: 2 records could not be read " + where);
    const std::string want = whole_rows_below(range);
    EXPECT_GT(split_lines(want).size(), 1u);
    EXPECT_EQ(r.out, want);

    const run_result list = walker(source(cut, {"-bodyfile", "-filter_inode", before + "," + n}), m_dir);
    EXPECT_EQ(list.status, 2);
    EXPECT_EQ(list.err, "brimlock32: 1 record could not be read " + where);
    EXPECT_EQ(list.out, whole_rows_below({"-filter_inode", before + "," + n}));

    const run_result alone = walker(source(cut, {"-bodyfile", "-filter_inode", n}), m_dir);
    EXPECT_EQ(alone.status, 2);
    EXPECT_EQ(alone.err, "brimlock32: 1 record could not be read " + where);
    // Nothing it selects reads: the table's header alone.
    EXPECT_EQ(alone.out, split_lines(want)[0] + "\n");

    const std::string past = std::to_string(records);
    for (const std::string& file : {whole, cut}) {
      const run_result none = walker(source(file, {"-bodyfile", "-filter_inode", past}), m_dir);
      EXPECT_EQ(none.status, 1) << file;
      EXPECT_EQ(none.err, "brimlock32: -filter_inode " + past +
                              ": no such record\nbrimlock32: no target resolved: nothing to walk\n")
          << file;
      EXPECT_EQ(none.out, "") << file;
    }
  }
}

// A copy cut in its data area: every stream with data past the cut is
// "unreadable" in the hash file and counted; every other digest is the
// whole image's.
TEST_F(WalkerOutcomes, AnImageCutInsideItsDataIsIncomplete) {
  const std::string image = image_path("feature.img");
  unsigned long long first = 0, last = 0;
  mft_clusters(image, first, last);
  const unsigned long long cut_at = 24ull << 20;
  ASSERT_LT((last + 1) * 4096, cut_at);
  const std::string cut = cut_copy("feature.img", cut_at);
  const std::string whole_rows = path("whole.txt"), cut_rows = path("cut.txt");
  ASSERT_EQ(walker({"-image", image, "-hashfile", "md5", "-outfile", whole_rows}, m_dir).status, 0);
  const run_result r = walker({"-image", cut, "-ignore_image_size", "-hashfile", "md5", "-outfile", cut_rows}, m_dir);
  EXPECT_EQ(r.status, 2) << r.err;
  // Names held in extension records that a list past the cut points to are
  // missing: the list is counted too.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.err, m,
                               std::regex("brimlock32: (\\d+) streams could not be read whole\n"
                                          "(brimlock32: \\d+ attribute lists? could not be read whole \\(first of "
                                          "entry \\d+\\)\n)?")))
      << r.err;
  const size_t streams = std::stoul(m[1]);
  const bool lists = m[2].matched;

  // Rows by everything but the digest.
  const auto rows_of = [](const std::string& text) {
    std::map<std::string, std::string> rows;
    for (const std::string& line : split_lines(text)) {
      const size_t bar = line.find('|');
      if (bar != std::string::npos) rows[line.substr(bar)] = line.substr(0, bar);
    }
    return rows;
  };
  const std::map<std::string, std::string> whole = rows_of(file_contents(whole_rows)),
                                           part = rows_of(file_contents(cut_rows));
  EXPECT_EQ(part.size() < whole.size(), lists);
  std::set<std::string> unreadable_inodes;
  size_t digests = 0;
  for (const auto& row : part) {
    ASSERT_TRUE(whole.count(row.first)) << row.first;
    const std::string& wanted = whole.at(row.first);
    if (row.second == "unreadable") {
      EXPECT_EQ(wanted.size(), 32u) << row.first;  // the whole image has its digest
      unreadable_inodes.insert(nesk_test::split_fields(row.first, '|')[1]);
    } else {
      EXPECT_EQ(row.second, wanted) << row.first;
      digests += row.second.size() == 32;
    }
  }
  EXPECT_GT(streams, 0u);
  EXPECT_EQ(unreadable_inodes.size(), streams);
  EXPECT_GT(digests, 100u);
}

// Sources that are not NTFS volumes, or that the walker does not read, are
// refused with what is wrong; nothing is written.
TEST_F(WalkerOutcomes, RefusalsNameTheirReason) {
  const std::string vmdk = image_path("vmdk") + "/", mixed = image_path("mixed.img");
  const struct {
    std::vector<std::string> source;
    std::vector<std::string> says;
  } cases[] = {
      {{"-image", m_dir}, {"brimlock32: -image " + m_dir + ": a folder, not a file"}},
      {{"-vmdk", vmdk + "stream.vmdk"}, {vmdk + "stream.vmdk can't be opened: a stream-optimized VMDK"}},
      {{"-vmdk", vmdk + "split.vmdk"}, {vmdk + "split.vmdk can't be opened: the descriptor of a split VMDK"}},
      {{"-vmdk", vmdk + "split-s001.vmdk"}, {"split-s001.vmdk can't be opened: it has no embedded descriptor"}},
      {{"-vmdk", vmdk + "flat.vmdk"}, {vmdk + "flat.vmdk can't be opened: a flat VMDK descriptor"}},
      {{"-vmdk", vmdk + "flat-flat.vmdk"}, {"flat-flat.vmdk can't be opened: not a VMDK file"}},
      {{"-vmdk", vmdk + "bad-cid.vmdk"},
       {"expects parent CID 12345678, but " + vmdk + "base.vmdk has CID 4e45534b, aborting"}},
      // exFAT in a type 7 partition, between two NTFS volumes.
      {{"-image", mixed, "-offset", "0x900000"},
       {"volume offset selected 0x900000 is not a NTFS partition, but [exfat]", "use option [-offset 0x100000]"}},
      {{"-image", mixed}, {"volume offset [ 0x900000 ] : ntfs or exfat", "use option [-offset 0x1100000]"}},
      {{"-image", image_path("nontfs.img")}, {"prob detecting ntfs partition"}},
      {{"-image", image_path("exfat.img")}, {"is not a NTFS partition, but [exfat]", "prob detecting ntfs partition"}},
  };
  const std::string out = path("rows.csv");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.back());
    std::vector<std::string> args = c.source;
    args.insert(args.end(), {"-csv", "-outfile", out});
    const run_result r = walker(args, m_dir);
    EXPECT_EQ(r.status, 1);
    for (const std::string& text : c.says) EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
    EXPECT_EQ(r.err.find("suggested array"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(out));
  }
  // The NTFS volumes of the mixed disk, the one in a Linux partition too.
  for (const auto& volume :
       std::vector<std::pair<std::string, std::string>>{{"0x100000", "MIXED1.txt"}, {"0x1100000", "MIXED3.txt"}}) {
    const run_result r = walker({"-image", mixed, "-offset", volume.first, "-csv"}, m_dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(volume.second), std::string::npos) << volume.first;
  }
}

const std::string k_try = "brimlock32: try 'brimlock32 --help'\n";

// -h, -help and --help, as words of their own, print the usage text on
// standard output; without any word the walker says so and where the usage
// is. A word no parser takes is named as unknown whatever else is given,
// before any source is looked at.
TEST_F(WalkerOutcomes, HelpAndUnknownWords) {
  const std::string feature = image_path("feature.img"), mixed = image_path("mixed.img");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-h"}, {"-help"}, {"--help"}, {"-image", feature, "-csv", "--help"}}) {
    SCOPED_TRACE(args.back());
    const run_result r = walker_test::walker(args, m_dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, walker_usage());
  }
  // An unknown word is named first; the usage text still follows.
  const run_result asked = walker_test::walker({"-wrongopt", "-h"}, m_dir);
  EXPECT_EQ(asked.status, 1);
  EXPECT_EQ(asked.err, "brimlock32: unknown option words: -wrongopt\n");
  EXPECT_EQ(asked.out, walker_usage());
  const run_result none = walker_test::walker({}, m_dir);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "brimlock32: no options given (-image FILE and an output format, or -script FILE)\n" + k_try);

  const std::string script = path("script.txt");
  std::ofstream(script) << "-image \"" << mixed << "\"\n-csv\n";
  const std::string unknown = "brimlock32: unknown option words: -wrongopt\n" + k_try;
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"alone", {"-wrongopt"}, unknown},
      {"with an output", {"-csv", "-wrongopt"}, unknown},
      {"with a volume", {"-image", feature, "-wrongopt", "-csv"}, unknown},
      // Each of these sources would be refused.
      {"with a disk of three volumes", {"-wrongopt", "-image", mixed, "-csv"}, unknown},
      {"with a wrong offset", {"-image", mixed, "-offset", "2048", "-wrongopt"}, unknown},
      {"with a missing image", {"-image", path("missing.img"), "-wrongopt"}, unknown},
      {"with a script", {"-script", script, "-wrongopt"}, unknown},
      {"a misspelt option with its value",
       {"-image", mixed, "-ofset", "0x100000", "-csv"},
       "brimlock32: unknown option words: -ofset 0x100000\n" + k_try},
      {"no source",
       {"-csv"},
       "error: need to specify at least an input source [-mftfile, -image, -drivenum, -partition, -vmdk]\n"
       "brimlock32: no input source given\n" +
           k_try},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const run_result r = walker_test::walker(c.args, m_dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// Every option the usage text names is one the walker takes: each, with a
// value where it needs one, leaves only a word that no parser takes.
TEST_F(WalkerOutcomes, UsageNamesOnlyOptionsTheWalkerTakes) {
  std::set<std::string> named;
  const std::regex option_word(R"((^|[\s\[(,|'])(-{1,2}[A-Za-z][A-Za-z0-9_]*))");
  const std::string text = walker_usage();
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option_word); it != std::sregex_iterator(); ++it)
    named.insert((*it)[2].str());
  for (const char* help : {"-h", "-help", "--help"}) EXPECT_EQ(named.erase(help), 1u) << help;

  const std::string mft = image_path("feature.mft"), image = image_path("feature.img"), script = path("opts.txt");
  std::ofstream(script) << "-csv\n";
  const std::vector<std::string> source = {"-mftfile", mft};
  // The words each option is given with; a source option stands alone.
  const std::map<std::string, std::vector<std::string>> uses = {
      {"-image", {"-image", image}},
      {"-offset", {"-image", image, "-offset", "0x100000"}},
      {"-ignore_image_size", {"-image", image, "-offset", "1", "-ignore_image_size"}},
      {"-partition", {"-partition", path("no_volume")}},
      {"-drivenum", {"-drivenum", "19"}},
      {"-vmdk", {"-vmdk", image_path("vmdk/base.vmdk")}},
      {"-mounted_vmdk", {"-mounted_vmdk", image}},
      {"-mftfile", {"-mftfile", mft}},
      {"-script", {"-script", script, "-mftfile", mft}},
      {"-bodyfile", {"-bodyfile"}},
      {"-csv", {"-csv"}},
      {"-csvl2t", {"-csvl2t"}},
      {"-csvperpath", {"-csvperpath"}},
      {"-hashfile", {"-hashfile", "md5,sha1"}},
      {"-indxfile", {"-indxfile", path("blocks.indx")}},
      {"-outfile", {"-outfile", path("rows.csv")}},
      {"-out", {"-out", path("rows.csv")}},
      {"-append", {"-append"}},
      {"-mftstart", {"-mftstart", "5"}},
      {"-mftrange", {"-mftrange", "5"}},
      {"-filter_inode", {"-filter_inode", "5:name,6"}},
      {"-filter_dir_inode", {"-filter_dir_inode", "5"}},
      {"-filter_dir", {"-filter_dir", "\\Users\\*2"}},
      {"-filter_dir_recurse", {"-filter_dir_recurse", "\\Users"}},
      {"-filter_file", {"-filter_file", "\\ads\\host.txt:big"}},
      {"-filter_name", {"-filter_name", "hello"}},
      {"-filter_fullname", {"-filter_fullname", "hello.txt"}},
      {"-filter_ext", {"-filter_ext", "txt,bin"}},
      {"-filter_wildcard", {"-filter_wildcard", "*.txt"}},
      {"-filter_min_size", {"-filter_min_size", "1"}},
      {"-filter_max_size", {"-filter_max_size", "1"}},
      {"-filter_min_ads_size", {"-filter_min_ads_size", "1"}},
      {"-filter_deleted_files", {"-filter_deleted_files"}},
      // Free clusters are searched on a volume: these name one.
      {"-filter_unalloc_clusters", {"-image", image, "-filter_unalloc_clusters"}},
      {"-filter_all_clusters", {"-image", image, "-filter_all_clusters"}},
      {"-filter_deleted_files_all", {"-image", image, "-filter_deleted_files_all"}},
      {"-filter_start_time", {"-filter_start_time", "06/01/2021 08:00:00"}},
      {"-filter_stop_time", {"-filter_stop_time", "06/01/2021"}},
      {"-filter_sig", {"-filter_sig", "mz|pe|16bit_mz|32bit_pe|64bit_pe|sqlite|lnk|evt|hive"}},
      {"-filter_pattern", {"-filter_pattern", "4d,5a"}},
      {"-scanstart", {"-filter_pattern", "4d,5a", "-scanstart", "2"}},
      {"-scansize", {"-filter_pattern", "4d,5a", "-scansize", "2"}},
      {"-action_copy_files", {"-action_copy_files", path("copies")}},
      {"-named_data", {"-action_copy_files", path("copies"), "-named_data"}},
      {"-all", {"-action_copy_files", path("copies"), "-all"}},
      {"-action_hash", {"-action_hash", "md5,sha1,sha256"}},
      {"-md5", {"-md5"}},
      {"-sha1", {"-sha1"}},
      {"-sha256", {"-sha256"}},
      {"-action_include_header", {"-action_include_header"}},
      {"-action_include_header_ex", {"-action_include_header_ex", "x"}},
      {"-action_find_strings_in_hdr", {"-action_find_strings_in_hdr"}},
      {"-action_include_clusterinfo", {"-action_include_clusterinfo"}},
      {"-action_include_zoneinfo", {"-action_include_zoneinfo"}},
      {"-action_include_ownersid", {"-action_include_ownersid"}},
      {"-quiet", {"-quiet"}},
      {"-diags", {"-diags", path("diags.log")}},
      {"-base10", {"-base10"}},
      {"-default_output", {"-default_output"}},
      {"-filepath_only", {"-filepath_only"}},
      {"-csvgen", {"-csvgen"}},
      {"-multiline", {"-multiline"}},
      {"-filter_AND_logic", {"-filter_AND_logic"}},
      {"-find_mft", {"-find_mft", "5"}},
      {"-find_objid", {"-find_objid", "00112233-4455-6677-8899-aabbccddeeff"}},
      {"-normal_data", {"-action_copy_files", path("copies"), "-normal_data"}},
      {"-raw", {"-raw"}},
      {"-skip_sparse_clusters", {"-skip_sparse_clusters"}},
      {"-use_orig_ext", {"-use_orig_ext"}},
      {"-regen_mft", {"-regen_mft"}},
      {"-hexdump", {"-hexdump"}},
      {"-filerecord_offset", {"-filerecord_offset"}},
      {"-hide_dos_fntimes", {"-hide_dos_fntimes"}},
      {"-jp", {"-jp"}},
      {"-lnk", {"-lnk"}},
      {"-l2", {"-diags", path("diags.log"), "-l2"}},
      {"-l3", {"-diags", path("diags.log"), "-l3"}},
      {"-base16", {"-base16"}},
      {"-verbose", {"-verbose"}},
      {"-v", {"-v"}},
      {"-pair_datetime", {"-pair_datetime"}},
      {"-no_whitespace", {"-no_whitespace"}},
      {"-enable_quoted_csv_fields", {"-enable_quoted_csv_fields"}},
      {"-csv_separator", {"-csv_separator", ";"}},
      {"-dateformat", {"-dateformat", "yyyy-mm-dd"}},
      {"-timeformat", {"-timeformat", "hh:mm:ss"}},
      {"-hostname", {"-hostname", "h"}},
      {"-username", {"-username", "u"}},
      {"-alias", {"-alias", "a|b"}},
      {"-aliaspath", {"-aliaspath", "a|b"}},
      {"-filter", {"-filter", "x"}},
      {"-filter_skip", {"-filter_skip", "x"}},
      {"-filter_path", {"-filter", "x", "-filter_path", "p"}},
      {"-cmd_start_time", {"-cmd_start_time", "2020/01/01"}},
      {"-cmd_stop_time", {"-cmd_stop_time", "2020/01/01"}},
      {"-outdir", {"-outdir", path("out")}},
      {"-enumdir", {"-enumdir", path("enum")}},
      {"-num_subdirs", {"-num_subdirs", "1"}},
      {"-threads", {"-threads", "1"}},
      {"-cpu", {"-cpu", "1"}},
      {"-cpuinst", {"-cpuinst", "1"}},
      {"-fragment_files", {"-fragment_files", "1"}},
      {"-separate_files", {"-separate_files"}},
      {"-split_pathfile", {"-split_pathfile"}},
      {"-signal", {"-signal", "x"}},
      {"-profile", {"-profile"}},
      {"-pipe", {"-pipe"}},
      {"-gzip", {"-gzip"}},
      {"-zlib", {"-zlib"}},
      {"-zlibex", {"-zlibex", "x"}},
      // Described so that they are refused with a reason.
      {"-vss", {"-vss", "1"}},
      {"-xml", {"-xml"}},
      {"-sqlite", {"-sqlite", "x"}},
      {"-sqlite_log", {"-sqlite_log", "x"}},
  };
  const std::set<std::string> sources = {"-image", "-offset",       "-ignore_image_size", "-partition", "-drivenum",
                                         "-vmdk",  "-mounted_vmdk", "-mftfile",           "-script",    "-indxfile"};
  for (const std::string& word : named) {
    SCOPED_TRACE(word);
    const auto use = uses.find(word);
    ASSERT_NE(use, uses.end()) << "the usage text names " << word << ", which this test does not try";
    std::vector<std::string> args = use->second;
    if (!sources.count(word) && args.front() != "-image") args.insert(args.begin(), source.begin(), source.end());
    args.push_back("-not_an_option");
    const run_result r = walker_test::walker(args, m_dir);
    EXPECT_EQ(r.status, 1);
    const std::string unknown = "brimlock32: unknown option words: -not_an_option\n";
    if (word == "-xml")
      EXPECT_EQ(r.err.compare(0, unknown.size(), unknown), 0) << r.err;
    else
      EXPECT_EQ(r.err, unknown + k_try);
  }
}

// "-offset" counts bytes: a refused one says so, and a partition's start
// sector given instead gets that partition's byte offset proposed; an
// offset at a partition that holds no NTFS volume gets a proposal as a
// wrong number does. The partition list stays as it is printed.
TEST_F(WalkerOutcomes, OffsetRefusalsSayWhatToUse) {
  const std::string mixed = image_path("mixed.img"), nontfs = image_path("nontfs.img");
  // mixed.img with its first two table entries swapped: the exFAT volume
  // is listed first, before both NTFS volumes.
  const std::string swapped = path("swapped.img");
  std::filesystem::copy_file(mixed, swapped);
  {
    std::fstream disk(swapped, std::ios::in | std::ios::out | std::ios::binary);
    char entries[32];
    disk.seekg(0x1BE);
    disk.read(entries, sizeof entries);
    std::rotate(entries, entries + 16, entries + 32);
    disk.seekp(0x1BE);
    disk.write(entries, sizeof entries);
  }
  const std::string mixed_list =
      "\nvolume offset [ 0x100000 ] : ntfs or exfat\nvolume offset [ 0x900000 ] : ntfs or exfat\n"
      "volume offset [ 0x1100000 ] : ntfs or exfat\n\n";
  const std::string refused = "\nbrimlock32: the options were refused\n";
  const struct {
    std::vector<std::string> source;
    std::string err;
  } cases[] = {
      {{"-image", mixed, "-offset", "2048"},
       "volume offset 0x800 is not where a partition starts: -offset is in bytes, and 2048 is the start sector of "
       "the partition at 0x100000\n" +
           mixed_list + "use option [-offset 0x100000]\n" + refused},
      {{"-image", mixed, "-offset", "34816"},
       "volume offset 0x8800 is not where a partition starts: -offset is in bytes, and 34816 is the start sector of "
       "the partition at 0x1100000\n" +
           mixed_list + "use option [-offset 0x1100000]\n" + refused},
      // The exFAT volume's start sector: the proposal a wrong number gets.
      {{"-image", mixed, "-offset", "18432"},
       "volume offset 0x4800 is not where a partition starts: -offset is in bytes, and 18432 is the start sector of "
       "the partition at 0x900000\n" +
           mixed_list + "use option [-offset 0x1100000]\n" + refused},
      {{"-image", mixed, "-offset", "12345"},
       "volume offset 0x3039 is not where a partition starts (-offset is in bytes)\n" + mixed_list +
           "use option [-offset 0x1100000]\n" + refused},
      // The first of two NTFS volumes by its start sector; 4096-byte sectors.
      {{"-image", image_path("gpt.img"), "-offset", "2048"},
       "volume offset 0x800 is not where a partition starts: -offset is in bytes, and 2048 is the start sector of "
       "the partition at 0x100000\n\nvolume offset [ 0x100000 ] : ntfs or exfat\nvolume offset [ 0x2100000 ] : ntfs "
       "or exfat\n\nuse option [-offset 0x100000]\n" +
           refused},
      {{"-image", image_path("s4096.img"), "-offset", "256"},
       "volume offset 0x100 is not where a partition starts: -offset is in bytes, and 256 is the start sector of the "
       "partition at 0x100000\n\nvolume offset [ 0x100000 ] : ntfs or exfat\n\nuse option [-offset 0x100000]\n" +
           refused},
      // A Linux partition's start sector on a disk without NTFS.
      {{"-image", nontfs, "-offset", "2048"},
       "volume offset 0x800 is not where a partition starts: -offset is in bytes, and 2048 is the start sector of "
       "the partition at 0x100000\n\nvolume offset [ 0x100000 ] : linux\nvolume offset [ 0x1100000 ] : ntfs or "
       "exfat\n\nprob detecting ntfs partition\n" +
           refused},
      // An exFAT volume before the NTFS ones, and one between them (whose
      // proposal is the NTFS volume before it, as always).
      {{"-image", swapped, "-offset", "0x900000"},
       "volume offset selected 0x900000 is not a NTFS partition, but [exfat]\n\nvolume offset [ 0x900000 ] : ntfs or "
       "exfat\nvolume offset [ 0x100000 ] : ntfs or exfat\nvolume offset [ 0x1100000 ] : ntfs or exfat\n\nuse "
       "option [-offset 0x1100000]\n" +
           refused},
      {{"-image", mixed, "-offset", "0x900000"},
       "volume offset selected 0x900000 is not a NTFS partition, but [exfat]\n" + mixed_list +
           "use option [-offset 0x100000]\n" + refused},
      // A disk whose only NTFS volume is one partition: no offset is refused
      // with the proposal.
      {{"-image", image_path("mbr.img")},
       "\nvolume offset [ 0x100000 ] : ntfs or exfat\n\nuse option [-offset 0x100000]\n" + refused},
      // A virtual disk's given offset is checked, never replaced.
      {{"-vmdk", image_path("vmdk/base.vmdk"), "-offset", "2048"},
       "volume offset 0x800 is not where a partition starts: -offset is in bytes, and 2048 is the start sector of "
       "the partition at 0x100000\n\nvolume offset [ 0x100000 ] : ntfs or exfat\n\nuse option [-offset 0x100000]\n" +
           refused},
  };
  const std::string out = path("rows.csv");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source[1] + (c.source.size() > 2 ? " " + c.source.back() : ""));
    std::vector<std::string> args = c.source;
    args.insert(args.end(), {"-csv", "-outfile", out});
    const run_result r = walker(args, m_dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(exists(out));
  }
  // The offsets proposed are the volumes'.
  for (const auto& volume :
       std::vector<std::pair<std::string, std::string>>{{"0x100000", "MIXED1.txt"}, {"0x1100000", "MIXED3.txt"}}) {
    const run_result r = walker({"-image", swapped, "-offset", volume.first, "-csv"}, m_dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(volume.second), std::string::npos) << volume.first;
  }
}

}  // namespace
