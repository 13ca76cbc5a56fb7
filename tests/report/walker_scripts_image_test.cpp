// The walker brimlock32's scripts and values: a script of any size from any
// file that reads (a pipe included), its byte-order mark skipped, what is no
// script refused without being read whole, a quote never closed named with
// its line; the first instant of 1601 a time like any other; and a run that
// selects nothing still writing its table's header.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::file_contents;
using nesk_test::image_path;
using nesk_test::split_lines;
using walker_test::body_inodes;
using walker_test::record_of;
using walker_test::run_result;

const std::string k_try = "brimlock32: try 'brimlock32 --help'\n";

bool exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }

// Writes text into fd until it is all written or the reader is gone.
void write_all(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += size_t(n);
  }
}

// SIGPIPE ignored while it lives: a reader that stops early is no fault of
// the test's, whose write then fails.
struct broken_pipes_ignored {
  struct sigaction before = {};
  broken_pipes_ignored() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before);
  }
  ~broken_pipes_ignored() { sigaction(SIGPIPE, &before, nullptr); }
};

// The walker with args, its standard input a pipe that carries text (or,
// with endless, text again and again until the walker stops reading);
// standard output and error into files of dir.
run_result walker_reading_stdin(const std::vector<std::string>& args, const std::string& dir, const std::string& text,
                                bool endless = false) {
  run_result r;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return r;
  const std::string out = dir + "/walker.out", err = dir + "/walker.err";
  const pid_t pid =
      walker_test::start_walker(args, ends[0], open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644),
                                open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  const broken_pipes_ignored ignored;
  if (endless) {
    for (;;) {
      const ssize_t n = ::write(ends[1], text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
    }
  } else {
    write_all(ends[1], text);
  }
  close(ends[1]);
  r.status = walker_test::walker_status(pid);
  r.out = file_contents(out);
  r.err = file_contents(err);
  return r;
}

class WalkerScripts : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = nesk_test::make_temp_dir("walker_scripts"); }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string path(const std::string& name) const { return m_dir + "/" + name; }
  run_result walker(std::vector<std::string> args) const {
    args.insert(args.begin(), "-quiet");
    return walker_test::walker(args, m_dir);
  }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary | std::ios::trunc) << text;
  }
  std::string m_dir;
};

