// Running the walker program brimlock32 from a test: its exit status and
// what it wrote to standard output and standard error.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace walker_test {

struct run_result {
  int status = -1;
  std::string out, err;
};

// Runs the walker with args, standard output and error into files of dir.
// With file_size_limit (bytes, 0 for none) the walker may write no file
// larger than that (RLIMIT_FSIZE, the signal ignored): its writes past it
// fail as on a full disk.
inline run_result walker(const std::vector<std::string>& args, const std::string& dir, rlim_t file_size_limit = 0) {
  std::vector<std::string> argv{NESK_WALKER};
  argv.insert(argv.end(), args.begin(), args.end());
  run_result r;
  const std::string out = dir + "/walker.out", err = dir + "/walker.err";
  if (file_size_limit == 0) {
    r.status = nesk_test::run_to_files(argv, out, err);
  } else {
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(&a[0]);
    raw.push_back(nullptr);
    // The standard streams are opened before the limit applies.
    const int in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(in_fd, 0);
      dup2(out_fd, 1);
      dup2(err_fd, 2);
      signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit = {file_size_limit, file_size_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
      execv(raw[0], raw.data());
      _exit(127);
    }
    close(in_fd);
    close(out_fd);
    close(err_fd);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  }
  r.out = nesk_test::file_contents(out);
  r.err = nesk_test::file_contents(err);
  return r;
}

}  // namespace walker_test
