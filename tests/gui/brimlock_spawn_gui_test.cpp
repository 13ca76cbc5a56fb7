// "Generate\nScript" and "Spawn\nbrimlock" in the window of this process:
// the run folder, the script file, the walker program beside nesk and its
// arguments, and the refusals.
#include <fxkeys.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "gui/ProgressDialogCallback.h"
#include "script/walker_results.h"
#include "tests/gui/gui_env.h"
#include "tests/support/bodyfile_rows.h"
#include "tests/support/loop_mount.h"
#include "tests/support/test_support.h"
#include "time/jx_clock.h"

using namespace FX;
using nesk_gui_test::choose_file;
using nesk_gui_test::find_child;
using nesk_gui_test::gui_env;
using nesk_gui_test::scripted_ui;

namespace {

// 2024-03-05 14:07:09 UTC; each reading is one millisecond later.
std::atomic<long64> clock_reads{0};
bool stepping_clock(long64& seconds, long64& microseconds) {
  const long64 n = clock_reads++;
  seconds = 1709647629 + n / 1000;
  microseconds = (n % 1000) * 1000;
  return true;
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct BrimlockSpawnTest : ::testing::Test {
  scripted_ui ui;
  CVormFX* win = nullptr;
  std::string dir, old_cwd, old_folder, old_host, walker;
  jx::clock_source old_clock = nullptr;

  void SetUp() override {
    win = gui_env::window;
    ASSERT_NE(win, nullptr);
    jx_fox::set_modal_ui(&ui);
    dir = nesk_test::make_temp_dir("spawn");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd = cwd;
    ASSERT_EQ(chdir(dir.c_str()), 0);
    old_folder = win->m_program_folder;
    old_host = win->m_host_name;
    walker = NESK_WALKER;
    win->m_program_folder = walker.substr(0, walker.rfind('/'));
    clock_reads = 0;
    old_clock = jx::set_clock_source(&stepping_clock);
  }
  void TearDown() override {
    jx::set_clock_source(old_clock);
    jx_fox::set_modal_ui(nullptr);
    brimlock_tab& tab = win->m_brimlock_tab;
    for (target_map* m : {&tab.m_inode_targets, &tab.m_ext_targets, &tab.m_partial_targets, &tab.m_dir_targets,
                          &tab.m_path_targets, &tab.m_fullname_targets, &tab.m_sig_targets})
      m->clear();
    tab.refresh_table();
    tab.m_results_folder = "./NESK_Results/";
    tab.m_start_time = "00/00/0000 00:00:00";
    tab.m_stop_time = "01/01/2100 00:00:00";
    win->m_program_folder = old_folder;
    win->m_host_name = old_host;
    win->m_busy = false;
    win->close_source();
    win->m_source_text.clear();
    win->m_source_name.clear();
    ASSERT_EQ(chdir(old_cwd.c_str()), 0);
    std::filesystem::remove_all(dir);
  }

  void open_image(const std::string& path) {
    ASSERT_TRUE(win->open_data_source({utf8_to_wide(path)}, 0, CVormFX::SOURCE_IMAGE));
  }
  // Sends a command and lets the job it starts run to its end: the window's
  // timers join the job and run its finish.
  void send(FXuint id) {
    win->handle(win, FXSEL(SEL_COMMAND, id), nullptr);
    if (!busy_by_test) {
      ASSERT_TRUE(gui_env::wait_for_job(win)) << "the job did not end";
    }
  }
  bool busy_by_test = false;

  // A walker of our own beside nesk: it records its arguments one a line in
  // "args" of the test folder and then runs the real walker, or runs body.
  std::string stub_folder(const std::string& body = std::string()) {
    const std::string folder = dir + "/bin";
    std::filesystem::create_directories(folder);
    const std::string stub = folder + "/brimlock32";
    std::ofstream(stub) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << dir << "/args'\n"
                        << (body.empty() ? "exec '" + walker + "' \"$@\"\n" : body);
    chmod(stub.c_str(), 0755);
    return folder;
  }

  // The window's word on a run that ended well: the rows written and where
  // (the run folder absolute, the results folder being relative to the
  // working folder), as the window's "Status" box says it.
  std::string done_text(const std::string& program, const std::string& run, const std::string& rows) {
    const std::string folder = absolute(run);
    return "brimlock [" + program + "] finished: " + rows + " written to " + folder +
           "/brimlock_results.txt\nRun folder: " + folder + "\n";
  }
  // run (relative to the test's folder, the working folder) made absolute.
  std::string absolute(const std::string& run) {
    char cwd[4096];
    EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
    return run.compare(0, 2, "./") == 0 ? std::string(cwd) + run.substr(1) : run;
  }

  // The only run folder below results/name.
  std::string only_run_folder(const std::string& results, const std::string& name) {
    const std::vector<std::string> runs = entries(results + "/" + name);
    EXPECT_EQ(runs.size(), 1u) << results + "/" + name;
    return runs.empty() ? std::string() : results + "/" + name + "/" + runs[0];
  }
};

TEST_F(BrimlockSpawnTest, SpawnRunsTheWalkerOnAFreshRunFolder) {
  open_image(nesk_test::image_path("feature.img"));
  ASSERT_TRUE(win->m_brimlock_tab.add_typed_target("hello.txt", 1));
  clock_reads = 0;
  send(CVormFX::ID_SPAWN_WALKER);

  const std::string run = "./NESK_Results/feature.img/2024_03_05_1407_09_000_brimlock";
  EXPECT_EQ(entries("NESK_Results/feature.img"), std::vector<std::string>{"2024_03_05_1407_09_000_brimlock"});
  struct stat st;
  ASSERT_EQ(stat((run + "/script.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  const std::string script = nesk_test::file_contents(run + "/script.txt");
  const std::string program = win->m_program_folder + "/brimlock32";
  EXPECT_TRUE(ends_with(script, "\n// cmd:    \"" + program + "\"\n// params: -script \"" + run + "/script.txt\" \n"))
      << script;
  EXPECT_NE(script.find("-filter_name \"hello.txt\" "), std::string::npos);

  // The walker wrote its rows of hello.txt, and of nothing else.
  const std::vector<std::string> rows = nesk_test::split_lines(nesk_test::file_contents(run + "/brimlock_results.txt"));
  size_t hello = 0;
  for (size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].empty()) continue;
    EXPECT_NE(rows[i].find("hello.txt"), std::string::npos) << rows[i];
    ++hello;
  }
  EXPECT_GT(hello, 0u);
  // The window says it ended well, where its results are and how many rows
  // they hold.
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Status");
  EXPECT_EQ(ui.messages[0].text, done_text(program, run, std::to_string(hello) + (hello == 1 ? " row" : " rows")));
  ui.messages.clear();

  // "Generate\nScript" with a typed name writes the same text (the clock
  // read again gives the stamp of the next millisecond).
  clock_reads = 0;
  ui.answers.push_back(choose_file(dir + "/saved script.txt"));
  send(CVormFX::ID_SAVE_SCRIPT);
  ASSERT_EQ(ui.dialog_titles, std::vector<std::string>{"Save As"});
  EXPECT_EQ(nesk_test::file_contents(dir + "/saved script.txt") + "\n// cmd:    \"" + program +
                "\"\n// params: -script \"" + run + "/script.txt\" \n",
            script);
  // Generate makes no run folder.
  EXPECT_EQ(entries("NESK_Results/feature.img").size(), 1u);
  // A second spawn makes a second run folder.
  send(CVormFX::ID_SPAWN_WALKER);
  EXPECT_EQ(entries("NESK_Results/feature.img").size(), 2u);
  ASSERT_EQ(ui.messages.size(), 1u);
  const std::string done = "brimlock [" + program + "] finished: ";
  EXPECT_EQ(ui.messages[0].text.compare(0, done.size(), done), 0) << ui.messages[0].text;
}

TEST_F(BrimlockSpawnTest, HostileNamesReachTheWalkerUnchanged) {
  const std::string image = dir + "/x$(touch pwned).img";
  ASSERT_EQ(symlink(nesk_test::image_path("feature.img").c_str(), image.c_str()), 0);
  open_image(image);
  ASSERT_TRUE(win->m_brimlock_tab.add_typed_target("hello.txt", 1));
  const std::string results = dir + "/res ults $HOME `touch pwned`; touch pwned";
  win->m_brimlock_tab.m_results_folder = results.c_str();
  win->m_program_folder = stub_folder();
  send(CVormFX::ID_SPAWN_WALKER);
  const std::string run = only_run_folder(results, "x$(touchpwned).img");
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Status");
  EXPECT_NE(ui.messages[0].text.find("\nRun folder: " + run + "\n"), std::string::npos) << ui.messages[0].text;
  EXPECT_EQ(nesk_test::file_contents(dir + "/args"), "-script\n" + run + "/script.txt\n");
  EXPECT_NE(nesk_test::file_contents(run + "/brimlock_results.txt").find("hello.txt"), std::string::npos);
  const std::string script = nesk_test::file_contents(run + "/script.txt");
  EXPECT_NE(script.find("-image \"" + image + "\" -offset 0x0 "), std::string::npos) << script;
  for (const std::string& where : {dir, old_cwd, run, results})
    EXPECT_FALSE(std::filesystem::exists(where + "/pwned")) << where;
}

// An image and a results folder whose names hold a byte that is no UTF-8:
// the walker reads that image (not the one its name cut at the byte names)
// and writes below that folder; the window's box shows the byte as \xNN.
TEST_F(BrimlockSpawnTest, NamesThatAreNotUtf8ReachTheWalkerAsTheirBytes) {
  const std::string image = dir + "/ev\xff.img";
  ASSERT_EQ(symlink(nesk_test::image_path("feature.img").c_str(), image.c_str()), 0);
  ASSERT_EQ(symlink(nesk_test::image_path("c512.img").c_str(), (dir + "/ev").c_str()), 0);
  open_image(image);
  ASSERT_TRUE(win->m_brimlock_tab.add_typed_target("hello.txt", 1));
  const std::string results = dir + "/res\xe9";
  std::filesystem::create_directories(dir + "/res");
  win->m_brimlock_tab.m_results_folder = results.c_str();
  send(CVormFX::ID_SPAWN_WALKER);
  const std::vector<std::string> sources = entries(results);
  ASSERT_EQ(sources.size(), 1u);
  const std::string run = only_run_folder(results, sources[0]);
  EXPECT_NE(nesk_test::file_contents(run + "/brimlock_results.txt").find("hello.txt"), std::string::npos);
  EXPECT_TRUE(entries(dir + "/res").empty());
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Status");
  std::string shown;
  for (const char c : run) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02x", unsigned(static_cast<unsigned char>(c)));
    shown += static_cast<unsigned char>(c) < 0x80 ? std::string(1, c) : std::string(hex);
  }
  EXPECT_NE(shown.find("/res\\xe9/"), std::string::npos) << shown;
  EXPECT_EQ(ui.messages[0].text.find('\xe9'), std::string::npos) << ui.messages[0].text;
  EXPECT_NE(ui.messages[0].text.find("\nRun folder: " + shown + "\n"), std::string::npos) << ui.messages[0].text;
}

// The results folder is handed to the kernel as its bytes: a ".." after a
// link is the link's parent, blanks and a "\\" are bytes of a name. The run
// folder is made where the kernel says, and the box names it absolute by
// the kernel's word. (A walker of our own that writes nothing: the window's
// part alone.)
TEST_F(BrimlockSpawnTest, TheRunFolderIsWhereTheKernelPutsIt) {
  std::filesystem::create_directories(dir + "/deep/inner");
  std::filesystem::create_directories(dir + "/sub");
  ASSERT_EQ(symlink((dir + "/deep/inner").c_str(), (dir + "/sub/link").c_str()), 0);
  char real[PATH_MAX];
  ASSERT_NE(realpath(dir.c_str(), real), nullptr);
  const struct {
    std::string folder;  // as typed, relative to the working folder
    std::string made;    // where the kernel puts it, below the test's folder
  } cases[] = {
      {"sub/link/../res", "deep/res"}, {" res ", " res "}, {"res\\", "res\\"},
      {"a\\..\\b", "a\\..\\b"},        {"n\xe9", "n\xe9"},
  };
  open_image(nesk_test::image_path("feature.img"));
  ASSERT_TRUE(win->m_brimlock_tab.add_typed_target("hello.txt", 1));
  win->m_program_folder = stub_folder("exit 0\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    ui.messages.clear();
    win->m_brimlock_tab.m_results_folder = c.folder.c_str();
    send(CVormFX::ID_SPAWN_WALKER);
    const std::string run = only_run_folder(dir + "/" + c.made, "feature.img");
    ASSERT_FALSE(run.empty());
    EXPECT_TRUE(std::filesystem::exists(run + "/script.txt"));
    std::string shown;
    for (const char ch : std::string(real) + run.substr(dir.size())) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", unsigned(static_cast<unsigned char>(ch)));
      shown += static_cast<unsigned char>(ch) < 0x80 ? std::string(1, ch) : std::string(hex);
    }
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "Status");
    EXPECT_NE(ui.messages[0].text.find("finished: no rows (no results file)\nRun folder: " + shown + "\n"),
              std::string::npos)
        << ui.messages[0].text;
  }
  for (const char* never : {"/sub/res", "/res", "/b", "/a"})
    EXPECT_FALSE(std::filesystem::exists(dir + never)) << never;
}

