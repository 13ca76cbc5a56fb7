// A host path word of the walker brimlock32 names the file open(2) gives
// for its bytes: a ".." after a link is the kernel's, blanks at either end
// are part of the name, a backslash is a character of a name, a byte that
// is no UTF-8 and a surrogate in its 3-byte form are kept. The text
// rewritten (trimmed, ".." taken off as text, "\" made a separator, an
// odd byte dropped) names a decoy beside it, which is never read, made or
// written. Messages naming such a path are UTF-8, each odd byte shown as
// \xNN.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/host_bytes.h"
#include "tests/support/loop_mount.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::file_contents;
using nesk_test::image_path;
using nesk_test::shown;
using nesk_test::valid_utf8;
using walker_test::run_result;
using walker_test::sha256_of;

// The device and inode open(2) gives for path, "" when it opens nothing.
std::string opened_identity(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  struct stat st;
  const bool ok = ::fstat(fd, &st) == 0;
  ::close(fd);
  return ok ? std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) : "";
}

std::string identity_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) : "";
}

// A form of a path: the bytes given for a name, the file open(2) gives for
// them (below the test's folder), and the names its rewritten text would
// reach instead.
struct path_form {
  const char* label;
  std::string given;
  std::string target;
  std::vector<std::string> decoys;
};

// Every form, for the name base. "lnk" is a link to "real/sub".
std::vector<path_form> forms_of(const std::string& base) {
  return {
      {"a link then ..", "lnk/../" + base, "real/" + base, {base}},
      {"a leading blank", " " + base, " " + base, {base}},
      {"a trailing blank", base + " ", base + " ", {base}},
      {"a backslash in a name", "bs\\" + base, "bs\\" + base, {"bs/" + base}},
      {"a byte that is no UTF-8", base + "\xe9", base + "\xe9", {base, base + "\xef\xbf\xbd"}},
      {"a surrogate in UTF-8", base + "\xed\xa0\x80", base + "\xed\xa0\x80", {base, base + "\xef\xbf\xbd"}},
  };
}

// The walker is run from the test's folder, so that each relative word is
// resolved there; its standard streams go to another folder.
class HostPathAsGiven : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = nesk_test::make_temp_dir("host_path_as_given");
    m_io = nesk_test::make_temp_dir("host_path_as_given_io");
    ASSERT_FALSE(m_dir.empty());
    ASSERT_FALSE(m_io.empty());
    std::filesystem::create_directories(path("real/sub"));
    std::filesystem::create_directory(path("bs"));
    std::filesystem::create_directory_symlink("real/sub", path("lnk"));
    m_cwd = std::filesystem::current_path();
    std::filesystem::current_path(m_dir);
  }
  void TearDown() override {
    std::filesystem::current_path(m_cwd);
    std::filesystem::remove_all(m_dir);
    std::filesystem::remove_all(m_io);
  }
  std::string path(const std::string& name) const { return m_dir + "/" + name; }
  run_result walker(std::vector<std::string> args) {
    args.push_back("-quiet");
    return walker_test::walker(args, m_io);
  }
  void copy(const std::string& from, const std::string& name) {
    std::filesystem::remove(path(name));
    ASSERT_TRUE(std::filesystem::copy_file(from, path(name))) << name;
  }
  std::string m_dir, m_io;
  std::filesystem::path m_cwd;
};

// A source word, with the words it is run with: its file and its decoy
// are made by the test, each giving other rows.
struct source_word {
  const char* word;
  std::vector<std::string> more;
};

class SourceWordAsGiven : public HostPathAsGiven, public ::testing::WithParamInterface<source_word> {
 protected:
  // The file of the word's kind made from img, named tag.
  std::string made_from(const std::string& img, const std::string& tag) {
    const std::string word = GetParam().word;
    std::string out;
    if (word == "-image" || word == "-mounted_vmdk") return img;
    const std::string made = path(tag);
    if (word == "-mftfile") {
      EXPECT_EQ(nesk_test::run_capture({"icat", img, "0"}, out), 0);
      std::ofstream(made, std::ios::binary) << out;
    } else if (word == "-indxfile") {
      EXPECT_EQ(nesk_test::run_capture({"icat", img, "5-160"}, out), 0);
      std::ofstream(made, std::ios::binary) << out;
    } else if (word == "-vmdk") {
      EXPECT_EQ(nesk_test::run_capture({"qemu-img", "convert", "-f", "raw", "-O", "vmdk", img, made}, out), 0);
    } else if (word == "-script") {
      std::ofstream(made) << "-image \"" << img << "\" -filepath_only\n";
    }
    return made;
  }
};

