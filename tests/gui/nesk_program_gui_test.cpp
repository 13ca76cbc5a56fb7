// The nesk program itself on a virtual display, driven like a user would.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "tests/support/test_support.h"

namespace {

using nesk_test::nesk_path;

bool non_empty_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

TEST(NeskProgram, StartsShowsAboutAndQuitsWithCtrlQ) {
  const std::string nesk = nesk_path();
  ASSERT_EQ(access(nesk.c_str(), X_OK), 0) << nesk;
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  const std::string out_dir = cwd;
  unlink((out_dir + "/nesk_main.png").c_str());
  unlink((out_dir + "/nesk_about.png").c_str());

  std::string out;
  int rc = nesk_test::run_drive(std::string(NESK_SOURCE_DIR) + "/tests/gui/drive_nesk.sh", {nesk, out_dir}, out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("exit: 0"), std::string::npos) << out;
  // The pictures stay in the build folder for a look.
  EXPECT_TRUE(non_empty_file(out_dir + "/nesk_main.png"));
  EXPECT_TRUE(non_empty_file(out_dir + "/nesk_about.png"));
}

// The toolkit notes the file dialog's size and style in its registry when
// the dialog goes; the program writes none of it back: its home is as it
// was, no settings file made.
TEST(NeskProgram, LeavesItsHomeAsItWasAfterAFileDialog) {
  std::string out;
  const int rc =
      nesk_test::run_drive(std::string(NESK_SOURCE_DIR) + "/tests/gui/drive_nesk_home.sh", {nesk_path()}, out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("exit: 0"), std::string::npos) << out;
  EXPECT_NE(out.find("home: unchanged"), std::string::npos) << out;
}

TEST(NeskProgram, OpensAnImageWalksToAFileAndDumpsItsRecord) {
  const std::string nesk = nesk_path();
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  const std::string out_dir = cwd;
  const std::string dir = nesk_test::make_temp_dir("typed");
  const std::string image = nesk_test::image_path("feature.img");
  unlink((out_dir + "/nesk_hello.png").c_str());

  std::string out;
  int rc = nesk_test::run_drive(std::string(NESK_SOURCE_DIR) + "/tests/gui/drive_nesk_open.sh",
                                {nesk, image, dir + "/hello", out_dir}, out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("exit: 0"), std::string::npos) << out;
  EXPECT_TRUE(non_empty_file(out_dir + "/nesk_hello.png"));
  // hello.txt is record 68, at 0x15000 of the volume (istat: $MFT starts at
  // cluster 4 of 4096 bytes, 1024 bytes a record).
  const std::string base = dir + "/hello_inode_68_offset_0x15000";
  std::string dd;
  ASSERT_EQ(nesk_test::run_capture(
                {"dd", "if=" + image, "bs=1024", "skip=84", "count=1", "status=none", "of=" + dir + "/record.dd"}, dd),
            0);
  EXPECT_EQ(nesk_test::file_contents(base + ".bin"), nesk_test::file_contents(dir + "/record.dd"));
  const std::string txt = nesk_test::file_contents(base + ".txt");
  const std::string head = "[root]/Users/alice/Documents/hello.txt\n\nFile Record: ";
  EXPECT_EQ(txt.compare(0, head.size(), head), 0) << txt.substr(0, 80);
}

TEST(NeskProgram, ReadsTheHundredThousandFolderBehindACentredRedBar) {
  const std::string nesk = nesk_path();
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  const std::string out_dir = cwd;
  for (const char* shot : {"/nesk_progress.png", "/nesk_children.png"}) unlink((out_dir + shot).c_str());

  std::string out;
  int rc = nesk_test::run_drive(std::string(NESK_SOURCE_DIR) + "/tests/gui/drive_nesk_progress.sh",
                                {nesk, nesk_test::image_path("folders.img"), out_dir}, out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("exit: 0"), std::string::npos) << out;
  // 210 x 10 at the centre of 1280 x 1024, red where it is not filled.
  EXPECT_NE(out.find("progress window: 535,507 210x10"), std::string::npos) << out;
  const std::string key = "red pixels at the centre: ";
  const size_t at = out.find(key);
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_GT(std::stoi(out.substr(at + key.size())), 1000) << out;
  EXPECT_TRUE(non_empty_file(out_dir + "/nesk_progress.png"));
  EXPECT_TRUE(non_empty_file(out_dir + "/nesk_children.png"));
}

TEST(NeskProgram, ShowsTheVolDataAndPlixTabsOfAFolderAndExportsTheReport) {
  const std::string nesk = nesk_path();
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  const std::string out_dir = cwd;
  const std::string dir = nesk_test::make_temp_dir("plix");
  unlink((out_dir + "/nesk_voldata.png").c_str());
  unlink((out_dir + "/nesk_plix.png").c_str());

  std::string out;
  int rc = nesk_test::run_drive(std::string(NESK_SOURCE_DIR) + "/tests/gui/drive_nesk_plix.sh",
                                {nesk, nesk_test::image_path("feature.img"), dir + "/bigdir.txt", out_dir}, out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("exit: 0"), std::string::npos) << out;
  EXPECT_TRUE(non_empty_file(out_dir + "/nesk_voldata.png"));
  EXPECT_TRUE(non_empty_file(out_dir + "/nesk_plix.png"));
  const std::string head = "INDX entries for directory: [root]/bigdir, inode: ";
  const std::string report = nesk_test::file_contents(dir + "/bigdir.txt");
  EXPECT_EQ(report.compare(0, head.size(), head), 0) << report.substr(0, 80);
}

// Whether the window's jobs run on the worker thread, so that the window
// answers (Help > About) while the walker runs. While jobs run on the
// calling thread the window waits for the walker, and the drive skips that
// step.
const bool WINDOW_ANSWERS_DURING_JOBS = true;

// A walker run from the window: nesk beside a stub walker that records its
// arguments and waits to be released, so the run can be watched while the
// walker works.
TEST(NeskProgram, SpawnsTheWalkerBesideItAndStaysResponsive) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  const std::string out_dir = cwd;
  const std::string dir = nesk_test::make_temp_dir("spawnrun");
  const std::string bin = dir + "/bin", work = dir + "/work";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(work);
  // The program's own file is in bin (a hard link, or a copy across file
  // systems), so the program folder is bin.
  std::error_code linked;
  std::filesystem::create_hard_link(nesk_path(), bin + "/nesk", linked);
  if (linked) {
    ASSERT_TRUE(std::filesystem::copy_file(nesk_path(), bin + "/nesk"));
  }
  const std::string stub = bin + "/brimlock32";
  std::ofstream(stub) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << work << "/args'\n"
                      << "trap \": > '" << work << "/stopped'; exit 143\" TERM\n"
                      << "while [ ! -e '" << work << "/release' ]; do sleep 0.1; done\n"
                      << ": > '" << work << "/ended'\n";
  ASSERT_EQ(chmod(stub.c_str(), 0755), 0);
  for (const char* shot : {"/nesk_spawn.png", "/nesk_spawn_done.png", "/nesk_spawn_stopped.png"})
    unlink((out_dir + shot).c_str());