TEST_F(BrimlockSpawnTest, WalkerMissingFailingOrBusy) {
  open_image(nesk_test::image_path("feature.img"));
  // No walker in the program folder: it is looked for first, and nothing
  // is made.
  ASSERT_FALSE(std::filesystem::exists("NESK_Results"));
  win->m_program_folder = dir + "/nowhere";
  send(CVormFX::ID_SPAWN_WALKER);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Error");
  EXPECT_EQ(ui.messages[0].text, "Can't find brimlock in path [" + dir + "/nowhere/brimlock32]");
  EXPECT_FALSE(std::filesystem::exists("NESK_Results"));

  // A walker that fails: its status is shown.
  ui.messages.clear();
  std::filesystem::remove_all("NESK_Results");
  win->m_program_folder = stub_folder("exit 3\n");
  send(CVormFX::ID_SPAWN_WALKER);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Error");
  EXPECT_EQ(ui.messages[0].text, "brimlock [" + win->m_program_folder + "/brimlock32] ended with exit status 3");

  // A file that is not executable is no walker.
  ui.messages.clear();
  std::filesystem::remove_all("NESK_Results");
  chmod((win->m_program_folder + "/brimlock32").c_str(), 0644);
  send(CVormFX::ID_SPAWN_WALKER);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Can't find brimlock in path [" + win->m_program_folder + "/brimlock32]");
  EXPECT_FALSE(std::filesystem::exists("NESK_Results"));

  // While a job runs nothing is written.
  ui.messages.clear();
  std::filesystem::remove_all("NESK_Results");
  win->m_busy = busy_by_test = true;
  send(CVormFX::ID_SPAWN_WALKER);
  win->m_busy = busy_by_test = false;
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Warning");
  EXPECT_FALSE(std::filesystem::exists("NESK_Results"));
}

