// A stop while the walker scans a volume's clusters ends the run promptly:
// on a sparse volume of 1 TiB made in the test's folder (the uncut scan of
// its free clusters takes minutes), SIGTERM sent once the scan has read a
// gigabyte ends the run within seconds, status 128 + 15, the stop said.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using nesk_test::file_contents;

// The walker started with its standard output on /dev/null and its
// standard error into a file of dir; killed and reaped at the end if still
// there.
struct running_walker {
  pid_t pid = -1;
  std::string err_path;

  running_walker(const std::vector<std::string>& args, const std::string& dir) {
    std::vector<std::string> argv{NESK_WALKER};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(&a[0]);
    raw.push_back(nullptr);
    err_path = dir + "/walker.err";
    const int in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC), out_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid = in_fd < 0 || out_fd < 0 || err_fd < 0 ? -1 : fork();
    if (pid == 0) {
      dup2(in_fd, 0);
      dup2(out_fd, 1);
      dup2(err_fd, 2);
      execv(raw[0], raw.data());
      _exit(127);
    }
    for (const int fd : {in_fd, out_fd, err_fd})
      if (fd >= 0) close(fd);
  }
  ~running_walker() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  running_walker(const running_walker&) = delete;
  running_walker& operator=(const running_walker&) = delete;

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
  // The walker's exit status within seconds (1000 + the signal that ended
  // it); -2 when it is still there then (it is killed by the destructor).
  // Within 0 seconds: whether it has ended now.
  int end_within(int seconds) {
    for (int waited = 0;; ++waited) {
      int status = 0;
      const pid_t got = waitpid(pid, &status, WNOHANG);
      if (got == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : -1;
      }
      if (got < 0) return -1;
      if (waited >= seconds * 1000) return -2;
      usleep(1000);
    }
  }
};

struct ScanStops : ::testing::Test {
  std::string m_dir = nesk_test::make_temp_dir("nesk_scan_stops");
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  std::string path(const std::string& name) const { return m_dir + "/" + name; }
};

// The free clusters searched for records, alone and after the $MFT's
// entries: the stop ends the scan at its next piece, and the run says how
// far its rows got.
TEST_F(ScanStops, AStopEndsAScanOfTheVolumesClusters) {
  const std::string image = path("volume.img");
  std::string out, err;
  if (nesk_test::run_program({"truncate", "-s", "1T", image}, out, err) != 0 ||
      nesk_test::run_program({"mkntfs", "-Q", "-F", "-q", image}, out, err) != 0)
    GTEST_SKIP() << "no sparse NTFS volume of 1 TiB can be made here: " << err;
  const std::string rows = path("rows.csv");
  const struct {
    const char* word;
    std::string said;  // a pattern of standard error
  } scans[] = {
      {"-filter_unalloc_clusters", "brimlock32: stopped by SIGTERM before any entry was written\n"},
      {"-filter_all_clusters", "brimlock32: stopped by SIGTERM; the rows of \\d+ entries were written to " +
                                   std::regex_replace(rows, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "\n"},
  };
  for (const auto& s : scans) {
    SCOPED_TRACE(s.word);
    std::filesystem::remove(rows);
    running_walker run({"-image", image, s.word, "-csv", "-quiet", "-outfile", rows}, m_dir);
    ASSERT_GT(run.pid, 0);
    // The scan has begun once the walker has read a gigabyte: the rest of
    // the run reads a few megabytes.
    while (run.bytes_read() < (1ull << 30)) {
      ASSERT_EQ(run.end_within(0), -2) << file_contents(run.err_path);
      usleep(1000);
    }
    ASSERT_EQ(kill(run.pid, SIGTERM), 0);
    EXPECT_EQ(run.end_within(10), 128 + SIGTERM);
    const std::string said = file_contents(run.err_path);
    EXPECT_TRUE(std::regex_match(said, std::regex(s.said))) << said;
  }
}

}  // namespace
