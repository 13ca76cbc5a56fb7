/*
 * Starts small shell scripts, written into a fresh temporary folder, through the program runner
 * and the capture functions, and checks what comes back. The scripts leave their evidence in
 * marker files, in output files next to themselves or on their output streams, and the tests
 * compare that with the expected text. Waited runs must deliver the exit status, background runs
 * must leave no child behind, and a cleared flag must end a running program. Status variables
 * start at a value the call is not expected to give, so an untouched one shows up.
 */
#include "fileio/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/test_support.h"

namespace {

bool exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// A fake program that writes each of its arguments on a line of "$0.out".
void make_recorder(const std::string& path) {
  // The shell repeats the printf format for each argument, so an empty argument still leaves an
  // empty line. The output lands beside the script because $0 is the path it was started by.
  std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.out\"\n";
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

void make_script(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

// Waits (bounded) until a file appears: the background program writes it.
bool wait_for_file(const std::string& p) {
  // At most 500 rounds of 10 ms, so about five seconds before a missing file counts as a failure.
  for (int i = 0; i < 500 && !exists(p); ++i) usleep(10000);
  return exists(p);
}

}  // namespace

TEST(RunProgram, ArgumentsReachTheProgramUninterpreted) {
  std::string d = nesk_test::make_temp_dir("nesk_child_");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // A shell that interpreted the text would run touch with a relative name, so the current folder
  // must be one that is checked afterwards.
  ASSERT_EQ(chdir(d.c_str()), 0);

  // Has blanks, quotes, substitutions and separators but no slash, since mkdir makes a single
  // level.
  const std::string nasty = "dir with blanks \"q\" $(touch pwned) `touch pwned2`; touch pwned3";
  const std::string folder = d + "/" + nasty;
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string prog = "rec $(touch pwned).sh";
  make_recorder(folder + "/" + prog);

  // A shell would drop or join the empty argument, split "a b" and expand "*", so any pass through
  // one changes the recorded lines.
  const std::vector<std::string> args = {
      "-script", folder + "/script.txt", "$(touch pwned)", "`touch pwned2`", "\"", "a b", "", "*"};
  int status = -2;
  EXPECT_TRUE(run_program(prog, args, folder, true, &status));
  EXPECT_EQ(status, 0);
  std::string expect;
  for (const std::string& a : args) expect += a + "\n";
  EXPECT_EQ(nesk_test::file_contents(folder + "/" + prog + ".out"), expect);

  // The wide form, with the full path as the program and no folder.
  std::remove((folder + "/" + prog + ".out").c_str());
  // Widening byte by byte is right only for ASCII text.
  std::wstring wprog(folder.begin(), folder.end());
  wprog += L"/";
  wprog += std::wstring(prog.begin(), prog.end());
  EXPECT_TRUE(run_program(wprog, {L"x y", L"$HOME"}, std::wstring(), true, &status));
  EXPECT_EQ(nesk_test::file_contents(folder + "/" + prog + ".out"), "x y\n$HOME\n");

  // Looks in the folder that was current during the runs, in the program's own folder and in the
  // folder the test was started from.
  for (const char* name : {"pwned", "pwned2", "pwned3"}) {
    EXPECT_FALSE(exists(d + "/" + name)) << name;
    EXPECT_FALSE(exists(folder + "/" + name)) << name;
    EXPECT_FALSE(exists(std::string(old) + "/" + name)) << name;
  }
  ASSERT_EQ(chdir(old), 0);
}

TEST(RunProgram, ExitStatusAndFailedStart) {
  std::string d = nesk_test::make_temp_dir("nesk_child_");
  make_script(d + "/three.sh", "exit 3\n");
  int status = -2;
  EXPECT_TRUE(run_program(d + "/three.sh", {}, "", true, &status));
  EXPECT_EQ(status, 3);
  // A bare name together with a folder must find the program in that folder.
  EXPECT_TRUE(run_program("three.sh", {}, d, true, &status));
  EXPECT_EQ(status, 3);
  EXPECT_TRUE(run_program(std::string("true"), {}, "", true, &status));  // found on PATH
  EXPECT_EQ(status, 0);

  // A failed start gives false and also writes -1, which sets it apart from the initial -2.
  EXPECT_FALSE(run_program(d + "/missing", {}, "", true, &status));
  EXPECT_EQ(status, -1);
  EXPECT_FALSE(run_program("nesk-no-such-program", {}, "", false, &status));
  EXPECT_FALSE(run_program(std::string(), {}, "", true));
  EXPECT_FALSE(kill_by_image_name(L"nesk-test-none"));  // no taskkill here
}

TEST(RunProgram, BackgroundLeavesNoZombie) {
  std::string d = nesk_test::make_temp_dir("nesk_child_");
  make_script(d + "/bg.sh", "touch \"$1\"\n");
  // Starts at 0 so that the -1 expected below proves the call wrote it: a background run has no
  // exit status to give.
  int status = 0;
  EXPECT_TRUE(run_program(d + "/bg.sh", {d + "/ran"}, "", false, &status));
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(wait_for_file(d + "/ran"));
  // Nothing is left for this process to reap: it has no children at all.
  errno = 0;
  // With WNOHANG, waitpid gives 0 for a child still running and a pid for a zombie. Only -1 with
  // ECHILD means there is no child of either kind.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// A waited program reports its process id while it runs, and a cleared
// running flag ends it (SIGTERM, then SIGKILL for one that ignores it).
TEST(RunProgram, ReportsItsPidAndEndsWhenNoLongerWanted) {
  std::string d = nesk_test::make_temp_dir("nesk_child_");
  // exec puts sleep in the shell's place under the same pid, so the signal reaches the sleeping
  // program itself.
  make_script(d + "/wait.sh", "touch \"$1\"\nexec sleep 60\n");
  // The trap is set before the marker file appears, so SIGTERM is already ignored when the test
  // asks for the end.
  make_script(d + "/stubborn.sh", "trap '' TERM\ntouch \"$1\"\nwhile :; do sleep 1; done\n");
  struct row {
    const char* program;
    // A death by signal is reported as 128 plus the signal number: 143 for SIGTERM (15), 137 for
    // SIGKILL (9).
    int status;
  } rows[] = {{"/wait.sh", 128 + SIGTERM}, {"/stubborn.sh", 128 + SIGKILL}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.program);
    const std::string started = d + r.program + ".started";
    std::atomic<int> pid{0};
    std::atomic<bool> running{true};
    std::atomic<int> seen{0};
    // run_program blocks this thread, so another one must clear the flag. It does so even if the
    // marker never appears, or the wait would last as long as the program.
    std::thread stopper([&] {
      // Once the program is up, its pid is known; then it is no longer wanted.
      if (wait_for_file(started)) seen = pid.load();
      running = false;
    });
    int status = -2;
    EXPECT_TRUE(run_program(d + r.program, {started}, "", true, &status, &pid, &running));
    stopper.join();
    EXPECT_EQ(status, r.status);
    EXPECT_GT(seen.load(), 0);
    EXPECT_EQ(pid.load(), 0);  // reaped
    if (seen.load() > 0) {
      // Signal 0 delivers nothing and only asks whether the pid exists; it must fail once the
      // program has been reaped.
      EXPECT_NE(kill(seen.load(), 0), 0);
    }
  }
  // A program that ends by itself while wanted keeps its status.
  std::atomic<bool> running{true};
  make_script(d + "/seven.sh", "exit 7\n");
  int status = -2;
  EXPECT_TRUE(run_program(d + "/seven.sh", {}, "", true, &status, nullptr, &running));
  EXPECT_EQ(status, 7);
}

TEST(Capture, OutputLineEndsAndReports) {
  std::string d = nesk_test::make_temp_dir("nesk_child_");
  // The script prints two CR LF line ends and one lone CR. The capture turns the pairs into LF and
  // keeps the lone CR.
  make_script(d + "/crlf.sh", "printf 'a\\r\\nb\\r\\nc\\rd'\n");
  make_script(d + "/quiet.sh", "exit 0\n");
  make_script(d + "/err.sh", "echo out; echo err >&2\n");
  make_script(d + "/args.sh", "printf '[%s]' \"$@\"\n");

  std::string text;
  EXPECT_TRUE(run_and_capture_string((d + "/crlf.sh").c_str(), nullptr, text, 0, false));
  EXPECT_EQ(text, "a\nb\nc\rd");
  // A run without output counts as a failure, even with exit status 0, and must leave the caller's
  // text alone.
  text = "keep";
  EXPECT_FALSE(run_and_capture_string((d + "/quiet.sh").c_str(), nullptr, text, 0, false));
  EXPECT_EQ(text, "keep");
  EXPECT_FALSE(run_and_capture_string((d + "/missing").c_str(), nullptr, text, 0, false));
  EXPECT_FALSE(run_and_capture_string(nullptr, nullptr, text, 0, false));

  // The argument text is split at runs of blanks and tabs, and $(x) arrives as plain text.
  EXPECT_TRUE(run_and_capture_string((d + "/args.sh").c_str(), " one  two\t$(x) ", text, 0, false));
  EXPECT_EQ(text, "[one][two][$(x)]");

  std::ostringstream both;
  EXPECT_TRUE(run_and_capture_utf8(d + "/err.sh", "", both, 0, false, true));
  EXPECT_NE(both.str().find("err"), std::string::npos);
  std::ostringstream wide;
  std::string errsh = d + "/err.sh";
  EXPECT_TRUE(run_and_capture_wide(std::wstring(errsh.begin(), errsh.end()), L"", wide, 0, false, false));
  EXPECT_EQ(wide.str(), "out\n");

  // Captured bytes go in front of what the array already holds: "[q]" before "Z".
  byte_array bytes = {'Z'};
  EXPECT_TRUE(run_and_capture_bytes((d + "/args.sh").c_str(), "q", bytes, 0, false));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "[q]Z");

  std::string report;
  EXPECT_TRUE(run_command_list({d + "/args.sh", d + "/quiet.sh"}, "p", report));
  // The quiet script exits with 0 but is still listed as errored out, because it printed nothing.
  EXPECT_EQ(report, "calling " + d + "/args.sh .... \n[p]\n" + "calling " + d + "/quiet.sh .... \n" +
                        "-------------- (errored out) --------------- \n\n");
}