// Status 2: the run finished with parts of its source unread; the window
// says so with the walker's summary lines (its progress lines left out).
TEST_F(BrimlockSpawnTest, AnIncompleteRunShowsWhatWasNotRead) {
  open_image(nesk_test::image_path("feature.img"));
  win->m_program_folder = stub_folder(
      "printf '\\033[2K\\ranalyzing entry 53 of 108\\033[2K\\r' >&2\n"
      "printf 'brimlock32: 104 records could not be read (first at entry 4, offset 0x4000)\\n' >&2\n"
      "printf 'brimlock32: 2 streams could not be read whole\\n' >&2\n"
      "exit 2\n");
  send(CVormFX::ID_SPAWN_WALKER);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Status");
  const std::string stub_run = only_run_folder("./NESK_Results", "feature.img");
  EXPECT_EQ(ui.messages[0].text, "brimlock [" + win->m_program_folder +
                                     "/brimlock32] finished, but parts of the source could not be read:\n"
                                     "104 records could not be read (first at entry 4, offset 0x4000)\n"
                                     "2 streams could not be read whole\n"
                                     "no rows (no results file)\nRun folder: " +
                                     absolute(stub_run) + "\n");
  // The run folder keeps them as the walker wrote them.
  EXPECT_EQ(nesk_test::file_contents(stub_run + "/brimlock_stderr.txt"),
            "brimlock32: 104 records could not be read (first at entry 4, offset 0x4000)\n"
            "brimlock32: 2 streams could not be read whole\n");

  // The real walker on a copy cut inside its data: the same kind of report.
  ui.messages.clear();
  std::filesystem::remove_all("NESK_Results");
  const std::string cut = dir + "/cut.img";
  std::filesystem::copy_file(nesk_test::image_path("feature.img"), cut);
  std::filesystem::resize_file(cut, 24u << 20);
  open_image(cut);
  win->m_program_folder = walker.substr(0, walker.rfind('/'));
  win->m_menubar.m_output_format = CVormFX::ID_FORMAT_HASHFILE;
  send(CVormFX::ID_SPAWN_WALKER);
  win->m_menubar.m_output_format = CVormFX::ID_FORMAT_DEFAULT;
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Status");
  EXPECT_NE(ui.messages[0].text.find("finished, but parts of the source could not be read:\n"), std::string::npos);
  const std::string run = only_run_folder("./NESK_Results", "cut.img");
  ulong64 rows = 0;
  ASSERT_TRUE(count_result_rows(run + "/brimlock_hash_results.txt", rows));
  EXPECT_GT(rows, 10u);
  const std::string folder = absolute(run);
  EXPECT_TRUE(ends_with(ui.messages[0].text, std::to_string(rows) + " rows written to " + folder +
                                                 "/brimlock_hash_results.txt\nRun folder: " + folder + "\n"))
      << ui.messages[0].text;
}

