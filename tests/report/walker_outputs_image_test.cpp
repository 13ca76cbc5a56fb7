// What the walker brimlock32 writes never lands in what it reads: the rows'
// file, the debug log and the copy folder are refused when they are an
// input of the run, however the path reaches it, or one another's file;
// the debug log follows the rules of the rows' file and says when it cannot
// be written; a refused run leaves nothing behind; appended rows start on a
// line of their own, and runs appending to one empty file at once write one
// header between them. The file behind a loop device the run reads is an
// input, standard output taking the rows is an output, and no output lands
// on a file system kept in an input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/loop_mount.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::file_contents;
using nesk_test::image_path;
using nesk_test::split_lines;
using walker_test::run_result;
using walker_test::settled_sha256_of;
using walker_test::sha256_of;

run_result walker(std::vector<std::string> args, const std::string& dir) {
  args.push_back("-quiet");
  return walker_test::walker(args, dir);
}

// The walker with its standard stream `stream` (1 or 2) appended to file,
// as a shell's ">> file" or "2>> file" gives it, and the other one into a
// file of dir (r.err or r.out).
run_result walker_stream_appending_to(std::vector<std::string> args, int stream, const std::string& file,
                                      const std::string& dir) {
  args.push_back("-quiet");
  run_result r;
  const std::string other = dir + "/walker.other";
  const int appended = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  const int other_fd = open(other.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  r.status = walker_test::walker_status(walker_test::start_walker(args, open("/dev/null", O_RDONLY | O_CLOEXEC),
                                                                  stream == 1 ? appended : other_fd,
                                                                  stream == 1 ? other_fd : appended));
  (stream == 1 ? r.err : r.out) = file_contents(other);
  ::unlink(other.c_str());
  return r;
}

// The walker with its standard output appended to file, and its standard
// error into a file of dir (r.err).
run_result walker_appending_to(std::vector<std::string> args, const std::string& file, const std::string& dir) {
  return walker_stream_appending_to(std::move(args), 1, file, dir);
}

// The walker with its standard descriptor `closed` (1 or 2) closed, the
// other one into a file of dir (r.out or r.err).
run_result walker_with_closed(const std::vector<std::string>& args, int closed, const std::string& dir) {
  std::vector<std::string> argv{NESK_WALKER};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(&a[0]);
  raw.push_back(nullptr);
  const std::string other = dir + "/walker.other";
  const int in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int other_fd = open(other.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in_fd, 0);
    dup2(other_fd, closed == 1 ? 2 : 1);
    close(closed);
    execv(raw[0], raw.data());
    _exit(127);
  }
  close(in_fd);
  close(other_fd);
  run_result r;
  r.status = walker_test::walker_status(pid);
  (closed == 1 ? r.err : r.out) = file_contents(other);
  ::unlink(other.c_str());
  return r;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The names a folder holds, sorted.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class WalkerOutputs : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = nesk_test::make_temp_dir("walker_outputs"); }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string path(const std::string& name) const { return m_dir + "/" + name; }
  std::string copy_of(const std::string& kit_name, const std::string& name) {
    std::filesystem::copy_file(image_path(kit_name), path(name));
    return path(name);
  }
  // The same by the name the kernel gives it (a loop device's file).
  std::string real_copy_of(const std::string& kit_name, const std::string& name) {
    return std::filesystem::canonical(copy_of(kit_name, name)).string();
  }
  std::string m_dir;
};

