// loops.img: a deleted folder whose parent reference names its own
// grandchild (ring -> grand -> child -> ring). Every climb from a parent
// reference that meets the loop goes round it once and ends there, marked
// "<path corrupted>": the whole walk, folder targets by path or by entry,
// on the volume and on its exported $MFT, each end at once with the rows
// of that one round. A walk whose climb went round for ever would grow
// without end: each run here is stopped past 512 MiB of memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using nesk_test::file_contents;
using nesk_test::split_lines;
using nesk_test::starts_with;

struct walk_result {
  int status = -1;
  std::vector<std::string> rows;
  std::string err;
};

// The walker with the words given and -bodyfile -quiet; a run past 512 MiB
// of memory is ended (the sanitizer's limit in a sanitized build, the
// address-space limit otherwise), and one past a minute stopped.
walk_result walk(std::vector<std::string> words, const std::string& dir) {
#if defined(__SANITIZE_ADDRESS__)
  std::vector<std::string> argv = {"env", "ASAN_OPTIONS=hard_rss_limit_mb=512"};
#else
  std::vector<std::string> argv = {"prlimit", "--as=536870912"};
#endif
  argv.insert(argv.end(), {"timeout", "-s", "KILL", "60", NESK_WALKER});
  argv.insert(argv.end(), words.begin(), words.end());
  argv.insert(argv.end(), {"-bodyfile", "-quiet"});
  walk_result r;
  r.status = nesk_test::run_to_files(argv, dir + "/walk.out", dir + "/walk.err");
  r.rows = split_lines(file_contents(dir + "/walk.out"));
  r.err = file_contents(dir + "/walk.err");
  return r;
}

class ParentLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = nesk_test::make_temp_dir("parent_loop");
    m_image = nesk_test::image_path("loops.img");
    // The live file, the deleted files TSK cannot place, and the folders
    // above those by their parent references.
    std::string out;
    ASSERT_EQ(nesk_test::run_oracle_cached({"fls", "-r", "-p", m_image}, out), 0);
    nesk_test::fls_name name;
    for (const std::string& line : split_lines(out))
      if (nesk_test::parse_fls_line(line, name) &&
          (starts_with(name.path, "$OrphanFiles/") || name.path == "live/x.txt"))
        m_entry[name.path.substr(name.path.find('/') + 1)] = name.entry;
    for (const char* n : {"x.txt", "a.txt", "b.txt", "c.txt"}) ASSERT_EQ(m_entry.count(n), 1u) << n << out;
    m_entry["ring"] = parent_of(m_entry["a.txt"]);
    m_entry["child"] = parent_of(m_entry["b.txt"]);
    m_entry["grand"] = parent_of(m_entry["c.txt"]);
    ASSERT_EQ(parent_of(m_entry["ring"]), m_entry["grand"]);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string parent_of(const std::string& entry) {
    std::string out;
    EXPECT_EQ(nesk_test::run_oracle_cached({"istat", m_image, entry}, out), 0);
    const size_t at = out.find("Parent MFT Entry: ");
    return at == std::string::npos ? std::string() : std::to_string(std::stoull(out.substr(at + 18)));
  }

  // The bodyfile row of a deleted name of the loop, its path climbed once
  // round from its parent.
  std::string row(const std::string& name, const std::string& path, bool folder) const {
    return "0|[root]\\<path corrupted>\\" + path + "\\" + name + " ( deleted; " + (folder ? "dir; " : "") +
           "SI & FN times match)|" + m_entry.at(name) + "||0|0|" + (folder ? "0" : "2") +
           "|1622534400|1622534400|1622534400|1622534400";
  }

  std::string live_row() const {
    return "0|[root]\\live\\x.txt (file; SI & FN times match)|" + m_entry.at("x.txt") +
           "||0|0|2|1622534400|1622534400|1622534400|1622534400";
  }

  std::string m_dir, m_image;
  std::map<std::string, std::string> m_entry;
};

const char* const k_header = "md5|name|inode|mode as string|uid|gid|size|access time|modify time|mft time|create time";

TEST_F(ParentLoop, EveryClimbGoesRoundTheLoopOnce) {
  const std::string mft = m_dir + "/loops.mft";
  ASSERT_EQ(nesk_test::run_to_files({"icat", m_image, "0"}, mft, "/dev/null"), 0);
  for (const std::vector<std::string>& source :
       {std::vector<std::string>{"-image", m_image}, std::vector<std::string>{"-mftfile", mft}}) {
    SCOPED_TRACE(source[0]);
    const auto with = [&](std::vector<std::string> words) {
      words.insert(words.begin(), source.begin(), source.end());
      return walk(words, m_dir);
    };
    const walk_result whole = with({});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.err, "");
    std::vector<std::string> loop;
    for (const std::string& r : whole.rows)
      if (r.find("<path corrupted>") != std::string::npos) loop.push_back(r);
    EXPECT_EQ(loop, (std::vector<std::string>{
                        row("ring", "ring\\child\\grand", true),
                        row("child", "child\\grand\\ring", true),
                        row("grand", "grand\\ring\\child", true),
                        row("a.txt", "child\\grand\\ring", false),
                        row("b.txt", "grand\\ring\\child", false),
                        row("c.txt", "ring\\child\\grand", false),
                    }));
    EXPECT_EQ(std::count(whole.rows.begin(), whole.rows.end(), live_row()), 1);

    // The folder the loop names as ring's parent holds ring and c.txt.
    const walk_result grand = with({"-filter_dir_inode", m_entry["grand"]});
    EXPECT_EQ(grand.status, 0) << grand.err;
    EXPECT_EQ(grand.rows, (std::vector<std::string>{k_header, row("ring", "ring\\child\\grand", true),
                                                    row("c.txt", "ring\\child\\grand", false)}));
    // A live folder's target: the loop's climbs lie under no folder.
    const walk_result live = with({"-filter_dir", "\\live\\*?"});
    EXPECT_EQ(live.status, 0) << live.err;
    EXPECT_EQ(live.rows, (std::vector<std::string>{k_header, live_row()}));
    // No path from the root leads to ring: it is no folder of the tree.
    const walk_result ring = with({"-filter_dir", "\\ring\\*?"});
    EXPECT_EQ(ring.status, 1);
    EXPECT_EQ(ring.err,
              "brimlock32: -filter_dir \"\\ring\\*?\": no such folder\n"
              "brimlock32: no target resolved: nothing to walk\n");
    EXPECT_TRUE(ring.rows.empty());
  }
}

}  // namespace