// Status 0 with a target that named nothing: the box says where the rows
// are, then the walker's line for that target (not only its log).
TEST_F(BrimlockSpawnTest, AFinishedRunShowsTheTargetsThatNamedNothing) {
  open_image(nesk_test::image_path("feature.img"));
  ASSERT_TRUE(win->m_brimlock_tab.add_typed_target("hello.txt", TARGET_PARTIAL_NAME));
  ASSERT_TRUE(win->m_brimlock_tab.add_typed_target("\\nothere\\missing.txt", TARGET_PATH));
  clock_reads = 0;
  send(CVormFX::ID_SPAWN_WALKER);
  const std::string run = "./NESK_Results/feature.img/2024_03_05_1407_09_000_brimlock";
  ulong64 rows = 0;
  ASSERT_TRUE(count_result_rows(run + "/brimlock_results.txt", rows));
  EXPECT_GT(rows, 0u);
  const std::string line = "-filter_file \"\\nothere\\missing.txt\": no such file or folder\n";
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Status");
  EXPECT_EQ(ui.messages[0].text, done_text(walker, run, std::to_string(rows) + (rows == 1 ? " row" : " rows")) + line);
  EXPECT_EQ(nesk_test::file_contents(run + "/brimlock_stderr.txt"), "brimlock32: " + line);
}

