// The fixture of the walker's write guard tests: runs of the built
// brimlock32 in a folder of their own, as root, each refused run checked for
// its message, its status 1, the evidence byte for byte as it was and the
// output never made.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/loop_mount.h"
#include "tests/support/test_support.h"

namespace write_guard_test {

using walker_test::run_result;
using walker_test::settled_sha256_of;

inline run_result walker(std::vector<std::string> args, const std::string& dir) {
  args.push_back("-quiet");
  return walker_test::walker(args, dir);
}

inline bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

class WriteGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "loop devices and mounts need root";
    m_dir = std::filesystem::canonical(nesk_test::make_temp_dir("write_guard")).string();
  }
  void TearDown() override {
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
  }
  std::string path(const std::string& name) const { return m_dir + "/" + name; }
  std::string copy_of_kit(const std::string& name) {
    std::filesystem::copy_file(nesk_test::image_path("c512.img"), path(name));
    return path(name);
  }

  // One run that must be refused: the message, status 1, the file that
  // holds the evidence unchanged (evidence "": one a live mount writes to
  // on its own) and the output not made.
  // error_on_pipe: standard error is a pipe (a run that may write no file
  // says why there).
  void expect_refused(const std::vector<std::string>& args, const std::string& output, const std::string& evidence,
                      const std::string& refusal, bool error_on_pipe = false) {
    const std::string digest = evidence.empty() ? std::string() : settled_sha256_of(evidence);
    run_result r;
    int ends[2];
    if (!error_on_pipe) {
      r = walker(args, m_dir);
    } else if (pipe2(ends, O_CLOEXEC) == 0) {
      std::vector<std::string> quiet = args;
      quiet.push_back("-quiet");
      r = walker_test::walker_drained(quiet, m_dir, 2, ends[0], ends[1]);
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimlock32: " + refusal + "\n");
    if (!evidence.empty()) {
      EXPECT_EQ(settled_sha256_of(evidence), digest);
    }
    if (!output.empty()) {
      EXPECT_FALSE(exists(output)) << output;
    }
  }

  // One run that must write output: status 0, nothing said, the output
  // made with what it was given.
  void expect_written(const std::vector<std::string>& args, const std::string& output) {
    const run_result r = walker(args, m_dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(nesk_test::file_contents(output), "") << output;
  }

  std::string m_dir;
};

// Commands run when the object goes, the last one given first (a mount
// undone before the loop device beneath it); an umount waits for the mount
// to be let go.
class undo_commands {
 public:
  undo_commands() = default;
  undo_commands(const undo_commands&) = delete;
  undo_commands& operator=(const undo_commands&) = delete;
  ~undo_commands() {
    std::string out, err;
    for (auto it = m_commands.rbegin(); it != m_commands.rend(); ++it) {
      if (it->size() == 2 && (*it)[0] == "umount")
        nesk_test::unmount((*it)[1]);
      else
        nesk_test::run_program(*it, out, err);
    }
  }
  void add(const std::vector<std::string>& command) { m_commands.push_back(command); }

 private:
  std::vector<std::vector<std::string>> m_commands;
};

}  // namespace write_guard_test
