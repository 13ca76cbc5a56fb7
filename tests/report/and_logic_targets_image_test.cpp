// What -filter_AND_logic changes when no signature or pattern word is given
// (nothing to join a name, size or target word with): outside deleted mode,
// with inode or file targets, only the entries they name are walked;
// nothing else.
// On roundtrip.img, the rows with and without it, each as fls lists the
// paths (b.txt, with its stream "ads", and d/c.txt).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/bodyfile_rows.h"
#include "tests/support/test_support.h"

namespace {

TEST(AndLogicTargets, WithoutAContentWordOnlyInodeTargetsNarrowTheWalk) {
  const std::string image = nesk_test::image_path("roundtrip.img");
  const std::string dir = nesk_test::make_temp_dir("and_logic_targets");
  const nesk_test::fls_listing fls(image);
  const std::string b = fls.entry_of("b.txt");
  ASSERT_NE(b, "?");
  const std::vector<std::string> b_rows = {"b.txt", "b.txt:ads"};
  const std::vector<std::string> both = {"b.txt", "b.txt:ads", "d/c.txt"};
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> without, with;  // the paths of the rows
  } cases[] = {
      {{"-filter_inode", b + ":ads", "-filter_name", "c.txt"}, both, b_rows},
      {{"-filter_inode", b, "-filter_name", "c.txt"}, both, b_rows},
      // A file target names its entry as an inode target does.
      {{"-filter_file", "\\b.txt:ads", "-filter_name", "c.txt"}, both, b_rows},
      {{"-filter_inode", b + ":ads", "-filter_dir", "\\d"}, {"b.txt", "b.txt:ads", "d/back", "d/c.txt"}, b_rows},
      // No inode or file target: the same rows either way.
      {{"-filter_name", "c.txt", "-filter_fullname", "x"}, {"d/c.txt", "x"}, {"d/c.txt", "x"}},
      {{"-filter_dir", "\\d", "-filter_fullname", "x"}, {"d/back", "d/c.txt", "x"}, {"d/back", "d/c.txt", "x"}},
  };
  for (const auto& c : cases) {
    for (bool and_logic : {false, true}) {
      std::vector<std::string> args = {"-image", image, "-bodyfile", "-quiet"};
      args.insert(args.end(), c.words.begin(), c.words.end());
      if (and_logic) args.push_back("-filter_AND_logic");
      std::string what;
      for (const std::string& w : args) what += " " + w;
      SCOPED_TRACE(what);
      const walker_test::run_result run = walker_test::walker(args, dir);
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(nesk_test::bodyfile_rows(run.out), fls.bodyfile_rows_of(and_logic ? c.with : c.without));
    }
  }
  // In deleted mode the deleted records are walked with it as without it.
  std::vector<std::string> deleted = {"-image",        image,      "-bodyfile",    "-quiet", "-filter_deleted_files",
                                      "-filter_inode", b + ":ads", "-filter_name", "dup.txt"};
  const walker_test::run_result plain = walker_test::walker(deleted, dir);
  deleted.push_back("-filter_AND_logic");
  const walker_test::run_result joined = walker_test::walker(deleted, dir);
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(joined.status, 0) << joined.err;
  EXPECT_GT(nesk_test::bodyfile_rows(plain.out).size(), 1000u);
  EXPECT_EQ(joined.out, plain.out);
  std::filesystem::remove_all(dir);
}

}  // namespace