// Status 1: the run failed; the window shows why with the lines of the
// walker's standard error (its progress line left out), and the run folder
// keeps them in a log of their own beside the script.
TEST_F(BrimlockSpawnTest, AFailedRunShowsTheWalkersReason) {
  open_image(nesk_test::image_path("feature.img"));
  win->m_program_folder = stub_folder(
      "printf '\\033[2K\\r    \\ranalyzing entry 1 of 9\\r' >&2\n"
      "printf 'brimlock32: the first reason\\n' >&2\n"
      "printf '\\033[2K\\r    \\ranalyzing entry 5 of 9\\r' >&2\n"
      "printf 'brimlock32: the second reason\\n' >&2\n"
      "exit 1\n");
  send(CVormFX::ID_SPAWN_WALKER);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Error");
  EXPECT_EQ(ui.messages[0].text, "brimlock [" + win->m_program_folder +
                                     "/brimlock32] ended with exit status 1:\n"
                                     "the first reason\n"
                                     "the second reason\n");
  std::string run = only_run_folder("./NESK_Results", "feature.img");
  EXPECT_EQ(entries(run), (std::vector<std::string>{"brimlock_stderr.txt", "script.txt"}));
  struct stat st;
  ASSERT_EQ(stat((run + "/brimlock_stderr.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(nesk_test::file_contents(run + "/brimlock_stderr.txt"),
            "brimlock32: the first reason\nbrimlock32: the second reason\n");

  // The real walker with a target that names nothing.
  ui.messages.clear();
  std::filesystem::remove_all("NESK_Results");
  win->m_program_folder = walker.substr(0, walker.rfind('/'));
  ASSERT_TRUE(win->m_brimlock_tab.add_typed_target("\\nothere\\missing.txt", TARGET_PATH));
  send(CVormFX::ID_SPAWN_WALKER);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Error");
  EXPECT_EQ(ui.messages[0].text, "brimlock [" + walker +
                                     "] ended with exit status 1:\n"
                                     "-filter_file \"\\nothere\\missing.txt\": no such file or folder\n"
                                     "no target resolved: nothing to walk\n");
  run = only_run_folder("./NESK_Results", "feature.img");
  EXPECT_EQ(entries(run), (std::vector<std::string>{"brimlock_stderr.txt", "script.txt"}));
  EXPECT_EQ(nesk_test::file_contents(run + "/brimlock_stderr.txt"),
            "brimlock32: -filter_file \"\\nothere\\missing.txt\": no such file or folder\n"
            "brimlock32: no target resolved: nothing to walk\n");
}

// Escape stops a run whichever part of the window has the focus, the
// progress window included: the walker gets SIGTERM, and the window says
// the run was stopped, the whole rows the walker kept and its own word.
// A window that closes stops the run without a word.
TEST_F(BrimlockSpawnTest, EscapeStopsARunAndTheWindowSaysWhatWasKept) {
  open_image(nesk_test::image_path("feature.img"));
  // A walker that writes two rows after its header, then waits for its stop.
  win->m_program_folder = stub_folder(
      "out=$(sed -n 's/^-outfile \"\\(.*\\)\" *$/\\1/p' \"$2\")\n"
      "printf 'header\\nrow 1\\nrow 2\\n' > \"$out\"\n"
      "trap 'printf \"brimlock32: stopped by SIGTERM; the rows of 2 entries were written to %s\\n\" \"$out\" >&2; "
      "exit 143' TERM\n"
      ": > '" +
      dir +
      "/started'\n"
      "while :; do sleep 0.05; done\n");
  const std::string program = win->m_program_folder + "/brimlock32";
  const auto spawn_and_wait = [&] {
    std::filesystem::remove(dir + "/started");
    std::filesystem::remove_all("NESK_Results");
    busy_by_test = true;
    send(CVormFX::ID_SPAWN_WALKER);
    busy_by_test = false;
    ASSERT_TRUE(win->m_busy);
    for (int i = 0; i < 60000 && !std::filesystem::exists(dir + "/started"); ++i) usleep(1000);
    ASSERT_TRUE(std::filesystem::exists(dir + "/started"));
  };
  FXEvent escape;
  escape.type = SEL_KEYPRESS;
  escape.code = KEY_Escape;
  escape.state = 0;
  escape.text = "\x1b";
  for (FXWindow* focused : {static_cast<FXWindow*>(win->m_progress), static_cast<FXWindow*>(win)}) {
    SCOPED_TRACE(focused == win ? "the main window" : "the progress window");
    ui.messages.clear();
    spawn_and_wait();
    focused->handle(focused, FXSEL(SEL_KEYPRESS, 0), &escape);
    EXPECT_FALSE(win->m_busy);
    const std::string run = only_run_folder("./NESK_Results", "feature.img");
    const std::string folder = absolute(run);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "Status");
    EXPECT_EQ(ui.messages[0].text, "brimlock [" + program + "] was stopped: 2 rows kept in " + folder +
                                       "/brimlock_results.txt\nRun folder: " + folder +
                                       "\nstopped by SIGTERM; the rows of 2 entries were written to " + run +
                                       "/brimlock_results.txt\n");
  }
  // The window closing (or its source) stops the run quietly.
  ui.messages.clear();
  spawn_and_wait();
  win->cancel_job();
  EXPECT_FALSE(win->m_busy);
  EXPECT_TRUE(ui.messages.empty()) << ui.messages[0].text;
}

TEST_F(BrimlockSpawnTest, UnusableResultsFolderAsksForAnother) {
  open_image(nesk_test::image_path("feature.img"));
  win->m_program_folder = stub_folder("exit 0\n");
  // A file where the results folder should be (root may write anywhere).
  std::ofstream(dir + "/blocked") << "x";
  win->m_brimlock_tab.m_results_folder = (dir + "/blocked/results").c_str();
  std::filesystem::create_directory(dir + "/chosen");
  ui.answers.push_back(choose_file(dir + "/chosen"));
  clock_reads = 0;
  send(CVormFX::ID_SPAWN_WALKER);
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].caption, "Error");
  EXPECT_EQ(ui.messages[0].text, "Prob creating results directory,\nNeed to select another or it will fail\n" + dir +
                                     "/blocked cannot be opened: Not a directory\n");
  // The stub wrote no results.
  EXPECT_EQ(ui.messages[1].caption, "Status");
  EXPECT_NE(
      ui.messages[1].text.find("] finished: no rows (no results file)\nRun folder: " + dir + "/chosen/feature.img/"),
      std::string::npos)
      << ui.messages[1].text;
  EXPECT_EQ(ui.dialog_titles, std::vector<std::string>{"Select Results Directory"});
  EXPECT_EQ(std::string(win->m_brimlock_tab.m_results_folder.text()), dir + "/chosen");
  win->m_brimlock_tab.m_folder_field->forceRefresh();
  EXPECT_EQ(std::string(win->m_brimlock_tab.m_folder_field->getText().text()), dir + "/chosen");
  // The retry took a new stamp (the refused attempt had the first one).
  const std::vector<std::string> runs = entries(dir + "/chosen/feature.img");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].compare(0, 19, "2024_03_05_1407_09_"), 0) << runs[0];
  EXPECT_NE(runs[0], "2024_03_05_1407_09_000_brimlock");
  EXPECT_EQ(nesk_test::file_contents(dir + "/args"),
            "-script\n" + dir + "/chosen/feature.img/" + runs[0] + "/script.txt\n");

  // Cancelling the directory dialog stops with nothing written.
  ui.messages.clear();
  ui.dialog_titles.clear();
  win->m_brimlock_tab.m_results_folder = (dir + "/blocked/results").c_str();
  send(CVormFX::ID_SPAWN_WALKER);
  EXPECT_EQ(ui.dialog_titles, std::vector<std::string>{"Select Results Directory"});
  EXPECT_EQ(entries(dir + "/chosen/feature.img").size(), 1u);
}

