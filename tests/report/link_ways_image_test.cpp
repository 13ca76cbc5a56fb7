// Links on the way, followed as Windows follows them, on linkways.img and on
// its exported $MFT, through the walker's words, a script and the test
// driver: the substitute name (never the print name), a relative target from
// the link's folder or, when it starts with "\", from the root, "." and ".."
// read by one rule in typed paths and in targets, up to 63 links on a path.
// What cannot be followed is said for file and folder items alike (a loop,
// through case twins too; more than 63 links; a climb above the root), and
// the item names nothing; a loop through case twins stays within a small
// address space.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::split_fields;
using nesk_test::split_lines;
using nesk_test::starts_with;
using walker_test::run_result;

typedef std::set<std::string> entries;  // decimal entry numbers

const std::string k_loop = "the links on the way loop";
const std::string k_too_many = "more than 63 links on the way";
const std::string k_link_above = "a link on the way leads above the root";
const std::string k_path_above = "the path leads above the root";

// What fls -r -p lists of the image: the entry at each path ("\" between
// steps, a leading "\").
struct fls_listing {
  std::map<std::string, std::string> at;

  explicit fls_listing(const std::string& image) {
    std::string out;
    EXPECT_EQ(nesk_test::run_oracle_cached({"fls", "-r", "-p", image}, out), 0);
    for (const std::string& line : split_lines(out)) {
      nesk_test::fls_name n;
      if (!nesk_test::parse_fls_line(line, n) || n.deleted || n.path.find(':') != std::string::npos) continue;
      std::string path = "\\" + n.path;
      for (char& c : path)
        if (c == '/') c = '\\';
      at[path] = n.entry;
    }
  }
  // The entries directly in folder.
  entries children(const std::string& folder) const {
    entries out;
    const std::string prefix = folder + "\\";
    for (const auto& kv : at)
      if (starts_with(kv.first, prefix) && kv.first.find('\\', prefix.size()) == std::string::npos)
        out.insert(kv.second);
    return out;
  }
};

// The entries of the walker's CSV rows.
entries row_entries(const std::string& csv) {
  entries out;
  for (const std::string& line : split_lines(csv))
    if (starts_with(line, "0x")) out.insert(std::to_string(std::stoull(split_fields(line, ',')[0], nullptr, 16)));
  return out;
}

class LinkWays : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = nesk_test::make_temp_dir("linkways");
    m_image = nesk_test::image_path("linkways.img");
    m_mft = nesk_test::image_path("linkways.mft");
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string fresh_dir() {
    const std::string dir = m_dir + "/" + std::to_string(m_runs++);
    std::filesystem::create_directories(dir);
    return dir;
  }
  // The walker's words for a source ("-image" or "-mftfile") and targets.
  std::vector<std::string> words(const std::string& source, const std::vector<std::string>& targets) const {
    std::vector<std::string> all{source, source == "-image" ? m_image : m_mft, "-csv"};
    all.insert(all.end(), targets.begin(), targets.end());
    return all;
  }
  // The same words as the one line of a script, each in the script's
  // double quotes, run from the script.
  static run_result from_script(const std::vector<std::string>& all, const std::string& dir) {
    std::ofstream script(dir + "/script.txt");
    script << "// links on the way\n";
    for (const std::string& w : all) script << '"' << w << "\" ";
    script << "\n";
    script.close();
    return walker_test::walker({"-script", dir + "/script.txt"}, dir);
  }

  std::string m_dir, m_image, m_mft;
  size_t m_runs = 0;
};