// Each output named as an input of the run, with and without "-append":
// refused before anything is written, the message naming both, status 1,
// the input byte for byte as it was and no other file made.
TEST_F(WalkerOutputs, NoOutputLandsInAnInput) {
  const std::string image = copy_of("c512.img", "copy.img");
  const std::string readonly = copy_of("c512.img", "readonly.img");
  ASSERT_EQ(::chmod(readonly.c_str(), 0444), 0);
  const std::string mft = copy_of("feature.mft", "exported.mft");
  const std::string base = copy_of("vmdk/base.vmdk", "base.vmdk"), snap1 = copy_of("vmdk/snap1.vmdk", "snap1.vmdk");
  // A file of INDX blocks: the root folder's index allocation.
  std::string istat, blocks;
  ASSERT_EQ(nesk_test::run_oracle_cached({"istat", image, "5"}, istat), 0);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(istat, m, std::regex(R"(\$INDEX_ALLOCATION \((160-\d+)\))"))) << istat;
  ASSERT_EQ(nesk_test::run_capture({"icat", image, "5-" + m[1].str()}, blocks), 0);
  const std::string indx = path("root.indx");
  std::ofstream(indx, std::ios::binary) << blocks;
  ASSERT_GE(blocks.size(), 4096u);
  const std::string script = path("walk.script");
  std::ofstream(script) << "-image \"" << image << "\"\n-csv\n";
  ASSERT_EQ(::mkdir(path("sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(image.c_str(), path("image.link").c_str()), 0);
  ASSERT_EQ(::link(image.c_str(), path("image.hardlink").c_str()), 0);
  // The walker inherits this descriptor of the image.
  const int held = ::open(image.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  const std::string held_path = "/proc/self/fd/" + std::to_string(held);

  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string source;  // the input that must stay as it was
    std::string refusal;
  } cases[] = {
      {"-diags is the image",
       {"-image", image, "-csv", "-diags", image},
       image,
       "-diags " + image + " is the input -image " + image},
      {"-diags is a read-only image",
       {"-image", readonly, "-csv", "-diags", readonly},
       readonly,
       "-diags " + readonly + " is the input -image " + readonly},
      {"-diags is the exported $MFT",
       {"-mftfile", mft, "-csv", "-diags", mft},
       mft,
       "-diags " + mft + " is the input -mftfile " + mft},
      {"-outfile is the INDX file",
       {"-indxfile", indx, "-csv", "-outfile", indx},
       indx,
       "-outfile " + indx + " is the input -indxfile " + indx},
      {"-outfile is the image",
       {"-image", image, "-csv", "-outfile", image},
       image,
       "-outfile " + image + " is the input -image " + image},
      {"-outfile is the script",
       {"-script", script, "-outfile", script},
       script,
       "-outfile " + script + " is the input -script " + script},
      {"-diags is a file of the VMDK chain",
       {"-vmdk", base + "|" + snap1, "-csv", "-diags", snap1},
       snap1,
       "-diags " + snap1 + " is the input -vmdk " + snap1},
      {"-diags is the image through a link",
       {"-image", image, "-csv", "-diags", path("image.link")},
       image,
       "-diags " + path("image.link") + " is the input -image " + image},
      {"-outfile is the image under another name",
       {"-image", image, "-csv", "-outfile", path("image.hardlink")},
       image,
       "-outfile " + path("image.hardlink") + " is the input -image " + image},
      {"-diags is the image through ..",
       {"-image", image, "-csv", "-diags", path("sub/../copy.img")},
       image,
       "-diags " + path("sub/../copy.img") + " is the input -image " + image},
      {"-diags is the image through /proc/self/fd",
       {"-image", image, "-csv", "-diags", held_path},
       image,
       "-diags " + held_path + " is the input -image " + image},
  };
  const std::vector<std::string> before = names_in(m_dir);
  for (const auto& c : cases)
    for (const bool append : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (append ? " -append" : ""));
      const std::string digest = sha256_of(c.source);
      std::vector<std::string> args = c.args;
      if (append) args.push_back("-append");
      const run_result r = walker(args, m_dir);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "brimlock32: " + c.refusal + " of this run, refused\n");
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(sha256_of(c.source), digest);
      std::vector<std::string> after = names_in(m_dir);
      after.erase(std::remove(after.begin(), after.end(), "walker.out"), after.end());
      after.erase(std::remove(after.begin(), after.end(), "walker.err"), after.end());
      EXPECT_EQ(after, before);
    }
  ::close(held);
}