// A results folder the system cannot make (a name longer than a name may
// be): the box says why in the system's words, and none of the folders the
// spawn made on the way is left.
TEST_F(BrimlockSpawnTest, AFolderTheSystemRefusesSaysWhyAndLeavesNothing) {
  open_image(nesk_test::image_path("feature.img"));
  win->m_program_folder = stub_folder("exit 0\n");
  const std::string long_name(256, 'r');
  const struct {
    const char* what;
    std::string results;  // below the test's folder
    std::string failed;   // the folder named in the box
  } cases[] = {
      {"the results folder's own name", "/" + long_name, "/" + long_name},
      {"a name below folders made here", "/made/here/" + long_name, "/made/here/" + long_name},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> before = nesk_test::tree_of(dir);
    ui.messages.clear();
    ui.dialog_titles.clear();
    win->m_brimlock_tab.m_results_folder = (dir + c.results).c_str();
    send(CVormFX::ID_SPAWN_WALKER);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "Error");
    EXPECT_EQ(ui.messages[0].text, "Prob creating results directory,\nNeed to select another or it will fail\n" + dir +
                                       c.failed + " cannot be opened: " + std::strerror(ENAMETOOLONG) + "\n");
    // Another folder is asked for; cancelled, nothing is written.
    EXPECT_EQ(ui.dialog_titles, std::vector<std::string>{"Select Results Directory"});
    EXPECT_EQ(nesk_test::tree_of(dir), before);
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/args"));
}

TEST_F(BrimlockSpawnTest, GenerateRefusalsAndFailures) {
  auto save_as = [&](const std::string& name) { ui.answers.push_back(choose_file(name)); };
  // A file that cannot be opened: a folder is in the way.
  std::filesystem::create_directories(dir + "/taken/script.txt");
  save_as(dir + "/taken/script.txt");
  send(CVormFX::ID_SAVE_SCRIPT);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Error");
  EXPECT_EQ(ui.messages[0].text, "Prob writing the script to [" + dir +
                                     "/taken/script.txt]: it exists, and an existing file is never replaced");
  std::filesystem::remove_all(dir + "/taken");
  // An existing script is never written over.
  ui.messages.clear();
  std::ofstream(dir + "/kept.txt") << "an earlier script";
  save_as(dir + "/kept.txt");
  send(CVormFX::ID_SAVE_SCRIPT);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text,
            "Prob writing the script to [" + dir + "/kept.txt]: it exists, and an existing file is never replaced");
  EXPECT_EQ(nesk_test::file_contents(dir + "/kept.txt"), "an earlier script");
  std::filesystem::remove(dir + "/kept.txt");
  // A value the script cannot carry: nothing is written.
  ui.messages.clear();
  const std::string host = win->m_host_name;
  win->m_host_name = "lab\" host";
  win->m_source_text = "/cases/x.img";
  win->m_source_type = CVormFX::SOURCE_IMAGE;
  save_as(dir + "/refused.txt");
  send(CVormFX::ID_SAVE_SCRIPT);
  win->m_host_name = host;
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Error");
  EXPECT_EQ(ui.messages[0].text.compare(0, 13, "the host name"), 0) << ui.messages[0].text;
  EXPECT_FALSE(std::filesystem::exists(dir + "/refused.txt"));
  // Cancelled: nothing at all.
  ui.messages.clear();
  send(CVormFX::ID_SAVE_SCRIPT);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(entries(dir), std::vector<std::string>{});
}