// A UTF-8 byte-order mark at the start of a script says how its text is
// written: it is no part of the first word. Anywhere else it is a
// character like any other.
TEST_F(WalkerScripts, AByteOrderMarkAtTheStartIsSkipped) {
  const std::string img = image_path("targets.img"), script = path("bom.txt");
  const std::string bom = "\xEF\xBB\xBF", source = "-image \"" + img + "\"";
  const run_result direct = walker({"-image", img, "-bodyfile", "-filter_ext", "txt", "-hostname", "h"});
  ASSERT_EQ(direct.status, 0) << direct.err;
  ASSERT_GT(body_inodes(direct.out).size(), 5u);
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> command_line;
  } cases[] = {
      {"LF", bom + source + "\n-bodyfile\n-filter_ext txt -hostname h\n", {}},
      {"CR LF", bom + source + "\r\n-bodyfile\r\n-filter_ext txt -hostname h\r\n", {}},
      {"a comment first", bom + "// walker script\n" + source + " -bodyfile -filter_ext txt -hostname h\n", {}},
      {"one line", bom + "-filter_ext txt", {"-image", img, "-bodyfile", "-hostname", "h"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("bom.txt", c.text);
    std::vector<std::string> args = c.command_line;
    args.insert(args.end(), {"-script", script});
    const run_result r = walker(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(body_inodes(r.out), body_inodes(direct.out));
  }
  write("bom.txt", source + "\n" + bom + "-bodyfile\n");
  const run_result r = walker({"-script", script});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "brimlock32: " + script + ":2: unknown option words: " + bom + "-bodyfile\n" + k_try);
}

// A script is read whatever its size, from any file that reads: a list of
// 450,000 inode targets (1.3 MB), and scripts through a named pipe and a
// piped standard input, give the rows their words give on the command line.
TEST_F(WalkerScripts, AnySizeFromAnyFileThatReads) {
  const std::string img = image_path("targets.img"), stream = record_of(img, "data/stream.txt");
  ASSERT_FALSE(stream.empty());
  const run_result direct = walker({"-image", img, "-bodyfile", "-filter_inode", stream});
  ASSERT_EQ(direct.status, 0) << direct.err;
  ASSERT_FALSE(body_inodes(direct.out).empty());
  std::string targets = stream;
  for (int i = 1; i < 450000; ++i) targets += "," + stream;
  const std::string big = "-image \"" + img + "\"\n-bodyfile\n-filter_inode " + targets + "\n";
  ASSERT_GT(big.size(), 1300000u);
  write("big.txt", big);
  run_result r = walker({"-script", path("big.txt")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(body_inodes(r.out), body_inodes(direct.out));

  // A named pipe, written once the walker opens it (a writer that finds no
  // reader keeps trying until the walker is done).
  const std::string fifo = path("script.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const broken_pipes_ignored ignored;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    int fd = -1;
    while (fd < 0 && !done) {
      fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0 && errno != ENXIO) return;
      if (fd < 0) std::this_thread::yield();
    }
    if (fd < 0) return;
    fcntl(fd, F_SETFL, 0);
    write_all(fd, big);
    close(fd);
  });
  r = walker({"-script", fifo});
  done = true;
  writer.join();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(body_inodes(r.out), body_inodes(direct.out));

  // Standard input, a pipe.
  r = walker_reading_stdin({"-quiet", "-script", "/dev/stdin"}, m_dir, big);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(body_inodes(r.out), body_inodes(direct.out));
}

// What is no script is refused as soon as that shows, never read without
// end: a device of zeros is not text, an endless pipe of comments is larger
// than a script may be, an endless pipe of words gives more words than any
// run takes. Nothing is written.
TEST_F(WalkerScripts, WhatIsNoScriptIsRefusedBeforeItIsReadWhole) {
  const std::string out = path("rows.txt");
  const struct {
    const char* what;
    std::string script;
    std::string endless;  // what a pipe on standard input carries, again and again
    std::string err;
  } cases[] = {
      {"zeros", "/dev/zero", "", "brimlock32: -script /dev/zero: not text\n" + k_try},
      {"endless comments", "/dev/stdin", "// " + std::string(4000, 'c') + "\n",
       "brimlock32: -script /dev/stdin: larger than 16 MiB\n" + k_try},
      {"endless words", "/dev/stdin", "-v -v -v -v\n",
       "brimlock32: -script /dev/stdin: more than 65536 words\n" + k_try},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> args = {"-quiet", "-script", c.script, "-outfile", out};
    const run_result r =
        c.endless.empty() ? walker_test::walker(args, m_dir) : walker_reading_stdin(args, m_dir, c.endless, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(exists(out));
  }
}

// A double quote that opens a word and is never closed on its line is
// refused with the script's name and the line, as the command line refuses
// a quote never closed: it swallows no other word.
TEST_F(WalkerScripts, AQuoteNeverClosedNamesItsLine) {
  const std::string img = image_path("targets.img"), script = path("script.txt"), out = path("rows.txt");
  const std::string source = "-image \"" + img + "\"\n-bodyfile\n";
  const struct {
    const char* what;
    std::string text;
    int line;
  } cases[] = {
      {"at the end", source + "-filter_name \"many\n", 3},
      {"before another option", source + "-filter_name \"many -hostname h\n", 3},
      {"a word alone", source + "// the name\n-filter_name\n\"many\r\n", 5},
      {"a quote alone", source + "-hostname \" h\n", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("script.txt", c.text);
    const run_result r = walker({"-script", script, "-outfile", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimlock32: " + script + ":" + std::to_string(c.line) +
                         ": the double quote that opens a word is never closed\n" + k_try);
    EXPECT_FALSE(exists(out));
  }
  // Closed, the quotes group the words.
  write("script.txt", source + "-filter_name \"test.txt\" -hostname \"a b\"\n");
  const run_result r = walker({"-script", script});
  const run_result direct = walker({"-image", img, "-bodyfile", "-filter_name", "test.txt", "-hostname", "a b"});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(body_inodes(direct.out).empty());
  EXPECT_TRUE(r.out == direct.out);
}

// The first instant of 1601, FILETIME 0, is a time like any other at either
// end of the window: a start there is taken without a word, and selects
// and leaves out the rows a start a second later does (no row has the time
// 0); a stop there selects the entries with a time 0 (on corner.img the
// $MFT, whose times are all 0, and a file whose access time is), not every
// entry.
TEST_F(WalkerScripts, TheFirstInstantOf1601IsATimeLikeAnyOther) {
  const std::string img = image_path("corner.img"), zero_access = record_of(img, "times/noaccess.txt");
  ASSERT_FALSE(zero_access.empty());
  const run_result all = walker({"-image", img, "-bodyfile"});
  const run_result all_l2t = walker({"-image", img, "-csvl2t"});
  ASSERT_EQ(all.status, 0) << all.err;
  ASSERT_GT(body_inodes(all.out).size(), 20u);
  const struct {
    const char* what;
    std::vector<std::string> words, second_later;
  } cases[] = {
      {"a start date",
       {"-bodyfile", "-filter_start_time", "01/01/1601"},
       {"-bodyfile", "-filter_start_time", "01/01/1601 00:00:01"}},
      {"a start date and time",
       {"-csvl2t", "-filter_start_time", "01/01/1601 00:00:00"},
       {"-csvl2t", "-filter_start_time", "01/01/1601 00:00:01"}},
      {"a start and a stop",
       {"-csvl2t", "-filter_start_time", "01/01/1601", "-filter_stop_time", "06/01/2021"},
       {"-csvl2t", "-filter_start_time", "01/01/1601 00:00:01", "-filter_stop_time", "06/01/2021"}},
      {"a stop",
       {"-bodyfile", "-filter_stop_time", "01/01/1601 00:00:00"},
       {"-bodyfile", "-filter_stop_time", "01/01/1601 00:00:01"}},
  };
  std::vector<run_result> runs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"-image", img};
    args.insert(args.end(), c.words.begin(), c.words.end());
    runs.push_back(walker(args));
    const run_result& r = runs.back();
    args = {"-image", img};
    args.insert(args.end(), c.second_later.begin(), c.second_later.end());
    const run_result later = walker(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(later.status, 0);
    EXPECT_TRUE(r.out == later.out);
  }
  // A start at 0 takes every entry with a time and every row; with a stop,
  // the rows after it are left out.
  EXPECT_EQ(body_inodes(runs[0].out), body_inodes(all.out));
  EXPECT_EQ(split_lines(runs[1].out).size(), split_lines(all_l2t.out).size());
  EXPECT_LT(split_lines(runs[2].out).size(), split_lines(all_l2t.out).size());
  EXPECT_GT(split_lines(runs[2].out).size(), 1u);
  EXPECT_EQ(body_inodes(runs[3].out),
            (std::multiset<std::string>{"0 [root]\\$MFT (file; FN times)", "0 [root]\\$MFT (file; SI times)",
                                        zero_access + " [root]\\times\\noaccess.txt (file; SI & FN times match)"}));
}

// A run that selects nothing writes its table's header and nothing else,
// to a file or standard output, as a run that selects something writes it
// first; appended to a file that holds bytes it writes nothing (the file
// has its header); a form without a header writes nothing.
TEST_F(WalkerScripts, ARunThatSelectsNothingWritesItsHeader) {
  const std::string img = image_path("targets.img");
  const std::vector<std::vector<std::string>> forms = {
      {"-csv"},
      {"-csvperpath"},
      {"-csvl2t"},
      {"-bodyfile"},
      {"-hashfile", "md5"},
      {},
      {"-default_output"},
      {"-csvperpath", "-filerecord_offset", "-hostname", "h"},
      {"-csv", "-action_hash", "md5|sha1", "-action_include_header"},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.empty() ? std::string("no table word") : form[0] + " " + std::to_string(form.size()));
    const auto run = [&](const std::string& name, const std::vector<std::string>& more) {
      std::vector<std::string> args = {"-image", img};
      args.insert(args.end(), form.begin(), form.end());
      args.insert(args.end(), {"-filter_name", name});
      args.insert(args.end(), more.begin(), more.end());
      return walker(args);
    };
    const std::string some = path("some.txt"), none = path("none.txt");
    std::filesystem::remove(some);
    std::filesystem::remove(none);
    const run_result selected = run("test", {"-outfile", some});
    ASSERT_EQ(selected.status, 0) << selected.err;
    const std::vector<std::string> lines = split_lines(file_contents(some));
    ASSERT_GE(lines.size(), 2u);
    const std::string header = lines[0] + "\n";

    run_result r = run("zz_no_such_name", {"-outfile", none});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(file_contents(none), header);
    r = run("zz_no_such_name", {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, header);
    // Appended: into an empty file the header, after bytes nothing.
    write("empty.txt", "");
    r = run("zz_no_such_name", {"-outfile", path("empty.txt"), "-append"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(file_contents(path("empty.txt")), header);
    r = run("zz_no_such_name", {"-outfile", some, "-append"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(split_lines(file_contents(some)), lines);
  }
  // The path-only lines have no header.
  const run_result r = walker({"-image", img, "-filepath_only", "-filter_name", "zz_no_such_name"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

}  // namespace