// Two outputs that are one file are refused before either is made; a
// stream takes both.
TEST_F(WalkerOutputs, TwoOutputsAreNeverOneFile) {
  const std::string image = image_path("c512.img"), both = path("both.txt");
  ASSERT_EQ(::mkdir(path("sub").c_str(), 0755), 0);
  for (const bool append : {false, true}) {
    SCOPED_TRACE(append ? "-append" : "new");
    std::vector<std::string> args = {"-image", image, "-csv", "-outfile", both, "-diags", path("sub/../both.txt")};
    if (append) args.push_back("-append");
    const run_result r = walker(args, m_dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "brimlock32: -outfile " + both + " and -diags " + path("sub/../both.txt") + " name one file, refused\n");
    EXPECT_FALSE(exists(both));
  }
  const run_result copies =
      walker({"-image", image, "-outfile", path("rows"), "-action_copy_files", path("rows")}, m_dir);
  EXPECT_EQ(copies.status, 1);
  EXPECT_EQ(copies.err, "brimlock32: -outfile " + path("rows") + " and -action_copy_files " + path("rows") +
                            " name one file, refused\n");
  EXPECT_FALSE(exists(path("rows")));
  const run_result streams = walker({"-image", image, "-csv", "-outfile", "/dev/null", "-diags", "/dev/null"}, m_dir);
  EXPECT_EQ(streams.status, 0) << streams.err;
  EXPECT_EQ(streams.err, "");
}

// The debug log is an output like the rows' file: an existing file only
// with "-append" (its lines after what it holds, on a line of their own),
// never through a link; a log that cannot be opened or written is said,
// status 1, and nothing else is made.
TEST_F(WalkerOutputs, TheDebugLogFollowsTheOutputRules) {
  const std::string image = image_path("c512.img"), log = path("diags.log"), rows = path("rows.csv");
  std::ofstream(log, std::ios::binary) << "an earlier log";
  const std::string kept = "an earlier log";
  const run_result refused = walker({"-image", image, "-csv", "-diags", log, "-outfile", rows}, m_dir);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "brimlock32: -diags " + log +
                             " exists; an existing file is never replaced (-append adds its lines after it)\n");
  EXPECT_EQ(file_contents(log), kept);
  EXPECT_FALSE(exists(rows));

  const run_result appended = walker({"-image", image, "-csv", "-diags", log, "-append", "-outfile", rows}, m_dir);
  EXPECT_EQ(appended.status, 0) << appended.err;
  const std::string lines = file_contents(log);
  EXPECT_EQ(lines.substr(0, kept.size() + 3), kept + "\n->") << lines.substr(0, 100);
  EXPECT_NE(lines.find(" -diags " + log + " "), std::string::npos);
  EXPECT_TRUE(exists(rows));

  ASSERT_EQ(::symlink(log.c_str(), path("log.link").c_str()), 0);
  ASSERT_EQ(::mkdir(path("readonly").c_str(), 0555), 0);
  const bool root = ::geteuid() == 0;
  const struct {
    std::string log;
    std::string err;
  } failing[] = {
      {path("missing/diags.log"),
       "-diags " + path("missing/diags.log") + " cannot be opened: No such file or directory"},
      {"/dev/full", "writing the debug log to /dev/full failed: No space left on device"},
      {path("log.link"), "-diags " + path("log.link") + " is a symbolic link, and no file is written through one"},
      // The superuser writes into any folder.
      {root ? std::string() : path("readonly/diags.log"),
       "-diags " + path("readonly/diags.log") + " cannot be opened: Permission denied"},
  };
  const std::string before = file_contents(log);
  std::filesystem::remove(rows);
  for (const auto& c : failing) {
    if (c.log.empty()) continue;
    SCOPED_TRACE(c.log);
    const run_result r = walker({"-image", image, "-csv", "-diags", c.log, "-append", "-outfile", rows}, m_dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimlock32: " + c.err + "\n");
    EXPECT_FALSE(exists(rows));
  }
  EXPECT_EQ(file_contents(log), before);
  EXPECT_FALSE(exists(path("missing")));
}

