// The check of an opened output on its descriptor alone: the path checks
// that come first are left out, as when a name is switched between them and
// the open, so the descriptor's identity decides.
#include "report/walker_outputs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

struct WalkerOutputOpen : ::testing::Test {
  std::string dir = nesk_test::make_temp_dir("walker_output_open");
  ~WalkerOutputOpen() override { std::filesystem::remove_all(dir); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
    return path(name);
  }
};

// An output whose path is, at the open, a regular file that is an input
// (the input's own name, or another name of its file) is closed unwritten:
// not even the line end its last line lacks is added.
TEST_F(WalkerOutputOpen, AnOpenedInputIsClosedUnwritten) {
  const std::string evidence = write("evidence.img", "evidence without a line end");
  const std::string other = path("other.name");
  ASSERT_EQ(::link(evidence.c_str(), other.c_str()), 0);
  write_guard inputs;
  inputs.add_input("-script", write("walk.script", "-csv\n"));
  inputs.add_input("-image", evidence);
  for (const std::string& name : {evidence, other})
    for (const bool append : {true, false}) {
      SCOPED_TRACE(name + (append ? " -append" : ""));
      output_file file;
      std::string why;
      EXPECT_FALSE(open_run_output(file, {"-outfile", name}, append, inputs, why));
      EXPECT_FALSE(file.is_open());
      // Made new or appended to, the guard's reason is said.
      EXPECT_EQ(why, "-outfile " + name + " is the input -image " + evidence + " of this run, refused");
    }
  EXPECT_EQ(nesk_test::file_contents(evidence), "evidence without a line end");
  EXPECT_TRUE(std::filesystem::exists(other));
}

// Any other file opens: appended to on a line of its own, or made.
TEST_F(WalkerOutputOpen, OtherFilesOpen) {
  write_guard inputs;
  inputs.add_input("-image", write("evidence.img", "evidence"));
  const std::string rows = write("rows.csv", "a row cut short");
  {
    output_file file;
    std::string why;
    ASSERT_TRUE(open_run_output(file, {"-outfile", rows}, true, inputs, why)) << why;
    EXPECT_EQ(file.size_at_open(), 16u);
    std::ostream(&file) << "next\n";
  }
  EXPECT_EQ(nesk_test::file_contents(rows), "a row cut short\nnext\n");
  output_file made;
  std::string why;
  ASSERT_TRUE(open_run_output(made, {"-diags", path("new.log")}, false, inputs, why)) << why;
  EXPECT_TRUE(made.made_here());
  EXPECT_EQ(nesk_test::file_contents(path("evidence.img")), "evidence");
}

}  // namespace