  std::string out;
  const int rc = nesk_test::run_drive(std::string(NESK_SOURCE_DIR) + "/tests/gui/drive_nesk_spawn.sh",
                                      {bin + "/nesk", nesk_test::image_path("feature.img"), work, out_dir,
                                       WINDOW_ANSWERS_DURING_JOBS ? "about" : "no-about"},
                                      out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("exit: 0"), std::string::npos) << out;
  EXPECT_TRUE(non_empty_file(out_dir + "/nesk_spawn.png"));
  EXPECT_TRUE(non_empty_file(out_dir + "/nesk_spawn_done.png"));

  // A run folder for each run, with the script the walker was started on;
  // the second run was stopped (Escape on the progress window).
  std::vector<std::string> runs;
  for (const auto& e : std::filesystem::directory_iterator(work + "/NESK_Results/feature.img"))
    runs.push_back(e.path().filename().string());
  std::sort(runs.begin(), runs.end());
  ASSERT_EQ(runs.size(), WINDOW_ANSWERS_DURING_JOBS ? 2u : 1u);
  for (const std::string& run : runs)
    EXPECT_TRUE(std::regex_match(run, std::regex("[0-9]{4}_[0-9]{2}_[0-9]{2}_[0-9]{4}_[0-9]{2}_[0-9]{3}_brimlock")))
        << run;
  const std::string script_path = "./NESK_Results/feature.img/" + runs[0] + "/script.txt";
  if (WINDOW_ANSWERS_DURING_JOBS) {
    EXPECT_TRUE(non_empty_file(out_dir + "/nesk_spawn_stopped.png"));
    EXPECT_TRUE(std::filesystem::exists(work + "/stopped"));
    EXPECT_EQ(nesk_test::file_contents(work + "/args.first"), "-script\n" + script_path + "\n");
    EXPECT_EQ(nesk_test::file_contents(work + "/args"),
              "-script\n./NESK_Results/feature.img/" + runs[1] + "/script.txt\n");
  } else {
    EXPECT_EQ(nesk_test::file_contents(work + "/args"), "-script\n" + script_path + "\n");
  }
  struct stat st;
  ASSERT_EQ(stat((work + "/" + script_path).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  const std::string script = nesk_test::file_contents(work + "/" + script_path);
  const std::string trailer = "\n// cmd:    \"" + stub + "\"\n// params: -script \"" + script_path + "\" \n";
  ASSERT_GT(script.size(), trailer.size());
  EXPECT_EQ(script.substr(script.size() - trailer.size()), trailer);
  EXPECT_NE(script.find("-filter_ext \"txt\" "), std::string::npos) << script;
  // "Generate\nScript" wrote the same script, up to the time stamp.
  const std::regex stamp("[0-9]{4}_[0-9]{2}_[0-9]{2}_[0-9]{4}_[0-9]{2}_[0-9]{3}_brimlock");
  EXPECT_EQ(std::regex_replace(nesk_test::file_contents(work + "/generated.txt"), stamp, "STAMP"),
            std::regex_replace(script.substr(0, script.size() - trailer.size()), stamp, "STAMP"));
  std::filesystem::remove_all(dir);
}

}  // namespace