// A run refused for a word or its source makes none of its outputs: no
// folder of the rows' file, no copy folder, no log.
TEST_F(WalkerOutputs, ARefusedRunCreatesNothing) {
  const std::string image = image_path("c512.img");
  const std::vector<std::string> outputs = {"-outfile",        path("missing/sub/out.csv"), "-diags",
                                            path("diags.log"), "-action_copy_files",        path("copies/sub")};
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {"a missing image",
       {"-image", path("missing.img")},
       "brimlock32: -image " + path("missing.img") + ": No such file or directory\n"},
      {"an unknown word", {"-image", image, "-no_such_word"}, "brimlock32: unknown option words: -no_such_word"},
      {"an image that is no NTFS volume",
       {"-image", image_path("fat32.img")},
       "brimlock32: the options were refused\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), outputs.begin(), outputs.end());
    const run_result r = walker(args, m_dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(names_in(m_dir), (std::vector<std::string>{"walker.err", "walker.out"}));
  }
  // Accepted, the same words make every one of them (a filter, as the copy
  // action copies only what one selects: the 300 files of many/).
  std::vector<std::string> args = {"-image", image, "-filter_wildcard", "f_*"};
  args.insert(args.end(), outputs.begin(), outputs.end());
  const run_result made = walker(args, m_dir);
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_GT(split_lines(file_contents(path("missing/sub/out.csv"))).size(), 300u);
  EXPECT_TRUE(std::filesystem::is_directory(path("copies/sub")));
  EXPECT_EQ(file_contents(path("diags.log")).substr(0, 2), "->");
}

// Rows appended to a file whose last line has no line end start on a line
// of their own.
TEST_F(WalkerOutputs, AppendedRowsStartOnANewLine) {
  const std::string image = image_path("c512.img"), fresh = path("fresh.body"), kept = path("kept.body");
  ASSERT_EQ(walker({"-image", image, "-bodyfile", "-outfile", fresh}, m_dir).status, 0);
  const std::string rows = file_contents(fresh);
  const std::string body = rows.substr(rows.find('\n') + 1);
  for (const std::string& before : {std::string("a row cut short"), std::string("a whole row\n")}) {
    SCOPED_TRACE(before);
    std::ofstream(kept, std::ios::binary) << before;
    const run_result r = walker({"-image", image, "-bodyfile", "-outfile", kept, "-append"}, m_dir);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string ended = before.back() == '\n' ? before : before + "\n";
    EXPECT_TRUE(file_contents(kept) == ended + body) << file_contents(kept).substr(0, 200);
  }
}

// Three runs appending to one empty file, started at once (each waits at a
// pipe until all are there): one header line between them, then each run's
// rows whole, one run after another.
TEST_F(WalkerOutputs, RunsAppendingAtOnceWriteOneHeader) {
  const std::string image = image_path("c512.img"), fresh = path("fresh.body"), shared = path("shared.body");
  ASSERT_EQ(walker({"-image", image, "-bodyfile", "-outfile", fresh}, m_dir).status, 0);
  const std::vector<std::string> rows = split_lines(file_contents(fresh));
  ASSERT_GT(rows.size(), 300u);
  std::ofstream(shared, std::ios::binary).flush();

  std::vector<std::string> argv = {NESK_WALKER, "-image", image, "-bodyfile", "-quiet", "-outfile", shared, "-append"};
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(&a[0]);
  raw.push_back(nullptr);
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> runs;
  for (int i = 0; i < 3; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      char c;
      while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
      }
      close(gate[0]);
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, 1);
      dup2(quiet, 2);
      execv(raw[0], raw.data());
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    runs.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);  // all three go
  for (const pid_t pid : runs) {
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const std::vector<std::string> got = split_lines(file_contents(shared));
  EXPECT_EQ(std::count(got.begin(), got.end(), rows[0]), 1) << "header lines";
  std::vector<std::string> expected = {rows[0]};
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), rows.begin() + 1, rows.end());
  EXPECT_TRUE(got == expected) << got.size() << " lines, " << expected.size() << " expected";
}