// The word with each form: the rows are those of the file open(2) gives
// for the bytes, never those of a decoy, which stays as it was.
TEST_P(SourceWordAsGiven, ReadsTheFileTheKernelOpens) {
  const source_word& c = GetParam();
  const std::string file = made_from(image_path("names.img"), "file"),
                    decoy = made_from(image_path("c512.img"), "decoy");
  std::vector<std::string> plain = {c.word, file}, other = {c.word, decoy};
  plain.insert(plain.end(), c.more.begin(), c.more.end());
  other.insert(other.end(), c.more.begin(), c.more.end());
  const run_result want = walker(plain), decoyed = walker(other);
  // (An exported $MFT alone cannot give the attribute lists kept in
  // clusters: that run is incomplete, status 2, and says so.)
  ASSERT_TRUE(want.status == 0 || want.status == 2) << want.err;
  ASSERT_NE(want.out, decoyed.out);
  for (const path_form& f : forms_of("src")) {
    SCOPED_TRACE(f.label);
    copy(file, f.target);
    for (const std::string& d : f.decoys) copy(decoy, d);
    // The kernel's file for the bytes is the one placed as the target.
    ASSERT_EQ(opened_identity(path(f.given)), identity_of(path(f.target)));
    const std::string decoy_sha = sha256_of(decoy);
    std::vector<std::string> words = {c.word, f.given};
    words.insert(words.end(), c.more.begin(), c.more.end());
    const run_result r = walker(words);
    EXPECT_EQ(r.status, want.status) << r.err;
    EXPECT_EQ(r.out, want.out);
    for (const std::string& d : f.decoys) EXPECT_EQ(sha256_of(path(d)), decoy_sha) << d;
    for (const std::string& d : f.decoys) std::filesystem::remove(path(d));
    std::filesystem::remove(path(f.target));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Words, SourceWordAsGiven,
    ::testing::Values(source_word{"-image", {"-filepath_only"}}, source_word{"-vmdk", {"-filepath_only"}},
                      source_word{"-mounted_vmdk", {"-filepath_only"}}, source_word{"-mftfile", {"-filepath_only"}},
                      source_word{"-indxfile", {"-csv"}}, source_word{"-script", {}}),
    [](const ::testing::TestParamInfo<source_word>& info) { return std::string(info.param.word + 1); });

// "-partition" with each form, its bytes a link to a loop device of one
// image, each decoy a link to a loop device of another: the rows are those
// of the first.
TEST_F(HostPathAsGiven, APartitionIsTheDeviceOfEachForm) {
  nesk_test::loop_mount right(image_path("names.img")), decoy(image_path("c512.img"));
  if (right.device().empty() || decoy.device().empty()) GTEST_SKIP() << right.why() << decoy.why();
  const run_result want = walker({"-partition", right.device(), "-filepath_only"});
  ASSERT_EQ(want.status, 0) << want.err;
  for (const path_form& f : forms_of("vol")) {
    SCOPED_TRACE(f.label);
    std::filesystem::create_symlink(right.device(), path(f.target));
    for (const std::string& d : f.decoys) std::filesystem::create_symlink(decoy.device(), path(d));
    const run_result r = walker({"-partition", f.given, "-filepath_only"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want.out);
    for (const std::string& d : f.decoys) std::filesystem::remove(path(d));
    std::filesystem::remove(path(f.target));
  }
}

// Each output word with each form: the file or folder made has exactly the
// bytes given, where open(2) puts them; no decoy and no folder of a
// rewritten path is made.
TEST_F(HostPathAsGiven, EachOutputWordMakesThePathOfItsBytes) {
  const std::string img = image_path("names.img");
  const std::vector<std::string> fixed = nesk_test::tree_of(m_dir);
  struct output_case {
    const char* word;
    std::vector<std::string> more;
  } cases[] = {
      {"-outfile", {"-filepath_only"}},
      {"-diags", {"-filepath_only"}},
      {"-action_copy_files", {"-filter_inode", "121"}},
  };
  for (const output_case& c : cases) {
    for (const path_form& f : forms_of("out")) {
      SCOPED_TRACE(std::string(c.word) + " with " + f.label);
      std::vector<std::string> words = {"-image", img, c.word, f.given};
      words.insert(words.end(), c.more.begin(), c.more.end());
      const run_result r = walker(words);
      EXPECT_EQ(r.status, 0) << r.err;
      struct stat st;
      ASSERT_EQ(::lstat(path(f.target).c_str(), &st), 0);
      EXPECT_EQ(S_ISDIR(st.st_mode), std::string(c.word) == "-action_copy_files");
      if (std::string(c.word) == "-outfile") {
        EXPECT_EQ(file_contents(path(f.target)), walker({"-image", img, "-filepath_only"}).out);
      }
      for (const std::string& d : f.decoys) EXPECT_FALSE(nesk_test::path_exists(path(d))) << d;
      // Nothing else was made: the target and what lies below it aside.
      for (const std::string& name : nesk_test::tree_of(m_dir)) {
        const bool fixed_name = std::find(fixed.begin(), fixed.end(), name) != fixed.end();
        EXPECT_TRUE(fixed_name || name.compare(0, f.target.size() + 1, "/" + f.target) == 0) << name;
      }
      std::filesystem::remove_all(path(f.target));
    }
  }
}

// A message naming a path of each form is UTF-8, each odd byte as \xNN:
// a source that names nothing, an output that exists.
TEST_F(HostPathAsGiven, MessagesShowTheBytesGivenAsUtf8) {
  const std::string img = image_path("names.img");
  for (const char* word : {"-image", "-mftfile", "-script", "-outfile", "-diags"}) {
    for (const path_form& f : forms_of("msg")) {
      SCOPED_TRACE(std::string(word) + " with " + f.label);
      const bool output = std::string(word) == "-outfile" || std::string(word) == "-diags";
      if (output) std::ofstream(path(f.target)) << "kept\n";
      const run_result r =
          output ? walker({"-image", img, "-filepath_only", word, f.given}) : walker({word, f.given, "-filepath_only"});
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_TRUE(valid_utf8(r.err)) << r.err;
      EXPECT_NE(r.err.find(shown(f.given)), std::string::npos) << r.err;
      if (output) {
        EXPECT_EQ(file_contents(path(f.target)), "kept\n");
        std::filesystem::remove(path(f.target));
      }
    }
  }
}

}  // namespace