// Generate and Spawn with the open image mounted read-write by ntfs-3g:
// the script saved in the mount, or a results folder that is the mount,
// lies in it or is a link to a folder on it, is refused with the write
// guard's reason, nothing is made on the mount and the image is unchanged.
TEST_F(BrimlockSpawnTest, WritesIntoAMountOfTheOpenImageAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "mounts need root";
  const std::string image = dir + "/ev.img";
  std::filesystem::copy_file(nesk_test::image_path("feature.img"), image);
  nesk_test::ntfs_mount mount(image);
  ASSERT_FALSE(mount.folder().empty()) << mount.why();
  const std::string on = mount.folder();
  ASSERT_EQ(symlink((on + "/Users").c_str(), (dir + "/to_mount").c_str()), 0);
  open_image(image);
  win->m_program_folder = stub_folder("exit 0\n");
  const std::string kept = " is on a file system kept in the input source " + image + " of this run, refused";
  const struct {
    const char* what;
    FXuint command;
    std::string target;  // the script's name (Generate) or the results folder (Spawn)
    std::string message;
  } cases[] = {
      {"Generate into the mount", CVormFX::ID_SAVE_SCRIPT, on + "/script.txt",
       "Prob writing the script to [" + on + "/script.txt]: it" + kept},
      {"Spawn into the mount", CVormFX::ID_SPAWN_WALKER, on, on + kept},
      {"Spawn into a folder to be made in the mount", CVormFX::ID_SPAWN_WALKER, on + "/results/", on + kept},
      {"Spawn through a link to a folder on the mount", CVormFX::ID_SPAWN_WALKER, dir + "/to_mount",
       dir + "/to_mount" + kept},
  };
  // The image's digest once what the mount holds for it has reached it.
  auto settled_digest = [&] {
    std::string out, err;
    nesk_test::run_program({"sync"}, out, err);
    EXPECT_EQ(nesk_test::run_capture({"sha256sum", image}, out), 0);
    return out;
  };
  std::string listing;
  ASSERT_EQ(nesk_test::run_capture({"ls", "-AR", on}, listing), 0);
  const std::string digest = settled_digest();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ui.messages.clear();
    if (c.command == CVormFX::ID_SAVE_SCRIPT) {
      ui.answers.push_back(choose_file(c.target));
    } else {
      win->m_brimlock_tab.m_results_folder = c.target.c_str();
    }
    send(c.command);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "Error");
    EXPECT_EQ(ui.messages[0].text, c.message);
    std::string now;
    ASSERT_EQ(nesk_test::run_capture({"ls", "-AR", on}, now), 0);
    EXPECT_EQ(now, listing);
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/args"));
  win->close_source();
  EXPECT_EQ(settled_digest(), digest);
}

