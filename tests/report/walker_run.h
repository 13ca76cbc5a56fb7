// Running the walker program brimlock32 from a test: its exit status and
// what it wrote to standard output and standard error, from files, from a
// pipe or from a pseudo-terminal.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "util/digests.h"

namespace walker_test {

// The summary line of a run whose "-filter_pattern" has no "-scanstart" or
// "-scansize": where the pattern was looked for.
inline const std::string k_pattern_window =
    "brimlock32: -filter_pattern: the first 4096 bytes of each file's unnamed stream were searched "
    "(-scanstart/-scansize search elsewhere)\n";

// The record number fls gives the path of an image.
inline std::string record_of(const std::string& img, const std::string& path) {
  std::string fls;
  if (nesk_test::run_oracle_cached({"fls", "-r", "-p", img}, fls) != 0) return "";
  std::smatch m;
  const std::regex line("(\\d+)-128-\\d+:\\t" + std::regex_replace(path, std::regex("\\."), "\\.") + "\n");
  return std::regex_search(fls, m, line) ? m[1].str() : "";
}

// The inode column of bodyfile rows, the header aside.
inline std::multiset<std::string> body_inodes(const std::string& rows) {
  std::multiset<std::string> out;
  for (const std::string& l : nesk_test::split_lines(rows)) {
    const std::vector<std::string> f = nesk_test::split_fields(l, '|');
    if (f.size() == 11 && f[2] != "inode") out.insert(f[2] + " " + f[1]);
  }
  return out;
}

struct run_result {
  int status = -1;
  std::string out, err;
};

// Starts the walker with args, its standard input, output and error on
// in_fd, out_fd and err_fd, which are closed here once it is started. With
// file_size_limit (bytes, 0 for none) the walker may write no file larger
// than that (RLIMIT_FSIZE, the signal ignored): its writes past it fail as
// on a full disk. The child's pid, or -1.
inline pid_t start_walker(const std::vector<std::string>& args, int in_fd, int out_fd, int err_fd,
                          rlim_t file_size_limit = 0) {
  std::vector<std::string> argv{NESK_WALKER};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(&a[0]);
  raw.push_back(nullptr);
  const pid_t pid = in_fd < 0 || out_fd < 0 || err_fd < 0 ? -1 : fork();
  if (pid == 0) {
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (file_size_limit) {
      signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit = {file_size_limit, file_size_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execv(raw[0], raw.data());
    _exit(127);
  }
  for (const int fd : {in_fd, out_fd, err_fd})
    if (fd >= 0) close(fd);
  return pid;
}

// The walker started with its standard output into a pipe this process
// reads at its own pace (or, not piped, to /dev/null) and its standard error
// into a file of dir; killed and reaped at the end if still there.
struct running_walker {
  pid_t pid = -1;
  int out = -1;
  std::string err_path;

  // ignored: a signal the walker is started with ignored (0 for none);
  // environment: NAME=VALUE settings added to the walker's environment;
  // input: its standard input (-1: /dev/null).
  running_walker(const std::vector<std::string>& args, const std::string& dir, bool piped = true, int ignored = 0,
                 const std::vector<std::string>& environment = {}, int input = -1) {
    std::vector<std::string> argv{NESK_WALKER};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(&a[0]);
    raw.push_back(nullptr);
    err_path = dir + "/walker.err";
    int ends[2] = {-1, -1};
    if (piped ? pipe2(ends, O_CLOEXEC) != 0 : (ends[1] = open("/dev/null", O_WRONLY | O_CLOEXEC)) < 0) return;
    const int in_fd = input >= 0 ? ::fcntl(input, F_DUPFD_CLOEXEC, 0) : open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid = fork();
    if (pid == 0) {
      dup2(in_fd, 0);
      dup2(ends[1], 1);
      dup2(err_fd, 2);
      if (ignored) signal(ignored, SIG_IGN);
      for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
      execv(raw[0], raw.data());
      _exit(127);
    }
    close(in_fd);
    close(err_fd);
    close(ends[1]);
    out = ends[0];
  }
  running_walker(const running_walker&) = delete;
  running_walker& operator=(const running_walker&) = delete;
  ~running_walker() {
    if (out >= 0) close(out);
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // Reads at least n bytes (fewer at the end) into text.
  void read_some(std::string& text, size_t n) {
    if (out < 0) return;
    char buffer[65536];
    for (size_t got = 0; got < n;) {
      const ssize_t r = read(out, buffer, sizeof buffer);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return;
      text.append(buffer, size_t(r));
      got += size_t(r);
    }
  }
  // Reads to the end of the output and waits for the walker: its exit
  // status, or 1000 + the signal that ended it.
  int finish(std::string& text) {
    read_some(text, ~size_t(0));
    int status = 0;
    const pid_t waited = waitpid(pid, &status, 0);
    pid = -1;
    return waited <= 0 ? -1 : ended_as(status);
  }
  // The walker's end within seconds, as finish gives it; -2 when it is still
  // there then (it is killed by the destructor). Within 0 seconds: whether
  // it has ended now.
  int end_within(int seconds) {
    for (int waited = 0;; ++waited) {
      int status = 0;
      const pid_t got = waitpid(pid, &status, WNOHANG);
      if (got == pid) {
        pid = -1;
        return ended_as(status);
      }
      if (got < 0) return -1;
      if (waited >= seconds * 1000) return -2;
      usleep(1000);
    }
  }
  // The bytes the walker has read so far, by any call that reads; 0 once
  // it is gone.
  unsigned long long bytes_read() const {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string name;
    unsigned long long value = 0;
    while (io >> name >> value)
      if (name == "rchar:") return value;
    return 0;
  }

 private:
  // An exit status as finish gives it.
  static int ended_as(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : -1;
  }
};

// Whether pid waits for its output's reader: it pauses between its tries
// to open it (or waits in the open); the kernel shows the call a process
// waits in.
inline bool waits_for_its_output(pid_t pid) {
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  return call >> number && (number == SYS_openat || number == SYS_nanosleep || number == SYS_clock_nanosleep);
}

// The exit status of a walker start_walker started, or -1.
inline int walker_status(pid_t pid) {
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the walker with args, standard output and error into files of dir
// (with file_size_limit as start_walker takes it).
inline run_result walker(const std::vector<std::string>& args, const std::string& dir, rlim_t file_size_limit = 0) {
  run_result r;
  const std::string out = dir + "/walker.out", err = dir + "/walker.err";
  if (file_size_limit == 0) {
    std::vector<std::string> argv{NESK_WALKER};
    argv.insert(argv.end(), args.begin(), args.end());
    r.status = nesk_test::run_to_files(argv, out, err);
  } else {
    // The standard streams are opened before the limit applies.
    r.status =
        walker_status(start_walker(args, open("/dev/null", O_RDONLY | O_CLOEXEC),
                                   open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644),
                                   open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), file_size_limit));
  }
  r.out = nesk_test::file_contents(out);
  r.err = nesk_test::file_contents(err);
  return r;
}

// A test with a folder of its own, removed at its end, in which the
// walker's standard streams are kept.
class walker_folder_test : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = nesk_test::make_temp_dir("walker_folder");
    ASSERT_FALSE(m_dir.empty());
  }
  void TearDown() override {
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
  }
  std::string path(const std::string& name) const { return m_dir + "/" + name; }
  // The walker with args and "-quiet".
  run_result walker(std::vector<std::string> args);
  std::string m_dir;
};

// The same for a test that writes into pipes the walker reads: a write
// whose reader is gone fails (SIGPIPE ignored while the test runs), and
// ends no test.
class walker_pipe_folder_test : public walker_folder_test {
 protected:
  void SetUp() override {
    walker_folder_test::SetUp();
    m_pipe_signal = ::signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override {
    ::signal(SIGPIPE, m_pipe_signal);
    walker_folder_test::TearDown();
  }

 private:
  sighandler_t m_pipe_signal = SIG_DFL;
};

inline run_result walker_folder_test::walker(std::vector<std::string> args) {
  args.push_back("-quiet");
  return walker_test::walker(args, m_dir);
}

// Runs the walker with args; its standard stream `stream` (1 or 2) is
// write_fd, whose other end read_fd this process reads until the child's end
// closes: what it read is the stream's text in the result. The other stream
// goes to a file of dir.
inline run_result walker_drained(const std::vector<std::string>& args, const std::string& dir, int stream, int read_fd,
                                 int write_fd) {
  run_result r;
  const std::string other = dir + (stream == 1 ? "/walker.err" : "/walker.out");
  const int other_fd = open(other.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = start_walker(args, open("/dev/null", O_RDONLY | O_CLOEXEC), stream == 1 ? write_fd : other_fd,
                                 stream == 1 ? other_fd : write_fd);
  std::string& drained = stream == 1 ? r.out : r.err;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(read_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the end, or EIO once a terminal's last holder closed it
    drained.append(buffer, size_t(n));
  }
  close(read_fd);
  r.status = walker_status(pid);
  (stream == 1 ? r.err : r.out) = nesk_test::file_contents(other);
  return r;
}

// The walker with its standard output into a pipe (r.out is what the pipe
// carried) and standard error into a file of dir.
inline run_result walker_into_pipe(const std::vector<std::string>& args, const std::string& dir) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return run_result();
  return walker_drained(args, dir, 1, ends[0], ends[1]);
}

// The walker with its standard error on a pseudo-terminal (r.err is what
// the terminal showed, each line end as "\r\n") and standard output into a
// file of dir.
inline run_result walker_on_terminal(const std::vector<std::string>& args, const std::string& dir) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run_result();
  const char* name = ptsname(master);
  const int terminal = name ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  if (terminal < 0) {
    close(master);
    return run_result();
  }
  return walker_drained(args, dir, 2, master, terminal);
}

// The same, and the most memory the walker held at once (its peak resident
// size, KiB) into peak_kb; with cpu_seconds, the processor time it took
// (user and system) there too. A program started straight from this process
// would be charged this process's own peak (the kernel keeps the larger of
// the two across the exec), so a small python process starts it and reads
// its figures back.
inline run_result walker_peak(const std::vector<std::string>& args, const std::string& dir, long& peak_kb,
                              double* cpu_seconds = nullptr) {
  static const char* const k_spawner =
      "import os, sys\n"
      "pid = os.fork()\n"
      "if pid == 0:\n"
      "    os.execv(sys.argv[2], sys.argv[2:])\n"
      "_, status, usage = os.wait4(pid, 0)\n"
      "open(sys.argv[1], 'w').write('%d %f' % (usage.ru_maxrss, usage.ru_utime + usage.ru_stime))\n"
      "sys.exit(os.waitstatus_to_exitcode(status) if os.WIFEXITED(status) else 255)\n";
  const std::string peak_file = dir + "/walker.peak";
  std::vector<std::string> argv{"python3", "-c", k_spawner, peak_file, NESK_WALKER};
  argv.insert(argv.end(), args.begin(), args.end());
  run_result r;
  const std::string out = dir + "/walker.out", err = dir + "/walker.err";
  r.status = nesk_test::run_to_files(argv, out, err);
  r.out = nesk_test::file_contents(out);
  r.err = nesk_test::file_contents(err);
  std::istringstream figures(nesk_test::file_contents(peak_file));
  double cpu = -1;
  if (!(figures >> peak_kb >> cpu)) peak_kb = -1;
  if (cpu_seconds) *cpu_seconds = cpu;
  return r;
}

// The sha256 of a file, in hex; "unreadable PATH" when it cannot be read.
inline std::string sha256_of(const std::string& path) {
  std::string out;
  if (nesk_test::run_capture({"sha256sum", path}, out) != 0) return "unreadable " + path;
  return out.substr(0, out.find(' '));
}

// The same once what the system holds for it (a mount's writes to a loop
// device among them) has reached it.
inline std::string settled_sha256_of(const std::string& path) {
  std::string out, err;
  nesk_test::run_program({"sync"}, out, err);
  return sha256_of(path);
}

// The MD5 of bytes, in lower-case hex.
inline std::string md5_text(const std::string& bytes) {
  byte digest[16];
  md5_buffer(bytes.data(), uint32(bytes.size()), digest);
  static const char k_digits[] = "0123456789abcdef";
  std::string text;
  for (byte b : digest) text += std::string(1, k_digits[b >> 4]) + k_digits[b & 0xF];
  return text;
}

// The bytes icat gives of an address ("68", "68-128-4") of image.
inline std::string icat(const std::string& image, const std::string& address) {
  std::string bytes;
  EXPECT_EQ(nesk_test::run_oracle_cached({"icat", image, address}, bytes), 0) << address;
  return bytes;
}

}  // namespace walker_test
