// A test's scenario run with mounts of its own.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace nesk_test {

// Runs scenario in a child process whose mounts are its own (a mount
// namespace, everything private): what it mounts goes with it. The test
// fails when an expectation of the child's failed (said in its output).
// Needs root.
template <typename Scenario>
void in_own_mount_namespace(Scenario scenario) {
  std::fflush(stdout);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      ADD_FAILURE() << "no mount namespace of its own";
    } else {
      scenario();
    }
    std::fflush(stdout);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the scenario's expectations failed (said above)";
}

}  // namespace nesk_test
