// A walker run opens each input once, at its start, and reads that file to
// its end: a link it was named by, pointed elsewhere while the run waits
// for the reader of its debug log, changes nothing of what it reads, and
// the file the link leads to now takes none of its writes. Standard error
// is judged against every file the words name, those of a script that
// cannot be read among them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::file_contents;
using nesk_test::image_path;
using walker_test::run_result;
using walker_test::sha256_of;

using InputsOpenedOnce = walker_test::walker_folder_test;

// The walker with args, waiting for the reader of the FIFO at fifo: once
// it waits there, then() is called, then the FIFO is read to its end. The
// run's status; err gets its standard error.
int run_across_a_wait(const std::vector<std::string>& args, const std::string& fifo, const std::string& err_path,
                      const std::function<void()>& then, std::string& err) {
  const pid_t pid = walker_test::start_walker(args, ::open("/dev/null", O_RDONLY | O_CLOEXEC),
                                              ::open("/dev/null", O_WRONLY | O_CLOEXEC),
                                              ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (pid <= 0) return -1;
  while (!walker_test::waits_for_its_output(pid)) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      err = file_contents(err_path);
      return WIFEXITED(status) ? 1000 + WEXITSTATUS(status) : -1;  // ended before it waited
    }
    ::usleep(1000);
  }
  then();
  {
    std::ifstream log(fifo);
    std::string line;
    while (std::getline(log, line)) {
    }
  }
  const int status = walker_test::walker_status(pid);
  err = file_contents(err_path);
  return status;
}

// Each source word named by a link that is pointed at another file while
// the run waits: the rows are those of the first file; appending to the
// second is refused as writing into the input, and leaves it as it was.
TEST_F(InputsOpenedOnce, ALinkRepointedDuringAWaitIsNeitherReadNorWritten) {
  const std::string a = image_path("names.img"), b = image_path("c512.img");
  std::string out;
  for (const auto& [img, tag] : {std::pair<std::string, std::string>{a, "a"}, {b, "b"}}) {
    ASSERT_EQ(nesk_test::run_capture({"icat", img, "0"}, out), 0);
    std::ofstream(path("mft-" + tag), std::ios::binary) << out;
    std::ofstream(path("script-" + tag)) << "-image \"" << img << "\" -filepath_only\n";
  }
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
  const struct {
    const char* word;
    std::string first, second;
    std::vector<std::string> more;
  } cases[] = {
      {"-image", a, b, {"-filepath_only"}},
      {"-mftfile", path("mft-a"), path("mft-b"), {"-filepath_only"}},
      {"-script", path("script-a"), path("script-b"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    // The second file is a copy this test may see written.
    std::filesystem::copy_file(c.second, path("second"), std::filesystem::copy_options::overwrite_existing);
    std::vector<std::string> plain = {c.word, c.first, "-quiet"};
    plain.insert(plain.end(), c.more.begin(), c.more.end());
    const run_result want = walker_test::walker(plain, m_dir);
    // (An exported $MFT alone cannot give the attribute lists kept in
    // clusters: that run is incomplete, status 2, and says so.)
    ASSERT_TRUE(want.status == 0 || want.status == 2) << want.err;
    const std::string second_sha = sha256_of(path("second"));
    const auto repoint = [&] {
      std::filesystem::remove(path("cur"));
      std::filesystem::create_symlink(path("second"), path("cur"));
    };
    for (const bool into_second : {false, true}) {
      SCOPED_TRACE(into_second ? "appending to the second file" : "rows to a new file");
      std::filesystem::remove(path("cur"));
      std::filesystem::remove(path("rows.txt"));
      std::filesystem::create_symlink(c.first, path("cur"));
      std::vector<std::string> args = {c.word, path("cur"), "-quiet", "-diags", path("fifo"), "-outfile"};
      args.push_back(into_second ? path("second") : path("rows.txt"));
      if (into_second) args.push_back("-append");
      args.insert(args.end(), c.more.begin(), c.more.end());
      std::string err;
      const int status = run_across_a_wait(args, path("fifo"), path("err.txt"), repoint, err);
      if (into_second) {
        EXPECT_EQ(status, 1) << err;
        EXPECT_EQ(err, "brimlock32: -outfile " + path("second") + " is the input " + c.word + " " + path("cur") +
                           " of this run, refused\n");
      } else {
        EXPECT_EQ(status, want.status) << err;
        EXPECT_EQ(file_contents(path("rows.txt")), want.out);
      }
      EXPECT_EQ(sha256_of(path("second")), second_sha);
    }
  }
}

// Standard error appended to the image a script names, where the script
// cannot be read (a quote never closed, after the line naming the image or
// on it; more than the 16 MiB a script may hold): the image takes none of
// the refusal, and the run ends with status 1.
TEST_F(InputsOpenedOnce, StandardErrorIsJudgedAgainstWhatAnUnreadableScriptNames) {
  std::filesystem::copy_file(image_path("names.img"), path("ev.img"));
  const std::string image_sha = sha256_of(path("ev.img"));
  std::ofstream(path("quote-next.txt")) << "-image " << path("ev.img") << " -bodyfile\n-filter_ext \"txt\n";
  std::ofstream(path("quote-same.txt")) << "-bodyfile -image " << path("ev.img") << " -filter_ext \"txt\n";
  {
    std::ofstream big(path("big.txt"));
    big << "-image " << path("ev.img") << " -bodyfile\n";
    const std::string line(1 << 20, 'a');
    for (int i = 0; i < 17; ++i) big << "-filter_name " << line << "\n";
  }
  for (const char* script : {"quote-next.txt", "quote-same.txt", "big.txt"}) {
    SCOPED_TRACE(script);
    const pid_t pid = walker_test::start_walker({"-script", path(script)}, ::open("/dev/null", O_RDONLY | O_CLOEXEC),
                                                ::open("/dev/null", O_WRONLY | O_CLOEXEC),
                                                ::open(path("ev.img").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    EXPECT_EQ(walker_test::walker_status(pid), 1);
    EXPECT_EQ(sha256_of(path("ev.img")), image_sha);
  }
}

}  // namespace