// Each layout through the walker, on the volume and its $MFT, by words and
// by a script: the entries fls lists where Windows' reading of the links
// leads, or the line that says why nothing is followed (status 1, as for
// any item that names nothing). The test driver's lookup (a folder's last
// step followed too) gives the lowest entry or the same reason.
TEST_F(LinkWays, LinksAreFollowedAsWindowsFollowsThem) {
  const fls_listing fls(m_image);
  const std::string d_f = fls.at.at("\\d\\f.txt"), e_f = fls.at.at("\\e\\f.txt");
  const entries in_d = fls.children("\\d"), in_e = fls.children("\\e");
  ASSERT_EQ(in_d, entries{d_f});
  ASSERT_EQ(fls.children("\\tw").size(), 2000u);
  const struct {
    std::string option, path;
    entries want;       // the rows, when the item is followed
    std::string said;   // else why not
    std::string probe;  // the test driver's entry, its reason, or "" for none
  } cases[] = {
      // A link to itself, a two-link loop, a loop through case twins.
      {"-filter_file", "\\self\\x", {}, k_loop, k_loop},
      {"-filter_dir", "\\self", {}, k_loop, k_loop},
      {"-filter_file", "\\loop1\\f.txt", {}, k_loop, k_loop},
      {"-filter_dir", "\\loop1", {}, k_loop, k_loop},
      {"-filter_dir_recurse", "\\loop2", {}, k_loop, ""},
      {"-filter_dir", "\\loop1\\*1", {}, k_loop, ""},
      {"-filter_file", "\\ab\\x", {}, k_loop, k_loop},
      {"-filter_dir", "\\AB", {}, k_loop, k_loop},
      {"-filter_file", "\\tw\\abcdefghijkl\\x", {}, k_loop, k_loop},
      // A file target's last step names the link itself.
      {"-filter_file", "\\self", {fls.at.at("\\self")}, "", k_loop},
      // 63 links, then 64.
      {"-filter_file", "\\k01\\f.txt", {d_f}, "", d_f},
      {"-filter_dir", "\\k01", in_d, "", fls.at.at("\\d")},
      {"-filter_file", "\\k00\\f.txt", {}, k_too_many, k_too_many},
      {"-filter_dir_recurse", "\\k00", {}, k_too_many, k_too_many},
      // Twins on twins, each a link elsewhere: all the ways together follow
      // no more than 63 links for each link they meet.
      {"-filter_file", "\\vV01\\f.txt", {}, k_too_many, k_too_many},
      // The substitute name, not the print name.
      {"-filter_file", "\\j_differ\\f.txt", {d_f}, "", d_f},
      {"-filter_dir", "\\j_differ", in_d, "", fls.at.at("\\d")},
      // Relative symbolic links: from the root when the target starts at
      // one, else from the link's folder; no climb above the root.
      {"-filter_file", "\\x\\y\\rooted\\f.txt", {d_f}, "", d_f},
      {"-filter_file", "\\x\\y\\up2\\f.txt", {d_f}, "", d_f},
      {"-filter_dir", "\\x\\y\\up2", in_d, "", fls.at.at("\\d")},
      {"-filter_file", "\\x\\y\\up3\\f.txt", {}, k_link_above, k_link_above},
      {"-filter_dir", "\\x\\y\\up3", {}, k_link_above, k_link_above},
      // "." and ".." typed, read as in a target: in the text.
      {"-filter_file", "\\e\\..\\d\\f.txt", {d_f}, "", d_f},
      {"-filter_file", "\\.\\d\\.\\f.txt", {d_f}, "", d_f},
      {"-filter_file", "\\j\\..\\e\\f.txt", {e_f}, "", e_f},
      {"-filter_dir", "\\d\\..\\e", in_e, "", fls.at.at("\\e")},
      {"-filter_file", "\\..\\d\\f.txt", {}, k_path_above, k_path_above},
      {"-filter_dir", "\\e\\..\\..", {}, k_path_above, k_path_above},
  };
  struct way {
    std::string source;
    bool script;
  };
  const way ways[] = {{"-image", false}, {"-mftfile", false}, {"-image", true}, {"-mftfile", true}};
  std::vector<std::future<run_result>> pending;
  for (const way& w : ways)
    for (const auto& c : cases) {
      const std::vector<std::string> all = words(w.source, {c.option, c.path});
      const std::string dir = fresh_dir();
      const bool script = w.script;
      pending.push_back(std::async(std::launch::async, [all, dir, script] {
        return script ? from_script(all, dir) : walker_test::walker(all, dir);
      }));
    }
  size_t at = 0;
  for (const way& w : ways)
    for (const auto& c : cases) {
      SCOPED_TRACE(w.source + (w.script ? " in a script " : " ") + c.option + " " + c.path);
      const run_result r = pending[at++].get();
      EXPECT_EQ(row_entries(r.out), c.want);
      if (c.said.empty()) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "brimlock32: " + c.option + " \"" + c.path + "\": " + c.said +
                             "\nbrimlock32: no target resolved: nothing to walk\n");
      }
    }
  for (const auto& c : cases) {
    if (c.probe.empty()) continue;
    SCOPED_TRACE("nesk_probe resolve " + c.path);
    std::string out, err;
    const int status = nesk_test::run_program({nesk_test::probe_path(), "resolve", m_image, c.path}, out, err);
    if (c.probe[0] >= '0' && c.probe[0] <= '9') {
      EXPECT_EQ(status, 0) << err;
      EXPECT_TRUE(starts_with(out, "entry: " + c.probe + "\n")) << out;
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(err, "err: " + c.path + ": " + c.probe + "\n");
    }
  }
}