// "Generate\nScript" on a source whose names hold list separators, double
// quotes and letters beyond ASCII: the saved script quotes those items, and
// the walker run on it selects exactly the entries fls lists for them.
TEST_F(BrimlockSpawnTest, GenerateQuotesNamesHoldingSeparators) {
  const std::string image = nesk_test::image_path("listnames.img");
  open_image(image);
  brimlock_tab& tab = win->m_brimlock_tab;
  ASSERT_TRUE(tab.add_typed_target("COMMA,NAME", TARGET_PARTIAL_NAME));
  ASSERT_TRUE(tab.add_typed_target("SAY \"HI\"", TARGET_PARTIAL_NAME));
  ASSERT_TRUE(tab.add_typed_target("\u00fcn\u00efc\u00f6d\u00e9", TARGET_PARTIAL_NAME));
  ASSERT_TRUE(tab.add_typed_target("\\lists\\a|b.txt", TARGET_PATH));
  tab.add_tree_target(L"/lists/dir,with|seps", true, 166);
  win->m_menubar.m_output_format = CVormFX::ID_FORMAT_BODYFILE;
  ui.answers.push_back(choose_file(dir + "/generated.txt"));
  send(CVormFX::ID_SAVE_SCRIPT);
  win->m_menubar.m_output_format = CVormFX::ID_FORMAT_DEFAULT;
  ASSERT_TRUE(ui.messages.empty()) << ui.messages[0].text;
  const std::string script = nesk_test::file_contents(dir + "/generated.txt");
  for (const std::string line :
       {"\n-filter_name \"\"COMMA,NAME\"|\"SAY \"\"HI\"\"\"|\u00fcn\u00efc\u00f6d\u00e9\" \n",
        "\n-filter_file \"\"\\lists\\a|b.txt\"\" \n", "\n-filter_dir \"\"/lists/dir,with|seps\"\" \n"})
    EXPECT_NE(script.find(line), std::string::npos) << line << script;

  std::string out, err;
  ASSERT_EQ(nesk_test::run_program({walker, "-script", dir + "/generated.txt"}, out, err), 0) << err;
  EXPECT_EQ(err, "");
  const size_t at = script.find("\n-outfile \"");
  ASSERT_NE(at, std::string::npos);
  const size_t from = at + 11;
  const std::string results = script.substr(from, script.find('"', from) - from);
  const nesk_test::fls_listing fls(image);
  EXPECT_EQ(nesk_test::bodyfile_rows(nesk_test::file_contents(results)),
            fls.bodyfile_rows_of({"lists/comma,name.txt", "lists/comma,name.txt:s,t", "lists/say \"hi\".txt",
                                  "case/\u00dcn\u00efc\u00f6d\u00e9_\u0444\u0430\u0439\u043b.txt", "lists/a|b.txt",
                                  "lists/dir,with|seps/inner.txt"}));
}

// Every character a script cannot carry, through every value the window
// puts in it: "Error" naming the value, and neither a script nor a run
// folder is left.
TEST_F(BrimlockSpawnTest, RefusedValuesLeaveNothing) {
  open_image(nesk_test::image_path("feature.img"));
  win->m_program_folder = stub_folder("exit 0\n");
  const std::string source_text = win->m_source_text;
  const std::string host = win->m_host_name;
  struct carrier {
    const char* what;
    std::function<void(const std::string&)> put;
    std::vector<std::string> refused;
  };
  // What the walker's reader of script words cannot give back: a line
  // break, a double quote before a blank or a tab. The source name loses
  // its blanks on the way to the results folder.
  const std::vector<std::string> value_chars = {"\" ", "\"\t", "\r", "\n"}, item_chars = {"\" ", "\"\t", "\r", "\n"},
                                 name_chars = {"\"\t", "\r", "\n"};
  const carrier carriers[] = {
      {"the source path", [&](const std::string& v) { win->m_source_text = dir + "/a" + v + ".img"; }, value_chars},
      {"the host name", [&](const std::string& v) { win->m_host_name = "h" + v + "h"; }, value_chars},
      {"the results folder",
       [&](const std::string& v) { win->m_brimlock_tab.m_results_folder = (dir + "/r" + v + "r").c_str(); },
       value_chars},
      {"the results folder", [&](const std::string& v) { win->m_source_name = "n" + v + "n"; }, name_chars},
      // Rows put straight into the maps: the tab refuses them when added,
      // and a script never carries them all the same.
      {"the search target",
       [&](const std::string& v) {
         const std::wstring key = utf8_to_wide("t" + v + "t");
         win->m_brimlock_tab.m_partial_targets.emplace(key,
                                                       target_item(key, int32(TARGET_PARTIAL_NAME | TARGET_FROM_TREE)));
       },
       item_chars},
      {"the search target",
       [&](const std::string& v) {
         const std::wstring key = utf8_to_wide("Users/a" + v);
         win->m_brimlock_tab.m_path_targets.emplace(key, target_item(key, int32(TARGET_PATH | TARGET_FROM_TREE)));
       },
       item_chars},
      {"the stop time", [&](const std::string& v) { win->m_brimlock_tab.m_stop_time = ("01/01/2100" + v).c_str(); },
       value_chars},
  };
  for (const carrier& c : carriers) {
    for (const std::string& ch : c.refused) {
      SCOPED_TRACE(std::string(c.what) + " with " + std::to_string(int(ch[0])));
      ui.messages.clear();
      win->m_source_text = source_text;
      win->m_source_name = "feature.img";
      win->m_host_name = host;
      win->m_brimlock_tab.m_results_folder = "./NESK_Results/";
      win->m_brimlock_tab.m_stop_time = "01/01/2100 00:00:00";
      win->m_brimlock_tab.m_partial_targets.clear();
      win->m_brimlock_tab.m_path_targets.clear();
      c.put(ch);
      send(CVormFX::ID_SPAWN_WALKER);
      ASSERT_EQ(ui.messages.size(), 1u);
      EXPECT_EQ(ui.messages[0].caption, "Error");
      EXPECT_EQ(ui.messages[0].text.compare(0, strlen(c.what), c.what), 0) << ui.messages[0].text;
      EXPECT_EQ(entries(dir), (std::vector<std::string>{"bin"}));
    }
  }
  win->m_brimlock_tab.m_partial_targets.clear();
  win->m_brimlock_tab.m_path_targets.clear();
}

}  // namespace