// A run appending to a file holds it for its whole run: a second run
// appending to it says once that it waits, and writes its rows after all of
// the first one's, even while the first one is held still between two of
// its writes.
TEST_F(WalkerOutputs, AnAppendingRunHoldsItsFileToItsEnd) {
  const std::string big = image_path("folders.img"), small = image_path("c512.img"), shared = path("shared.body");
  const run_result first_alone = walker({"-image", big, "-bodyfile", "-outfile", path("first.body")}, m_dir);
  ASSERT_EQ(first_alone.status, 0) << first_alone.err;
  const run_result second_alone = walker({"-image", small, "-bodyfile", "-outfile", path("second.body")}, m_dir);
  ASSERT_EQ(second_alone.status, 0) << second_alone.err;
  const std::string first_rows = file_contents(path("first.body")), second_rows = file_contents(path("second.body"));
  ASSERT_GT(first_rows.size(), 2u << 20);

  // Standard error on err_fd (closed once the run is started), or nowhere.
  const auto start = [](const std::vector<std::string>& args, int err_fd) {
    const auto quiet = [](int flags) { return open("/dev/null", flags | O_CLOEXEC); };
    return walker_test::start_walker(args, quiet(O_RDONLY), quiet(O_WRONLY), err_fd < 0 ? quiet(O_WRONLY) : err_fd);
  };
  const pid_t first = start({"-image", big, "-bodyfile", "-quiet", "-outfile", shared, "-append"}, -1);
  ASSERT_GT(first, 0);
  // Held still once its first rows are in the file.
  struct stat st = {};
  while (::stat(shared.c_str(), &st) != 0 || st.st_size == 0) {
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, WNOHANG), 0) << "the first run ended before it was held";
    usleep(1000);
  }
  ASSERT_EQ(kill(first, SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(waitpid(first, &status, WUNTRACED), first);
  const off_t held_at = ::stat(shared.c_str(), &st) == 0 ? st.st_size : -1;
  ASSERT_LT(size_t(held_at), first_rows.size());

  int said[2];
  ASSERT_EQ(pipe2(said, O_CLOEXEC), 0);
  const pid_t second = start({"-image", small, "-bodyfile", "-quiet", "-outfile", shared, "-append"}, said[1]);
  ASSERT_GT(second, 0);
  // Its first words; a second run that does not wait ends without any.
  std::string err;
  char buffer[4096];
  while (err.find('\n') == std::string::npos) {
    const ssize_t n = read(said[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    err.append(buffer, size_t(n));
  }
  EXPECT_EQ(err, "brimlock32: -outfile " + shared + ": waiting for another run appending to the same file\n");
  EXPECT_EQ(::stat(shared.c_str(), &st) == 0 ? st.st_size : -1, held_at);
  ASSERT_EQ(kill(first, SIGCONT), 0);
  ASSERT_EQ(waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (ssize_t n; (n = read(said[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    err.append(buffer, size_t(n));
  }
  close(said[0]);
  ASSERT_EQ(waitpid(second, &status, 0), second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(split_lines(err).size(), 1u) << err;
  // The second run's rows without its header: the file has one.
  const std::string expected = first_rows + second_rows.substr(second_rows.find('\n') + 1);
  const std::string got = file_contents(shared);
  EXPECT_TRUE(got == expected) << got.size() << " bytes, " << expected.size() << " expected";
}

// A run that ends without a result, refused, failed or stopped, removes
// what it made and did not fill (the rows' file and its folders, the copy
// folder); its debug log stays and ends with the reason and the status.
TEST_F(WalkerOutputs, ARunWithoutAResultRemovesWhatItMade) {
  const std::string image = image_path("c512.img"), log = path("diags.log");
  const run_result named = walker({"-image", image, "-outfile", path("dd/")}, m_dir);
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(named.err, "brimlock32: -outfile " + path("dd/") + " cannot be opened: Is a directory\n");
  EXPECT_FALSE(exists(path("dd")));

  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {"a first record past the last", {"-mftstart", "99999"}, "-mftstart 99999: past the last record"},
      {"no target resolved", {"-filter_inode", "99999"}, "no target resolved: nothing to walk"},
      {"a copy folder without a filter", {}, ": copies the entries a filter selects, and no filter is given"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {
        "-image", image, "-diags", log, "-outfile", path("nd/sub/rows.csv"), "-action_copy_files", path("copies/sub")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const run_result r = walker(args, m_dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(names_in(m_dir), (std::vector<std::string>{"diags.log", "walker.err", "walker.out"}));
    // Every line said is in the log, and then the status.
    std::string ending;
    for (const std::string& line : split_lines(r.err)) ending += "->" + line + "\n";
    ending += "->brimlock32: exit status 1\n";
    const std::string lines = file_contents(log);
    ASSERT_GE(lines.size(), ending.size());
    EXPECT_EQ(lines.substr(lines.size() - ending.size()), ending);
    std::filesystem::remove(log);
  }
}

// The file behind a loop device the run reads (as -image, as -partition,
// or through a read-only mount of it given to -partition) is an input: the
// rows' file, the debug log and standard output appended to it are refused,
// naming the file and the input, status 1, the file as it was and nothing
// made. Another node of the device is the device; standard output appended
// to the image read directly, or to the debug log's file, is refused too,
// and a block device on standard output is never written to.
TEST_F(WalkerOutputs, TheFileBehindADeviceIsAnInput) {
  const std::string image = real_copy_of("c512.img", "evidence.img");
  nesk_test::loop_mount loop(image);
  if (loop.device().empty()) GTEST_SKIP() << "no loop device: " << loop.why();
  const std::string device = loop.device();
  const std::string folder = loop.mount();
  if (folder.empty()) GTEST_SKIP() << "no ntfs-3g mount: " << loop.why();
  const std::string mount = std::filesystem::canonical(folder).string();

  const struct {
    std::vector<std::string> source;
    std::string named;  // how the refusal names the input
  } sources[] = {
      {{"-image", device}, "the input -image " + device},
      {{"-partition", device}, "the input -partition " + device},
      {{"-partition", mount}, device + ", mounted on the input -partition " + mount},
  };
  const std::vector<std::string> before = names_in(m_dir);
  const std::string digest = sha256_of(image);
  for (const auto& source : sources)
    for (const std::string output : {"-outfile", "-diags", "standard output", "standard error"}) {
      SCOPED_TRACE(source.source[1] + " " + output);
      std::vector<std::string> args = source.source;
      args.push_back("-csv");
      run_result r;
      if (output == "standard output" || output == "standard error") {
        r = walker_stream_appending_to(args, output == "standard output" ? 1 : 2, image, m_dir);
      } else {
        args.insert(args.end(), {output, image, "-append"});
        r = walker(args, m_dir);
      }
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(output == "standard error" ? r.out : r.err, "brimlock32: " + output + " " + image + " is " + image +
                                                                ", the file behind " + source.named +
                                                                " of this run, refused\n");
      EXPECT_EQ(sha256_of(image), digest);
      std::vector<std::string> after = names_in(m_dir);
      after.erase(std::remove(after.begin(), after.end(), "walker.out"), after.end());
      after.erase(std::remove(after.begin(), after.end(), "walker.err"), after.end());
      EXPECT_EQ(after, before);
    }

  // What the rows would go to, standard output taking them.
  const std::string log = path("diags.log");
  std::ofstream(log, std::ios::binary) << "an earlier log\n";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string file;  // standard output appended to it
    std::string refusal;
  } standard_cases[] = {
      {"the image read",
       {"-image", image, "-csv"},
       image,
       "standard output " + image + " is the input -image " + image + " of this run, refused"},
      {"the debug log's file",
       {"-image", image, "-csv", "-diags", log, "-append"},
       log,
       "standard output " + log + " and -diags " + log + " name one file, refused"},
  };
  for (const auto& c : standard_cases) {
    SCOPED_TRACE(c.what);
    const std::string held = sha256_of(c.file);
    const run_result r = walker_appending_to(c.args, c.file, m_dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimlock32: " + c.refusal + "\n");
    EXPECT_EQ(sha256_of(c.file), held);
  }

  // Another node of the loop device is the device the run reads.
  const std::string node = path("same.node");
  struct stat st;
  ASSERT_EQ(::stat(device.c_str(), &st), 0);
  if (::mknod(node.c_str(), S_IFBLK | 0600, st.st_rdev) == 0) {
    const run_result r = walker({"-image", device, "-csv", "-diags", node, "-append"}, m_dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimlock32: -diags " + node + " is the input -image " + device + " of this run, refused\n");
    ::unlink(node.c_str());
  }

  // A block device on standard output (a writable loop device over another
  // copy) takes no rows, and one on standard error no message.
  const std::string scratch = real_copy_of("c512.img", "scratch.img");
  nesk_test::loop_mount writable(scratch, true);
  ASSERT_FALSE(writable.device().empty()) << writable.why();
  const std::string scratch_digest = sha256_of(scratch);
  const run_result r = walker_appending_to({"-image", image, "-csv"}, writable.device(), m_dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "brimlock32: standard output " + writable.device() + " is a block device, and no device is written to\n");
  const run_result said =
      walker_stream_appending_to({"-image", image, "-csv", "-no_such_word"}, 2, writable.device(), m_dir);
  EXPECT_EQ(said.status, 1);
  EXPECT_EQ(said.out,
            "brimlock32: standard error " + writable.device() + " is a block device, and no device is written to\n");
  EXPECT_EQ(settled_sha256_of(scratch), scratch_digest);
  EXPECT_EQ(sha256_of(image), digest);
}

// No output lands on a file system kept in an input: the copy folder, the
// rows' file, the debug log or standard output in a read-write mount of a
// loop device over the image read (or of the loop device read), or in a
// mount of the image file itself, is refused naming both, status 1, the
// image as it was and nothing made in the mount. A read-only mount of
// another image is the ordinary failure to open.
TEST_F(WalkerOutputs, NoOutputLandsOnAFileSystemKeptInAnInput) {
  const std::string image = real_copy_of("c512.img", "evidence.img");
  nesk_test::loop_mount loop(image, true);
  if (loop.device().empty()) GTEST_SKIP() << "no loop device: " << loop.why();
  const std::string device = loop.device();
  const std::string folder = loop.mount();
  if (folder.empty()) GTEST_SKIP() << "no ntfs-3g mount: " << loop.why();
  const std::string mounted = std::filesystem::canonical(folder).string();
  const std::string direct_image = real_copy_of("c512.img", "direct.img");
  nesk_test::ntfs_mount direct(direct_image);
  ASSERT_FALSE(direct.folder().empty()) << direct.why();
  const std::string other = real_copy_of("c512.img", "other.img");
  nesk_test::loop_mount read_only(other);
  ASSERT_FALSE(read_only.device().empty()) << read_only.why();
  const std::string read_only_folder = read_only.mount();
  ASSERT_FALSE(read_only_folder.empty()) << read_only.why();
  // Standard output appended to a file of the mount: made before the run.
  const std::string standard = mounted + "/standard.out";
  std::ofstream(standard).flush();

  const std::string copies = mounted + "/copies", rows = mounted + "/rows.csv", log = mounted + "/diags.log";
  const std::string direct_rows = direct.folder() + "/rows.csv";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string to_standard;  // standard output appended to it, "" for a file of dir
    std::string source;       // the file that must stay as it was
    std::string refusal;
  } cases[] = {
      {"the copy folder",
       {"-image", image, "-filter_wildcard", "f_*", "-action_copy_files", copies},
       "",
       image,
       "-action_copy_files " + copies + " is on a file system kept in the input -image " + image +
           " of this run, refused"},
      {"the rows' file",
       {"-image", image, "-csv", "-outfile", rows},
       "",
       image,
       "-outfile " + rows + " is on a file system kept in the input -image " + image + " of this run, refused"},
      {"the debug log",
       {"-image", image, "-csv", "-diags", log},
       "",
       image,
       "-diags " + log + " is on a file system kept in the input -image " + image + " of this run, refused"},
      {"standard output",
       {"-image", image, "-csv"},
       standard,
       image,
       "standard output " + standard + " is on a file system kept in the input -image " + image +
           " of this run, refused"},
      {"the rows' file, the loop device read",
       {"-image", device, "-csv", "-outfile", rows},
       "",
       image,
       "-outfile " + rows + " is on a file system kept in the input -image " + device + " of this run, refused"},
      {"the copy folder in a mount of the image file",
       {"-image", direct_image, "-filter_wildcard", "f_*", "-action_copy_files", direct.folder() + "/copies"},
       "",
       direct_image,
       "-action_copy_files " + direct.folder() + "/copies is on a file system kept in the input -image " +
           direct_image + " of this run, refused"},
      {"the rows' file in a mount of the image file",
       {"-image", direct_image, "-csv", "-outfile", direct_rows},
       "",
       direct_image,
       "-outfile " + direct_rows + " is on a file system kept in the input -image " + direct_image +
           " of this run, refused"},
      {"a read-only mount of another image",
       {"-image", image, "-csv", "-outfile", read_only_folder + "/rows.csv"},
       "",
       other,
       "-outfile " + read_only_folder + "/rows.csv cannot be opened: Read-only file system"},
  };
  const std::vector<std::string> in_mount = names_in(mounted), in_direct = names_in(direct.folder());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string digest = settled_sha256_of(c.source);
    const run_result r =
        c.to_standard.empty() ? walker(c.args, m_dir) : walker_appending_to(c.args, c.to_standard, m_dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimlock32: " + c.refusal + "\n");
    EXPECT_EQ(settled_sha256_of(c.source), digest);
    EXPECT_EQ(names_in(mounted), in_mount);
    EXPECT_EQ(names_in(direct.folder()), in_direct);
    EXPECT_EQ(nesk_test::file_contents(standard), "");
  }
}

// A standard stream appended to an input of the run (the image, named on
// the command line or in the script) is never written to, whatever the run
// would say there (a refusal of its words, the usage text, a note, a
// refusal naming the image, the rows): the run ends with status 1, the
// refusal said on the other stream, the image byte for byte as it was.
TEST_F(WalkerOutputs, AStandardStreamThatIsAnInputTakesNothing) {
  const std::string image = copy_of("c512.img", "evidence.img");
  const std::string script = path("walk.script");
  std::ofstream(script) << "-image \"" << image << "\"\n-csv\n";
  const struct {
    const char* what;
    std::vector<std::string> args;
    int stream;  // appended to the image
  } cases[] = {
      {"the rows to standard output", {"-image", image, "-csv"}, 2},
      {"a word refused", {"-image", image, "-csv", "-no_such_word"}, 2},
      {"the usage asked for", {"-image", image, "-h"}, 2},
      {"a note said", {"-image", image, "-csv", "-split_pathfile", "-outfile", path("rows.csv")}, 2},
      {"-outfile /dev/stderr", {"-image", image, "-csv", "-outfile", "/dev/stderr"}, 2},
      {"the image named in the script", {"-script", script}, 2},
      {"the usage to standard output", {"-image", image, "-h"}, 1},
      {"the rows to standard output, named in the script", {"-script", script}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.stream == 1 ? ", standard output" : ", standard error"));
    const std::string digest = sha256_of(image);
    const run_result r = walker_stream_appending_to(c.args, c.stream, image, m_dir);
    EXPECT_EQ(r.status, 1);
    const std::string stream = c.stream == 1 ? "standard output " : "standard error ";
    EXPECT_EQ(c.stream == 1 ? r.err : r.out,
              "brimlock32: " + stream + image + " is the input -image " + image + " of this run, refused\n");
    EXPECT_EQ(sha256_of(image), digest);
    EXPECT_FALSE(exists(path("rows.csv")));
  }
}

// A standard stream closed when the walker starts takes no file's place:
// rows or the usage text meant for a closed standard output fail the run,
// saying so, before any output is made; messages to a closed standard error
// go nowhere, and the debug log holds each line once, after "->".
TEST_F(WalkerOutputs, AClosedStandardStreamTakesNoFilesPlace) {
  const std::string image = image_path("c512.img"), log = path("diags.log");
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string says;
  } refused[] = {
      {"the rows, and a debug log",
       {"-image", image, "-csv", "-diags", log},
       "standard output is closed, and the rows go there: give -outfile FILE"},
      {"the rows", {"-image", image, "-csv"}, "standard output is closed, and the rows go there: give -outfile FILE"},
      {"the usage text", {"-h"}, "standard output is closed, and the usage text goes there"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    const run_result r = walker_with_closed(c.args, 1, m_dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimlock32: " + c.says + "\n");
    EXPECT_FALSE(exists(log));
  }
  // The rows into a file need no standard output.
  const run_result rows = walker_with_closed({"-image", image, "-csv", "-outfile", path("rows.csv")}, 1, m_dir);
  EXPECT_EQ(rows.status, 0);
  EXPECT_EQ(rows.err, "");
  EXPECT_EQ(file_contents(path("rows.csv")), walker({"-image", image, "-csv"}, m_dir).out);

  const run_result r = walker_with_closed(
      {"-image", image, "-csv", "-mftstart", "99999", "-diags", log, "-outfile", path("nd.csv")}, 2, m_dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const std::string lines = file_contents(log);
  const std::string ending =
      "->brimlock32: -mftstart 99999: past the last record (the $MFT holds records 0 to 369)\n"
      "->brimlock32: exit status 1\n";
  ASSERT_GE(lines.size(), ending.size());
  EXPECT_EQ(lines.substr(lines.size() - ending.size()), ending);
  EXPECT_EQ(lines.find("\nbrimlock32:"), std::string::npos) << lines;
  EXPECT_FALSE(exists(path("nd.csv")));
}

}  // namespace