// An item through a loop beside one that names entries: the loop is said,
// the other's rows are written, and the run ends as any run with a target
// that names nothing does.
TEST_F(LinkWays, ALoopBesideAnotherTargetIsSaid) {
  const fls_listing fls(m_image);
  for (const std::string source : {"-image", "-mftfile"}) {
    SCOPED_TRACE(source);
    const run_result folders = walker_test::walker(words(source, {"-filter_dir", "\\loop1|\\d"}), fresh_dir());
    EXPECT_EQ(folders.status, 0);
    EXPECT_EQ(folders.err, "brimlock32: -filter_dir \"\\loop1\": " + k_loop + "\n");
    EXPECT_EQ(row_entries(folders.out), fls.children("\\d"));
    const run_result files =
        walker_test::walker(words(source, {"-filter_file", "\\ab\\x,\\e\\f.txt,\\k00\\f.txt"}), fresh_dir());
    EXPECT_EQ(files.status, 0);
    EXPECT_EQ(files.err, "brimlock32: -filter_file \"\\ab\\x\": " + k_loop +
                             "\nbrimlock32: -filter_file \"\\k00\\f.txt\": " + k_too_many + "\n");
    EXPECT_EQ(row_entries(files.out), entries{fls.at.at("\\e\\f.txt")});
  }
}

// A loop through case twins, and twins on twins that would take a million
// ways, are said within a small address space: 256 MiB of mappings (the
// sanitizers' shadow aside, which they reserve whole at the start, so that
// the limit is theirs under them).
TEST_F(LinkWays, TwinsOfLinksStayWithinASmallAddressSpace) {
  const rlim_t limit = 256u << 20;
  const struct {
    std::string path, said;
  } cases[] = {
      {"\\ab\\x", k_loop},
      {"\\AB\\x", k_loop},
      {"\\tw\\abcdefghijkl\\x", k_loop},
      {"\\vV01\\f.txt", k_too_many},
  };
  for (const auto& c : cases) {
    const std::string& path = c.path;
    SCOPED_TRACE(path);
    const std::string dir = fresh_dir();
    std::vector<std::string> argv{NESK_WALKER};
    const std::vector<std::string> all = words("-image", {"-filter_file", path});
    argv.insert(argv.end(), all.begin(), all.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(&a[0]);
    raw.push_back(nullptr);
    const int out = open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(out, 0);
    ASSERT_GE(err, 0);
#if defined(__SANITIZE_ADDRESS__)
    const char* given = getenv("ASAN_OPTIONS");
    const std::string options =
        (given && *given ? std::string(given) + ":" : std::string()) + "mmap_limit_mb=" + std::to_string(limit >> 20);
#endif
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(out, 1);
      dup2(err, 2);
#if defined(__SANITIZE_ADDRESS__)
      setenv("ASAN_OPTIONS", options.c_str(), 1);
#else
      const struct rlimit space = {limit, limit};
      setrlimit(RLIMIT_AS, &space);
#endif
      execv(raw[0], raw.data());
      _exit(127);
    }
    close(out);
    close(err);
    EXPECT_EQ(walker_test::walker_status(pid), 1);
    EXPECT_EQ(nesk_test::file_contents(dir + "/err"), "brimlock32: -filter_file \"" + path + "\": " + c.said +
                                                          "\nbrimlock32: no target resolved: nothing to walk\n");
  }
}

}  // namespace
